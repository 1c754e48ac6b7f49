# Test registration shared by every directory.
#
#   toolchain_gtest(NAME SOURCES... [LIBS libs...])
#     builds a GoogleTest binary and registers its cases with CTest.
#   Whole-program tests are GoogleTest binaries too: they link test_support,
#   which finds the built programs, compiles fixtures and runs qemu.

if(TOOLCHAIN_TESTS)
  include(GoogleTest)
endif()

# A cross build's tests run under the emulator (CMake starts the test
# binaries through it); the suite's runners read TOOLCHAIN_EMULATOR to start
# the built programs the same way.
set(TOOLCHAIN_TEST_ENV "TOOLCHAIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TOOLCHAIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emulator)
  list(APPEND TOOLCHAIN_TEST_ENV "TOOLCHAIN_EMULATOR=${_emulator}")
endif()

function(toolchain_gtest name)
  if(NOT TOOLCHAIN_TESTS)
    # A name that builds nothing, so the test's dependencies still resolve.
    add_custom_target(${name})
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${TOOLCHAIN_TEST_ENV}"
               TIMEOUT 600)
endfunction()

#   toolchain_fuzzer(NAME SOURCES... [LIBS libs...] CORPUS dir)
#     SOURCES define LLVMFuzzerTestOneInput. Always builds NAME-replay, which
#     feeds every file of the corpus directory to the entry point, and
#     registers it with CTest; with -DTOOLCHAIN_FUZZ=ON also builds the
#     libFuzzer binary NAME (run it by hand: NAME -max_total_time=300 CORPUS).
function(toolchain_fuzzer name)
  if(NOT TOOLCHAIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}-replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz-replay.cc)
  target_link_libraries(${name}-replay PRIVATE ${F_LIBS})
  # The sources may be a library's own, built here without the library.
  target_include_directories(${name}-replay PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}-replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name}.corpus COMMAND ${name}-replay ${F_CORPUS})
  if(TOOLCHAIN_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()
