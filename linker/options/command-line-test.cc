// Command-line processing: every spelling the parser accepts, the usage
// errors and their exact text, the input list that file, group and library
// arguments build, and the --help listing.
#include "linker/options/command-line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "linker/input/plugin.h"
#include "linker/options/options-test-support.h"
#include "linker/script/script.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::join;
using testing::parse;
using testing::parse_and_exit;
using testing::Parsed;

::testing::Matcher<const std::string&> prints(const std::string& text) {
  // Wrapping the text in a matcher asks for equality with the whole of stderr. A bare string would
  // be taken by EXPECT_EXIT as a regular expression to search for, so the brackets and dots in the
  // messages would lose their literal meaning and extra output would pass. An empty text therefore
  // demands that nothing was written to stderr.
  return ::testing::Matcher<const std::string&>(text);
}

// The word is quoted as the parser reports it, not always as it was typed: for -z bogus it is the
// keyword bogus alone. The hint line follows on the same stream, so both lines belong to the
// expected text.
std::string usage_error(const std::string& word, const std::string& message) {
  return "quarry: " + word + ": " + message + "\nquarry: use the --help option for usage information\n";
}

// A fatal error carries no hint line about --help, unlike a usage error.
std::string fatal(const std::string& message) { return "quarry: fatal error: " + message + "\n"; }

// A file that cannot be opened is an ordinary error, so the callers append the fatal message of
// the option that needed the file; the order of the two lines is part of the check.
std::string cannot_open(const std::string& file) {
  return "quarry: error: cannot open " + file + ": No such file or directory\n";
}

// Flattens one level only: a group or library becomes a single marker and its members are not
// listed. A library argument shows its bare name, so -lc would appear as c.
std::vector<std::string> file_names(const Input_entries& entries) {
  std::vector<std::string> names;
  for (const Input_list_entry& entry : entries)
    names.push_back(entry.is_file() ? entry.file().name() : entry.is_group() ? "(group)" : "(lib)");
  return names;
}

// One accepted command line, without the program name, and the check to run on its parsed result.
struct Spelling_case {
  std::vector<std::string> words;
  std::function<void(const Parsed&)> check;
};

TEST(CommandLine, SpellingsThatAreAccepted) {
  // The closure keeps the bare pointer, which is sound because the callers pass string literals.
  // EXPECT_STREQ then compares characters, not addresses.
  auto output_is = [](const char* expected) {
    return [expected](const Parsed& p) { EXPECT_STREQ(p.options().output(), expected); };
  };
  // The list is captured by copy, since the parameter is gone by the time the table's checks run.
  auto files_are = [](std::vector<std::string> expected) {
    return [expected](const Parsed& p) { EXPECT_EQ(file_names(p.inputs().entries()), expected); };
  };
  // Rows are independent of one another. Where a row repeats an option or gives its opposite, the
  // order of the words is what is being tested: -z now followed by -z lazy ends with now() false,
  // and the reverse order ends with it true.
  const Spelling_case cases[] = {
      {{"--output=x.out"}, output_is("x.out")},
      {{"-output=x.out"}, output_is("x.out")},
      {{"--output", "x.out"}, output_is("x.out")},
      {{"-o", "x.out"}, output_is("x.out")},
      {{"-ox.out"}, output_is("x.out")},
      // No long option is named "o": the rest of the word is the argument.
      {{"-o=x.out"}, output_is("=x.out")},
      // Every initial dash goes before the name is looked up.
      {{"---output=x.out"}, output_is("x.out")},
      // Dash style 3 takes only two dashes: with one, the word is letters.
      {{"-omagic"},
       [](const Parsed& p) {
         // The letter o takes an argument, so the rest of the word, magic, becomes the output name
         // and the flag of the same spelling stays off.
         EXPECT_STREQ(p.options().output(), "magic");
         EXPECT_FALSE(p.options().omagic());
       }},
      {{"-oformat", "binary"},
       [](const Parsed& p) {
         // The word splits into o and format, which leaves binary with no option to belong to: it
         // becomes an input file, and oformat() keeps its default.
         EXPECT_STREQ(p.options().output(), "format");
         EXPECT_STREQ(p.options().oformat(), "elf");
         EXPECT_EQ(file_names(p.inputs().entries()), std::vector<std::string>{"binary"});
       }},
      {{"--omagic"}, [](const Parsed& p) { EXPECT_TRUE(p.options().omagic()); }},
      {{"-Bstatic"}, [](const Parsed& p) { EXPECT_FALSE(p.options().Bdynamic()); }},
      {{"--Bstatic"}, [](const Parsed& p) { EXPECT_FALSE(p.options().Bdynamic()); }},
      // A long option wins over the letters of the word.
      {{"-static"},
       [](const Parsed& p) {
         // Read as letters, the word would begin with s and t, which set strip_all and trace. Both
         // must stay off to prove that the long name was matched first.
         EXPECT_TRUE(p.options().static_link());
         EXPECT_FALSE(p.options().strip_all());
         EXPECT_FALSE(p.options().trace());
       }},
      {{"-sx"},
       [](const Parsed& p) {
         // Since s takes no argument, the parser goes on to x in the same word. The discard value
         // 3 belongs to x; further down, -X gives 2 and --discard-none gives 1.
         EXPECT_TRUE(p.options().strip_all());
         EXPECT_EQ(p.options().local_symbol_discard(), 3);
       }},
      // A letter that takes an argument ends the cluster.
      {{"-sLdir"},
       [](const Parsed& p) {
         // The flag s is applied before L is reached, and L then takes dir, the remainder of the
         // word, as its directory.
         EXPECT_TRUE(p.options().strip_all());
         EXPECT_EQ(p.options().library_path().at(0).name(), "dir");
       }},
      {{"-stL", "dir"},
       [](const Parsed& p) {
         // Here L is the last letter and nothing remains in the word, so its argument comes from
         // the next word.
         EXPECT_TRUE(p.options().strip_all());
         EXPECT_TRUE(p.options().trace());
         EXPECT_EQ(p.options().library_path().at(0).name(), "dir");
       }},
      {{"-z", "now"}, [](const Parsed& p) { EXPECT_TRUE(p.options().now()); }},
      {{"-znow"}, [](const Parsed& p) { EXPECT_TRUE(p.options().now()); }},
      {{"-z", "max-page-size=0x1000"}, [](const Parsed& p) { EXPECT_EQ(p.options().max_page_size(), 0x1000u); }},
      {{"-zmax-page-size=0x1000"}, [](const Parsed& p) { EXPECT_EQ(p.options().max_page_size(), 0x1000u); }},
      // A keyword with dashes follows the dash rules of its own word.
      {{"-z", "--output=x.out"}, output_is("x.out")},
      {{"-z", "norelro", "-z", "nocombreloc"},
       [](const Parsed& p) {
         EXPECT_FALSE(p.options().relro());
         EXPECT_FALSE(p.options().combreloc());
       }},
      {{},
       [](const Parsed& p) {
         // The defaults with an empty command line. Without this row the negative keywords above
         // and below would prove nothing, because a flag that was false from the start would pass
         // as well.
         EXPECT_TRUE(p.options().relro());
         EXPECT_TRUE(p.options().combreloc());
         EXPECT_TRUE(p.options().copyreloc());
       }},
      {{"-z", "nocopyreloc"}, [](const Parsed& p) { EXPECT_FALSE(p.options().copyreloc()); }},
      {{"-z", "now", "-z", "lazy"}, [](const Parsed& p) { EXPECT_FALSE(p.options().now()); }},
      {{"-z", "lazy", "-z", "now"}, [](const Parsed& p) { EXPECT_TRUE(p.options().now()); }},
      {{"-z", "text", "-z", "textoff"},
       [](const Parsed& p) {
         // The later keyword decides the value, while text_given() still records that the user
         // spoke. That is how a chosen false is told from a default false.
         EXPECT_FALSE(p.options().text());
         EXPECT_TRUE(p.options().text_given());
       }},
      // Both keywords named "noexecstack" exist; the command line reaches
      // the flag, and execstack wins whatever the order.
      {{"-z", "noexecstack"}, [](const Parsed& p) { EXPECT_EQ(p.options().exec_stack_mode(), 2); }},
      {{"-z", "noexecstack", "-z", "execstack"}, [](const Parsed& p) { EXPECT_EQ(p.options().exec_stack_mode(), 1); }},
      // An optional argument never takes the next word.
      {{"--build-id", "a.o"},
       [](const Parsed& p) {
         // With no =STYLE attached, the style falls back to tree. The following word stays an
         // input file, which the second check confirms.
         EXPECT_STREQ(p.options().build_id(), "tree");
         EXPECT_EQ(file_names(p.inputs().entries()), std::vector<std::string>{"a.o"});
       }},
      {{"--", "-lfoo", "-", "--output=x"}, files_are({"-lfoo", "-", "--output=x"})},
      {{"a.o", "--", "b.o"}, files_are({"a.o", "b.o"})},
      {{"-(", "a.a", "-)", "b.o"}, files_are({"(group)", "b.o"})},
      {{"--start-lib", "a.o"}, files_are({"(lib)"})},
      {{"--no-as-needed"},
       [](const Parsed& p) {
         // The negative spelling counts as giving the option: the value is false but the given
         // flag is set.
         EXPECT_FALSE(p.options().as_needed());
         EXPECT_TRUE(p.options().as_needed_given());
       }},
      {{"--disable-new-dtags"},
       [](const Parsed& p) {
         // In contrast to --no-as-needed above, this negative spelling changes the value and
         // leaves the given flag unset, so code that asks enable_new_dtags_given() does not see
         // it.
         EXPECT_FALSE(p.options().enable_new_dtags());
         EXPECT_FALSE(p.options().enable_new_dtags_given());
       }},
      {{"-Bstatic", "-dy"}, [](const Parsed& p) { EXPECT_TRUE(p.options().Bdynamic()); }},
      {{"-dn"}, [](const Parsed& p) { EXPECT_FALSE(p.options().Bdynamic()); }},
      {{"--allow-multiple-definition"}, [](const Parsed& p) { EXPECT_TRUE(p.options().muldefs()); }},
      {{"--no-undefined"}, [](const Parsed& p) { EXPECT_TRUE(p.options().defs()); }},
      {{"--pic-executable"}, [](const Parsed& p) { EXPECT_TRUE(p.options().pie()); }},
      {{"-i"}, [](const Parsed& p) { EXPECT_TRUE(p.options().relocatable()); }},
      {{"--warn-unresolved-symbols", "--error-unresolved-symbols"},
       [](const Parsed& p) { EXPECT_FALSE(p.options().warn_unresolved_symbols()); }},
      {{"-EB"}, [](const Parsed& p) { EXPECT_EQ(p.options().byte_order_choice(), 1); }},
      {{"-EL"}, [](const Parsed& p) { EXPECT_EQ(p.options().byte_order_choice(), 2); }},
      {{"-X"}, [](const Parsed& p) { EXPECT_EQ(p.options().local_symbol_discard(), 2); }},
      {{"--discard-none"}, [](const Parsed& p) { EXPECT_EQ(p.options().local_symbol_discard(), 1); }},
      {{"--fix-v4bx-interworking"}, [](const Parsed& p) { EXPECT_EQ(p.options().v4bx_fix(), 2); }},
      {{"--incremental-update", "-z", "norelro"},
       [](const Parsed& p) { EXPECT_EQ(p.options().incremental_kind(), 1); }},
      {{"--incremental", "--incremental-unchanged", "-z", "norelro"},
       [](const Parsed& p) {
         // Two separate settings are involved: the kind of incremental link, 3 here against 1 for
         // --incremental-update, and the assumption about changed files, which has its own given
         // flag.
         EXPECT_EQ(p.options().incremental_kind(), 3);
         EXPECT_EQ(p.options().change_assumption(), 3);
         EXPECT_TRUE(p.options().change_assumption_given());
       }},
      {{"--defsym", "x=1", "--defsym=y=2"},
       [](const Parsed& p) {
         // Both spellings, with the argument as the next word and after an equals sign, must land
         // in the same list in command-line order. Names alone are compared, so the assigned
         // values are not covered.
         std::vector<std::string> names;
         for (const auto& assignment : p.command_line->script_state()->assignments())
           names.push_back(assignment->name());
         EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
       }},
  };
  // The parsed result dies at the end of each turn, so no two command lines are alive at once. The
  // trace names the failing row, which a failure inside a shared lambda would not show.
  for (const Spelling_case& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    std::unique_ptr<Parsed> parsed = parse(c.words);
    c.check(*parsed);
  }
}

// A command line and the complete stderr it must produce. The exit status is not stored because it
// belongs to the test: the usage test expects 1, while SectionStartMessages uses the same type and
// expects 0.
struct Failure_case {
  std::vector<std::string> words;
  std::string stderr_text;
};

TEST(CommandLine, UsageErrorsAndFatalSpellings) {
  // The reported word follows a pattern. A missing argument names the option that lacks it, so -s
  // -o blames -o. A keyword is named without its -z, and an unexpected argument is shown with the
  // whole word, as in relro=1. A keyword never borrows the next word: max-page-size followed by
  // 0x1000 is still missing its argument.
  const Failure_case cases[] = {
      {{"-"}, usage_error("-", "unknown option")},
      {{"--frobnicate"}, usage_error("--frobnicate", "unknown option")},
      // Dash style 2 takes one dash only.
      {{"--V"}, usage_error("--V", "unknown option")},
      {{"--relocatable"}, usage_error("--relocatable", "unknown option")},
      // Members without help text exist but cannot be named.
      {{"--no-be8"}, usage_error("--no-be8", "unknown option")},
      {{"--no-Bdynamic"}, usage_error("--no-Bdynamic", "unknown option")},
      {{"--no-strip-all"}, usage_error("--no-strip-all", "unknown option")},
      {{"--enum-size-warning"}, usage_error("--enum-size-warning", "unknown option")},
      // A keyword is not a long option.
      {{"--now"}, usage_error("--now", "unknown option")},
      {{"-z", "nodefs"}, usage_error("nodefs", "unknown -z option")},
      {{"-z", "copyreloc"}, usage_error("copyreloc", "unknown -z option")},
      {{"-z", "nolazy"}, usage_error("nolazy", "unknown -z option")},
      {{"-z", "notextoff"}, usage_error("notextoff", "unknown -z option")},
      {{"-z", "bogus"}, usage_error("bogus", "unknown -z option")},
      {{"--output"}, usage_error("--output", "missing argument")},
      {{"-o"}, usage_error("-o", "missing argument")},
      {{"-s", "-o"}, usage_error("-o", "missing argument")},
      {{"-z"}, usage_error("-z", "missing argument")},
      {{"-z", "max-page-size", "0x1000"}, usage_error("max-page-size", "missing argument")},
      {{"--gc-sections=yes"}, usage_error("--gc-sections=yes", "unexpected argument")},
      {{"-z", "relro=1"}, usage_error("relro=1", "unexpected argument")},
      {{"--start-group", "a.o"}, "quarry: missing group end\nquarry: use the --help option for usage information\n"},
      {{"--start-group", "a.o", "--start-group"}, fatal("May not nest groups")},
      {{"--end-group"}, fatal("Group end without group start")},
      {{"--start-lib", "--start-group"}, fatal("may not nest groups in libraries")},
      {{"--start-group", "--start-lib"}, fatal("may not nest libraries in groups")},
      {{"--start-lib", "--start-lib"}, fatal("may not nest libraries")},
      {{"--end-lib"}, fatal("lib end without lib start")},
      {{"--plugin-opt", "x"}, fatal("--plugin-opt requires --plugin.")},
      {{"-T", "missing.ld"}, cannot_open("missing.ld") + fatal("unable to parse script file missing.ld")},
      {{"--version-script=v.map"}, cannot_open("v.map") + fatal("unable to parse version script file v.map")},
      {{"--dynamic-list", "d.list"}, cannot_open("d.list") + fatal("unable to parse dynamic-list script file d.list")},
  };
  for (const Failure_case& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    // The parser ends the process on these errors, so the statement runs in a child process and
    // the test program survives to try the next row.
    EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(1), prints(c.stderr_text));
  }
}

// Stdout is captured for the two runs that return, and the capture is closed before the runs that
// must exit.
TEST(CommandLine, VersionAndHelpOptions) {
  // -v and -V print and let the link go on; --version and --help end it.
  ::testing::internal::CaptureStdout();
  std::unique_ptr<Parsed> p = parse({"-v"});
  EXPECT_TRUE(p->options().version_printed());
  // Releasing the old result first keeps a single parsed command line alive. A plain assignment
  // would build the new one while the old still exists. The later tests follow the same habit.
  p.reset();
  p = parse({"-V", "a.o"});
  EXPECT_TRUE(p->options().version_printed());
  EXPECT_EQ(p->inputs().size(), 1u);
  p.reset();
  // Ends the capture and returns the output of -v and -V joined together, so the two searches
  // below show that a listing was printed but not by which of them.
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Supported targets:\n"), std::string::npos);
  EXPECT_NE(out.find("  Supported emulations:\n"), std::string::npos);
  // The flag must start out false, or the two checks above would hold without any option having
  // set it.
  EXPECT_FALSE(parse({})->options().version_printed());

  // Whatever follows is never read: a bad option after them is no error.
  EXPECT_EXIT(parse_and_exit({"--version", "--frobnicate"}), ::testing::ExitedWithCode(0), prints(""));
  // EXPECT_EXIT looks at the status and stderr, not at stdout, so the listing itself is not
  // compared here. Status 0 with an empty stderr is what shows that --frobnicate was not reached.
  EXPECT_EXIT(parse_and_exit({"--help", "--frobnicate"}), ::testing::ExitedWithCode(0), prints(""));
}

// Calls process_one_option directly with a one-word array and index 0, so there is no following
// word to take as the argument. The exit with status 0 after the call is a trap: if the parser
// returned instead of ending the process, the status would not be 1 and the test would fail.
TEST(CommandLine, ScriptOptionCommandCannotTakeTheNextWord) {
  // Installed before the exit check so that the reporter is in place when the parser has to report
  // the missing argument.
  testing::install_test_reporter();
  EXPECT_EXIT(
      {
        Parsed_command_line command_line;
        const char* words[] = {"--output"};
        bool no_more_options = false;
        command_line.process_one_option(1, words, 0, &no_more_options);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), prints(usage_error("--output", "missing argument")));
}

TEST(InputArguments, LibrariesAndNumbering) {
  std::unique_ptr<Parsed> p = parse({"a.o", "--start-group", "b.a", "-lc", "--end-group", "-l", "foo", "-l:libx.so.1",
                                     "--just-symbols=syms.o", "d.o"});
  const Input_entries& entries = p->inputs().entries();
  // An assertion rather than an expectation, because the checks below index the list. The group
  // with its two members takes one of the six places.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].file().argument_number(), 1u);
  ASSERT_TRUE(entries[1].is_group());
  const Input_entries& group = entries[1].group()->entries();
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0].file().name(), "b.a");
  EXPECT_EQ(group[0].file().argument_number(), 2u);
  // The stored name has neither the lib prefix nor a suffix. The search kind on the next line is
  // what marks it as a library to be looked up.
  EXPECT_EQ(group[1].file().name(), "c");
  EXPECT_EQ(group[1].file().search_kind(), Input_file_spec::library);
  EXPECT_EQ(group[1].file().argument_number(), 3u);
  EXPECT_EQ(entries[2].file().name(), "foo");
  EXPECT_EQ(entries[2].file().search_kind(), Input_file_spec::library);
  EXPECT_EQ(entries[3].file().name(), "libx.so.1");
  // A colon after -l means that the exact file name is searched for, so the name stays whole and
  // the kind differs from that of foo.
  EXPECT_EQ(entries[3].file().search_kind(), Input_file_spec::searched_file);
  EXPECT_TRUE(entries[4].file().just_symbols());
  EXPECT_EQ(entries[5].file().argument_number(), 7u);
  // Seven files against six top-level entries. link_main sizes the symbol table from this count,
  // here 7 * 1024 = 7168, so files inside groups must be included.
  EXPECT_EQ(p->command_line->number_of_input_files(), 7u);
}

// Each file carries the position options in force where it stands, so changing an option later on
// the line must not alter the entries already made.
TEST(InputArguments, PositionDependentOptionsAndSavedState) {
  std::unique_ptr<Parsed> p =
      parse({"--whole-archive", "a.a", "--no-whole-archive", "b.a", "--push-state", "--as-needed", "-Bstatic",
             "--format=binary", "c.so", "--start-lib", "d.o", "--end-lib", "--pop-state", "e.so", "-lm"});
  const Input_entries& entries = p->inputs().entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_TRUE(entries[0].file().options().whole_archive);
  EXPECT_FALSE(entries[1].file().options().whole_archive);
  // c.so stands after the push and after three changes, and must show all three together.
  const Position_options& c = entries[2].file().options();
  EXPECT_TRUE(c.as_needed);
  EXPECT_FALSE(c.Bdynamic);
  EXPECT_EQ(c.input_format_kind, object_format_binary);
  // A library takes its options at its own place too, before --pop-state undoes them. It is one
  // entry although d.o sits inside it.
  ASSERT_TRUE(entries[3].is_lib());
  EXPECT_TRUE(entries[3].lib()->options().as_needed);
  // Entries 4 and 5 are e.so and -lm, both after the pop. Checking two of them shows that the
  // restored state lasts beyond the first file.
  for (int i : {4, 5}) {
    const Position_options& restored = entries[i].file().options();
    EXPECT_FALSE(restored.as_needed);
    EXPECT_TRUE(restored.Bdynamic);
    EXPECT_EQ(restored.input_format_kind, object_format_elf);
  }
  // Popping restores values, not whether the user gave them.
  EXPECT_TRUE(p->options().as_needed_given());
  // The format's text goes back along with the parsed kind checked above; --format=binary had
  // changed both.
  EXPECT_STREQ(p->options().format(), "elf");
}

TEST(InputArguments, ErrorsThatLetParsingGoOn) {
  testing::install_test_reporter();
  // The count runs on through the whole test program, so each check compares against a value taken
  // just before the parse.
  int errors = testing::reported_errors();
  std::unique_ptr<Parsed> p = parse({"--pop-state", "-o", "x.out"});
  // The stray --pop-state costs one error and nothing else: the -o after it is still obeyed.
  EXPECT_EQ(testing::reported_errors(), errors + 1);
  EXPECT_STREQ(p->options().output(), "x.out");

  // An unsupported format is reported once, though every later word
  // takes it again; another name given later is reported too.
  errors = testing::reported_errors();
  p.reset();
  p = parse({"--format=srec", "a.o", "-lm"});
  EXPECT_EQ(testing::reported_errors(), errors + 1);
  errors = testing::reported_errors();
  p.reset();
  p = parse({"--format=srec", "a.o", "--format=tekhex", "b.o", "-lm"});
  // One report for srec and one for tekhex. The words b.o and -lm come after tekhex and add none,
  // which gives 2 and not one error per file.
  EXPECT_EQ(testing::reported_errors(), errors + 2);
  // The fallback for an unsupported name is elf, so a.o still has a usable format after the error.
  EXPECT_EQ(p->inputs().entries()[0].file().options().input_format_kind, object_format_elf);

  errors = testing::reported_errors();
  p.reset();
  p = parse({"--format=elf32-littleaarch64", "a.o"});
  // This longer elf name is accepted without a report, although the error message for other names
  // lists just elf and binary.
  EXPECT_EQ(testing::reported_errors(), errors);
}

TEST(InputArguments, SectionStart) {
  testing::install_test_reporter();
  int errors = testing::reported_errors();
  // Addresses are hexadecimal with or without a prefix, so 1000 means 0x1000, or 4096. The prefix
  // and digits may be in either case. The last four words are the bad ones: a prefix without
  // digits, an empty address, a stray g, and no equals sign.
  std::unique_ptr<Parsed> p =
      parse({"--section-start", ".text=0x1000", "--section-start=.data=1000", "--section-start=.bss=ffffFFFF",
             "--section-start=.text=0X2000", "--section-start=.a=0x", "--section-start=.b=", "--section-start=.c=12g",
             "--section-start=.d"});
  EXPECT_EQ(testing::reported_errors(), errors + 4);
  uint64_t address = 0;
  EXPECT_TRUE(p->options().find_section_start(".text", &address));
  // The section was given twice, 0x1000 and then 0X2000, and the later address replaces the
  // earlier one.
  EXPECT_EQ(address, 0x2000u);
  EXPECT_TRUE(p->options().find_section_start(".data", &address));
  EXPECT_EQ(address, 0x1000u);
  EXPECT_TRUE(p->options().find_section_start(".bss", &address));
  EXPECT_EQ(address, 0xffffffffu);
  // A rejected word must leave no entry behind. Otherwise a section would silently get whatever
  // part of its address could be read.
  for (const char* missing : {".a", ".b", ".c", ".d"})
    EXPECT_FALSE(p->options().find_section_start(missing, &address)) << missing;
}

TEST(InputArguments, SectionStartMessages) {
  // Each message has its own cause: no equals sign, nothing after the prefix, or a character that
  // is not a hex digit. The last form quotes the argument with its prefix, as typed.
  const Failure_case cases[] = {
      {{"--section-start=.text"}, "quarry: error: invalid argument to --section-start; must be SECTION=ADDRESS\n"},
      {{"--section-start=.text=0x"}, "quarry: error: --section-start address missing\n"},
      {{"--section-start=.text=0x12g"}, "quarry: error: --section-start argument 0x12g is not a valid hex number\n"},
      {{"--pop-state"}, "quarry: error: unbalanced --push-state/--pop-state\n"},
      {{"-b", "srec", "a.o"},
       "quarry: error: format 'srec' not supported; treating as elf (supported formats: elf, "
       "binary)\n"},
  };
  for (const Failure_case& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    // Status 0 says that parsing reached its end despite the error; link_main chooses its own
    // status later from the error count. As the whole stderr is compared, a second report of the
    // same error would fail too.
    EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(0), prints(c.stderr_text));
  }
}

TEST(InputArguments, ExcludeLibs) {
  std::unique_ptr<Parsed> p = parse(
      {"--exclude-libs=liba.a:libb.a,libc.a", "--exclude-libs=libd,", "--exclude-libs=", "--exclude-libs", ",,x"});
  // Names add up over repeated options, and both comma and colon separate them. Empty parts are
  // kept as an empty name, which the set holds once however many there were.
  EXPECT_EQ(p->options().excluded_library_names(), (String_set{"liba.a", "libb.a", "libc.a", "libd", "", "x"}));
  // The directory is ignored: only the last part of the path is compared.
  EXPECT_TRUE(p->options().is_excluded_library("/x/liba.a"));
  // The option gave libd, without a suffix, and it still matches libd.a.
  EXPECT_TRUE(p->options().is_excluded_library("/x/libd.a"));
  EXPECT_TRUE(p->options().is_excluded_library("libc.a"));
  // The empty name in the set must not act as a wildcard that excludes everything.
  EXPECT_FALSE(p->options().is_excluded_library("/x/libe.a"));

  p.reset();

  p = parse({"--exclude-libs", "libfoo.a"});
  // The suffix may be added even to a name that already has it, so libfoo.a covers libfoo.a.a as
  // well. It is not a general prefix match, as libfoo.so on the next line shows.
  EXPECT_TRUE(p->options().is_excluded_library("/x/libfoo.a.a"));
  EXPECT_FALSE(p->options().is_excluded_library("/x/libfoo.so"));
  p.reset();
  p = parse({"--exclude-libs", "ALL"});
  // The name ALL stands for every archive, so no name comparison is needed.
  EXPECT_TRUE(p->options().is_excluded_library("/any/libz.a"));
  p.reset();
  p = parse({});
  EXPECT_FALSE(p->options().is_excluded_library("/x/liba.a"));
}

TEST(InputArguments, RNamesADirectoryOrASymbolFile) {
  test_support::Temp_dir dir;
  // An empty file is enough, because the parser decides by what the path is and not by its
  // contents.
  std::string file = dir.write("syms.o", "");
  // The three cases are a path that does not exist, an existing directory joined to the letter,
  // and a regular file. The first two become run-time search paths; the file becomes an input read
  // for its symbols alone.
  std::unique_ptr<Parsed> p = parse({"-R", "/nonexistent/dir", "-R" + dir.path(), "-R", file});
  ASSERT_EQ(p->options().rpath().size(), 2u);
  EXPECT_EQ(p->options().rpath()[0].name(), "/nonexistent/dir");
  EXPECT_EQ(p->options().rpath()[1].name(), dir.path());
  ASSERT_EQ(p->inputs().size(), 1u);
  EXPECT_EQ(p->inputs().entries()[0].file().name(), file);
  EXPECT_TRUE(p->inputs().entries()[0].file().just_symbols());
}

// An option goes to the plug-in named most recently before it, so the order of the words decides
// ownership: a and b go to one.so, c to two.so.
TEST(InputArguments, PluginsTakeTheOptionsThatFollowThem) {
  std::unique_ptr<Parsed> p =
      parse({"--plugin", "one.so", "--plugin-opt", "a", "--plugin-opt=b", "--plugin=two.so", "--plugin-opt", "c"});
  Plugin_host* host = p->options().plugin_set();
  // Asserted because the host is dereferenced in the lines that follow.
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->plugin_count(), 2);
  EXPECT_EQ(host->plugins()[0]->path(), "one.so");
  EXPECT_EQ(host->plugins()[0]->options(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(host->plugins()[1]->options(), (std::vector<std::string>{"c"}));
  p.reset();
  // Without --plugin there is no host at all. link_main relies on this null: it loads plug-ins and
  // runs their cleanup handlers only when the pointer is set.
  EXPECT_EQ(parse({})->options().plugin_set(), nullptr);
}

// The --help listing.

// What the built program prints for --help, with the name it was run as.
struct Help_output {
  // The path used to start the program. The listing prints it in its usage line and in the
  // supported lines, so the expected text has to be built from it.
  std::string program;
  std::string text;
};

Help_output help_output() {
  std::string program = test_support::program_path("quarry");
  // Runs the built program in a process of its own, so the listing is seen as a user would get it,
  // through main and link_main.
  test_support::Command_result result = test_support::run({program, "--help"});
  // Expectations, not assertions: a fatal assertion returns without a value, which this function
  // cannot do.
  EXPECT_EQ(result.status, 0) << result.command;
  EXPECT_EQ(result.err, "") << result.command;
  return {program, result.out};
}

// The option a help line names: the long form after the short letter's
// part, or the letter alone when the long name is the letter.
std::string form_of(const std::string& line) {
  // Drops the two blanks of indentation. The caller passes only lines that begin with them and a
  // dash, so the first character exists.
  std::string left = line.substr(2);
  size_t comma = left.find(", ");
  // Skips a short letter's part, turning "-o FILE, --output FILE" into "--output FILE". Looking
  // for a comma with a blank passes over the one inside [elf,binary], and the comma must come
  // before the first double blank, or it belongs to the help text. Words with two dashes and -z
  // lines are left alone.
  if (left[0] == '-' && left.size() > 1 && left[1] != '-' && left[1] != 'z' && comma != std::string::npos &&
      comma < left.find("  "))
    left = left.substr(comma + 2);
  // A keyword's form includes its -z, so the search for the end starts at 3, past that blank. For
  // "-z max-page-size=SIZE" it stops at the equals sign and gives "-z max-page-size".
  if (left.compare(0, 3, "-z ") == 0) {
    size_t end = left.find_first_of(" =\n", 3);
    return left.substr(0, end);
  }
  // Cuts off the argument and the help text. When the line holds nothing but the option, as for
  // --no-allow-multiple-definition, the search finds no end and the whole word is returned.
  return left.substr(0, left.find_first_of(" \n"));
}

TEST(Help, QuarryListsTheRegisteredOptionsInDeclarationOrder) {
  // Entries are in the form that form_of returns: the long name where a line has both, the letter
  // where it has no other name. A new option with help text has to be added here at the place
  // where it is declared.
  static const char* const expected_order[] = {
      "--help",
      "--version",
      "-V",
      "--add-needed",
      "--no-add-needed",
      "--allow-multiple-definition",
      "--no-allow-multiple-definition",
      "--allow-shlib-undefined",
      "--no-allow-shlib-undefined",
      "--apply-dynamic-relocs",
      "--no-apply-dynamic-relocs",
      "--as-needed",
      "--no-as-needed",
      "-assert",
      "--format",
      "--be8",
      "--build-id",
      "--build-id-chunk-size-for-treehash",
      "--build-id-min-file-size-for-treehash",
      "-Bdynamic",
      "-Bstatic",
      "-dy",
      "-dn",
      "-Bgroup",
      "-Bshareable",
      "-Bsymbolic",
      "-Bsymbolic-functions",
      "--check-sections",
      "--no-check-sections",
      "--compress-debug-sections",
      "--copy-dt-needed-entries",
      "--no-copy-dt-needed-entries",
      "--cref",
      "--no-cref",
      "--ctors-in-init-array",
      "--no-ctors-in-init-array",
      "--define-common",
      "--no-define-common",
      "-dc",
      "-dp",
      "--debug",
      "--defsym",
      "--demangle",
      "--no-demangle",
      "--detect-odr-violations",
      "--no-detect-odr-violations",
      "--dynamic-list-data",
      "--dynamic-list-cpp-new",
      "--dynamic-list-cpp-typeinfo",
      "--dynamic-list",
      "--emit-stub-syms",
      "--no-emit-stub-syms",
      "--entry",
      "--eh-frame-hdr",
      "--no-eh-frame-hdr",
      "--enable-new-dtags",
      "--disable-new-dtags",
      "--no-enum-size-warning",
      "--exclude-libs",
      "--export-dynamic",
      "--no-export-dynamic",
      "--export-dynamic-symbol",
      "-EB",
      "-EL",
      "--auxiliary",
      "--filter",
      "--fatal-warnings",
      "--no-fatal-warnings",
      "-fini",
      "--fix-arm1176",
      "--no-fix-arm1176",
      "--fix-cortex-a8",
      "--no-fix-cortex-a8",
      "--fix-cortex-a53-843419",
      "--no-fix-cortex-a53-843419",
      "--fix-cortex-a53-835769",
      "--no-fix-cortex-a53-835769",
      "--fix-v4bx",
      "--fix-v4bx-interworking",
      "-fuse-ld",
      "-g",
      "--gc-sections",
      "--no-gc-sections",
      "--gdb-index",
      "--no-gdb-index",
      "--gnu-unique",
      "--no-gnu-unique",
      "-shared",
      "-soname",
      "--hash-bucket-empty-fraction",
      "--hash-style",
      "-i",
      "--icf",
      "--icf-iterations",
      "--incremental",
      "--no-incremental",
      "--incremental-full",
      "--incremental-update",
      "--incremental-base",
      "--incremental-changed",
      "--incremental-unchanged",
      "--incremental-unknown",
      "--incremental-startup-unchanged",
      "--incremental-patch",
      "-init",
      "--dynamic-linker",
      "--just-symbols",
      "--keep-files-mapped",
      "--no-keep-files-mapped",
      "--keep-unique",
      "--library",
      "--ld-generated-unwind-info",
      "--no-ld-generated-unwind-info",
      "--library-path",
      "--long-plt",
      "--no-long-plt",
      "-m",
      "--map-whole-files",
      "--no-map-whole-files",
      "--merge-exidx-entries",
      "--no-merge-exidx-entries",
      "--mmap-output-file",
      "--no-mmap-output-file",
      "--print-map",
      "-Map",
      "--nmagic",
      "--omagic",
      "--no-omagic",
      "--no-keep-memory",
      "--no-undefined",
      "--noinhibit-exec",
      "-nostdlib",
      "--output",
      "--oformat",
      "-optimize",
      "--orphan-handling",
      "-p",
      "-pie",
      "-no-pie",
      "--pic-executable",
      "--no-pic-executable",
      "--pic-veneer",
      "-no-pipeline-knowledge",
      "--plt-align",
      "--plt-localentry",
      "--no-plt-localentry",
      "--plt-static-chain",
      "--no-plt-static-chain",
      "--plt-thread-safe",
      "--no-plt-thread-safe",
      "--plugin",
      "--plugin-opt",
      "--posix-fallocate",
      "--no-posix-fallocate",
      "--preread-archive-symbols",
      "--print-gc-sections",
      "--no-print-gc-sections",
      "--print-icf-sections",
      "--no-print-icf-sections",
      "--print-output-format",
      "--print-symbol-counts",
      "--push-state",
      "--pop-state",
      "--emit-relocs",
      "-Qy",
      "-relocatable",
      "--relax",
      "--no-relax",
      "--retain-symbols-file",
      "--rosegment",
      "--rosegment-gap",
      "-R",
      "-rpath",
      "--rpath-link",
      "--strip-all",
      "--strip-debug",
      "--strip-debug-non-line",
      "--strip-debug-pellion",
      "--strip-lto-sections",
      "--section-ordering-file",
      "--section-start",
      "--secure-plt",
      "--sort-common",
      "--sort-section",
      "--spare-dynamic-tags",
      "--stub-group-size",
      "--stub-group-multi",
      "--no-stub-group-multi",
      "--split-stack-adjust-size",
      "-static",
      "--start-lib",
      "--end-lib",
      "--stats",
      "--sysroot",
      "--trace",
      "--target1-abs",
      "--target1-rel",
      "--target2",
      "--text-reorder",
      "--no-text-reorder",
      "--threads",
      "--no-threads",
      "--thread-count",
      "--thread-count-initial",
      "--thread-count-middle",
      "--thread-count-final",
      "--toc-optimize",
      "--no-toc-optimize",
      "--toc-sort",
      "--no-toc-sort",
      "--script",
      "-Tbss",
      "-Tdata",
      "-Ttext",
      "-Ttext-segment",
      "-Trodata-segment",
      "--undefined",
      "--unresolved-symbols",
      "--verbose",
      "--version-script",
      "--warn-common",
      "--no-warn-common",
      "--warn-constructors",
      "--no-warn-constructors",
      "--warn-execstack",
      "--no-warn-execstack",
      "--no-warn-mismatch",
      "--warn-multiple-gp",
      "--warn-search-mismatch",
      "--no-warn-search-mismatch",
      "--warn-shared-textrel",
      "--no-warn-shared-textrel",
      "--warn-unresolved-symbols",
      "--error-unresolved-symbols",
      "--no-wchar-size-warning",
      "--weak-unresolved-symbols",
      "--whole-archive",
      "--no-whole-archive",
      "--wrap",
      "--discard-all",
      "--discard-locals",
      "--discard-none",
      "--trace-symbol",
      "--undefined-version",
      "--no-undefined-version",
      "-Y",
      "--start-group",
      "--end-group",
      "-z bndplt",
      "-z nobndplt",
      "-z combreloc",
      "-z nocombreloc",
      "-z common-page-size",
      "-z defs",
      "-z execstack",
      "-z global",
      "-z initfirst",
      "-z interpose",
      "-z lazy",
      "-z loadfltr",
      "-z max-page-size",
      "-z muldefs",
      "-z nocopyreloc",
      "-z nodefaultlib",
      "-z nodelete",
      "-z nodlopen",
      "-z nodump",
      "-z noexecstack",
      "-z now",
      "-z origin",
      "-z relro",
      "-z norelro",
      "-z stack-size",
      "-z text",
      "-z notext",
      "-z textoff",
      "-z keep-text-section-prefix",
      "-z nokeep-text-section-prefix",
  };
  std::string text = help_output().text;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> forms;
  // Text that was moved to a line of its own starts with 30 blanks, so the test for two blanks and
  // a dash skips it, as it does the usage and closing lines.
  while (std::getline(lines, line))
    if (line.compare(0, 3, "  -") == 0) forms.push_back(form_of(line));
  // Comparing whole lists catches a missing, extra, repeated or misplaced option alike.
  EXPECT_EQ(forms, std::vector<std::string>(std::begin(expected_order), std::end(expected_order)));
}

TEST(Help, QuarryHelpLineFormat) {
  auto [program, text] = help_output();
  // Help text starts after 30 columns, so a line that continues an option is indented by this
  // much.
  const std::string blanks(30, ' ');
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix check.
  EXPECT_EQ(text.rfind("Usage: " + program + " [options] file...\nOptions:\n", 0), 0u);
  // Each string ends in a newline, so the end of the help text is fixed as well, including whether
  // "(default)" follows. The bare --no-allow-multiple-definition line shows that an option without
  // help text gets neither padding nor a second line.
  const char* const expected_lines[] = {
      "  --help                      Report usage information\n",
      "  -v, --version               Report version information\n",
      "  -V                          Report version and target information\n",
      "  --no-gc-sections            Don't remove unused sections (default)\n",
      "  --gc-sections               Remove unused sections\n",
      "  --warn-constructors         Ignored\n",
      "  --no-warn-constructors      Ignored\n",
      "  --enable-new-dtags          Enable use of DT_RUNPATH (default)\n",
      "  --disable-new-dtags         Disable use of DT_RUNPATH\n",
      "  --no-allow-multiple-definition\n",
      "  -m EMULATION                Set Corvid linker emulation; obsolete\n",
      "  -Y PATH                     Default search path for Solaris compatibility\n",
      "  -o FILE, --output FILE      Set output file name\n",
      "  -(, --start-group           Start a library search group\n",
      "  -dy                         alias for -Bdynamic (default)\n",
      "  -Bstatic                    -l does not search for shared libraries\n",
      "  --oformat [binary]          Set output format\n",
      "  -fuse-ld                    Ignored for ORX linker option compatibility\n",
      "  --build-id [=STYLE]         Generate build ID note\n",
      // 29 columns before the text: no break, one blank.
      "  --dynamic-list-cpp-typeinfo Add C++ typeinfo to dynamic symbols\n",
      "  -z relro                    Where possible mark variables read-only after relocation (default)\n",
      "  -z norelro                  Don't mark variables read-only after relocation\n",
      "  -z max-page-size=SIZE       Set maximum page size to SIZE\n",
      "  -z lazy                     Mark object for lazy runtime binding (default)\n",
      "  -z nobndplt                 Generate a regular PLT (default)\n",
      "  -z textoff                  Permit relocations in read-only segments (default)\n",
  };
  for (const char* expected : expected_lines) EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // A left part past 29 columns puts the help text on the next line.
  EXPECT_NE(text.find("  -b [elf,binary], --format [elf,binary]\n" + blanks + "Set input format\n"), std::string::npos);
  // With its indentation and SIZE the left part takes 41 columns, well past the limit, so the text
  // moves to the next line.
  EXPECT_NE(text.find("  --build-id-chunk-size-for-treehash SIZE\n" + blanks + "Chunk size for '--build-id=tree'\n"),
            std::string::npos);
  // The limit holds for keywords too: this left part is 31 columns wide.
  EXPECT_NE(text.find("  -z nokeep-text-section-prefix\n" + blanks + "Merge all .text.* prefix sections. (default)\n"),
            std::string::npos);
  // The leading newline ties the program's name to the start of a line.
  EXPECT_NE(text.find("\n" + program + ": supported targets:"), std::string::npos);
  EXPECT_NE(text.find("\n" + program + ": supported emulations:"), std::string::npos);
  // Just the beginning of the line is checked, so what follows it can change freely.
  EXPECT_NE(text.find("\nReport bugs to "), std::string::npos);
}

TEST(Program, UsageErrorsEndQuarryWithStatus1) {
  // The program is started by its path, and link_main takes its name from argv[0], so the messages
  // begin with this path and not with plain quarry as in the tests above.
  std::string program = test_support::program_path("quarry");
  const std::string hint = program + ": use the --help option for usage information\n";
  // The last row guards the range of integer values: 4294967297 is 2^32 + 1, which would become 1
  // if it were cut to 32 bits. It has to be refused, with the number shown as typed.
  const struct {
    std::vector<std::string> words;
    std::string stderr_text;
  } cases[] = {
      {{"--frobnicate"}, program + ": --frobnicate: unknown option\n" + hint},
      {{"-z", "max-page-size"}, program + ": max-page-size: missing argument\n" + hint},
      {{"--start-group", "a.o"}, program + ": missing group end\n" + hint},
      {{"--thread-count=4294967297"},
       program + ": fatal error: --thread-count=4294967297: invalid option value (expected an "
                 "integer): 4294967297\n"},
  };
  for (const auto& c : cases) {
    // The program comes first, as a process expects, and the row's words are appended after it.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    test_support::Command_result result = test_support::run(argv);
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_EQ(result.err, c.stderr_text) << result.command;
    // Errors go to stderr alone, so a caller that reads stdout gets nothing from a failed run.
    EXPECT_EQ(result.out, "") << result.command;
  }
}

}  // namespace
}  // namespace quarry
