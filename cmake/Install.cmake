# SPDX-License-Identifier: Apache-2.0
# Installs the library (component runtime) and what programs need to build against it
# (component dev): headers, the exported CMake package (find_package(vantor-ocr)) and a
# pkg-config file beside it. The tool installs itself (component tool, tool/CMakeLists.txt).
include(CMakePackageConfigHelpers)

install(TARGETS vantor_ocr EXPORT vantor-ocr-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# The isolated engine's worker goes with the library, where the library looks for it: beside
# the DLL on Windows, in libexec/vantor-ocr elsewhere.
if(WIN32)
    set(VANTOR_WORKER_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
    set(VANTOR_WORKER_DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vantor-ocr)
endif()
install(TARGETS vantor_ocr_worker RUNTIME DESTINATION ${VANTOR_WORKER_DESTINATION}
    COMPONENT runtime)
# The public headers: the whole of include/, as it is.
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(VANTOR_OCR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantor-ocr)
install(EXPORT vantor-ocr-targets NAMESPACE vantor:: DESTINATION ${VANTOR_OCR_CMAKE_DIR}
    COMPONENT dev)
configure_package_config_file(cmake/vantor-ocr-config.cmake.in
    ${PROJECT_BINARY_DIR}/vantor-ocr-config.cmake
    INSTALL_DESTINATION ${VANTOR_OCR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantor-ocr-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/vantor-ocr-config.cmake
    ${PROJECT_BINARY_DIR}/vantor-ocr-config-version.cmake
    DESTINATION ${VANTOR_OCR_CMAKE_DIR} COMPONENT dev)

# The pkg-config file names the prefix the install goes to, known only at install time
# (cmake --install --prefix, or /usr when CPack builds a package): @prefix@ is left for then.
set(prefix "@prefix@")
configure_file(cmake/vantor-ocr.pc.in ${PROJECT_BINARY_DIR}/vantor-ocr.pc.in @ONLY)
install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc_file \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/vantor-ocr.pc\")
    configure_file(\"${PROJECT_BINARY_DIR}/vantor-ocr.pc.in\" \"\${pc_file}\" @ONLY)
    message(STATUS \"Installing: \${pc_file}\")"
    COMPONENT dev)
