// dissect on the formats besides ELF: COFF objects clang writes for four
// Windows targets, IEEE-695 objects written by the project's own writer,
// and a.out objects whose stabs sit in the symbol table, each checked
// against this test's own reading of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/reloc-names.h"
#include "platform/object-files/object-files.h"
#include "tests/support/test-support.h"
#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"
#include "tools/debug-info/ieee-reader.h"
#include "tools/debug-info/ieee-test-text.h"
#include "tools/debug-info/ieee-writer.h"

namespace {

using test_support::Lang;
using test_support::read_le;

// Takes the arguments by value, so putting the program path in front changes a private copy and
// callers pass just the options and files.
test_support::Command_result dissect(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("dissect"));
  return test_support::run(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The mask keeps the low four bits, so a caller may pass a whole number and get its last digit.
char hex_digit(unsigned v) { return "0123456789abcdef"[v & 15]; }
// Digits are filled from the right while v shifts down by four bits. hex(0x1a, 4) writes 'a', then
// '1', and leaves the leading zeros: "001a". A value too wide for the field loses its high digits,
// so the width must fit the column being matched.
std::string hex(uint64_t v, int digits) {
  std::string out(size_t(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) out[size_t(i)] = hex_digit(unsigned(v));
  return out;
}

// ---- COFF -------------------------------------------------------------------

struct Coff_relocation {
  // symbol_slot counts raw records of the symbol table, auxiliary ones included. It therefore
  // indexes slot_names of Coff_object, not symbols.
  uint32_t offset, symbol_slot;
  unsigned type;
};
struct Coff_section {
  std::string name;
  uint32_t size;
  std::vector<Coff_relocation> relocations;
};
struct Coff_symbol {
  std::string name;
  // Signed, because COFF uses negative numbers for special sections: a stored 0xffff is read as
  // -1.
  int section;
  unsigned type, storage_class;
};
struct Coff_object {
  unsigned machine;
  std::vector<Coff_section> sections;
  std::vector<Coff_symbol> symbols;
  std::vector<std::string> slot_names;  // by symbol table slot, auxiliary entries empty
};

// Reads the object from fixed offsets without going through the object-file library, so the
// expected values do not depend on the code under test. The input must be a well-formed object
// that begins with the 20-byte COFF file header.
Coff_object read_coff(const std::string& b) {
  Coff_object o;
  o.machine = unsigned(read_le(b, 0, 2));
  const size_t nsections = read_le(b, 2, 2), symtab = read_le(b, 8, 4), nsyms = read_le(b, 12, 4);
  // The string table follows the last 18-byte symbol record directly. Offsets into it count from
  // its own size field, so they are added to this position without skipping the four size bytes.
  const size_t strings = symtab + 18 * nsyms;
  // A name that fills its whole field has no terminating NUL, as with the eight letters of
  // ".debug$S". The length is therefore bounded by max.
  auto text_at = [&](size_t at, size_t max) { return std::string(b.c_str() + at, strnlen(b.c_str() + at, max)); };
  for (size_t i = 0; i < nsections; ++i) {
    // Section headers are 40 bytes each and start after the file header and the optional header,
    // whose size is the 16-bit field at offset 16.
    size_t at = 20 + read_le(b, 16, 2) + 40 * i;
    std::string name = text_at(at, 8);
    // A section name longer than eight bytes is stored as a slash and a decimal offset into the
    // string table: "/4" means the first string after the size field.
    if (name[0] == '/') name = text_at(strings + std::stoul(name.substr(1)), 256);
    std::vector<Coff_relocation> relocations;
    // The header keeps the file offset of the relocation records at 24 and their 16-bit count at
    // 32. Each record takes 10 bytes: address, symbol slot and type.
    for (size_t r = 0, records = read_le(b, at + 24, 4); r < read_le(b, at + 32, 2); ++r)
      relocations.push_back({uint32_t(read_le(b, records + 10 * r, 4)), uint32_t(read_le(b, records + 10 * r + 4, 4)),
                             unsigned(read_le(b, records + 10 * r + 8, 2))});
    o.sections.push_back({name, uint32_t(read_le(b, at + 16, 4)), relocations});
  }
  // The loop header has no increment because the step depends on the symbol: the body moves past
  // the record and its auxiliary records together.
  for (size_t i = 0; i < nsyms;) {
    size_t at = symtab + 18 * i;
    // Four zero bytes at the start of the name field mark a long name, and the next four bytes are
    // its string table offset. Otherwise the eight bytes are the name itself.
    std::string name = read_le(b, at, 4) == 0 ? text_at(strings + read_le(b, at + 4, 4), 256) : text_at(at, 8);
    unsigned storage_class = uint8_t(b[at + 16]), aux = uint8_t(b[at + 17]);
    // Class 103 is a file symbol. Its source file name lies in the auxiliary records that follow,
    // and may run through all of them.
    if (storage_class == 103) name = text_at(at + 18, 18 * aux);
    o.symbols.push_back({name, int16_t(read_le(b, at + 12, 2)), unsigned(read_le(b, at + 14, 2)), storage_class});
    o.slot_names.push_back(name);
    // Pads with one empty name per auxiliary record, so that slot_names stays in step with i. A
    // symbol in slot 0 with one auxiliary record fills slots 0 and 1, and the next symbol lands in
    // slot 2, where relocations refer to it.
    o.slot_names.resize(o.slot_names.size() + aux);
    i += 1 + aux;
  }
  return o;
}

// -h lists every section with its size, -t every symbol, -r every
// relocation record with its offset, type and symbol, and -g holds a
// declaration of every external that is not a function.
TEST(DissectFormats, CoffObjectsOfFourMachines) {
  test_support::Temp_dir dir;
  const std::string source =
      "int counter = 3;\nstatic int hidden;\nextern int other;\nint *where = &counter;\n"
      "int add(int a) { return a + counter + other + hidden++; }\n";
  struct Target {
    const char* triple;
    const char* format;
    // Width of a relocation offset in the -r listing: 8 digits for the 32-bit targets, 16 for the
    // 64-bit ones.
    int digits;
    const char* pointer;  // the relocation of the pointer to counter in .data
  } targets[] = {{"i686-windows-msvc", "pe-i386", 8, "IMAGE_REL_I386_DIR32  _counter"},
                 {"x86_64-windows-msvc", "pe-x86-64", 16, "IMAGE_REL_AMD64_ADDR64  counter"},
                 {"thumbv7-windows-msvc", "pe-arm-little", 8, "IMAGE_REL_ARM_ADDR32  counter"},
                 {"aarch64-windows-gnu", "pe-aarch64-little", 16, "IMAGE_REL_ARM64_ADDR64  counter"}};
  // Kept for the damage cases after the loop, which patch a copy of this object.
  std::string x86_64_object;
  for (const Target& t : targets) {
    SCOPED_TRACE(t.triple);
    std::string path = test_support::compile_fixture(dir, t.triple, Lang::c, source, std::string(t.triple) + ".obj");
    if (std::string(t.format) == "pe-x86-64") x86_64_object = path;
    Coff_object coff = read_coff(test_support::read_file(path));
    auto h = dissect({"-h", path});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(contains(h.out, std::string("file format ") + t.format)) << h.out;
    for (size_t i = 0; i < coff.sections.size(); ++i) {
      char row[64];
      snprintf(row, sizeof row, "%3zu %-13s %s", i, coff.sections[i].name.c_str(),
               hex(coff.sections[i].size, 8).c_str());
      EXPECT_TRUE(contains(h.out, row)) << row << "\n" << h.out;
    }
    auto st = dissect({"-t", path});
    ASSERT_EQ(st.status, 0) << st.err;
    auto r = dissect({"-r", path});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t relocations = 0;
    for (const Coff_section& section : coff.sections) {
      const size_t heading = r.out.find("RELOCATION RECORDS FOR [" + section.name + "]:\n");
      // The heading must appear exactly when the section has relocations. For a section with none,
      // heading is npos and the loop below does not run.
      ASSERT_EQ(heading != std::string::npos, !section.relocations.empty()) << section.name << "\n" << r.out;
      // The records in file order, each on its own line of the listing.
      size_t at = heading;
      for (const Coff_relocation& record : section.relocations) {
        const char* name = elf_names::coff_reloc_type_name(coff.machine, record.type);
        ASSERT_NE(name, nullptr) << record.type;
        char type[48];
        snprintf(type, sizeof type, " %-16s  ", name);
        // The newlines at both ends make the row match a whole line, so extra text after the
        // symbol name fails.
        const std::string row =
            "\n" + hex(record.offset, t.digits) + type + coff.slot_names.at(record.symbol_slot) + "\n";
        // The search resumes at the newline that opened the previous match, not after the match,
        // because the newline that closes one row also opens the next.
        at = r.out.find(row, at);
        ASSERT_NE(at, std::string::npos) << row << r.out;
        ++relocations;
      }
    }
    EXPECT_GE(relocations, 2u);
    const size_t data = r.out.find("RELOCATION RECORDS FOR [.data]:\n");
    ASSERT_NE(data, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(" ") + t.pointer + "\n", data), std::string::npos) << r.out;
    auto g = dissect({"-g", path});
    ASSERT_EQ(g.status, 0) << g.err;
    int externals = 0;
    for (const Coff_symbol& s : coff.symbols) {
      EXPECT_TRUE(contains(st.out, " " + s.name + "\n")) << s.name << "\n" << st.out;
      // Storage class 2 is external, and bits 4 and 5 of the type hold the derived type, where 2
      // means function. Type 0x20 gives 2 and is skipped; type 0 gives 0 and must be declared in
      // the -g output.
      if (s.storage_class == 2 && ((s.type >> 4) & 3) != 2) {
        ++externals;
        EXPECT_TRUE(contains(g.out, "void " + s.name + " /* 0x")) << s.name << "\n" << g.out;
      }
      if (s.storage_class == 103) EXPECT_TRUE(contains(g.out, s.name + ":\n")) << g.out;
    }
    // At least counter and where must have been seen, so the check above cannot pass by finding no
    // externals.
    EXPECT_GE(externals, 2);
  }

  // Relocation records that do not lie in the file fail the listing.
  const std::string object = test_support::read_file(x86_64_object);
  const size_t text = 20 + read_le(object, 16, 2);  // the first section header
  // Each case overwrites one little-endian field of the first section header. The first moves the
  // record pointer to 0xfffffff0, past the end of the file. The second claims 0xfff0 records,
  // which at 10 bytes each need 655,200 bytes, more than this small object has. The two cases
  // expect different messages.
  struct Damage {
    size_t at, width;
    uint32_t value;
    const char* message;
  } damages[] = {{text + 24, 4, 0xfffffff0, "error message was: file truncated\n"},
                 {text + 32, 2, 0xfff0, "bad.obj: file truncated\n"}};
  for (const Damage& d : damages) {
    // A fresh copy for each case, so the damage of one does not carry over into the next.
    std::string copy = object;
    for (size_t i = 0; i < d.width; ++i) copy[d.at + i] = char(d.value >> (8 * i));
    auto r = dissect({"-r", dir.write("bad.obj", copy)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, d.message)) << r.err;
  }
}

// ---- IEEE-695 ------------------------------------------------------------------

// The printed declarations without file headings (the format puts shared
// types into a global block and names a unit after its module), sorted.
std::vector<std::string> declarations(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; start then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // dissect's own heading of the file is not a declaration.
    if (line.empty() || line.back() == ':' || line == "typedef void void;" || contains(line, "file format")) continue;
    size_t id = line.find(" id ");
    if (id != std::string::npos) line.erase(id, line.find_first_not_of("0123456789", id + 4) - id);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The first block defines types 256 to 258, and the variables of the second refer to them by
// number. Addresses must fit the sections the test makes: 0x8000 to 0x8064 lie in .data, and main,
// 0x1000 to 0x103f, lies in .text.
const char* const module_text =
    "BB 1 0 \"prog.c\" "
    "NN 32 \"pt\" TY 256 CE 32 @S 8 \"a\" 16 0 \"b\" 10 4 "
    "NN 33 \"col\" TY 257 CE 33 @N \"a\" 3 \"b\" 7 "
    "NN 41 \"word\" TY 258 CE 41 @T 7 "
    "BE "
    "BB 3 0 \"prog.c\" "
    "NN 50 \"g_pt\" ATN 50 256 8 ASN 50 0x8000 "
    "NN 51 \"g_col\" ATN 51 257 8 ASN 51 0x8008 "
    "NN 59 \"w\" ATN 59 258 8 ASN 59 0x8064 "
    "BB 4 0 \"main\" 0 16 0x1000 "
    "NN 65 \"i\" ATN 65 16 1 0x20 "
    "BE 0x103f "
    "BB 5 0 \"prog.c\" ATN 0 0 7 10 0 ASN 0 0x1000 ATN 0 0 7 12 0 ASN 0 0x1010 BE "
    "BE";

// A model written into an IEEE-695 object by the writer is what dissect -g
// reads back from the file.
TEST(DissectFormats, IeeeObjectsFromTheWriter) {
  test_support::Temp_dir dir;
  std::string path = dir.file("prog.o");
  Zuk_file* out = zuk_openw(path.c_str(), "ieee");
  ASSERT_NE(out, nullptr);
  Zuk_section* text = zuk_make_section_with_flags(out, ".text", ZUK_SEC_CODE | ZUK_SEC_ALLOC);
  Zuk_section* data = zuk_make_section_with_flags(out, ".data", ZUK_SEC_DATA | ZUK_SEC_ALLOC);
  ASSERT_TRUE(text && data);
  ASSERT_TRUE(zuk_set_section_size(out, text, 0x3000));
  ASSERT_TRUE(zuk_set_section_size(out, data, 0x100));
  text->vma = 0x1000;
  data->vma = 0x8000;

  // The model as the reader builds it from the records, printed.
  static Zuk_section sections[2];
  // The copies are taken after size and vma are set, since the reader gets these and not the
  // sections of the output file.
  sections[0] = *text;
  sections[1] = *data;
  dumper::ieee_object object;
  object.filename = "prog.o";
  object.sections = sections;
  object.section_count = 2;
  dumper::debug_info_model* model = dumper::debug_create_model();
  std::vector<uint8_t> records = dumper::ieee_text(module_text);
  ASSERT_TRUE(dumper::ieee_read_debug_info(model, object, records.data(), records.size()));
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  ASSERT_TRUE(dumper::print_debug_model(f, model, nullptr, nullptr, nullptr, false));
  // Closing the stream comes before buffer and size are used, as open_memstream settles them on a
  // flush or close. The buffer then belongs to the caller, who frees it.
  fclose(f);
  std::string expected(buffer, size);
  free(buffer);

  ASSERT_TRUE(dumper::ieee_write_debug_info(out, model));
  dumper::debug_free_model(model);
  // The file must be closed before dissect, a separate process, opens it by path.
  ASSERT_TRUE(zuk_close(out));

  auto h = dissect({"-h", path});
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_TRUE(contains(h.out, "file format ieee")) << h.out;
  EXPECT_TRUE(contains(h.out, ".text         00003000  00001000")) << h.out;
  EXPECT_TRUE(contains(h.out, ".debug")) << h.out;
  auto g = dissect({"-g", path});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(declarations(g.out), declarations(expected)) << g.out << "\n----\n" << expected;
  // Literal declarations as well, because the comparison above would also hold if both listings
  // lacked them.
  for (const char* e : {"struct pt {", "enum col { a = 3, b = 7 };", "typedef unsigned long word;"})
    EXPECT_TRUE(contains(g.out, e)) << e << "\n" << g.out;

  // A damaged debugging part is reported, not trusted.
  std::string bytes = test_support::read_file(path);
  std::string cut = dir.write("cut.o", bytes.substr(0, bytes.size() / 2) + "\xe1");
  // Either success or an ordinary error passes here; the status just has to stay below 128, where
  // shells report death by a signal.
  auto bad = dissect({"-g", cut});
  EXPECT_LT(bad.status, 128) << bad.err;
}

// ---- a.out ----------------------------------------------------------------------

// A little-endian OMAGIC object: text, no data, the given symbols (name,
// type, desc, value) and their string table.
struct Aout_symbol {
  std::string name;
  unsigned char type;
  uint16_t desc;
  uint32_t value;
};
// The header is eight 32-bit words: magic, then the sizes of text, data, bss and symbols, the
// entry point, and the sizes of the text and data relocations. A reader finds each part by adding
// up these sizes, so the parts must follow in this order: text, relocations, symbols, strings.
std::string aout_object(const std::vector<Aout_symbol>& symbols, const std::string& text_relocations = "") {
  auto w32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string strings, table;
  for (const Aout_symbol& s : symbols) {
    // Offsets include the table's own four-byte size, so the first name is at 4. "prog.c" takes
    // seven bytes with its NUL, which puts the next name at 11. Offset 0 means no name.
    uint32_t strx = s.name.empty() ? 0 : uint32_t(4 + strings.size());
    if (!s.name.empty()) strings += s.name + '\0';
    // One 12-byte symbol record: string offset, type, an unused byte, desc and value.
    table += w32(strx) + char(s.type) + '\0' + char(s.desc) + char(s.desc >> 8) + w32(s.value);
  }
  std::string text(8, '\x90');
  return w32(0407) + w32(uint32_t(text.size())) + w32(0) + w32(0) + w32(uint32_t(table.size())) + w32(0) +
         w32(uint32_t(text_relocations.size())) + w32(0) + text + text_relocations + table +
         w32(uint32_t(4 + strings.size())) + strings;
}

// Stab symbols are loaded into the model, a name ending in a backslash
// joined with the next; the other symbols stay ordinary ones.
TEST(DissectFormats, AoutStabsInTheSymbolTable) {
  test_support::Temp_dir dir;
  // Type 1 is int and type 2 is pair, eight bytes with two 32-bit members at bits 0 and 32. The
  // definition of pair is split over two symbols. A type with any of the bits 0xe0 set is a stab,
  // as 36 and 100 are; the 5 of _main has none, so it is an ordinary symbol.
  std::string path = dir.write("prog.o", aout_object({
                                             {"prog.c", 100, 0, 0},                             // N_SO
                                             {"int:t1=r1;-2147483648;2147483647;", 128, 0, 0},  // N_LSYM
                                             {"pair:T2=s8first:1,0,32;\\", 128, 0, 0},
                                             {"second:1,32,32;;", 128, 0, 0},
                                             {"counter:G1", 32, 0, 0},  // N_GSYM
                                             {"main:F1", 36, 0, 0},     // N_FUN
                                             {"_main", 5, 0, 0},        // N_TEXT | N_EXT
                                         }));
  auto t = dissect({"-t", path});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_TRUE(contains(t.out, "file format a.out-little")) << t.out;
  EXPECT_TRUE(contains(t.out, " _main\n")) << t.out;
  auto g = dissect({"-g", path});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(contains(g.out, "prog.c:")) << g.out;
  EXPECT_TRUE(contains(g.out, "int counter")) << g.out;
  EXPECT_TRUE(contains(g.out, "struct pair {")) << g.out;
  // This member stands after the split, so it shows up only if the two halves were joined.
  EXPECT_TRUE(contains(g.out, "int second;")) << g.out;
  EXPECT_TRUE(contains(g.out, "int main (")) << g.out;

  // a.out relocations are not read: a listing of them is refused, never
  // shown empty; an object without any lists nothing.
  auto r = dissect({"-r", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.out, "RELOCATION RECORDS")) << r.out;
  // Eight zero bytes are the size of one a.out relocation record, which makes the text relocation
  // size in the header nonzero.
  const std::string relocated = dir.write("reloc.o", aout_object({{"_main", 5, 0, 0}}, std::string(8, '\0')));
  r = dissect({"-r", relocated});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "reloc.o: reading the relocations of this format is not supported\n")) << r.err;
  EXPECT_FALSE(contains(r.out, "RELOCATION RECORDS")) << r.out;
}

}  // namespace
