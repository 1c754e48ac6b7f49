// Version scripts and dynamic lists: which version a symbol gets, global or
// local, with exact names, wildcards, "*", C++ patterns matched against
// demangled names, and the conflicts the tables report.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "linker/options/test-environment.h"
#include "linker/script/script-test-support.h"

namespace quarry {
namespace {

using testing::parse_version_script;

// "VERSION/global", "VERSION/local" or "none" for each name.
std::string lookups(const Version_script_data& data, const std::vector<const char*>& names) {
  std::string out;
  for (const char* name : names) {
    std::string version;
    bool global = false;
    if (!out.empty()) out += ' ';
    if (data.get_symbol_version(name, &version, &global))
      out += version + (global ? "/global" : "/local");
    else
      out += "none";
  }
  return out;
}

struct Version_case {
  const char* script;
  std::vector<const char*> names;
  const char* answers;
  const char* messages;  // of finalising and looking up
};

TEST(VersionScript, Lookups) {
  testing::Link_environment env;
  Version_case cases[] = {
      {"VERS_1 { global: foo; local: *; }; VERS_2 { global: bar; } VERS_1;",
       {"foo", "bar", "baz"},
       "VERS_1/global VERS_2/global VERS_1/local",
       ""},
      {"A { local: *; }; B { local: *; };",
       {"x"},
       "B/local",
       "quarry: warning: wildcard match appears in both version 'A' and 'B' in script\n"},
      // The last "*" wins, and a node's global patterns come after its
      // local ones.
      {"V { global: *; local: *; };",
       {"x"},
       "V/global",
       "quarry: error: wildcard match appears as both global and local in version 'V' in "
       "script\n"},
      {"{ global: foo; local: foo; };",
       {"foo"},
       "/local",
       "quarry: error: 'foo' appears as both a global and a local symbol for version '' in "
       "script\n"},
      // A quoted pattern is an exact name, asterisk and all.
      {"V { global: \"foo*\"; };", {"foo*", "foobar"}, "V/global none", ""},
      // Later versions' wildcards win; an exact name beats every wildcard.
      {"A { global: f*; }; B { global: fo*; local: *; }; C { global: foo; };",
       {"fa", "fox", "foo", "g"},
       "A/global B/global C/global B/local",
       ""},
      // Within one version the global wildcard comes after the local one.
      {"V { global: a*; local: a*; };", {"ab"}, "V/global", ""},
      {"A { global: dup; }; B { global: dup; };",
       {"dup"},
       "A/global",
       "quarry: warning: using 'A' as version for 'dup' which is also named in version 'B' in "
       "script\n"},
      // C++ patterns see the demangled name, never the mangled text.
      {"V { global: extern \"C++\" { ns::f*; \"ns::g()\"; }; local: *; };",
       {"_ZN2ns1fEv", "_ZN2ns1gEv", "_ZN2ns1hEv", "ns::f", "_Znotmangled"},
       "V/global V/global V/local V/local V/local",
       ""},
      {"V { global: extern \"C++\" { ns::f*; }; extern; };", {"extern", "f"}, "V/global none", ""},
      {"V { global: f?[0-9]; };", {"fa1", "fab", "f1"}, "V/global none none", ""},
  };
  for (const Version_case& c : cases) {
    SCOPED_TRACE(c.script);
    Script_state state;
    ASSERT_EQ(parse_version_script(c.script, &state).messages, "");
    ::testing::internal::CaptureStderr();
    state.version_script_info()->finalize();
    std::string answers = lookups(*state.version_script_info(), c.names);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(answers, c.answers);
  }
}

// No unquoted pattern of a script can hold a backslash (the lexer does not
// take one into a version-script name), so the tree is built by hand.
TEST(VersionScript, BackslashesInPatterns) {
  testing::Link_environment env;
  Version_script_data data;
  Version_node* node = data.new_node();
  node->tag = "V";
  node->global = data.new_pattern_list();
  // Escapes before the first wildcard are dropped; after it a backslash is
  // an ordinary character.
  node->global->patterns.emplace_back("a\\*b", LANGUAGE_C, false);
  node->global->patterns.emplace_back("c*\\d", LANGUAGE_C, false);
  data.finalize();
  EXPECT_EQ(lookups(data, {"a*b", "axb", "cx\\d", "cxd"}), "V/global none V/global none");

  struct Case {
    const char* text;
    bool wildcard;
    const char* result;
  } cases[] = {
      {"plain", false, "plain"}, {"a\\.b", false, "a.b"}, {"a\\", false, "a\\"},
      {"x\\*y*", true, "x*y*"},  {"*\\z", true, "*\\z"},  {"[ab]", true, "[ab]"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(unescape_until_wildcard(&text), c.wildcard) << c.text;
    if (!c.wildcard) EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(VersionScript, NamesAndDependencies) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_version_script("V1 { a; }; V2 { b; } V1; V3 { c; } V1 V2; { d; };", &state).messages, "");
  Version_script_data* data = state.version_script_info();
  EXPECT_EQ(data->version_names(), (std::vector<std::string>{"V1", "V2", "V3"}));
  EXPECT_EQ(data->version_dependencies("V2"), (std::vector<std::string>{"V1"}));
  EXPECT_EQ(data->version_dependencies("V3"), (std::vector<std::string>{"V1", "V2"}));
  EXPECT_TRUE(data->version_dependencies("V1").empty());
  EXPECT_TRUE(data->version_dependencies("nope").empty());
}

TEST(VersionScript, DynamicListMembership) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(testing::parse_text("{ foo; bar*; extern \"C++\" { \"ns::f()\"; }; };", PARSING_DYNAMIC_LIST_TOKEN,
                                LEX_DYNAMIC_LIST, &state, "d.list")
                .messages,
            "");
  Version_script_data* data = state.version_script_info();
  data->finalize();
  // A dynamic list's patterns sit in the local part of untagged nodes.
  EXPECT_EQ(lookups(*data, {"foo", "barx", "_ZN2ns1fEv", "baz"}), "/local /local /local none");
}

TEST(VersionScript, VersionInsideALinkerScriptKeepsScriptKeywords) {
  testing::Link_environment env;
  Script_state state;
  // "extern" is a name in a linker script's table, so the lower-case word
  // is a plain pattern there.
  ASSERT_EQ(testing::parse_linker_script("VERSION { V { global: g; EXTERN \"C++\" { ns::*; }; "
                                         "local: *; }; }",
                                         &state)
                .messages,
            "");
  state.version_script_info()->finalize();
  EXPECT_EQ(lookups(*state.version_script_info(), {"g", "_ZN2ns1fEv", "h"}), "V/global V/global V/local");
}

TEST(VersionScript, LookupsFromSeveralThreadsAgree) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_version_script("V { global: s0; s1; s2; s3; t*; local: *; };", &state).messages, "");
  Version_script_data* data = state.version_script_info();
  data->finalize();
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) results[t] = lookups(*data, {"s0", "s1", "s2", "s3", "tx", "u"});
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "V/global V/global V/global V/global V/global V/local");
}

TEST(VersionScript, ClearDropsTheNodes) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_version_script("V { global: a; };", &state).messages, "");
  clear_version_script(state.version_script_info());
  EXPECT_TRUE(state.version_script_info()->empty());
  EXPECT_TRUE(state.version_script_info()->version_names().empty());
}

}  // namespace
}  // namespace quarry
