// The option model: defaults of every kind of option, the value parsers with
// their accepted syntax and messages, and the registry.
#include "linker/options/option-model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "linker/options/command-line.h"
#include "linker/options/options-test-support.h"

namespace quarry {
namespace {

using testing::join;
using testing::parse;
using testing::parse_and_exit;
using testing::Parsed;

// Checks the option model from outside: the values an untouched option set holds, the arguments
// the parsers accept, the exact messages for those they refuse, and the life of the registry. The
// value tests are tables of command lines run through the real parser, so they cover the path from
// a word to the typed accessor. Rejections end the process and are therefore run as death tests.
// The registry tests rely on registration being closed whenever no command line exists, and they
// check that nothing stays registered afterwards.
TEST(OptionDefaults, OneOptionOfEveryKind) {
  const General_options& o = default_option_set;
  // Flags, with the three that start true and one offered only negated.
  EXPECT_FALSE(o.as_needed());
  // Whether an option was given is kept apart from its value, so a default and the same value
  // typed by the user can be told apart.
  EXPECT_FALSE(o.as_needed_given());
  EXPECT_TRUE(o.Bdynamic());
  EXPECT_TRUE(o.relro());
  EXPECT_TRUE(o.copyreloc());
  EXPECT_TRUE(o.enable_new_dtags());
  EXPECT_TRUE(o.warn_mismatch());
  // Numbers.
  EXPECT_EQ(o.spare_dynamic_tags(), 5u);
  EXPECT_EQ(o.split_stack_adjust_size(), 16384u);
  EXPECT_EQ(o.stub_group_size(), 1);
  EXPECT_EQ(o.build_id_chunk_size_for_treehash(), 2097152u);
  EXPECT_EQ(o.build_id_min_file_size_for_treehash(), 41943040u);
  EXPECT_EQ(o.plt_align(), 0u);
  EXPECT_EQ(o.thread_count(), 0u);
  EXPECT_DOUBLE_EQ(o.hash_bucket_empty_fraction(), 0.0);
  EXPECT_DOUBLE_EQ(o.incremental_patch(), 0.1);
  // The segment addresses hold the 32-bit all-ones value while not given.
  for (uint64_t address : {o.Ttext(), o.Tdata(), o.Tbss(), o.Trodata_segment(), o.rosegment_gap()})
    EXPECT_EQ(address, 0xffffffffu);
  // The address alone cannot show this, because the user may type 0xffffffff as well; only the
  // given flag decides.
  EXPECT_FALSE(o.Ttext_given());
  EXPECT_EQ(o.max_page_size(), 0u);
  // Texts.
  EXPECT_STREQ(o.output(), "a.out");
  EXPECT_STREQ(o.format(), "elf");
  EXPECT_STREQ(o.oformat(), "elf");
  EXPECT_STREQ(o.build_id(), "tree");
  EXPECT_STREQ(o.fini(), "_fini");
  EXPECT_STREQ(o.init(), "_init");
  EXPECT_STREQ(o.debug(), "");
  EXPECT_STREQ(o.sysroot(), "");
  // A null text means that no value exists, which differs from the empty texts above. For
  // sort_common the difference matters, since a bare --sort-common yields the empty text.
  EXPECT_EQ(o.entry(), nullptr);
  EXPECT_EQ(o.demangle(), nullptr);
  EXPECT_EQ(o.sort_common(), nullptr);
  // Choices.
  EXPECT_STREQ(o.compress_debug_sections(), "none");
  EXPECT_STREQ(o.hash_style(), "sysv");
  EXPECT_STREQ(o.icf(), "none");
  EXPECT_STREQ(o.orphan_handling(), "place");
  EXPECT_STREQ(o.sort_section(), "none");
  EXPECT_EQ(o.target2(), nullptr);
  // The parentheses keep the standard assert macro from expanding, as a function-like macro is
  // replaced only when its name is directly followed by an opening parenthesis.
  EXPECT_EQ((o.assert)(), nullptr);
  // Lists, sets and state.
  EXPECT_TRUE(o.library_path().empty());
  EXPECT_TRUE(o.undefined().empty());
  // Here 1 stands for unknown, as in Position_options.
  EXPECT_EQ(o.startup_change_assumption(), 1);
  EXPECT_EQ(o.incremental_kind(), 0);
}

// One accepted command line, without the program name, and the check to run on the options it
// produces. The checks are generic lambdas, whose parameter becomes a const General_options when
// std::function calls them.
struct Value_case {
  std::vector<std::string> words;
  std::function<void(const General_options&)> check;
};

// Integers follow strtoll with base 0, so "0x10" is 16 and "010" is octal 8. The limits themselves
// are in the table: 2147483647 and -2147483648 for the 32-bit options, and 2**64-1 for a 64-bit
// one. Options with an optional argument appear bare, with a value and, for some, with an empty
// value.
TEST(OptionValues, AcceptedArguments) {
  const Value_case cases[] = {
      {{"--thread-count", "0x10"}, [](auto& o) { EXPECT_EQ(o.thread_count(), 16u); }},
      {{"--thread-count=010"}, [](auto& o) { EXPECT_EQ(o.thread_count(), 8u); }},
      {{"--thread-count=2147483647"}, [](auto& o) { EXPECT_EQ(o.thread_count(), 2147483647u); }},
      {{"--thread-count="},
       [](auto& o) {
         // An empty number reads as 0, because strtoll stops at once on the terminating null, and
         // the option still counts as given.
         EXPECT_EQ(o.thread_count(), 0u);
         EXPECT_TRUE(o.thread_count_given());
       }},
      {{"-O", "2"}, [](auto& o) { EXPECT_EQ(o.optimize(), 2u); }},
      {{"-O3"}, [](auto& o) { EXPECT_EQ(o.optimize(), 3u); }},
      {{"--stub-group-size", "-5"}, [](auto& o) { EXPECT_EQ(o.stub_group_size(), -5); }},
      {{"--stub-group-size=-2147483648"}, [](auto& o) { EXPECT_EQ(o.stub_group_size(), INT32_MIN); }},
      {{"-z", "max-page-size=0x10000"}, [](auto& o) { EXPECT_EQ(o.max_page_size(), 65536u); }},
      {{"-z", "stack-size=18446744073709551615"}, [](auto& o) { EXPECT_EQ(o.stack_size(), UINT64_MAX); }},
      {{"-Ttext-segment=0x10000"},
       [](auto& o) {
         // The alias has no value of its own: -Ttext-segment writes Ttext and marks Ttext as
         // given.
         EXPECT_EQ(o.Ttext(), 65536u);
         EXPECT_TRUE(o.Ttext_given());
       }},
      {{"-Ttext", "0x400000"}, [](auto& o) { EXPECT_EQ(o.Ttext(), 0x400000u); }},
      {{"--hash-bucket-empty-fraction=0.5"}, [](auto& o) { EXPECT_DOUBLE_EQ(o.hash_bucket_empty_fraction(), 0.5); }},
      {{"--incremental-patch", "25"}, [](auto& o) { EXPECT_DOUBLE_EQ(o.incremental_patch(), 0.25); }},
      {{"--build-id"}, [](auto& o) { EXPECT_STREQ(o.build_id(), "tree"); }},
      {{"--build-id=sha1"}, [](auto& o) { EXPECT_STREQ(o.build_id(), "sha1"); }},
      {{"--build-id="}, [](auto& o) { EXPECT_STREQ(o.build_id(), ""); }},
      {{"--plt-align"}, [](auto& o) { EXPECT_EQ(o.plt_align(), 5u); }},
      {{"--plt-align=3"}, [](auto& o) { EXPECT_EQ(o.plt_align(), 3u); }},
      {{"--sort-common"}, [](auto& o) { EXPECT_STREQ(o.sort_common(), ""); }},
      {{"--sort-common="}, [](auto& o) { EXPECT_STREQ(o.sort_common(), ""); }},
      {{"--sort-common=descending"}, [](auto& o) { EXPECT_STREQ(o.sort_common(), "descending"); }},
      {{"--entry", "start"}, [](auto& o) { EXPECT_STREQ(o.entry(), "start"); }},
      {{"-e_start"}, [](auto& o) { EXPECT_STREQ(o.entry(), "_start"); }},
      {{"--hash-style=gnu"}, [](auto& o) { EXPECT_STREQ(o.hash_style(), "gnu"); }},
      {{"--compress-debug-sections=zlib-gabi"},
       [](auto& o) { EXPECT_STREQ(o.compress_debug_sections(), "zlib-gabi"); }},
      {{"-assert", "pure-text"}, [](auto& o) { EXPECT_STREQ((o.assert)(), "pure-text"); }},
      {{"--library-path="}, [](auto& o) { EXPECT_EQ(o.library_path().at(0).name(), "."); }},
      {{"-L", "a:b", "-Lc"},
       [](auto& o) {
         // A colon does not split the argument, so "a:b" is one directory. The second entry shows
         // that a repeated option appends.
         EXPECT_EQ(o.library_path().at(0).name(), "a:b");
         EXPECT_EQ(o.library_path().at(1).name(), "c");
       }},
      {{"-rpath", "/x", "--rpath-link=/y"},
       [](auto& o) {
         EXPECT_EQ(o.rpath().at(0).name(), "/x");
         EXPECT_EQ(o.rpath_link().at(0).name(), "/y");
       }},
      {{"-u", "sym", "--undefined=sym", "-usym2"},
       [](auto& o) {
         // Three options leave two names, because the set drops the repeated "sym".
         EXPECT_EQ(o.undefined(), (String_set{"sym", "sym2"}));
       }},
      {{"--wrap", "malloc", "-y", "x", "--export-dynamic-symbol=e"},
       [](auto& o) {
         EXPECT_EQ(o.wrap(), String_set{"malloc"});
         EXPECT_EQ(o.trace_symbol(), String_set{"x"});
         EXPECT_EQ(o.export_dynamic_symbol(), String_set{"e"});
       }},
      {{"-fuse-ld=quarry"}, [](auto& o) { EXPECT_STREQ(o.fuse_ld(), "quarry"); }},
  };
  for (const Value_case& c : cases) {
    // Names the command line in the failure output, since all cases share the same loop.
    SCOPED_TRACE("quarry " + join(c.words));
    // The result owns the options under test and must live until the check has run.
    std::unique_ptr<Parsed> parsed = parse(c.words);
    c.check(parsed->options());
  }
}

// Each case pairs a command line with the whole message expected. The message starts with the
// option word as typed, so a joined argument appears twice: once in "--thread-count=..." and once
// as the value. The integer cases sit just past the limits: 2147483648 for a 32-bit option, 2**64
// for an address, and a twenty-digit number that overflows strtoll itself.
TEST(OptionValues, RejectedArguments) {
  const std::string integer = "invalid option value (expected an integer): ";
  const std::string floating = "invalid option value (expected a floating point number): ";
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--thread-count", "12k"}, "--thread-count: " + integer + "12k"},
      {{"--thread-count", "-1"}, "--thread-count: " + integer + "-1"},
      {{"--thread-count", "4294967295"}, "--thread-count: " + integer + "4294967295"},
      {{"--thread-count", "2147483648"}, "--thread-count: " + integer + "2147483648"},
      // Values that do not fit are rejected, not narrowed.
      {{"--thread-count", "4294967296"}, "--thread-count: " + integer + "4294967296"},
      {{"--thread-count", "4294967297"}, "--thread-count: " + integer + "4294967297"},
      {{"--thread-count=99999999999999999999"},
       "--thread-count=99999999999999999999: " + integer + "99999999999999999999"},
      {{"--stub-group-size", "2147483648"}, "--stub-group-size: " + integer + "2147483648"},
      {{"--stub-group-size", "-2147483649"}, "--stub-group-size: " + integer + "-2147483649"},
      {{"-Ttext", "0x10000g"}, "-Ttext: " + integer + "0x10000g"},
      {{"-Ttext", "-1"}, "-Ttext: " + integer + "-1"},
      {{"-Ttext", "18446744073709551616"}, "-Ttext: " + integer + "18446744073709551616"},
      // The option text of a keyword is the word that holds -z.
      {{"-z", "max-page-size=-4096"}, "-z: " + integer + "-4096"},
      {{"-zcommon-page-size=4k"}, "-zcommon-page-size=4k: " + integer + "4k"},
      {{"-O", "fast"}, "-O: " + integer + "fast"},
      {{"--hash-bucket-empty-fraction", "half"}, "--hash-bucket-empty-fraction: " + floating + "half"},
      {{"--incremental-patch=10%"}, "--incremental-patch=10%: " + floating + "10%"},
      {{"--output="}, "--output=: must take a non-empty argument"},
      {{"-o", ""}, "-o: must take a non-empty argument"},
      {{"--hash-style", "Sysv"}, "--hash-style: must take one of the following arguments: sysv, gnu, both"},
      {{"--compress-debug-sections=gzip"},
       "--compress-debug-sections=gzip: must take one of the following arguments: none, zlib, "
       "zlib-gnu, zlib-gabi"},
      {{"--unresolved-symbols=ignore"},
       "--unresolved-symbols=ignore: must take one of the following arguments: ignore-all, "
       "report-all, ignore-in-object-files, ignore-in-shared-libs"},
      {{"--icf", "yes"}, "--icf: must take one of the following arguments: none, all, safe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    // The command line runs in a child process, because a fatal error exits. Building the matcher
    // from a string asks for equality with all of the error output; a plain string would be read
    // as a regular expression, in which the parentheses of the messages have a special meaning.
    EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(1),
                ::testing::Matcher<const std::string&>("quarry: fatal error: " + c.message + "\n"));
  }
}

// Follows the registry through the life of one command line: empty before, filled while it exists,
// empty again after it is gone.
TEST(OptionRegistry, OnlyTheCommandLineSetRegisters) {
  testing::install_test_reporter();
  // The default option set already exists here, yet it has registered nothing, because
  // registration was closed when it was built.
  EXPECT_TRUE(options::registered_options().empty());
  {
    // The inner scope ends the life of the command line before the final checks.
    Parsed_command_line command_line;
    // 248 options and 30 -z keywords carry help text.
    EXPECT_EQ(options::registered_options().size(), 278u);
    // A set built while the command line's exists adds nothing.
    General_options other;
    // If the second set had registered, its short letters would also have clashed with those
    // already taken.
    EXPECT_EQ(options::registered_options().size(), 278u);

    const options::Option_entry* as_needed = options::lookup_long_option("as-needed");
    // Stops the test on a null result, where an EXPECT would go on.
    ASSERT_NE(as_needed, nullptr);
    // Names are stored with dashes and looked up exactly as passed, so neither the underscore
    // spelling nor a shortened name is found.
    EXPECT_EQ(options::lookup_long_option("as_needed"), nullptr);
    EXPECT_EQ(options::lookup_long_option("as"), nullptr);
    EXPECT_EQ(options::lookup_long_option("no-be8"), nullptr);
    // One keyword, two members: the registered one is the flag.
    const options::Option_entry* noexecstack = options::lookup_long_option("noexecstack");
    ASSERT_NE(noexecstack, nullptr);
    // The help text tells which member was registered, since an entry without one never enters the
    // registry.
    EXPECT_STREQ(noexecstack->help_text, "Mark output as not requiring executable stack");

    const options::Option_entry* L = options::lookup_short_option('L');
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->long_name, "library-path");
    // The entry for -z has no help text and so stays out of the letter table.
    EXPECT_EQ(options::lookup_short_option('z'), nullptr);
    EXPECT_EQ(options::lookup_short_option('w'), nullptr);
    int letters = 0;
    // Covers each index of the table that can be filled; a comparison adds 1 for a letter in use
    // and 0 otherwise.
    for (int c = 1; c < 128; ++c) letters += options::lookup_short_option(c) != nullptr;
    EXPECT_EQ(letters, 33);
  }
  // The registry does not outlive the entries it points to.
  EXPECT_TRUE(options::registered_options().empty());
  EXPECT_EQ(options::lookup_long_option("as-needed"), nullptr);
}

// Builds entries directly, with registration closed, so the constructor does not register them.
// The first part checks that underscores become dashes and that a null default becomes the empty
// text.
TEST(OptionRegistry, EntrySpellingAndLetterFaults) {
  testing::install_test_reporter();
  options::Option_entry entry("as_needed", options::dash_any_show_two, 0, nullptr, nullptr, nullptr, false, nullptr,
                              false);
  EXPECT_EQ(entry.long_name, "as-needed");
  EXPECT_STREQ(entry.default_text, "");
  // Two entries claim the letter q, and the second registration must end the process. Reaching
  // exit(0) would fail the test, as status 1 is expected. The child process keeps these
  // registrations away from the other tests. Here the message is a regular expression that only
  // has to occur somewhere in the output.
  EXPECT_EXIT(
      {
        options::Option_entry first("one", options::dash_any_show_two, 'q', "", "x", nullptr, false, nullptr, false);
        options::register_option(&first);
        options::Option_entry second("two", options::dash_any_show_two, 'q', "", "x", nullptr, false, nullptr, false);
        options::register_option(&second);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "internal error in register_option");
}

}  // namespace
}  // namespace quarry
