# SPDX-License-Identifier: Apache-2.0
# vantor_gzip_file(FILE TARGET): target TARGET (built by default) compresses FILE, a file of
# the build tree, to FILE.gz as Debian ships manual pages and changelogs: gzip -9n, which
# records neither name nor time, so that the same input gives the same bytes.
function(vantor_gzip_file file target)
    find_program(VANTOR_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${VANTOR_GZIP} -9nkf ${file}
        DEPENDS ${file}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
