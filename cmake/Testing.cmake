# Test registration shared by every directory.
#
#   toolchain_gtest(NAME SOURCES... [LIBS libs...])
#     builds a GoogleTest binary and registers its cases with CTest.
#   Whole-program tests are GoogleTest binaries too: they link test_support,
#   which finds the built programs, compiles fixtures and runs qemu.

include(GoogleTest)

function(toolchain_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TOOLCHAIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TOOLCHAIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               TIMEOUT 600)
endfunction()
