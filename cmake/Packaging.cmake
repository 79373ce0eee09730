# SPDX-License-Identifier: Apache-2.0
# Packages built by CPack from the build folder.
#   Linux: `cpack -G DEB` gives Debian's split: libvantor-ocr0 (the shared library under its
#   soname), libvantor-ocr-dev (headers, the .so link, the CMake package, vantor-ocr.pc) and
#   vantor-ocr (the tool, its folder under /usr/libexec/vantor-ocr, the manual page). Each
#   carries /usr/share/doc/<package>/copyright and changelog.gz.
#   Windows: `cpack -G ZIP` gives vantor-ocr-<version>-win64.zip: one folder holding
#   the programs, README.txt (packaging/windows-readme.txt: how to run them, where tessdata
#   is, the exit codes) and LICENSE.txt. A build given the DLLs of
#   scripts/build-windows-libs.sh (VANTOR_OCR_WINDOWS_LIBS) adds them, tessdata with deu, eng,
#   osd and pdf.ttf, THIRD-PARTY-NOTICES.txt and VERSIONS.txt (scripts/windows-notices.sh): a
#   folder that runs as it is unzipped.
set(CPACK_PACKAGE_NAME vantor-ocr)
set(CPACK_PACKAGE_VENDOR "the vantor-ocr authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "Seed 1137ad0a maintainers <maintainers@users.noreply.c-seed-1137ad0a.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_COMPONENTS_ALL tool)
    set(CPACK_PACKAGE_FILE_NAME vantor-ocr-${PROJECT_VERSION}-win64)

    # The documents as Windows text files (CR LF): README.txt, for the package's users, from
    # packaging/windows-readme.txt with the version filled in, and the licence.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE)

    # Writes TEXT as the package's document NAME, a Windows text file.
    function(vantor_windows_document name text)
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${PROJECT_BINARY_DIR}/packaging/${name} "${text}")
        install(FILES ${PROJECT_BINARY_DIR}/packaging/${name} DESTINATION . COMPONENT tool)
    endfunction()
    file(READ ${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt readme)
    string(CONFIGURE "${readme}" readme @ONLY)
    vantor_windows_document(README.txt "${readme}")
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    vantor_windows_document(LICENSE.txt "${licence}")

    # What the DLLs of scripts/build-windows-libs.sh hold and under which licences: their
    # folder's key.txt names the sources.
    if(VANTOR_OCR_WINDOWS_LIBS)
        get_filename_component(libs_folder ${VANTOR_OCR_WINDOWS_LIBS} DIRECTORY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
            ${libs_folder}/key.txt ${PROJECT_SOURCE_DIR}/scripts/windows-notices.sh)
        set(notices ${PROJECT_BINARY_DIR}/packaging/notices)
        execute_process(
            COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-notices.sh ${libs_folder} ${notices}
            OUTPUT_QUIET RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "scripts/windows-notices.sh failed for ${libs_folder}")
        endif()
        foreach(name THIRD-PARTY-NOTICES.txt VERSIONS.txt)
            file(READ ${notices}/${name} text)
            vantor_windows_document(${name} "${text}")
        endforeach()
    endif()
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL runtime dev tool)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SOURCE vantor-ocr)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends: what dpkg-shlibdeps finds in the ELF files, plus what is loaded at run time.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

    set(library_package libvantor-ocr${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${library_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libtesseract5, liblept5")
    # The loader's cache is refreshed by libc's ldconfig trigger.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "OCR library on Tesseract 5 and Leptonica
vantor-ocr recognises printed text in images with Tesseract 5 and returns the
text and every word with its box and confidence. Tesseract and Leptonica are
loaded at run time (the system's libtesseract.so.5 and liblept.so.5 unless
the program names others), and a Tesseract that is not 5.x is refused.
.
One engine may be shared by several threads; recognition can be cancelled
and given a deadline. Its isolated twin runs Tesseract in a worker process,
so that a crash or a hang inside Tesseract cannot take the program down.
This package holds the shared library and the worker.")

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvantor-ocr-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEV_DESCRIPTION
        "OCR library on Tesseract 5 and Leptonica - development files
vantor-ocr recognises printed text in images with Tesseract 5 and returns the
text and every word with its box and confidence.
.
This package holds the C++20 headers, the CMake package
(find_package(vantor-ocr)) and the pkg-config file (vantor-ocr.pc).")

    set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vantor-ocr)
    set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
    # The tool recognises in the library's worker, which shares its folder.
    set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
        "${library_package} (= ${PROJECT_VERSION}), libtesseract5, liblept5, tesseract-ocr-deu, tesseract-ocr-eng, tesseract-ocr-osd")
    # What the tool reads at run time when it is there: the renderers that rasterise a PDF
    # input's pages that are not one stored image, and the sRGB profile of --pdfa's output
    # intent.
    set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "ghostscript, poppler-utils, icc-profiles-free")
    set(CPACK_DEBIAN_TOOL_DESCRIPTION
        "write the words of a scanned page to a file, one line per word
vantor-ocr IMAGE OUTPUT recognises the German and English text in an image
with Tesseract 5 and writes each word with its box and confidence to OUTPUT.
.
vantor-ocr-render IMAGE OUTPUT FORMAT writes every page of an image as the
text, hOCR, ALTO, TSV or searchable PDF that Tesseract's renderers write, as
JSON of the page's structure, or as each page's orientation and script.
.
The tool's folder links to the system's Tesseract, Leptonica and language
data, so that their updates apply.")

    # copyright and changelog.gz in each package's documentation folder. The changelog's
    # newest entry names the version the packages get.
    file(STRINGS packaging/changelog newest LIMIT_COUNT 1)
    if(NOT newest MATCHES "^vantor-ocr \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "packaging/changelog must begin with an entry for ${PROJECT_VERSION}")
    endif()
    set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
    configure_file(packaging/changelog ${changelog} COPYONLY)
    vantor_gzip_file(${changelog} vantor_ocr_changelog)
    foreach(component IN LISTS CPACK_COMPONENTS_ALL)
        string(TOUPPER ${component} upper)
        set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
        install(FILES packaging/copyright ${changelog}.gz DESTINATION ${doc_dir}
            COMPONENT ${component})
    endforeach()
endif()

include(CPack)
