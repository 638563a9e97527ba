# Compiler settings shared by every target of the project.

find_program(OSTRANA_CCACHE ccache)
if(OSTRANA_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${OSTRANA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${OSTRANA_CCACHE})
endif()

add_compile_options(-Wall -Wextra)

if(OSTRANA_SANITIZE)
    add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Keep debug information small: line tables are enough for stack traces and sanitizers.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    add_compile_options(-g1)
endif()
