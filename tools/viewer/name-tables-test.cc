// Name lookups, machine-flag texts and printing helpers of hexlens, checked
// against the tables' own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/viewer/viewer.h"

using namespace hexlens;

namespace {

// Clears the shared file_header first, so no field of an earlier object can steer a lookup, then
// sets just the fields named here. Byte 7 of e_ident is the OS/ABI byte that osabi() reads back.
// The state is global and outlives the test, so a test that depends on the machine has to call
// this itself.
void set_object(unsigned machine, unsigned osabi = 0, bool is32 = false) {
  memset(&file_header, 0, sizeof file_header);
  file_header.e_machine = machine;
  file_header.e_ident[7] = static_cast<unsigned char>(osabi);
  object_is_32bit = is32;
}

// The same flag word means different things on different machines, so each row pairs one with its
// machine number. Every non-empty text begins with a comma and a space, and a machine without flag
// texts yields an empty string, not null. The machine number is streamed so that a failing row can
// be found.
TEST(NameTables, MachineFlagTexts) {
  struct Case {
    unsigned machine;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {8, 0x70001007, ", noreorder, pic, cpic, o32, mips32r2"},
      {40, 0x05000400, ", Version5 EABI, hard-float ABI"},
      {40, 0x05000001, ", relocatable executable, Version5 EABI"},
      {40, 0x03001234, ", Version3 EABI"},
      {40, 0x00000004, ", Corvid EABI, interworking enabled"},
      {40, 0x05000002, ", Version5 EABI, <unknown>"},
      {62, 0x12345678, ""},
      {61453, 0x102, ", generic MeP, Built for Library, Configuration Index: 0x2"},
      {21, 2, ", abiv2"},
      {243, 5, ", RVC, double-float ABI"},
      {183, 0, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(describe_machine_flags(c.flags, c.machine), c.text) << c.machine;
}

TEST(NameTables, NamesByMachineAndOsAbi) {
  set_object(40);
  EXPECT_STREQ(osabi_display_name(97), "ARM");
  EXPECT_STREQ(osabi_display_name(4), "<unknown: 4>");
  // 97 has a name on machine 40 alone; here it falls through to the composed text, which prints it
  // in hex as 61.
  set_object(62);
  EXPECT_STREQ(osabi_display_name(97), "<unknown: 61>");
  EXPECT_STREQ(get_file_type_name(0xfe01), "OS Specific: (fe01)");
  EXPECT_STREQ(machine_display_name(0xbeef), "mn10300");
  EXPECT_STREQ(machine_display_name(0x999), "<unknown>: 0x999");
  EXPECT_STREQ(machine_display_name(183), "AArch64");
  // 31 lies in the gap between FLAGS (30) and PREINIT_ARRAY (32), and 0x1f is 31 in hex.
  EXPECT_STREQ(get_dynamic_type_name(31), "<unknown>: 1f");
  EXPECT_STREQ(get_dynamic_type_name(0x6000000e), "Operating System specific: 6000000e");
  EXPECT_STREQ(section_type_text(0x70000003), "LOPROC+0x3");
  EXPECT_STREQ(section_type_text(0x60000005), "LOOS+0x5");
  EXPECT_STREQ(get_symbol_type_name(10), "IFUNC");
  EXPECT_STREQ(segment_type_name(0x60000005), "LOOS+0x5");
  EXPECT_STREQ(segment_type_name(0x6474e556), "GNU_MBIND+0x1");
  EXPECT_STREQ(segment_type_name(0x90000000), "<unknown>: 90000000");
  // OS/ABI 6 switches the same two values tested above to another reading: tag 0x6000000e gains a
  // name, and symbol type 10 loses IFUNC.
  set_object(62, 6);
  EXPECT_STREQ(get_dynamic_type_name(0x6000000e), "SUNW_RTLDINF");
  EXPECT_STREQ(get_symbol_type_name(10), "<OS specific>: 10");
  set_object(183);
  EXPECT_STREQ(section_type_text(0x70000003), "AARCH64_ATTRIBUTES");
  EXPECT_STREQ(segment_type_name(0x70000000), "AARCH64_ARCHEXT");
  EXPECT_STREQ(version_flags_text(3), "BASE | WEAK");
  EXPECT_STREQ(version_flags_text(9), "BASE | <unknown>");
  EXPECT_STREQ(version_flags_text(0), "none");
}

TEST(NameTables, SectionFlagWords) {
  set_object(62);
  // 0x00500000 is made of two bits without names, which are gathered into one OS value, while
  // 0x00200000 in the next case has a name of its own.
  EXPECT_STREQ(section_flags_text(0x3 | 0x00500000), "[0000000000500003]: WRITE, ALLOC, OS (0000000000500000)");
  EXPECT_STREQ(section_flags_text(0x3 | 0x00200000), "[0000000000200003]: WRITE, ALLOC, GNU_RETAIN");
  set_object(40, 0, true);
  EXPECT_STREQ(section_flags_text(0x20000006), "[20000006]: ALLOC, EXEC, ARM_PURECODE");
}

// Runs one width-limited printer with stdout captured and returns what it wrote; the printer's own
// return value comes back through result, since the text takes the return slot.
std::string printed(int (*print)(int, const char*), int width, const char* text, int* result) {
  testing::internal::CaptureStdout();
  *result = print(width, text);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(PrintingHelpers, SymbolColumnBudget) {
  show.wide = 0;
  int used;
  EXPECT_EQ(printed(print_symbol, -10, "abc", &used), "abc       ");
  EXPECT_EQ(used, 10);
  // A tab is shown as the two characters ^I. After "ab" one column of the three is left, so the
  // tab does not fit and output stops. In the next case 1 + 2 + 1 fills all four columns.
  EXPECT_EQ(printed(print_symbol, 3, "ab\tc", &used), "ab");
  EXPECT_EQ(printed(print_symbol, 4, "a\tbc", &used), "a^Ib");
  EXPECT_EQ(used, 4);
  show.wide = 1;
  EXPECT_EQ(printed(print_symbol, -4, "abcdefgh", &used), "abcdefgh");
  show.wide = 0;
}

TEST(PrintingHelpers, AddressModes) {
  object_is_32bit = false;
  testing::internal::CaptureStdout();
  // 99999 is the largest value that fits five decimal digits; 100000 switches to hex as 0x186a0.
  print_address_value(99999, DEC_5);
  printf("|");
  print_address_value(100000, DEC_5);
  printf("|");
  EXPECT_EQ(print_address_value(0x1234, LONG_HEX), 16);
  printf("|");
  object_is_32bit = true;
  print_address_value(0x1234, FULL_HEX);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "99999|0x186a0|0000000000001234|0x00001234");
  testing::internal::CaptureStdout();
  print_openvms_time(0x7c95674beb4000);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1970-01-01T00:00:00");
}

TEST(PrintingHelpers, PrintableSectionNames) {
  static char table[300];
  memset(table, 0, sizeof table);
  strcpy(table + 1, "a\tb\xe9");
  // The run of 200 characters ends at the zero byte at offset 210, so the cap of 128 checked below
  // comes from the display routine and not from the table.
  memset(table + 10, 'x', 200);
  string_table = table;
  string_table_length = sizeof table - 1;
  section_record s{};
  s.sh_name = 1;
  EXPECT_STREQ(section_display_name(&s), "a^Ib<E9>");
  s.sh_name = 10;
  EXPECT_EQ(strlen(section_display_name(&s)), 128u);
  // An offset equal to the table length is the first one out of range.
  s.sh_name = static_cast<uint32_t>(string_table_length);
  EXPECT_STREQ(section_display_name(&s), "<corrupt>");
  EXPECT_STREQ(section_display_name(nullptr), "<none>");
  string_table = nullptr;
  EXPECT_STREQ(section_display_name(&s), "<no-name>");
  string_table_length = 0;
}

TEST(PrintingHelpers, NearestSymbol) {
  set_object(183);
  const char strings[] = "\0main\0helper";
  symbol_record symbols[2] = {};
  symbols[0].st_name = 1;
  symbols[0].st_value = 0x1000;
  symbols[1].st_name = 6;
  symbols[1].st_value = 0x2000;
  const char* name;
  uint64_t offset;
  nearest_symbol_at_or_below(symbols, 2, strings, sizeof strings, 0, 0x2010, &name, &offset);
  EXPECT_STREQ(name, "helper");
  EXPECT_EQ(offset, 0x10u);
  // This address is 0x200000 past "helper", too far to be tied to it: the name comes back null and
  // the offset holds the whole address, 0x202000.
  nearest_symbol_at_or_below(symbols, 2, strings, sizeof strings, 0, 0x2000 + 0x200000, &name, &offset);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(offset, 0x202000u);
}

}  // namespace
