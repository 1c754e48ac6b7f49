# The diagnostics of the drivers. Included from the top level so that the
# folder's own CMakeLists.txt stays the backtrace library's.
add_library(diagnostics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/colors.cc
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic.cc
  ${CMAKE_CURRENT_LIST_DIR}/edit-context.cc
  ${CMAKE_CURRENT_LIST_DIR}/location-expansion.cc
  ${CMAKE_CURRENT_LIST_DIR}/message-locale.cc
  ${CMAKE_CURRENT_LIST_DIR}/source-cache.cc
  ${CMAKE_CURRENT_LIST_DIR}/source-excerpt.cc
  ${CMAKE_CURRENT_LIST_DIR}/string-concat.cc
  ${CMAKE_CURRENT_LIST_DIR}/substring-location.cc
  ${CMAKE_CURRENT_LIST_DIR}/text-printer.cc)
target_include_directories(diagnostics PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(diagnostics PUBLIC preprocessor driver_common driver_support stackwalk libtrove)

# A small driver over the engine for whole-program tests.
add_executable(diag-probe ${CMAKE_CURRENT_LIST_DIR}/diag-probe.cc)
target_link_libraries(diag-probe PRIVATE diagnostics)

toolchain_gtest(diagnostics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/colors-test.cc ${CMAKE_CURRENT_LIST_DIR}/diag-probe-test.cc ${CMAKE_CURRENT_LIST_DIR}/diagnostic-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/edit-context-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/source-cache-test.cc ${CMAKE_CURRENT_LIST_DIR}/substring-location-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/text-printer-test.cc
  LIBS diagnostics)
add_dependencies(diagnostics_test diag-probe)
