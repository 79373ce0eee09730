# The library: compiled once as objects, then packaged as the installed shared library
# (vantor::ocr) and as a static archive that the tool and the tests link.
# Each operating-system subject has a neutral header and one source per platform.
if(WIN32)
    set(VANTOR_PLATFORM_SUFFIX win32)
else()
    set(VANTOR_PLATFORM_SUFFIX posix)
endif()
set(VANTOR_PLATFORM_SOURCES)
foreach(subject modules environment library_names system_error files)
    list(APPEND VANTOR_PLATFORM_SOURCES native/${subject}_${VANTOR_PLATFORM_SUFFIX}.cpp)
endforeach()
if(WIN32)
    list(APPEND VANTOR_PLATFORM_SOURCES native/text_win32.cpp)
else()
    list(APPEND VANTOR_PLATFORM_SOURCES native/elf_needed_posix.cpp)
endif()

add_library(vantor_ocr_objects OBJECT
    types/types.cpp
    types/errors.cpp
    native/utf8.cpp
    native/native_module.cpp
    native/native_tables.cpp
    native/rooted_name.cpp
    native/library_names.cpp
    native/system_error.cpp
    native/floating_point.cpp
    native/files.cpp
    ${VANTOR_PLATFORM_SOURCES}
    engine/engine_lifecycle.cpp
    engine/image_loading.cpp
    engine/recognition.cpp
    engine/word_collection.cpp
    engine/thread_limit.cpp
)
target_include_directories(vantor_ocr_objects
    PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/types>
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/engine>
    PRIVATE
        ${PROJECT_SOURCE_DIR}/native
        ${PROJECT_SOURCE_DIR}/engine)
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
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/types>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/engine>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(vantor_ocr PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_features(vantor_ocr PUBLIC cxx_std_20)
set_target_properties(vantor_ocr PROPERTIES
    OUTPUT_NAME vantor-ocr
    EXPORT_NAME ocr
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

# Internal: the same objects with the private headers visible, for the tool and the tests.
add_library(vantor_ocr_static STATIC $<TARGET_OBJECTS:vantor_ocr_objects>)
target_include_directories(vantor_ocr_static PUBLIC
    ${PROJECT_SOURCE_DIR}/types ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/native)
target_link_libraries(vantor_ocr_static PUBLIC vantor_native_headers ${CMAKE_DL_LIBS}
    Threads::Threads)
target_compile_definitions(vantor_ocr_static PUBLIC VANTOR_OCR_STATIC)
