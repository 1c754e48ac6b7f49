# Builds the tree for AArch64 Linux on another host:
#
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DTOOLCHAIN_LINKER="$PWD/build/bin/quarry"
#
# clang cross-compiles against Debian's AArch64 cross C library in
# /usr/aarch64-linux-gnu and the arm64 zlib and GoogleTest that
# scripts/install-deps.sh unpacks into /opt/toolchain-aarch64. zlib links
# statically, so the programs need nothing at run time beyond the cross C
# library. TOOLCHAIN_LINKER names the linker clang runs (the host build's
# quarry); without it ld.lld links. On a host that is not AArch64 the tests
# run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-fintegrated-as")
set(CMAKE_CXX_FLAGS_INIT "-fintegrated-as")

# The try-compiles see the same linker as the build.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLCHAIN_LINKER AARCH64_SYSROOT AARCH64_LIBRARIES)
set(TOOLCHAIN_LINKER "" CACHE FILEPATH "The linker clang runs for AArch64 links (empty: ld.lld)")
if(TOOLCHAIN_LINKER)
  # The flags reach the shell as one string: quoted, a linker path with a
  # space stays one argument.
  set(_link "\"--ld-path=${TOOLCHAIN_LINKER}\"")
else()
  set(_link "-fuse-ld=lld")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_link}")

# Headers and libraries come from the AArch64 trees only; programs (bison,
# the emulator) from the host.
set(AARCH64_SYSROOT "/usr/aarch64-linux-gnu" CACHE PATH "The AArch64 cross C library")
set(AARCH64_LIBRARIES "/opt/toolchain-aarch64" CACHE PATH "The arm64 zlib and GoogleTest, unpacked")
set(CMAKE_FIND_ROOT_PATH ${AARCH64_SYSROOT} ${AARCH64_LIBRARIES})
set(ZLIB_USE_STATIC_LIBS ON)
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
