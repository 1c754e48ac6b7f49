// Reading scripts: -T scripts whose INPUT and GROUP join the command line
// where the -T stood, INCLUDE, scripts met among the inputs (Debian's
// libc.so among them) with their input commands, the option commands and
// the OUTPUT_FORMAT skip of a searched-for script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linker/base/target-select.h"
#include "linker/options/command-line.h"
#include "linker/options/test-environment.h"
#include "linker/script/script-test-support.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

// One word per entry: the file name with its search directory and flags,
// a group as [...].
std::string describe(const Input_entries& entries) {
  std::string out;
  for (const Input_list_entry& entry : entries) {
    if (!out.empty()) out += ' ';
    if (entry.is_group()) {
      out += "[" + describe(entry.group()->entries()) + "]";
      continue;
    }
    const Input_file_spec& file = entry.file();
    out += file.is_lib() ? "-l" + file.name() : file.name();
    if (!file.extra_search_directory().empty()) out += "@" + file.extra_search_directory();
    if (file.options().as_needed) out += "(as-needed)";
    if (file.options().input_format_kind == object_format_binary) out += "(binary)";
  }
  return out;
}

struct Input_result {
  Script_parse_status status;
  std::string messages;
  std::string inputs;
  bool found_incompatible;
};

Input_result read_as_input(const std::string& path, const std::string& text, bool searched_for = false,
                           bool in_sysroot = false, bool in_group = false) {
  Script_state state;
  Input_script_file file{path.c_str(), text.c_str(), text.size(), in_sysroot, searched_for};
  std::unique_ptr<Input_argument_list> inputs;
  bool incompatible = false;
  ::testing::internal::CaptureStderr();
  Script_parse_status status = parse_input_script(file, Position_options(), in_group, &state, &inputs, &incompatible);
  std::string messages = ::testing::internal::GetCapturedStderr();
  return Input_result{status, messages, inputs ? describe(inputs->entries()) : "", incompatible};
}

TEST(InputScript, DebianLibcSoParsesWithoutAMessage) {
  testing::Link_environment env;
  const char* path = "/usr/aarch64-linux-gnu/lib/libc.so";
  std::string text = test_support::read_file(path);
  // Read as not searched for: its OUTPUT_FORMAT names the AArch64 target,
  // which this test's link does not have.
  Input_result result = read_as_input(path, text);
  EXPECT_EQ(result.status, PARSE_OK);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(result.inputs,
            "[/usr/aarch64-linux-gnu/lib/libc.so.6@. "
            "/usr/aarch64-linux-gnu/lib/libc_nonshared.a@. "
            "/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1@.(as-needed)]");
}

TEST(InputScript, InputCommands) {
  testing::Link_environment env({"--sysroot=/sys/root"});
  struct Case {
    const char* path;
    const char* text;
    bool in_sysroot;
    bool in_group;
    const char* inputs;
    const char* messages;
  } cases[] = {
      {"/usr/lib/libx.so", "INPUT(foo.o)", false, false, "foo.o@/usr/lib/", ""},
      // A comma continues a name in a script: "a.o," is one file name.
      {"x.ld", "INPUT(foo.o bar.o , baz.o)", false, false, "foo.o@. bar.o@. baz.o@.", ""},
      {"/usr/lib/libc.so", "GROUP(/lib/libc.so.6 /usr/lib/libc_nonshared.a AS_NEEDED(/lib/ld-linux.so.2))", true, false,
       "[/sys/root/lib/libc.so.6@. /sys/root/usr/lib/libc_nonshared.a@. "
       "/sys/root/lib/ld-linux.so.2@.(as-needed)]",
       ""},
      // Inside a group already, GROUP adds to the enclosing one.
      {"x.ld", "GROUP(a.o b.o)", false, true, "a.o@. b.o@.", ""},
      {"x.ld", "INPUT(-lm)", false, false, "-lm", ""},
      {"x.ld", "INPUT(-xm)", false, false, "-lm", "quarry: error: library name must be prefixed with -l\n"},
      {"x.ld", "TARGET(binary) INPUT(blob) TARGET(elf64-littleaarch64) INPUT(o.o)", false, false,
       "blob@.(binary) o.o@.", ""},
      {"x.ld", "SEARCH_DIR(/opt/lib)", false, false, "",
       "quarry: warning: x.ld:1:20: ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts "
       "specified via -T/--script\n"},
      {"x.ld", "OPTION(\"--as-needed\") ENTRY(main)", false, false, "",
       "quarry: warning: x.ld:1:21: ignoring command OPTION; OPTION is only valid for scripts "
       "specified via -T/--script\n"
       "quarry: warning: x.ld:1:33: ignoring command OPTION; OPTION is only valid for scripts "
       "specified via -T/--script\n"},
      {"x.ld", "VERSION { V { a; }; }", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input_result result = read_as_input(c.path, c.text, false, c.in_sysroot, c.in_group);
    EXPECT_EQ(result.status, PARSE_OK);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(result.inputs, c.inputs);
  }
}

TEST(InputScript, IncompatibleOutputFormatSkipsOnlyASearchedScript) {
  testing::Link_environment env;
  install_target(find_target_by_format_name("elf64-littletest"));
  Input_result skipped = read_as_input("libfoo.so", "OUTPUT_FORMAT(elf64-bigtest) INPUT(a.o)", true);
  EXPECT_EQ(skipped.status, PARSE_ABORTED);
  EXPECT_TRUE(skipped.found_incompatible);
  EXPECT_EQ(skipped.messages, "");
  EXPECT_EQ(skipped.inputs, "");

  // Not searched for, or after a command that acts: the script is read.
  for (const char* text : {"OUTPUT_FORMAT(elf64-bigtest) INPUT(a.o)",
                           "x = 1; "
                           "OUTPUT_FORMAT(elf64-bigtest) INPUT(a.o)"}) {
    SCOPED_TRACE(text);
    Input_result read = read_as_input("libfoo.so", text, std::string(text)[0] == 'x');
    EXPECT_EQ(read.status, PARSE_OK);
    EXPECT_FALSE(read.found_incompatible);
    EXPECT_EQ(read.inputs, "a.o@.");
  }
  Input_result same = read_as_input("libfoo.so",
                                    "OUTPUT_FORMAT(elf64-littletest , a , b) "
                                    "INPUT(a.o)",
                                    true);
  EXPECT_EQ(same.status, PARSE_OK);
  EXPECT_EQ(same.inputs, "a.o@.");
}

TEST(InputScript, NotAScript) {
  testing::Link_environment env;
  std::string elfish(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  Input_result result = read_as_input("junk.o", elfish);
  // The invalid character ends the text; the error fails the link.
  EXPECT_EQ(result.messages, "quarry: error: junk.o:1:1: invalid character\n");
  EXPECT_EQ(result.inputs, "");
}

// -T scripts, read while the command line is processed.
class CommandLineScript : public ::testing::Test {
 protected:
  CommandLineScript() : saved_directory_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir_.path().c_str()), 0); }
  ~CommandLineScript() override {
    EXPECT_EQ(chdir(saved_directory_), 0);
    std::free(saved_directory_);
  }

  std::string process(std::vector<const char*> words, Parsed_command_line* command_line) {
    ::testing::internal::CaptureStderr();
    command_line->process(static_cast<int>(words.size()), words.data());
    return ::testing::internal::GetCapturedStderr();
  }

  testing::Bare_link_environment env_;
  test_support::Temp_dir dir_;
  char* saved_directory_;
};

TEST_F(CommandLineScript, InputsJoinAtThePlaceOfTheOption) {
  dir_.write("x.ld",
             "INPUT(a.o) GROUP(b.o -lc) SEARCH_DIR(/opt/lib) OPTION(\"--as-needed\")\n"
             "INPUT(c.o) ENTRY(start) x = 1; INCLUDE inc.ld");
  dir_.write("inc.ld", "y = 2; INPUT(d.o)");
  Parsed_command_line command_line;
  EXPECT_EQ(process({"first.o", "-T", "x.ld", "last.o"}, &command_line), "");
  EXPECT_EQ(describe(command_line.inputs().entries()), "first.o a.o@. [b.o@. -lc] c.o@. d.o@. last.o(as-needed)");
  EXPECT_EQ(command_line.options().entry(), std::string("start"));
  bool found = false;
  for (const Search_dir_entry& dir : command_line.options().library_path()) found |= dir.name() == "/opt/lib";
  EXPECT_TRUE(found);
  EXPECT_EQ(command_line.script_state()->assignments().size(), 2u);
  EXPECT_EQ(command_line.script_state()->entry(), "start");
}

// Parses a command line in a process of its own, which a script's error
// ends.
[[noreturn]] void parse_and_exit(std::vector<const char*> words) {
  Parsed_command_line command_line;
  command_line.process(static_cast<int>(words.size()), words.data());
  std::exit(0);
}

TEST_F(CommandLineScript, IncludeFoundAlongMinusLAndSelfIncludeEnds) {
  ASSERT_EQ(mkdir(dir_.file("lib").c_str(), 0755), 0);
  dir_.write("lib/inc.ld", "z = 3;");
  dir_.write("self.ld", "INCLUDE self.ld");
  dir_.write("x.ld", "INCLUDE inc.ld");
  {
    Parsed_command_line command_line;
    EXPECT_EQ(process({"-L", "lib", "-T", "x.ld"}, &command_line), "");
    ASSERT_EQ(command_line.script_state()->assignments().size(), 1u);
    EXPECT_EQ(command_line.script_state()->assignments()[0]->name(), "z");
  }
  // The script that reported the error is not used: the link ends.
  EXPECT_EXIT(parse_and_exit({"-T", "self.ld"}), ::testing::ExitedWithCode(1),
              "self.ld:1:9: INCLUDE nested too deeply\n.*unable to parse script file self.ld");
}

[[noreturn]] void parse_self_naming_script() {
  Parsed_command_line command_line;
  const char* words[] = {"-T", "again.ld"};
  command_line.process(2, words);
  std::exit(0);
}

// OPTION("-T...") naming the script itself nests like INCLUDE does and must
// end the same way, not exhaust the stack.
TEST_F(CommandLineScript, ScriptNamingItselfThroughOptionEnds) {
  dir_.write("again.ld", "OPTION(\"-Tagain.ld\")");
  EXPECT_EXIT(parse_self_naming_script(), ::testing::ExitedWithCode(1),
              "quarry: error: again.ld: scripts nested too deeply");
}

// INCLUDE inside SECTIONS, an output section description and MEMORY parses
// the file as that fragment: a MEMORY include holds region definitions
// only.
TEST_F(CommandLineScript, IncludeFragments) {
  dir_.write("regions.ld", "ram (rw) : ORIGIN = 0x2000, LENGTH = 4K");
  dir_.write("block.ld", "x = 1; .data : { *(.data) }");
  dir_.write("commands.ld", "*(.rodata) LONG(7)");
  dir_.write("x.ld",
             "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 1K INCLUDE regions.ld }\n"
             "SECTIONS { INCLUDE block.ld .text : { *(.text) INCLUDE commands.ld } }");
  {
    // One command line at a time: each registers the option table.
    Parsed_command_line command_line;
    EXPECT_EQ(process({"-T", "x.ld"}, &command_line), "");
    const Script_sections_plan& plan = command_line.script_state()->sections_plan();
    ASSERT_EQ(plan.memory_regions().size(), 2u);
    EXPECT_EQ(plan.memory_regions()[1]->name, "ram");
    EXPECT_EQ(plan.memory_regions()[1]->attributes, 6);
    std::vector<const Script_sections_plan::Element*> elements;
    for (const auto& element : plan.elements()) elements.push_back(element.get());
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]->kind, Script_sections_plan::Element::ASSIGNMENT);
    EXPECT_EQ(elements[1]->name, ".data");
    EXPECT_EQ(elements[2]->name, ".text");
    ASSERT_EQ(elements[2]->commands.size(), 3u);
    EXPECT_EQ(elements[2]->commands[1].input->section_patterns[0].first, ".rodata");
    EXPECT_EQ(elements[2]->commands[2].kind, Script_sections_plan::Element::DATA);
  }

  dir_.write("wrong.ld", "MEMORY { INCLUDE bad-regions.ld }");
  dir_.write("bad-regions.ld", "x = 1;");
  // The included parse fails with its own message; the including one goes
  // on to its end, and then the link ends.
  EXPECT_EXIT(parse_and_exit({"-T", "wrong.ld"}), ::testing::ExitedWithCode(1),
              "^quarry: error: bad-regions.ld:1:3: syntax error, unexpected '=', expecting ':'\n"
              "quarry: fatal error: unable to parse script file wrong.ld\n$");
}

TEST_F(CommandLineScript, VersionScriptAndDynamicListFiles) {
  dir_.write("v.map", "V1 { global: foo; local: *; };");
  dir_.write("d.list", "{ bar; };");
  Parsed_command_line command_line;
  EXPECT_EQ(process({"--version-script", "v.map", "--dynamic-list", "d.list"}, &command_line), "");
  EXPECT_TRUE(command_line.options().dynamic_list_given());
  Version_script_data* data = command_line.finalized_version_script();
  std::string version;
  bool global = false;
  EXPECT_TRUE(data->get_symbol_version("foo", &version, &global));
  EXPECT_EQ(version, "V1");
  EXPECT_TRUE(global);
  EXPECT_TRUE(
      command_line.options().dynamic_list_script()->version_script_info()->get_symbol_version("bar", nullptr, &global));
  EXPECT_FALSE(global);
}

[[noreturn]] void parse_bad_script() {
  Parsed_command_line command_line;
  const char* words[] = {"-T", "bad.ld"};
  command_line.process(2, words);
  std::exit(0);
}

TEST_F(CommandLineScript, UnparsableScriptIsFatal) {
  dir_.write("bad.ld", "INPUT(");
  EXPECT_EXIT(parse_bad_script(), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>(
                  "quarry: error: bad.ld:1:7: syntax error, unexpected $end, expecting '-' or STRING "
                  "or QUOTED_STRING or AS_NEEDED\n"
                  "quarry: fatal error: unable to parse script file bad.ld\n"));
}

}  // namespace
}  // namespace quarry
