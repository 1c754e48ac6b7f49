# Read by CMake after its own rules for the compiler it took orx and orx++
# for (clang, whose precompiled-header options go to the compiler proper
# through -Xclang, which the drivers do not take): the drivers' own. A
# header compiled with -x c-header (or c++-header) is written where -o
# names it, and an -include of a header with that file beside it reads it.
set(CMAKE_PCH_EXTENSION .gch)
set(CMAKE_C_COMPILE_OPTIONS_CREATE_PCH -x c-header -include <PCH_HEADER>)
set(CMAKE_C_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -x c++-header -include <PCH_HEADER>)
set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
set(CMAKE_C_COMPILE_OPTIONS_INSTANTIATE_TEMPLATES_PCH)
set(CMAKE_CXX_COMPILE_OPTIONS_INSTANTIATE_TEMPLATES_PCH)
