# The folders whose sources make up a target: the calling folder and, when with_subfolders
# is true, each of its immediate sub-folders (a library grouped by concern).
function(_ostrana_source_folders out with_subfolders)
    set(_folders ${CMAKE_CURRENT_SOURCE_DIR})
    if(with_subfolders)
        file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
        list(SORT _children)
        foreach(_child ${_children})
            if(IS_DIRECTORY ${_child})
                list(APPEND _folders ${_child})
            endif()
        endforeach()
    endif()
    set(${out} ${_folders} PARENT_SCOPE)
endfunction()

# ostrana_subsystem_library(<name> [SUBFOLDERS] [LINKS <libs...>])
# Builds one static library from every .cpp of the calling folder; with SUBFOLDERS also
# from every .cpp of its immediate sub-folders. Every one of these folders is a public
# include directory, so a unit's header is included by its bare name wherever it lies.
# A subsystem's library links only the libraries of smaller subsystem numbers.
function(ostrana_subsystem_library name)
    cmake_parse_arguments(ARG "SUBFOLDERS" "" "LINKS" ${ARGN})
    _ostrana_source_folders(_folders "${ARG_SUBFOLDERS}")
    set(_sources)
    foreach(_folder ${_folders})
        file(GLOB _found CONFIGURE_DEPENDS ${_folder}/*.cpp ${_folder}/*.h)
        list(APPEND _sources ${_found})
    endforeach()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${_folders})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# ostrana_test_executable(<name> [SUBFOLDERS] [LINKS <libs...>])
# One GoogleTest executable from every .cpp of the calling folder (with SUBFOLDERS also of
# its immediate sub-folders, which mirror the library's), registered with ctest as one
# test, run headless. Fixtures lie in the calling folder's "data".
function(ostrana_test_executable name)
    cmake_parse_arguments(ARG "SUBFOLDERS" "" "LINKS" ${ARGN})
    _ostrana_source_folders(_folders "${ARG_SUBFOLDERS}")
    set(_sources)
    foreach(_folder ${_folders})
        file(GLOB _found CONFIGURE_DEPENDS ${_folder}/*.cpp)
        list(APPEND _sources ${_found})
    endforeach()
    add_executable(${name} ${_sources})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE ostrana_testmain ${ARG_LINKS})
    target_compile_definitions(${name} PRIVATE
        OSTRANA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        OSTRANA_BUILD_ROOT="${OSTRANA_ROOT_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1"
        TIMEOUT 1800)
endfunction()
