# ostrana_subsystem_library(<name> [LINKS <libs...>])
# Builds one static library from every .cpp of the calling folder. A subsystem's library
# links only the libraries of smaller subsystem numbers.
function(ostrana_subsystem_library name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# ostrana_test_executable(<name> [LINKS <libs...>])
# One GoogleTest executable from every .cpp of the calling folder, registered with ctest
# as one test, run headless.
function(ostrana_test_executable name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
