# The Fortran compiler proper and its runtime. fkern1 hands the sources to
# flang's compiler proper (flang-new-16 -fc1); the programs it compiles link
# flang's runtime libraries for AArch64 (Debian's libflang-16-dev:arm64,
# which scripts/install-deps.sh unpacks into the AArch64 tree), laid out in
# the runtime directory under the drivers' names: liborxfortran.a (the
# runtime), liborxfortran_main.a (the program's main, which starts the
# Fortran main program) and liborxfortran_decimal.a (the number
# conversions the runtime's formatted I/O uses). liborxfortran.spec, read
# by orxfortran before every link, adds the last two around the runtime.
find_program(ORX_FLANG NAMES flang-new-16 DOC "flang's driver, whose compiler proper (-fc1) fkern1 runs")
set(ORX_FLANG_PATH "")
if(ORX_FLANG)
  get_filename_component(ORX_FLANG_PATH "${ORX_FLANG}" REALPATH)
else()
  message(STATUS "No flang-new-16: orxfortran can link Fortran objects but not compile Fortran")
endif()
# On AArch64 they are the host's own, beside its flang.
set(_fortran_runtime "/opt/toolchain-aarch64/usr/lib/llvm-16/lib")
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(_fortran_runtime "/usr/lib/llvm-16/lib")
endif()
set(ORX_FORTRAN_RUNTIME "${_fortran_runtime}" CACHE PATH
    "Where flang's AArch64 runtime libraries (libflang-16-dev:arm64) are")

set(ORX_FORTRAN_RUNTIME_FILES)
set(_fortran_libraries liborxfortran.a=libFortranRuntime.a liborxfortran_main.a=libFortran_main.a
    liborxfortran_decimal.a=libFortranDecimal.a)
set(_fortran_complete TRUE)
foreach(_pair ${_fortran_libraries})
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${_pair}")
  if(EXISTS "${ORX_FORTRAN_RUNTIME}/${CMAKE_MATCH_2}")
    list(APPEND ORX_FORTRAN_RUNTIME_FILES "${CMAKE_MATCH_1}=${ORX_FORTRAN_RUNTIME}/${CMAKE_MATCH_2}")
  else()
    set(_fortran_complete FALSE)
  endif()
endforeach()
file(MAKE_DIRECTORY ${ORX_RUNTIME_DIR})
if(_fortran_complete)
  foreach(_link ${ORX_FORTRAN_RUNTIME_FILES})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${_link}")
    file(CREATE_LINK "${CMAKE_MATCH_2}" "${ORX_RUNTIME_DIR}/${CMAKE_MATCH_1}" SYMBOLIC)
  endforeach()
else()
  set(ORX_FORTRAN_RUNTIME_FILES)
  message(STATUS "No AArch64 Fortran runtime in ${ORX_FORTRAN_RUNTIME}: orxfortran can compile but not link programs")
endif()

# The program's main comes after the program's own objects and libraries,
# so that a program whose main is C keeps its own (the archive's member is
# then never pulled in); the runtime follows it again for what the main
# calls, and the number conversions follow the runtime (the C and math
# libraries serve the rest of it).
file(WRITE ${ORX_RUNTIME_DIR}/liborxfortran.spec
     "%rename lib orxfortran_lib\n"
     "\n"
     "*lib:\n"
     "%{!shared:liborxfortran_main.a%s liborxfortran.a%s} liborxfortran_decimal.a%s -lm %(orxfortran_lib)\n"
     "\n")

# What cmake --install puts beside the installed drivers' runtime: the
# spec file and the runtime libraries themselves (NAME=FILE).
set_property(GLOBAL PROPERTY ORX_FORTRAN_INSTALL_FILES
             "liborxfortran.spec=${ORX_RUNTIME_DIR}/liborxfortran.spec" ${ORX_FORTRAN_RUNTIME_FILES})
set_property(GLOBAL PROPERTY ORX_MACHINE_DIR ${ORX_MACHINE_DIR})
