# SPDX-License-Identifier: Apache-2.0
# The library: compiled once as objects, then packaged as the installed shared library
# (vantor::ocr) and as a static archive. Who sees what:
#   vantor_ocr, vantor_ocr_static  the public headers (include/) only: programs, the tool and
#                                  the benchmarks
#   vantor_ocr_internal            the static archive with native/, engine/ and os/ visible:
#                                  the worker program, tests and fuzzers
#   vantor_os_headers              os/, every operating-system primitive, which the tool
#                                  shares with the library (their code is in the archive)
# native/ speaks only to Tesseract and Leptonica and includes no system header; os/ holds the
# operating system's side, each subject a neutral header and file that form every message,
# and a *_system.h whose _posix/_win32 files return the system's error codes.

# Each operating-system subject has a neutral header and one source per platform.
if(WIN32)
    set(VANTOR_PLATFORM_SUFFIX win32)
else()
    set(VANTOR_PLATFORM_SUFFIX posix)
endif()
set(VANTOR_PLATFORM_SOURCES)
foreach(source os/system_error os/program_path os/full_path os/modules os/environment os/files
        os/private_folder os/collected_file
        os/machine os/shared_bytes
        os/program_run
        os/worker_process native/library_names native/utf8)
    list(APPEND VANTOR_PLATFORM_SOURCES ${source}_${VANTOR_PLATFORM_SUFFIX}.cpp)
endforeach()
if(WIN32)
    list(APPEND VANTOR_PLATFORM_SOURCES os/text_win32.cpp)
else()
    list(APPEND VANTOR_PLATFORM_SOURCES os/elf_needed_posix.cpp)
endif()

set(VANTOR_PUBLIC_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/include)
# Private headers are included by their path from the source root ("os/files.h"), so an
# include names the folder, and so the layer, it comes from.
set(VANTOR_PRIVATE_INCLUDE_DIRS ${PROJECT_SOURCE_DIR})

add_library(vantor_ocr_objects OBJECT
    types/types.cpp
    types/errors.cpp
    types/json.cpp
    os/system_error.cpp
    os/full_path.cpp
    os/program_path.cpp
    os/floating_point.cpp
    os/files.cpp
    os/private_folder.cpp
    os/worker_process.cpp
    os/worker_location.cpp
    native/utf8.cpp
    native/native_module.cpp
    native/native_tables.cpp
    native/rooted_name.cpp
    native/library_names.cpp
    ${VANTOR_PLATFORM_SOURCES}
    engine/core/argument_checks.cpp
    engine/core/initialization_settings.cpp
    engine/core/init_only_variables.cpp
    engine/core/document_formats.cpp
    engine/core/offered_languages.cpp
    engine/core/page_count.cpp
    engine/core/engine_base.cpp
    engine/core/engine_front.cpp
    engine/core/in_process_back_end.cpp
    engine/core/image_loading.cpp
    engine/core/recognition.cpp
    engine/core/word_collection.cpp
    engine/core/documents.cpp
    engine/core/orientation.cpp
    engine/core/image_header.cpp
    engine/core/kept_tiff_pages.cpp
    engine/core/thread_limit.cpp
    engine/isolated/worker_protocol.cpp
    engine/isolated/worker_link.cpp
    engine/isolated/worker_replies.cpp
    engine/isolated/worker_ending.cpp
    engine/isolated/worker_waits.cpp
    engine/isolated/worker_session.cpp
    engine/isolated/isolated_back_end.cpp
    engine/isolated/shared_copies.cpp
    engine/pool/ocr_pool.cpp
    engine/pool/pool_size.cpp
)
# Where an installed library finds the worker: PREFIX/libexec/vantor-ocr, relative to its own
# folder (a build tree has it in ../bin, beside the tool).
file(RELATIVE_PATH VANTOR_LIBEXEC_FROM_LIBDIR
    ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vantor-ocr)
set_source_files_properties(os/worker_location.cpp PROPERTIES
    COMPILE_DEFINITIONS VANTOR_OCR_LIBEXEC_FROM_LIBDIR="${VANTOR_LIBEXEC_FROM_LIBDIR}")
target_include_directories(vantor_ocr_objects
    PUBLIC $<BUILD_INTERFACE:${VANTOR_PUBLIC_INCLUDE_DIR}>
    PRIVATE ${VANTOR_PRIVATE_INCLUDE_DIRS})
target_link_libraries(vantor_ocr_objects PRIVATE vantor_native_headers)
target_compile_definitions(vantor_ocr_objects PRIVATE VANTOR_OCR_BUILDING)
set_target_properties(vantor_ocr_objects PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
vantor_ocr_warnings(vantor_ocr_objects)
if(NOT WIN32)
    target_link_libraries(vantor_ocr_objects PUBLIC ${CMAKE_DL_LIBS})
endif()
find_package(Threads REQUIRED)
target_link_libraries(vantor_ocr_objects PUBLIC Threads::Threads)

add_library(vantor_ocr SHARED $<TARGET_OBJECTS:vantor_ocr_objects>)
add_library(vantor::ocr ALIAS vantor_ocr)
target_include_directories(vantor_ocr PUBLIC
    $<BUILD_INTERFACE:${VANTOR_PUBLIC_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(vantor_ocr PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_features(vantor_ocr PUBLIC cxx_std_20)
set_target_properties(vantor_ocr PROPERTIES
    OUTPUT_NAME vantor-ocr
    EXPORT_NAME ocr
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

# The same objects as a static archive, so that the tool needs no shared library beside it.
add_library(vantor_ocr_static STATIC $<TARGET_OBJECTS:vantor_ocr_objects>)
target_include_directories(vantor_ocr_static PUBLIC ${VANTOR_PUBLIC_INCLUDE_DIR})
target_link_libraries(vantor_ocr_static PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_definitions(vantor_ocr_static PUBLIC VANTOR_OCR_STATIC)

add_library(vantor_ocr_internal INTERFACE)
target_include_directories(vantor_ocr_internal INTERFACE ${VANTOR_PRIVATE_INCLUDE_DIRS})
target_link_libraries(vantor_ocr_internal INTERFACE vantor_ocr_static vantor_native_headers)

# The worker program of TIsolatedEngine: the in-process back end and the channel's other end,
# over the static archive, laid out in the runtime folder beside the tool.
# Its serving of requests, apart from its channel, is a library of its own for the tests and
# fuzz targets.
add_library(vantor_worker_service STATIC worker/worker_service.cpp worker/checked_back_end.cpp)
target_link_libraries(vantor_worker_service PUBLIC vantor_ocr_internal)
vantor_ocr_warnings(vantor_worker_service)
add_executable(vantor_ocr_worker worker/worker_main.cpp)
set_target_properties(vantor_ocr_worker PROPERTIES OUTPUT_NAME vantor-ocr-worker)
target_link_libraries(vantor_ocr_worker PRIVATE vantor_worker_service)
vantor_ocr_warnings(vantor_ocr_worker)
# Every build of the shared library brings its worker; programs over the static archive that
# use the isolated engine depend on vantor_ocr_worker themselves (the worker links the archive).
add_dependencies(vantor_ocr vantor_ocr_worker)

add_library(vantor_os_headers INTERFACE)
target_include_directories(vantor_os_headers INTERFACE ${PROJECT_SOURCE_DIR})
