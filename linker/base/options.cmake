# The linker's command line: option model, option table, parsing, input
# arguments and finalisation. Included by linker/base/CMakeLists.txt.

target_sources(linker_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command-line.cc
  ${CMAKE_CURRENT_LIST_DIR}/option-handlers.cc
  ${CMAKE_CURRENT_LIST_DIR}/option-model.cc
  ${CMAKE_CURRENT_LIST_DIR}/options-finalize.cc
  ${CMAKE_CURRENT_LIST_DIR}/options.cc)

toolchain_gtest(linker_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command-line-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/option-model-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/options-finalize-test.cc
          ${CMAKE_CURRENT_LIST_DIR}/options-test-support.cc
  LIBS linker_base)
add_dependencies(linker_options_test quarry)
