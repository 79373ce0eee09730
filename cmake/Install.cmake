# Installs the library with an exported CMake package (find_package(vantor-ocr)), and the
# tool's runtime: the command, the two native libraries under its fixed names, and tessdata.
include(CMakePackageConfigHelpers)

install(TARGETS vantor_ocr EXPORT vantor-ocr-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    types/vantor/ocr/export.h
    types/vantor/ocr/types.h
    types/vantor/ocr/errors.h
    engine/vantor/ocr/engine.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantor/ocr)
install(FILES engine/vantor/ocr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantor)

set(VANTOR_OCR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantor-ocr)
install(EXPORT vantor-ocr-targets NAMESPACE vantor:: DESTINATION ${VANTOR_OCR_CMAKE_DIR})
configure_package_config_file(cmake/vantor-ocr-config.cmake.in
    ${PROJECT_BINARY_DIR}/vantor-ocr-config.cmake
    INSTALL_DESTINATION ${VANTOR_OCR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantor-ocr-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/vantor-ocr-config.cmake
    ${PROJECT_BINARY_DIR}/vantor-ocr-config-version.cmake
    DESTINATION ${VANTOR_OCR_CMAKE_DIR})
