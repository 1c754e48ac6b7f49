// The table's shape and the decoder's lookups and conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver/options/opts.h"

using namespace driver_options;

namespace {

// Checks the links inside the option table and the functions that search it, convert arguments,
// generate options and decode words. The fixture prepares the string arena once for the whole
// suite, because negated, joined and rewritten spellings are built there; nothing empties it
// between tests. The earlier tests call single functions, while the last two run whole command
// lines through decode_command_line, pruning included, and release the returned arrays themselves.
struct DecodeTest : testing::Test {
  static void SetUpTestSuite() { init_option_obstack(); }
};

TEST_F(DecodeTest, TableIsSortedAndChained) {
  // Strict order also rules out two rows with the same text. The binary search in find_option
  // depends on it.
  for (uint32_t i = 1; i < option_count; ++i) EXPECT_LT(strcmp(option_table[i - 1].text, option_table[i].text), 0);
  // find_option follows prefix_chain to other rows that may also begin the text, so a failed match
  // on OPT_fdump_core goes on to OPT_fdump_.
  EXPECT_EQ(option_table[OPT_fdump_core].prefix_chain, OPT_fdump_);
  EXPECT_EQ(option_table[OPT_Ofast].prefix_chain, OPT_O);
  EXPECT_EQ(option_table[OPT_fpic].negative_chain, OPT_fpie);
  EXPECT_EQ(option_table[OPT_prepx_eq].negative_chain, OPT_prepx);
  // A row whose chain names itself is cancelled by a later use of the same option; with -1, as
  // below, pruning leaves the row alone.
  EXPECT_EQ(option_table[OPT_Wall].negative_chain, OPT_Wall);
  EXPECT_EQ(option_table[OPT_W].negative_chain, -1);
  EXPECT_STREQ(option_language_names[4], "C");
}

TEST_F(DecodeTest, FindOption) {
  EXPECT_EQ(find_option("Wall", CLASS_DRIVER), OPT_Wall);
  EXPECT_EQ(find_option("Werror=foo", CLASS_DRIVER), OPT_Werror_eq);
  // The dash here is the second one of "--help"; find_option takes its text without the first.
  EXPECT_EQ(find_option("-help", CLASS_DRIVER), OPT__help);
  EXPECT_EQ(find_option("-verb", CLASS_DRIVER), OPT__verbose);
  EXPECT_EQ(find_option("-hel", CLASS_DRIVER), OPT__help);           // --help= is its joined twin
  EXPECT_EQ(find_option("-print-m", CLASS_DRIVER), OPTION_UNKNOWN);  // ambiguous
  EXPECT_EQ(find_option("nosuch", CLASS_DRIVER), OPTION_UNKNOWN);
  // The longest matching joined prefix, preferring one of the mask.
  EXPECT_EQ(find_option("O2", CLASS_DRIVER), OPT_O);
  EXPECT_EQ(find_option("fdump-tree-all", CLASS_COMMON), OPT_fdump_);
}

TEST_F(DecodeTest, ParseUnsignedArgument) {
  struct {
    const char* text;
    int value;
  } cases[] = {{"", 0},
               {"0", 0},
               {"42", 42},
               {"0x10", 16},
               {"0XfF", 255},
               {"0x", -1},
               {"1e3", -1},
               {"-1", -1},
               {"2147483647", 2147483647},
               {"2147483648", -1},
               {"4294967295", -1},
               {"0x80000000", -1},
               {"99999999999999999999", -1}};
  // Both sides of INT_MAX are covered: 2147483647 is kept and 2147483648 gives -1.
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned_argument(c.text), c.value) << c.text;
}

TEST_F(DecodeTest, EnumConversions) {
  int value = -5;
  EXPECT_TRUE(opt_enum_arg_to_value(OPT_fdiagnostics_color_eq, "auto", &value, CLASS_DRIVER));
  EXPECT_EQ(value, 2);
  // The comparison is case sensitive, so "Auto" is not "auto".
  EXPECT_FALSE(opt_enum_arg_to_value(OPT_fdiagnostics_color_eq, "Auto", &value, CLASS_DRIVER));
  const char* text = nullptr;
  // No value is marked canonical: the first with the number, and false.
  EXPECT_FALSE(enum_value_to_argument(option_enums[10].values, &text, 0, CLASS_DRIVER));
  EXPECT_STREQ(text, "off");
  // No entry has the number 7, so text is reset to null instead of keeping "off".
  EXPECT_FALSE(enum_value_to_argument(option_enums[10].values, &text, 7, CLASS_DRIVER));
  EXPECT_EQ(text, nullptr);
}

TEST_F(DecodeTest, GenerateOption) {
  decoded_option d;
  // Value 0 asks for the negated spelling. The language error is only recorded; the canonical word
  // is built all the same.
  generate_option(OPT_Wunused, nullptr, 0, CLASS_DRIVER, &d);
  EXPECT_STREQ(d.canonical[0], "-Wno-unused");
  EXPECT_EQ(d.errors, ERR_WRONG_LANGUAGE);
  generate_option(OPT_l, "m", 1, CLASS_DRIVER, &d);
  EXPECT_EQ(d.canonical_count, 2u);
  EXPECT_STREQ(d.command_text, "-l m");
  EXPECT_EQ(d.errors, 0);
  generate_option(OPT_Wl_comma, "-z,now", 1, CLASS_DRIVER, &d);
  EXPECT_EQ(d.canonical_count, 1u);
  EXPECT_STREQ(d.canonical[0], "-Wl,-z,now");
}

TEST_F(DecodeTest, DecodeWords) {
  const char* argv[] = {"prog", "-o", "a.out", "--machine=no-strict-align", "-x", "c", "-fno-pic", "-fpie", nullptr};
  decoded_option* d;
  unsigned n;
  // The 8 words make six entries before pruning, since -o and -x each take the word after them.
  decode_command_line(8, argv, CLASS_DRIVER, &d, &n);
  ASSERT_EQ(n, 5u);  // -fno-pic is cancelled by -fpie
  EXPECT_EQ(d[0].option_index, OPTION_PROGRAM_NAME);
  EXPECT_EQ(d[1].option_index, OPT_o);
  EXPECT_EQ(d[2].option_index, OPT_mstrict_align);
  // The word is first tried as -mno-strict-align; a later rewrite rule strips "no-" as well and
  // yields -mstrict-align with value 0.
  EXPECT_EQ(d[2].value, 0);
  EXPECT_EQ(d[3].option_index, OPT_x);
  EXPECT_STREQ(d[3].argument, "c");
  EXPECT_EQ(d[4].option_index, OPT_fpie);
  // Only the array is released; strings built while decoding stay on the obstack.
  free(d);
}

// -MD and -MMD name their file in the compiler proper's command line, which
// the specs build; the driver reads them bare, leaving the next word alone.
TEST_F(DecodeTest, DependencyOptionsTakeNoWordInTheDriver) {
  // Bit 4 goes with entry 4 of option_language_names, which is "C".
  const unsigned c_mask = 1u << 4;
  struct {
    const char* word;
    uint64_t index;
  } rows[] = {{"-MD", OPT_MD}, {"-MMD", OPT_MMD}, {"--write-dependencies", OPT_MD}};
  for (const auto& row : rows) {
    const char* argv[] = {"prog", row.word, "a.c", nullptr};
    decoded_option* d;
    unsigned n;
    decode_command_line(3, argv, CLASS_DRIVER, &d, &n);
    ASSERT_EQ(n, 3u) << row.word;
    EXPECT_EQ(d[1].option_index, row.index) << row.word;
    EXPECT_EQ(d[1].argument, nullptr) << row.word;
    // Not a driver option: passed on to the specs as of another language.
    EXPECT_EQ(d[1].errors, ERR_WRONG_LANGUAGE) << row.word;
    EXPECT_EQ(d[2].option_index, OPTION_INPUT_FILE) << row.word;
    free(d);

    decode_command_line(3, argv, c_mask, &d, &n);
    ASSERT_EQ(n, 2u) << row.word;
    EXPECT_STREQ(d[1].argument, "a.c") << row.word;
    EXPECT_EQ(d[1].errors, 0) << row.word;
    free(d);

    const char* alone[] = {"prog", row.word, nullptr};
    decode_command_line(2, alone, c_mask, &d, &n);
    ASSERT_EQ(n, 2u) << row.word;
    EXPECT_EQ(d[1].errors, ERR_MISSING_ARG) << row.word;
    free(d);
  }
}

}  // namespace
