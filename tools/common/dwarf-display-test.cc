// The DWARF display's pieces that stand alone: the name tables and their
// never-null wrappers, LEB128 numbers, register names, the value formatter
// and location expressions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-names.h"
#include "tools/common/dwarf-switches.h"

// The display's host routines; these tests load no sections.
int fetch_debug_section(int, void*) { return 0; }
void release_debug_section(int) {}
// A test may say where a relocation was applied.
int64_t relocated_offset = -1;
// Compares as signed numbers, so with relocated_offset left at -1 no ordinary section offset
// matches and the readers see unrelocated data. A test that sets it must put -1 back, because the
// variable is shared by the whole program.
int relocation_applies_at(const dwarf_display_entry*, uint64_t offset) {
  return static_cast<int64_t>(offset) == relocated_offset;
}

namespace {

// Each row pairs a lookup function with a code and the exact text expected, or null where the raw
// lookup must report that it has no name. Rows sit at the edges of the tables: 0x4b is the last
// code before a gap, and 0x4c must already give null.
TEST(DwarfNames, TablesAndWrappers) {
  struct Row {
    const char* (*lookup)(uint64_t);
    uint64_t code;
    const char* name;  // null: no name
  } rows[] = {
      {dwarf_tag_name, 0, "DW_TAG_padding"},
      {dwarf_tag_name, 0x2f, "DW_TAG_template_type_parameter"},
      {dwarf_tag_name, 0x4b, "DW_TAG_immutable_type"},
      {dwarf_tag_name, 0x4106, "DW_TAG_GNU_template_template_param"},
      {dwarf_tag_name, 0xa020, "DW_TAG_PGI_interface_block"},
      {dwarf_tag_name, 0x4c, nullptr},
      {dwarf_form_name, 0x02, nullptr},
      {dwarf_form_name, 0x21, "DW_FORM_implicit_const"},
      {dwarf_form_name, 0x25, "DW_FORM_strx1"},
      {dwarf_form_name, 0x1f02, "DW_FORM_GNU_str_index"},
      {dwarf_attribute_name, 0x79, "DW_AT_macros"},
      {dwarf_attribute_name, 0x8c, "DW_AT_loclists_base"},
      // Codes with names from two vendors take the first vendor's.
      {dwarf_attribute_name, 0x2005, "DW_AT_MIPS_loop_unroll_factor"},
      {dwarf_attribute_name, 0x2008, "DW_AT_MIPS_stride"},
      {dwarf_attribute_name, 0x2302, "DW_AT_GNAT_descriptive_type"},
      {dwarf_attribute_name, 0x3fed, "DW_AT_APPLE_property"},
      {dwarf_op_name, 0x03, "DW_OP_addr"},
      {dwarf_op_name, 0xa1, "DW_OP_addrx"},
      {dwarf_op_name, 0xe0, "DW_OP_GNU_push_tls_address"},
      {dwarf_op_name, 0xea, "DW_OP_AARCH64_operation"},
      {dwarf_op_name, 0xf8, "DW_OP_PGI_omp_thread_num"},
      {dwarf_op_name, 0xfe, nullptr},
      {dwarf_op_name, 0x02, nullptr},
      {dwarf_base_type_encoding_name, 0, "DW_ATE_void"},
      {dwarf_base_type_encoding_name, 0x12, "DW_ATE_ASCII"},
      {dwarf_base_type_encoding_name, 0x87, nullptr},
      {dwarf_base_type_encoding_name, 0x91, nullptr},
      {dwarf_cfa_name, 0x2f, "DW_CFA_GNU_negative_offset_extended"},
      {dwarf_cfa_name, 0xc0, "DW_CFA_restore"},
      {dwarf_cfa_name, 0xc1, nullptr},
      {dwarf_index_attribute_name, 5, "DW_IDX_type_hash"},
      {dwarf_index_attribute_name, 0x3fff, "DW_IDX_hi_user"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // The null case needs its own check because the lookup must return a null pointer there, not
    // an empty string or a placeholder text.
    if (r.name)
      EXPECT_STREQ(r.lookup(r.code), r.name);
    else
      EXPECT_EQ(r.lookup(r.code), nullptr);
  }
  // The display wrappers turn a missing name into text a caller can print directly. Zero is
  // treated apart: for a tag it is a real name, while attribute 0 and form 0 give a "value: 0"
  // text without the word Unknown.
  EXPECT_STREQ(tag_display_name(0), "DW_TAG_padding");
  EXPECT_STREQ(tag_display_name(0x5000), "Unknown TAG value: 5000");
  EXPECT_STREQ(attribute_display_name(0), "DW_AT value: 0");
  // For this code the wrapper gives both vendors' names joined by "or", so its text is not simply
  // what a one-name table lookup would yield.
  EXPECT_STREQ(attribute_display_name(0x2001), "DW_AT_MIPS_fde or DW_AT_HP_unmodifiable");
  EXPECT_STREQ(attribute_display_name(0x1234), "Unknown AT value: 1234");
  EXPECT_STREQ(form_display_name(0), "DW_FORM value: 0");
  EXPECT_STREQ(form_display_name(2), "Unknown FORM value: 2");
}

// Each byte carries seven bits, lowest group first, and its top bit says that another byte
// follows. So e5 8e 26 is 0x65 + (0x0e << 7) + (0x26 << 14) = 101 + 1792 + 622592 = 624485. In a
// signed number bit 6 of the last byte is the sign: 7f alone is -1, but 127 when read unsigned.
TEST(DwarfNumbers, Leb128) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool is_signed;
    uint64_t value;
    unsigned count;
  } cases[] = {
      {{0xe5, 0x8e, 0x26}, false, 624485, 3},
      {{0x7f}, true, ~uint64_t(0), 1},
      {{0x80, 0x7f}, true, static_cast<uint64_t>(-128), 2},
      {{0x7f}, false, 127, 1},
      {std::vector<unsigned char>(11, 0x80), false, 0, 10},
      // A number cut by the end stops there.
      {{0x80, 0x80}, false, 0, 2},
  };
  // The row of eleven 0x80 bytes expects a count of 10: ten groups of seven bits already cover 64
  // bits, so decoding stops there although the last byte read still announces another.
  for (const Case& c : cases) {
    // Starting at 99, a count no row expects, makes a decoder that fails to store the count
    // visible.
    unsigned count = 99;
    EXPECT_EQ(decode_leb128(c.bytes.data(), c.bytes.data() + c.bytes.size(), c.is_signed, &count), c.value);
    EXPECT_EQ(count, c.count);
  }
  unsigned count = 99;
  // The start and the end passed below are the same address, so the 0x05 lies outside the range. A
  // decoder that looked at it would return 5 and a count of 1 instead of zeros.
  const unsigned char none[1] = {0x05};
  EXPECT_EQ(decode_leb128(none, none, 0, &count), 0u);
  EXPECT_EQ(count, 0u);
}

// With a nonzero byte count the letters play no part: the value is cut to that many low bytes at
// two digits each, so 0x1234 in one byte is "34". A count of 12 is lowered to 8, giving sixteen
// digits. A count of 0 selects the conversion named by the letters.
TEST(DwarfHelpers, ValuesAndRegisterNames) {
  EXPECT_STREQ(format_dwarf_value("x", 0x1234, 2), "1234");
  EXPECT_STREQ(format_dwarf_value("x", 0x1234, 1), "34");
  EXPECT_STREQ(format_dwarf_value("x", 0x1234, 12), "0000000000001234");
  EXPECT_STREQ(format_dwarf_value("d", static_cast<uint64_t>(-5), 0), "-5");
  // format_signature_value writes with a limit of 40 bytes, so the buffer passed to it must be at
  // least this large.
  char buffer[40];
  // The low half is padded to eight digits when the high half is nonzero, which keeps the high
  // digits in place: 12 followed by 00000034. With a zero high half there is no padding.
  EXPECT_STREQ(format_signature_value(0x12, 0x34, buffer), "1200000034");
  EXPECT_STREQ(format_signature_value(0, 0x34, buffer), "34");

  // The selected table is global state, so each group of checks depends on the selection just
  // before it.
  select_register_names_for_machine(62);
  EXPECT_STREQ(register_name(16, 0), "r16 (rip)");
  EXPECT_STREQ(register_name(16, 1), "rip");
  // Number 56 is below the table's count of 126 but falls in the hole between gs at 55 and fs.base
  // at 58, so even a request for the bare name gives the "r56" form.
  EXPECT_STREQ(register_name(56, 1), "r56");
  select_register_names_for_machine(183);
  select_register_names_for_machine(9999);  // unknown: the AArch64 names stay
  EXPECT_STREQ(register_name(31, 1), "sp");
  EXPECT_STREQ(register_name(33, 1), "elr");
  select_register_names_for_machine(22);
  EXPECT_STREQ(register_name(3, 1), "r3");
  // The s390 names start at 16 with f0, f2, f4, so 17 is f2 and not f1, while 3 has no name and
  // prints as r3.
  EXPECT_STREQ(register_name(17, 1), "f2");
}

// The hand-made conversions of the hot displays give what printf gives.
TEST(DwarfHelpers, FastConversionsMatchPrintf) {
  // The values sit where a hand-written conversion tends to slip: zero, which still needs one
  // digit, the steps from 9 to 10 and from 15 to 16, the 32-bit border, and 0x8000000000000000,
  // whose negation does not fit in a signed 64-bit number.
  const uint64_t values[] = {0,
                             1,
                             9,
                             10,
                             15,
                             16,
                             0x7f,
                             0x80,
                             0xff,
                             0x1234,
                             0xffffffff,
                             0x100000000,
                             0x7fffffffffffffff,
                             0x8000000000000000,
                             ~uint64_t(0),
                             static_cast<uint64_t>(-5)};
  char expected[64];
  for (uint64_t v : values) {
    snprintf(expected, sizeof expected, "%lx", static_cast<unsigned long>(v));
    EXPECT_STREQ(format_dwarf_value("x", v, 0), expected);
    snprintf(expected, sizeof expected, "%lu", static_cast<unsigned long>(v));
    EXPECT_STREQ(format_dwarf_value("u", v, 0), expected);
    snprintf(expected, sizeof expected, "%ld", static_cast<long>(v));
    EXPECT_STREQ(format_dwarf_value("d", v, 0), expected);
    snprintf(expected, sizeof expected, "%lo", static_cast<unsigned long>(v));
    EXPECT_STREQ(format_dwarf_value("o", v, 0), expected);
    // The loop goes one past 8 to cover the limit: a width of 9 must print the same sixteen masked
    // digits as a width of 8.
    for (unsigned bytes = 1; bytes <= 9; ++bytes) {
      testing::internal::CaptureStdout();
      print_dwarf_value(v, bytes);
      // Follows directly on the space that print_dwarf_value leaves, so one captured string covers
      // both. Here the width is a minimum number of digits and nothing is cut off: for 0x1234 and
      // a width of 1 the pair prints "34 1234".
      print_hex_digits(v, bytes);
      fflush(stdout);
      const unsigned shown = bytes > 8 ? 8 : bytes;
      // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. For two
      // bytes the mask is (1 << 16) - 1 = 0xffff.
      const uint64_t masked = shown == 8 ? v : v & ((uint64_t(1) << (8 * shown)) - 1);
      snprintf(expected, sizeof expected, "%0*lx %0*lx", int(2 * shown), static_cast<unsigned long>(masked), int(bytes),
               static_cast<unsigned long>(v));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << v << " " << bytes;
    }
  }
}

// In the C locale a message is its own translation, and the same text
// always comes back.
TEST(DwarfHelpers, TranslatedTextsAreTheTextsInTheCLocale) {
  static const char message[] = "Contents of the %s section:\n\n";
  EXPECT_EQ(translated_text(message), message);
  EXPECT_EQ(translated_text(message), message);
}

// The text print_location_expression writes, and its result.
std::string expression(const std::vector<unsigned char>& bytes, int version, int* result) {
  // The text goes to stdout and the return value comes back through the pointer, so one call
  // yields both. The 0x100 passed below is the base for unit-relative operands: the call2 row
  // holds 0x10 and prints <0x110>.
  testing::internal::CaptureStdout();
  *result = print_location_expression(bytes.data(), 8, 4, version, bytes.size(), 0x100, nullptr);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The expected result is 1 for the rows that use DW_OP_fbreg, also when it is nested inside
// DW_OP_entry_value, and 0 for the others. In the rows for call_ref in frame info and for the user
// defined 0xff the trailing 0x96 is not shown, since decoding ends at an operation whose operands
// cannot be sized.
TEST(DwarfLocation, Expressions) {
  // Order 1 reads the lowest byte first, which the rows rely on: the operand bytes 10 20 of
  // DW_OP_addr print as 2010, from just the two bytes that are left.
  select_byte_order(1);
  select_register_names_for_machine(183);
  // Operands of fbreg and breg are signed LEB128 numbers: 0x68 has bit 6 set, so it stands for
  // 0x68 - 0x80 = -24. DW_OP_const8u prints its eight bytes as two 4-byte halves, the low one
  // first, hence "1 2".
  struct Case {
    std::vector<unsigned char> bytes;
    int version;
    const char* text;
    int result;
  } cases[] = {
      {{0x91, 0x68}, 4, "DW_OP_fbreg: -24", 1},
      {{0x50}, 4, "DW_OP_reg0 (x0)", 0},
      {{0x70, 0x08}, 4, "DW_OP_breg0 (x0): 8", 0},
      {{0x0e, 1, 0, 0, 0, 2, 0, 0, 0}, 4, "DW_OP_const8u: 1 2", 0},
      {{0x10, 0x2a, 0x9f}, 4, "DW_OP_constu: 42; DW_OP_stack_value", 0},
      {{0x03, 0x10, 0x20}, 4, "DW_OP_addr: 2010", 0},
      {{0x9a, 1, 0, 0, 0, 0x96}, -1, "(DW_OP_call_ref in frame info)", 0},
      {{0xff, 0x96}, 4, "(User defined location op 0xff)", 0},
      {{0x02}, 4, "(Unknown location op 0x2)", 0},
      {{0xa3, 0x02, 0x91, 0x10}, 5, "DW_OP_entry_value: (DW_OP_fbreg: 16)", 1},
      {{0xa1, 0x03}, 5, "DW_OP_addrx <0x3>", 0},
      {{0x98, 0x10, 0x00}, 4, "DW_OP_call2: <0x110>", 0},
      {{0x9d, 0x08, 0x04}, 4, "DW_OP_bit_piece: size: 8 offset: 4 ", 0},
      // A length that runs past the expression is cut to it.
      {{0xa3, 0x09, 0x50}, 5, "DW_OP_entry_value: (DW_OP_reg0 (x0))", 0},
  };
  for (const Case& c : cases) {
    int result = -1;
    // The call fills in result as well as returning the text, so it must come before the check of
    // result.
    EXPECT_EQ(expression(c.bytes, c.version, &result), c.text);
    EXPECT_EQ(result, c.result) << c.text;
  }
}

// The block claims ten bytes but three are there. The heading repeats the claimed length, the dump
// stops at the end pointer, and the returned position is that end and not block + 10. Bytes print
// without padding, so 01 shows as "1".
TEST(DwarfLocation, BlockBytes) {
  const unsigned char block[] = {0xde, 0xad, 0x01};
  testing::internal::CaptureStdout();
  const unsigned char* after = print_block_bytes(block, 10, block + 3, ' ');
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " 10 byte block: de ad 1 ");
  EXPECT_EQ(after, block + 3);
}

// One attribute value as the unit walk shows it, with the position after it
// (as an offset into BYTES) and what went to standard error.
struct Shown {
  std::string out, err;
  long consumed;
};

// Runs one attribute through the display with fixed surroundings: a unit at offset 0x40, 8-byte
// pointers and 4-byte offsets. The nulls leave it without unit records or a section, so the
// expected texts show what can be told from the bytes alone.
Shown show_value(uint64_t attribute, uint64_t form, const std::vector<unsigned char>& bytes, int version,
                 int64_t implicit_const = -1) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The expected numbers depend on the 0x40 given here: a unit-relative reference of 0x10 prints
  // as <0x50>, and the ref8 row gives 0xfffffff0 + 0x40 = 0x100000030, which would lose its top
  // digit in 32-bit arithmetic.
  const unsigned char* after =
      display_attribute_value(attribute, form, implicit_const, bytes.data(), bytes.data() + bytes.size(), 0x40, 8, 4,
                              version, nullptr, 0, nullptr, nullptr, ' ');
  fflush(stdout);
  Shown s;
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  s.consumed = after - bytes.data();
  return s;
}

// Rows vary one thing at a time: the same attribute 0x02 with form 0x06 is a plain constant in
// version 4 and a location list in version 3, and form 0x10 takes 4 bytes in version 5 but 8 in
// version 2. Both the text and the number of bytes taken have to follow the version.
TEST(DwarfAttributes, FormsAndInterpretations) {
  select_byte_order(1);
  select_register_names_for_machine(183);
  std::vector<unsigned char> sixteen;
  for (unsigned char i = 0; i < 16; ++i) sixteen.push_back(i);
  struct Case {
    const char* what;
    uint64_t attribute, form;
    std::vector<unsigned char> bytes;
    int version;
    std::string out;
    // Counts length bytes and operands too. The block cut short takes 5, its length byte plus the
    // four bytes left, though it claims ten. An unknown form takes 0, as its size cannot be known.
    long consumed;
    const char* err;  // a part of the messages, or "" for none
  } cases[] = {
      {"data16 reads as one number, last byte first", 0x1c, 0x1e, sixteen, 5, " 0x0f0e0d0c0b0a09080706050403020100", 16,
       ""},
      {"language of the MIPS assembler", 0x13, 0x05, {0x01, 0x80}, 4, " 32769\t(MIPS assembler)", 2, ""},
      {"implementation-defined language",
       0x13,
       0x0f,
       {0xa3, 0x84, 0x02},
       4,
       " 33315\t(implementation defined: 8223)",
       3,
       ""},
      {"unknown language", 0x13, 0x0b, {0x30}, 4, " 48\t(Unknown: 30)", 1, ""},
      {"location list by section offset", 0x02, 0x17, {0x10, 0, 0, 0}, 4, " 0x10 (location list)", 4, ""},
      {"a DWARF 4 data4 location is a constant", 0x02, 0x06, {0x10, 0, 0, 0}, 4, " 0x10", 4, ""},
      {"a DWARF 3 data4 location is a list", 0x02, 0x06, {0x10, 0, 0, 0}, 3, " 0x10 (location list)", 4, ""},
      {"block cut to the bytes left",
       0x02,
       0x0a,
       {10, 0x91, 0x68, 0x50, 0x96},
       4,
       " 4 byte block: 91 68 50 96 \t(DW_OP_fbreg: -24; DW_OP_reg0 (x0); DW_OP_nop) [without DW_AT_frame_base]",
       5,
       "Corrupt attribute block length: a\n"},
      {"empty expression as the last bytes", 0x02, 0x18, {0}, 4, " 0 byte block: \t()", 1, ""},
      {"flag_present at the very end", 0x3f, 0x19, {}, 4, " 1", 0, ""},
      {"ref_addr has the offset size in DWARF 5", 0x49, 0x10, {0x34, 0x12, 0, 0, 0xff}, 5, " <0x1234>", 4, ""},
      {"ref_addr of DWARF 2 has the pointer size", 0x49, 0x10, {1, 0, 0, 0, 0, 0, 0, 0}, 2, " <0x1>", 8, ""},
      {"unit-relative reference", 0x49, 0x13, {0x10, 0, 0, 0}, 4, " <0x50>", 4, ""},
      {"ref8 carries into the high half", 0x49, 0x14, {0xf0, 0xff, 0xff, 0xff, 0, 0, 0, 0}, 4, " 0x100000030", 8, ""},
      {"data8 in full", 0x55, 0x07, {1, 0, 0, 0, 2, 0, 0, 0}, 4, " 0x200000001", 8, ""},
      {"strx1 without an offsets table",
       0x03,
       0x25,
       {0x02},
       5,
       " (indexed string: 0x2): <no .debug_str_offsets section>",
       1,
       ""},
      {"addrx without an address table",
       0x11,
       0x1b,
       {0x81, 0x01},
       5,
       " (addr_index: 0x81): <no .debug_addr section>",
       2,
       ""},
      {"strp without a string section",
       0x03,
       0x0e,
       {4, 0, 0, 0},
       4,
       " (indirect string, offset: 0x4): <no .debug_str section>",
       4,
       ""},
      {"indirect names the form it reads", 0x0b, 0x16, {0x0b, 0x07}, 4, " DW_FORM_data1 7", 2, ""},
      {"inline code", 0x20, 0x0b, {3}, 4, " 3\t(declared as inline and inlined)", 1, ""},
      {"pass-by conventions of DWARF 5", 0x36, 0x0b, {4}, 5, " 4\t(pass by reference)", 1, ""},
      {"the other pass-by convention", 0x36, 0x0b, {5}, 5, " 5\t(pass by value)", 1, ""},
      {"an unknown form consumes nothing", 0x03, 0x02, {1, 2}, 4, "", 0, "Unrecognized form: 2\n"},
      {"nothing left", 0x03, 0x0b, {}, 4, "", 0, "Corrupt attribute\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shown s = show_value(c.attribute, c.form, c.bytes, c.version);
    EXPECT_EQ(s.out, c.out);
    EXPECT_EQ(s.consumed, c.consumed);
    // Messages are searched for a part because the full line also carries a prefix. Where none is
    // expected, stderr must be completely empty, so a stray warning fails the row.
    if (*c.err)
      EXPECT_NE(s.err.find(c.err), std::string::npos) << s.err;
    else
      EXPECT_EQ(s.err, "");
  }
  // The constant of the abbreviation, in signed decimal; like
  // flag_present it takes no byte, so it may end the data.
  EXPECT_EQ(show_value(0x3b, 0x21, {}, 5, -3).out, " -3");
}

// Option names match whole and by case: "ranges" sets aranges, "Ranges" sets Ranges, and "inf"
// matches nothing. After an unknown name the scan goes on, so "info,bogus,str" still sets str,
// while an empty name as in "info,,str" ends it quietly.
TEST(DwarfSwitches, NamesAndLetters) {
  struct Case {
    const char* value;
    bool letters;
    debug_display_switches expected;
    // The two parsers quote differently: by names the text runs from the unknown name to the end,
    // as in 'bogus,str'; by letters it is the whole argument, as in 'ix' where only x is unknown.
    const char* warning;  // the quoted text of the one warning, or null
  };
  // Starts from an all-zero set and lets the row's lambda turn on what it expects, so the switches
  // a row does not mention are expected to be off.
  auto with = [](auto set) {
    debug_display_switches d{};
    set(d);
    return d;
  };
  const Case cases[] = {
      {"info,Ranges", false, with([](auto& d) { d.info = d.Ranges = 1; }), nullptr},
      {"ranges", false, with([](auto& d) { d.aranges = 1; }), nullptr},
      {"inf", false, with([](auto&) {}), "inf"},
      {"info,bogus,str", false, with([](auto& d) { d.info = d.str = 1; }), "bogus,str"},
      {"frames-interp", false, with([](auto& d) { d.frames_interp = d.frames = 1; }), nullptr},
      {"decodedline,rawline", false, with([](auto& d) { d.lines = 3; }), nullptr},
      {"info,,str", false, with([](auto& d) { d.info = 1; }), nullptr},
      {"F", true, with([](auto& d) { d.frames_interp = d.frames = 1; }), nullptr},
      {"lL", true, with([](auto& d) { d.lines = 3; }), nullptr},
      {"ix", true, with([](auto& d) { d.info = 1; }), "ix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The selectors write to the one global set, so it is cleared for each row; otherwise switches
    // from an earlier row would show up in the comparison.
    debug_switches = debug_display_switches{};
    testing::internal::CaptureStderr();
    if (c.letters)
      select_debug_displays_by_letters(c.value);
    else
      select_debug_displays_by_names(c.value);
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole structure also catches a switch that was turned on by mistake, not just
    // one that is missing.
    EXPECT_EQ(memcmp(&debug_switches, &c.expected, sizeof debug_switches), 0);
    if (c.warning) {
      const std::string message = std::string("Unrecognized debug option '") + c.warning + "'\n";
      EXPECT_NE(err.find(message), std::string::npos) << err;
      // The first and the last occurrence are at the same place just when the message was printed
      // once, so a warning repeated for the rest of the list fails.
      EXPECT_EQ(err.find(message), err.rfind(message)) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  debug_switches = debug_display_switches{};
  // Selecting everything gives lines the value 1, not the 3 that both line names give together,
  // and leaves frames_interp off.
  select_all_debug_displays();
  EXPECT_EQ(debug_switches.lines, 1);
  EXPECT_EQ(debug_switches.frames_interp, 0);
  EXPECT_EQ(debug_switches.cu_index, 1);
  // Leaves the shared switches off for the tests that run later in the same program.
  debug_switches = debug_display_switches{};
}

TEST(DwarfFrames, EncodedPointers) {
  select_byte_order(1);
  std::vector<unsigned char> bytes(0x48, 0);
  const uint32_t minus16 = static_cast<uint32_t>(-16);
  memcpy(bytes.data() + 0x40, &minus16, 4);
  const uint32_t last = 0x11223344;
  memcpy(bytes.data() + 0x44, &last, 4);
  dwarf_display_entry row{};
  row.contents = bytes.data();
  row.size = bytes.size();
  row.address = 0x1000;
  const unsigned char* p = bytes.data() + 0x40;
  // Encoding 0x1b takes a signed 4-byte value and adds the address at which it is stored: section
  // address 0x1000 + offset 0x40 - 16 = 0x1030. The pointer moves on by the four bytes read.
  EXPECT_EQ(read_encoded_pointer(&p, 0x1b, &row, bytes.data() + 0x48), 0x1030u);
  EXPECT_EQ(p, bytes.data() + 0x44);
  // A value that ends exactly at the end fits; one byte less does not.
  p = bytes.data() + 0x44;
  // Capture starts before the read that fits, and the exact comparison below allows one warning in
  // total, so it also proves that the fitting read was silent.
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_encoded_pointer(&p, 0x03, &row, bytes.data() + 0x48), 0x11223344u);
  EXPECT_EQ(p, bytes.data() + 0x48);
  p = bytes.data() + 0x45;
  // Four bytes from 0x45 would end at 0x49, one past the section. The reader then returns 0 and
  // moves the pointer to the end, which lets a caller's loop stop instead of reading the same
  // place again.
  EXPECT_EQ(read_encoded_pointer(&p, 0x03, &row, bytes.data() + 0x48), 0u);
  EXPECT_EQ(p, bytes.data() + 0x48);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "elftool: Warning: Encoded value extends past end of section\n");
  const unsigned char absolute[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  p = absolute;
  // Encoding 0 has no width of its own and takes it from this global, so it must be set before the
  // read. The value is absolute: the row's address is not added.
  eh_pointer_size = 8;
  EXPECT_EQ(read_encoded_pointer(&p, 0x00, &row, absolute + 8), 0x0807060504030201u);
}

// A line program header in bytes: the fields after the unit length.
std::vector<unsigned char> line_header(unsigned version, unsigned max_ops, bool wide) {
  std::vector<unsigned char> b;
  // Four 0xff bytes announce the 64-bit form, in which the unit length and the header length are 8
  // bytes wide instead of 4.
  if (wide) b.insert(b.end(), {0xff, 0xff, 0xff, 0xff});
  // Remembered so that the real length can be written over the zeros once the total size is known.
  const size_t length_at = b.size();
  b.insert(b.end(), wide ? 8 : 4, 0);
  b.push_back(static_cast<unsigned char>(version));
  b.push_back(0);
  b.insert(b.end(), wide ? 8 : 4, 0);  // header length
  b.push_back(1);                      // minimum instruction length
  // This field exists from version 4 on. Writing it for an older version would shift each field
  // after it by one byte.
  if (version >= 4) b.push_back(static_cast<unsigned char>(max_ops));
  // Default is_stmt, line base, line range and opcode base. 0xfb is -5 as a signed byte, and an
  // opcode base of 13 calls for the 13 - 1 = 12 opcode lengths added next.
  b.insert(b.end(), {1, 0xfb, 14, 13});
  b.insert(b.end(), 12, 0);  // opcode lengths
  b.insert(b.end(), 16, 0);  // tables and program
  // The length counts what follows the length field, without the field itself or the 0xff escape.
  // For version 4 in the narrow form the header has 44 bytes, so the length is 40.
  const uint64_t length = b.size() - length_at - (wide ? 8 : 4);
  // Writes the low four bytes, lowest first. In the wide form the upper four stay zero, which is
  // right for lengths this small.
  for (unsigned i = 0; i < 4; ++i) b[length_at + i] = static_cast<unsigned char>(length >> (8 * i));
  return b;
}

TEST(DwarfLines, ProgramHeaders) {
  select_byte_order(1);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int64_t relocated;
    bool read;
    const char* err;
  } cases[] = {
      {"version 4", line_header(4, 1, false), -1, true, ""},
      {"no operations per instruction", line_header(4, 0, false), -1, false, "Invalid maximum operations per insn.\n"},
      {"version 1", line_header(1, 1, false), -1, false,
       "Only DWARF version 2, 3, 4 and 5 line info is currently supported.\n"},
      {"64-bit lengths", line_header(3, 1, true), -1, true, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    dwarf_display_entry row{};
    row.contents = c.bytes.data();
    row.size = c.bytes.size();
    row.name_in_use = ".debug_line";
    line_program_header h;
    const unsigned char* end = nullptr;
    testing::internal::CaptureStderr();
    const unsigned char* after =
        read_line_program_header(&row, c.bytes.data(), c.bytes.data() + c.bytes.size(), &h, &end);
    const std::string err = testing::internal::GetCapturedStderr();
    // A null return means the header was refused, in which case the fields of h are not looked at.
    EXPECT_EQ(after != nullptr, c.read);
    if (*c.err) EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (c.read) {
      EXPECT_EQ(err, "");
      // The stored length covers exactly the rest of the bytes, so the end of the program must
      // coincide with the end of the section.
      EXPECT_EQ(end, c.bytes.data() + c.bytes.size());
      EXPECT_EQ(h.offset_size, c.bytes[0] == 0xff ? 8u : 4u);
      EXPECT_EQ(h.line_base, -5);
      EXPECT_EQ(h.opcode_base, 13);
    }
  }
  // A length too large for the section is read to its end when a relocation
  // fills it in, and refused otherwise.
  std::vector<unsigned char> bytes = line_header(4, 1, false);
  // Raises the stored length from 40 to 240, far more than the 40 bytes that follow it.
  bytes[0] = 0xf0;
  dwarf_display_entry row{};
  row.contents = bytes.data();
  row.size = bytes.size();
  row.name_in_use = ".debug_line";
  line_program_header h;
  const unsigned char* end = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_line_program_header(&row, bytes.data(), bytes.data() + bytes.size(), &h, &end), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "The length field (0xf0) in the debug_line header is wrong - the section is too small\n"),
            std::string::npos);
  // The length field starts at section offset 0, so this makes the reader believe that a
  // relocation supplies it. The same bytes that were refused above are then accepted, with the end
  // set to the end of the section.
  relocated_offset = 0;
  EXPECT_NE(read_line_program_header(&row, bytes.data(), bytes.data() + bytes.size(), &h, &end), nullptr);
  relocated_offset = -1;
  EXPECT_EQ(end, bytes.data() + bytes.size());
}

// A DWARF 5 table whose entries take no bytes (no formats) and whose count
// is huge ends with the corrupt-list report instead of running on.
TEST(DwarfLines, EntriesOfNoBytes) {
  select_byte_order(1);
  std::vector<unsigned char> b = {0, 0, 0, 0, 5, 0, 8, 0, 0, 0, 0, 0, 1, 1, 1, 0xfb, 14, 13};
  b.insert(b.end(), 12, 0);
  b.push_back(0);  // no directory formats
  // Nine groups of seven one bits give 63 bits, and the 0x01 below adds bit 63, so the count
  // decodes to the largest 64-bit number.
  b.insert(b.end(), 9, 0xff);
  b.push_back(0x01);  // 2^64 - 1 directories
  b.insert(b.end(), 8, 0);
  // The table is 49 bytes long, so the length is 45 and fits in the lowest byte; the other three
  // stay zero.
  b[0] = static_cast<unsigned char>(b.size() - 4);
  dwarf_display_entry row{};
  row.contents = b.data();
  row.size = b.size();
  row.name_in_use = ".debug_line";
  debug_switches = debug_display_switches{};
  // The value 3 asks for both forms of the line display, and the checks below look for two
  // differently worded reports.
  debug_switches.lines = 3;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  display_debug_lines(&row, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  debug_switches = debug_display_switches{};
  EXPECT_NE(err.find("Corrupt Directory entries list\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Corrupt directories list\n"), std::string::npos) << err;
  // A bound on the output catches a loop that prints something for each claimed entry before it
  // gives up.
  EXPECT_LT(out.size(), 2000u);
}

}  // namespace
