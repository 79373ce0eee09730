# SPDX-License-Identifier: Apache-2.0
# Included by the install script: vantor_install_link(TARGET LINK) makes DESTDIR/PREFIX/LINK
# a symbolic link to TARGET, an absolute path: the system's libraries and language data, so
# that the package manager's updates reach the installed tool, or a file of the install
# itself. The link is relative when TARGET lies under the prefix (a package's /usr), so that
# it holds wherever the tree is unpacked as a whole, and absolute otherwise. A real folder in
# its place, left by an install that copied the files, is replaced.
function(vantor_install_link target link)
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${link}")
    get_filename_component(folder "${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    set(value "${target}")
    string(FIND "${target}" "${CMAKE_INSTALL_PREFIX}/" at)
    if(at EQUAL 0)
        get_filename_component(linkFolder "${CMAKE_INSTALL_PREFIX}/${link}" DIRECTORY)
        file(RELATIVE_PATH value "${linkFolder}" "${target}")
    endif()
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(REMOVE_RECURSE "${path}")
    endif()
    file(CREATE_LINK "${value}" "${path}" SYMBOLIC)
    message(STATUS "Installing: ${path} -> ${value}")
endfunction()
