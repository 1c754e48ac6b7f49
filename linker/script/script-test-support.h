// For the script tests: parse a text from a start token into a script state
// as the loaders do, and collect what the parse reported on standard error.
#ifndef LINKER_SCRIPT_SCRIPT_TEST_SUPPORT_H
#define LINKER_SCRIPT_SCRIPT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linker/script/parse.h"
#include "linker/script/script.h"

namespace quarry::testing {

struct Parse_result {
  Script_parse_status status;
  std::string messages;  // standard error of the parse
};

inline Parse_result parse_text(const std::string& text, int start_token, Lex_mode mode, Script_state* state,
                               const char* file_name = "test.ld") {
  Script_lexer lexer(text.c_str(), text.size(), mode, start_token);
  Script_parse_context context(file_name, &lexer, mode, nullptr, state, Position_options());
  ::testing::internal::CaptureStderr();
  Script_parse_status status = parse_script(&context);
  return Parse_result{status, ::testing::internal::GetCapturedStderr()};
}

inline Parse_result parse_linker_script(const std::string& text, Script_state* state) {
  return parse_text(text, PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, state);
}

inline Parse_result parse_version_script(const std::string& text, Script_state* state) {
  return parse_text(text, PARSING_VERSION_SCRIPT_TOKEN, LEX_VERSION_SCRIPT, state, "v.map");
}

}  // namespace quarry::testing

#endif
