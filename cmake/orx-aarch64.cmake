# Builds a project with this toolchain's compiler drivers (orx, orx++ and
# orxfortran) for AArch64 Linux:
#
#   cmake -S project -B build -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=<install prefix>/share/orx/cmake/orx-aarch64.cmake
#
# or, from a source tree, with -DCMAKE_TOOLCHAIN_FILE=<this tree>/cmake/orx-aarch64.cmake
# -DORX_ROOT=<install prefix or build tree>. Installed, the file finds the
# drivers of its own prefix when no ORX_ROOT is given.
#
# The drivers identify themselves as clang, so CMake would take them for a
# native compiler: this file says the build is for another system, so that
# the project's try-runs and tests start the programs under qemu-aarch64 on
# a host that is not AArch64, and searches the AArch64 cross C library's
# tree for headers and libraries. The drivers take no --target (their
# target is fixed), so none is set. Archives are made with llvm-ar.
# CMake takes orxfortran for LLVM's Fortran: orx-fortran-rules.cmake gives
# it the driver's own spellings for preprocessing and module directories,
# and orx-c-rules.cmake those of orx and orx++ for precompiled headers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

get_filename_component(_orx_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_CURRENT_LIST_DIR MATCHES "/share/orx/cmake$" AND EXISTS "${_orx_prefix}/bin/orx")
  set(ORX_ROOT "${_orx_prefix}" CACHE PATH "The prefix (or build tree) whose bin/ holds orx")
else()
  set(ORX_ROOT "" CACHE PATH "The prefix (or build tree) whose bin/ holds orx; empty: found on the PATH")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORX_ROOT AARCH64_SYSROOT)
if(ORX_ROOT)
  set(_orx_bin ${ORX_ROOT}/bin/)
else()
  set(_orx_bin "")
endif()
set(CMAKE_C_COMPILER ${_orx_bin}orx)
set(CMAKE_CXX_COMPILER ${_orx_bin}orx++)
set(CMAKE_Fortran_COMPILER ${_orx_bin}orxfortran)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_Fortran ${CMAKE_CURRENT_LIST_DIR}/orx-fortran-rules.cmake)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_C ${CMAKE_CURRENT_LIST_DIR}/orx-c-rules.cmake)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/orx-c-rules.cmake)
# CMake reads the implicit link directories and libraries off the link
# command the drivers show under -v, which it recognises by the linker's
# name: the drivers link through their link wrapper.
if(NOT CMAKE_LINKER)
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-prog-name=gatherer OUTPUT_VARIABLE _orx_gatherer
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${_orx_gatherer}")
    set(CMAKE_LINKER "${_orx_gatherer}" CACHE FILEPATH "The drivers' link wrapper")
  endif()
endif()
find_program(_orx_ar NAMES llvm-ar)
find_program(_orx_ranlib NAMES llvm-ranlib)
if(_orx_ar)
  set(CMAKE_AR ${_orx_ar} CACHE FILEPATH "")
endif()
if(_orx_ranlib)
  set(CMAKE_RANLIB ${_orx_ranlib} CACHE FILEPATH "")
endif()

set(AARCH64_SYSROOT "/usr/aarch64-linux-gnu" CACHE PATH "The AArch64 cross C library")
set(CMAKE_FIND_ROOT_PATH ${AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

cmake_host_system_information(RESULT _host_arch QUERY OS_PLATFORM)
if(NOT _host_arch MATCHES "^(aarch64|arm64)$")
  # The sysroot's loader searches the multiarch directories first, and qemu
  # falls back to the host's own files where the sysroot has none: on a host
  # with Debian's arm64 C library installed it would load that one, of
  # another build, and hang the first thread. The sysroot's lib/ goes first.
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${AARCH64_SYSROOT} -E LD_LIBRARY_PATH=${AARCH64_SYSROOT}/lib)
endif()
