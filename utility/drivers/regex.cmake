# The drivers' regular expressions: included by this folder's CMakeLists.txt.
add_library(driver_regex STATIC
  ${CMAKE_CURRENT_LIST_DIR}/regex-compile.cc
  ${CMAKE_CURRENT_LIST_DIR}/regex-match.cc)
target_include_directories(driver_regex PUBLIC ${PROJECT_SOURCE_DIR})

# A driver for whole-program tests: compiles a pattern the POSIX way and
# runs it on one subject.
add_executable(regex-probe ${CMAKE_CURRENT_LIST_DIR}/regex-probe.cc)
target_link_libraries(regex-probe PRIVATE driver_regex)

toolchain_gtest(regex_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex-test.cc
  LIBS driver_regex)
add_dependencies(regex_test regex-probe)

toolchain_fuzzer(regex_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex-fuzz.cc ${CMAKE_CURRENT_LIST_DIR}/regex-compile.cc
          ${CMAKE_CURRENT_LIST_DIR}/regex-match.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz-corpus)
