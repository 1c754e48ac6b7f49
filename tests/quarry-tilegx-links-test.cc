// The bytes quarry writes for TILE-Gx, in both classes and byte orders. No
// compiler, emulator or C library for the processor is at hand, so every
// input is a small relocatable object written here with the tests' object
// writer (instruction bundles given as 64-bit words) and every check reads
// the output's bytes: the target chosen by -m, --oformat or the first input,
// each relocation family's field, the GOT with its bias, the PLT header and
// entries with .got.plt and .rela.plt, IRELATIVE entries, the TLS sequences
// relaxed and kept, copy relocations, the safe-folding tests, relocatable
// output, and the errors of unsupported or damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "tests/support/object-writer.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_TILEGX_TLS_TPOFF64;

namespace {

using test_support::Command_result;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Elf_reloc;
using test_support::Elf_section;
using test_support::symbol_value;
using test_support::Temp_dir;

// The relocation types the fixtures use, as the processor's ELF ABI numbers
// them.
enum : uint32_t {
  r_64 = 1,
  r_32 = 2,
  r_16 = 3,
  r_8 = 4,
  r_32_pcrel = 6,
  r_copy = 16,
  r_jmp_slot = 18,
  r_relative = 19,
  r_broff_x1 = 20,
  r_jumpoff_x1 = 21,
  r_jumpoff_x1_plt = 22,
  r_imm8_x0 = 23,
  r_dest_imm8_x1 = 27,
  r_x0_hw0 = 36,
  r_x1_hw1 = 39,
  r_x0_hw2 = 40,
  r_x1_hw3 = 43,
  r_x0_hw0_last = 44,
  r_x1_hw1_last = 47,
  r_x1_hw1_last_pcrel = 61,
  r_x0_hw0_plt_pcrel = 66,
  r_x0_hw0_last_got = 72,
  r_x0_hw0_tls_gd = 78,
  r_x1_hw0_tls_gd = 79,
  r_x0_hw0_tls_le = 80,
  r_irelative = 90,
  r_dtpmod64 = 106,
  r_dtpoff64 = 107,
  r_dtpmod32 = 109,
  r_dtpoff32 = 110,
  r_tls_gd_call = 112,
  r_imm8_x0_tls_gd_add = 113,
};

// Bits of every bundle the fixtures relocate: a field that is written
// shows in them, and so does any bit that should not have changed.
constexpr uint64_t filler = 0x0123456789abcdefull;

struct Flavour {
  bool is64, big;
  const char* emulation;
  const char* format;
};
const Flavour flavours[] = {
    {true, false, "elf64tilegx", "elf64-tilegx-le"},
    {false, false, "elf32tilegx", "elf32-tilegx-le"},
    {true, true, "elf64tilegx_be", "elf64-tilegx-be"},
    {false, true, "elf32tilegx_be", "elf32-tilegx-be"},
};

std::string trace(const Flavour& f) {
  return std::string(f.is64 ? "ELF64 " : "ELF32 ") + (f.big ? "big-endian" : "little-endian");
}

uint64_t put_bits(uint64_t bundle, unsigned int position, unsigned int width, uint64_t value) {
  const uint64_t mask = ((uint64_t{1} << width) - 1) << position;
  return (bundle & ~mask) | ((value << position) & mask);
}

Command_result quarry(const std::vector<std::string>& args) { return test_support::quarry(args); }

void link_ok(const std::vector<std::string>& args) {
  Command_result r = quarry(args);
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
}

const Elf_section& section(const Elf_file& elf, const std::string& name) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) throw std::runtime_error("no section " + name);
  return *s;
}

unsigned int section_index(const Elf_file& elf, const std::string& name) {
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == name) return static_cast<unsigned int>(i);
  throw std::runtime_error("no section " + name);
}

// WIDTH bytes of the loaded image at ADDRESS, in the file's byte order.
uint64_t word_at(const Elf_file& elf, uint64_t address, unsigned int width) {
  for (const Elf_section& s : elf.sections())
    if (s.type != SHT_NOBITS && s.addr != 0 && (s.flags & SHF_ALLOC) != 0 && address >= s.addr &&
        address + width <= s.addr + s.size)
      return elf.read(s.offset + (address - s.addr), width);
  throw std::runtime_error("no section holds the address");
}

// An object of the flavour's class and order with a .text of BUNDLES and
// the other sections the fixture adds.
Elf_builder object(const Flavour& f) { return Elf_builder(f.is64, f.big, EM_TILEGX); }

std::string bundles(const Elf_builder& b, const std::vector<uint64_t>& words) {
  std::string out;
  for (uint64_t w : words) out += b.w64(w);
  return out;
}

constexpr uint64_t alloc_exec = 6, alloc_write = 3;

TEST(QuarryTilegx, TargetChosenByEmulationFormatOrFirstInput) {
  Temp_dir dir;
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(trace(f));
    Elf_builder b = object(f);
    uint32_t text = b.add({".text", SHT_PROGBITS, b.w64(filler), alloc_exec, 0, 0, 0, 0, 8});
    b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text}});
    const std::string obj = dir.write(std::string("start-") + f.format + ".o", b.bytes());
    const std::vector<std::vector<std::string>> choices = {
        {}, {"-m", f.emulation}, {std::string("--oformat=") + f.format}};
    for (const auto& choice : choices) {
      std::vector<std::string> args = choice;
      const std::string out = dir.file("chosen");
      args.insert(args.end(), {"-o", out, obj});
      link_ok(args);
      Elf_file elf = Elf_file::load(out);
      EXPECT_EQ(elf.machine(), EM_TILEGX);
      EXPECT_EQ(elf.is64(), f.is64);
      EXPECT_EQ(elf.big_endian(), f.big);
      // The text segment starts at the ABI's 64 KiB page.
      EXPECT_EQ(elf.entry() & ~uint64_t{0xffff}, 0x10000u);
    }
  }
}

// A symbol's address from the output's .symtab.
struct Link {
  Elf_file elf;
  uint64_t symbol(const std::string& name) const { return symbol_value(elf, name, SHT_SYMTAB); }
  // The bundle at ADDRESS, as a 64-bit word.
  uint64_t bundle(uint64_t address) const { return word_at(elf, address, 8); }
};

Link load(const std::string& path) { return Link{Elf_file::load(path)}; }

// Each family's field in a static executable, against a local function, a
// global variable and an absolute symbol: the whole bundle or word is
// compared, so a bit written outside the field shows too.
TEST(QuarryTilegx, EveryFamilyWritesItsFieldInEveryFlavour) {
  Temp_dir dir;
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(trace(f));
    Elf_builder b = object(f);
    uint32_t text =
        b.add({".text", SHT_PROGBITS, bundles(b, std::vector<uint64_t>(64, filler)), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t data = b.add({".data", SHT_PROGBITS, std::string(0x48, '\x77'), alloc_write});
    uint32_t symtab = b.add_symbols({
        {.name = "fn", .value = 0x100, .type = STT_FUNC, .bind = STB_LOCAL, .shndx = text},
        {.name = "_start", .type = STT_FUNC, .shndx = text},
        {.name = "obj", .value = 0x40, .size = 8, .type = STT_OBJECT, .shndx = data},
        {.name = "small", .value = 0x1234, .shndx = SHN_ABS},
    });
    const uint32_t fn = 1, obj = 3, small = 4;
    b.add_relocs(text, symtab, true,
                 {{0, r_x0_hw0, obj, 3},
                  {8, r_x1_hw1, obj, 0},
                  {16, r_x0_hw2, obj, 0},
                  {24, r_x1_hw3, obj, 0},
                  {32, r_x1_hw1_last_pcrel, fn, 0},
                  {40, r_broff_x1, fn, 0},
                  {48, r_jumpoff_x1, fn, 0},
                  {56, r_dest_imm8_x1, obj, 0x85},
                  {64, r_x0_hw0_plt_pcrel, fn, 0},
                  {72, r_x1_hw1_last, obj, 0}});
    b.add_relocs(data, symtab, true,
                 {{0, r_64, obj, 1},
                  {8, r_32, obj, 0},
                  {12, r_16, small, 0},
                  {14, r_8, small, -0x1200},
                  {16, r_32_pcrel, fn, 0}});
    const std::string out = dir.file("families");
    link_ok({"-o", out, dir.write("families.o", b.bytes())});
    Link link = load(out);
    const uint64_t t = section(link.elf, ".text").addr, d = section(link.elf, ".data").addr;
    const uint64_t o = link.symbol("obj"), fnv = link.symbol("fn");
    ASSERT_EQ(fnv, t + 0x100);
    const uint64_t mask = f.is64 ? ~uint64_t{0} : 0xffffffffu;
    auto pc_rel = [&](uint64_t place) {
      // The arithmetic of the class, sign-extended.
      uint64_t v = (fnv - place) & mask;
      return f.is64 ? v : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
    };
    EXPECT_EQ(link.bundle(t), put_bits(filler, 12, 16, o + 3));
    EXPECT_EQ(link.bundle(t + 8), put_bits(filler, 43, 16, o >> 16));
    EXPECT_EQ(link.bundle(t + 16), put_bits(filler, 12, 16, 0));
    EXPECT_EQ(link.bundle(t + 24), put_bits(filler, 43, 16, 0));
    EXPECT_EQ(link.bundle(t + 32), put_bits(filler, 43, 16, pc_rel(t + 32) >> 16));
    const uint64_t branch = pc_rel(t + 40) >> 3;
    EXPECT_EQ(link.bundle(t + 40), put_bits(put_bits(filler, 31, 6, branch), 43, 11, branch >> 6));
    EXPECT_EQ(link.bundle(t + 48), put_bits(filler, 31, 27, pc_rel(t + 48) >> 3));
    const uint64_t imm8 = o + 0x85;
    EXPECT_EQ(link.bundle(t + 56), put_bits(put_bits(filler, 31, 6, imm8), 49, 2, imm8 >> 6));
    EXPECT_EQ(link.bundle(t + 64), put_bits(filler, 12, 16, pc_rel(t + 64)));
    EXPECT_EQ(link.bundle(t + 72), put_bits(filler, 43, 16, o >> 16));
    EXPECT_EQ(word_at(link.elf, d, 8), o + 1);
    EXPECT_EQ(word_at(link.elf, d + 8, 4), o);
    EXPECT_EQ(word_at(link.elf, d + 12, 2), 0x1234u);
    EXPECT_EQ(word_at(link.elf, d + 14, 1), 0x34u);
    EXPECT_EQ(word_at(link.elf, d + 16, 4), (fnv - (d + 16)) & 0xffffffffu);
  }
}

// COUNT global variables, each loaded through the GOT by one bundle.
std::string got_loads(const Temp_dir& dir, const Flavour& f, unsigned int count, const std::string& name) {
  Elf_builder b = object(f);
  uint32_t text =
      b.add({".text", SHT_PROGBITS, bundles(b, std::vector<uint64_t>(count, filler)), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t data = b.add({".data", SHT_PROGBITS, std::string(8 * count, '\0'), alloc_write});
  std::vector<Elf_builder::Symbol> symbols = {{.name = "_start", .type = STT_FUNC, .shndx = text}};
  std::vector<Elf_builder::Reloc> relocs;
  for (unsigned int i = 0; i < count; ++i) {
    symbols.push_back({.name = "d" + std::to_string(i), .value = 8 * i, .size = 8, .type = STT_OBJECT, .shndx = data});
    relocs.push_back({8 * i, r_x0_hw0_last_got, i + 2, 0});
  }
  uint32_t symtab = b.add_symbols(symbols);
  b.add_relocs(text, symtab, true, relocs);
  return dir.write(name, b.bytes());
}

// Word 0 of an executable's GOT stays zero; the entries follow it. Past
// 0x7fff bytes _GLOBAL_OFFSET_TABLE_ moves 0x8000 bytes in and every offset
// written into code counts from there.
TEST(QuarryTilegx, LargeGotIsAddressedFromItsMiddle) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  struct Case {
    unsigned int count;
    uint64_t field, bias;
  };
  for (const Case& c : {Case{0x1fff, 0x8010, 0x8000}, Case{0x1f, 0x0010, 0}}) {
    SCOPED_TRACE(c.count);
    const std::string out = dir.file("got");
    link_ok({"-o", out, got_loads(dir, f, c.count, "got.o")});
    Link link = load(out);
    const Elf_section& got = section(link.elf, ".got");
    // 0x1fff entries and word 0: 0x10000 bytes, the last entry 0x7ff8
    // above _GLOBAL_OFFSET_TABLE_.
    EXPECT_EQ(got.size, 8u * (c.count + 1));
    EXPECT_EQ(link.symbol("_GLOBAL_OFFSET_TABLE_"), got.addr + c.bias);
    const uint64_t t = section(link.elf, ".text").addr;
    EXPECT_EQ(link.bundle(t + 8), put_bits(filler, 12, 16, c.field));
    EXPECT_EQ(word_at(link.elf, got.addr, 8), 0u);
    EXPECT_EQ(word_at(link.elf, got.addr + 0x10, 8), link.symbol("d1"));
  }
}

// The header and the patched template of entry N at ENTRY, which jumps
// through the .got.plt word at WORD.
std::vector<uint64_t> expected_entry(bool is64, uint64_t entry, uint64_t word, uint64_t got_plt, unsigned int n) {
  const uint32_t a = static_cast<uint32_t>(word - (entry + 8));
  const uint32_t b = static_cast<uint32_t>(got_plt - (entry + 8));
  return {put_bits(0x286af00d10000fdcull, 12, 16, a >> 16),
          put_bits(put_bits(0x3800038e10000fdbull, 12, 16, b >> 16), 43, 16, a),
          put_bits(0x3800036dd00dc69cull, 43, 16, b), is64 ? 0x8ee057ffadc5b69bull : 0x8ce057ffadc5b69bull,
          put_bits(0x286a738070000fddull, 12, 16, n)};
}

std::vector<uint64_t> read_bundles(const Link& link, uint64_t address, unsigned int count) {
  std::vector<uint64_t> out;
  for (unsigned int i = 0; i < count; ++i) out.push_back(link.bundle(address + 8 * i));
  return out;
}

TEST(QuarryTilegx, SharedObjectPltGotPltAndJumpSlot) {
  Temp_dir dir;
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    SCOPED_TRACE(trace(f));
    const unsigned int w = f.is64 ? 8 : 4;
    Elf_builder b = object(f);
    uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t symtab = b.add_symbols({{.name = "f", .type = STT_FUNC, .shndx = text}, {.name = "ext_fn"}});
    b.add_relocs(text, symtab, true, {{8, r_jumpoff_x1_plt, 2, 0}});
    const std::string out = dir.file("libcall.so");
    link_ok({"-m", f.emulation, "-shared", "-o", out, dir.write("call.o", b.bytes())});
    Link link = load(out);
    const Elf_section& plt = section(link.elf, ".plt");
    const Elf_section& got_plt = section(link.elf, ".got.plt");
    ASSERT_EQ(plt.size, 80u);
    EXPECT_EQ(plt.addralign, 64u);
    const std::vector<uint64_t> header =
        f.is64 ? std::vector<uint64_t>{0x18a0436e51483000ull, 0x9ede400035bc3000ull, 0x286a73604030afffull, 0, 0}
               : std::vector<uint64_t>{0x1858236e51483000ull, 0x9cde400035bc3000ull, 0x286a73604030afffull, 0, 0};
    EXPECT_EQ(read_bundles(link, plt.addr, 5), header);
    // Stored in the file's order: the big-endian bundle's first byte is its
    // most significant one.
    EXPECT_EQ(link.elf.section_data(plt)[0], f.big ? '\x18' : '\x00');
    EXPECT_EQ(read_bundles(link, plt.addr + 40, 5),
              expected_entry(f.is64, plt.addr + 40, got_plt.addr + 2 * w, got_plt.addr, 0));
    ASSERT_EQ(got_plt.size, 3u * w);
    EXPECT_EQ(word_at(link.elf, got_plt.addr, w), f.is64 ? ~uint64_t{0} : 0xffffffffu);
    EXPECT_EQ(word_at(link.elf, got_plt.addr + w, w), 0u);
    EXPECT_EQ(word_at(link.elf, got_plt.addr + 2 * w, w), plt.addr);
    const Elf_section& rela_plt = section(link.elf, ".rela.plt");
    EXPECT_EQ(rela_plt.info, section_index(link.elf, ".plt"));
    auto relocs = link.elf.relocs(rela_plt);
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].type, r_jmp_slot);
    EXPECT_EQ(relocs[0].offset, got_plt.addr + 2 * w);
    EXPECT_EQ(link.elf.symbols(SHT_DYNSYM).at(relocs[0].sym).name, "ext_fn");
    // The call reaches the entry; .got word 0 is the object's .dynamic.
    const uint64_t t = section(link.elf, ".text").addr;
    EXPECT_EQ(link.bundle(t + 8), put_bits(filler, 31, 27, (plt.addr + 40 - (t + 8)) >> 3));
    EXPECT_EQ(word_at(link.elf, section(link.elf, ".got").addr, w), section(link.elf, ".dynamic").addr);
    // DT_RELASZ counts .rela.plt as well: the dynamic linker reads the two
    // as one range.
    const Elf_section& dynamic = section(link.elf, ".dynamic");
    const Elf_section* rela_dyn = link.elf.section(".rela.dyn");
    uint64_t relasz = ~uint64_t{0};
    for (uint64_t at = 0; at + 2 * w <= dynamic.size; at += 2 * w)
      if (link.elf.read(dynamic.offset + at, w) == 8) relasz = link.elf.read(dynamic.offset + at + w, w);
    EXPECT_EQ(relasz, rela_plt.size + (rela_dyn != nullptr ? rela_dyn->size : 0));
  }
}

// A shared library defining a function, a variable and a thread-local
// variable, for executables to call, copy and address.
std::string library(const Temp_dir& dir, const Flavour& f) {
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t data = b.add({".data", SHT_PROGBITS, std::string(8, '\0'), alloc_write});
  uint32_t tdata = b.add({".tdata", SHT_PROGBITS, std::string(8, '\0'), alloc_write | 0x400});
  b.add_symbols({{.name = "ext", .size = 8, .type = STT_FUNC, .shndx = text},
                 {.name = "var", .size = 8, .type = STT_OBJECT, .shndx = data},
                 {.name = "tvar", .size = 4, .type = STT_TLS, .shndx = tdata}});
  const std::string so = dir.file(std::string("libext-") + f.format + ".so");
  Command_result r = quarry(
      {"-shared", "-soname", "libext.so", "-o", so, dir.write(std::string("ext-") + f.format + ".o", b.bytes())});
  if (r.status != 0) ADD_FAILURE() << r.command << "\n" << r.err;
  return so;
}

// An ordinary entry and an IRELATIVE one: the IFUNC's word is the first of
// the IRELATIVE piece, after the ordinary words, and its entry passes 1.
TEST(QuarryTilegx, IfuncEntryFollowsTheOrdinaryOnes) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  const std::string lib = library(dir, f);
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t symtab = b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text},
                                   {.name = "ifn", .value = 16, .type = STT_GNU_IFUNC, .shndx = text},
                                   {.name = "ext"}});
  b.add_relocs(text, symtab, true, {{0, r_jumpoff_x1_plt, 3, 0}, {8, r_jumpoff_x1_plt, 2, 0}});
  const std::string out = dir.file("ifunc");
  link_ok({"-o", out, dir.write("ifunc.o", b.bytes()), lib});
  Link link = load(out);
  const Elf_section& plt = section(link.elf, ".plt");
  const Elf_section& got_plt = section(link.elf, ".got.plt");
  ASSERT_EQ(plt.size, 120u);
  EXPECT_EQ(read_bundles(link, plt.addr + 40, 5),
            expected_entry(true, plt.addr + 40, got_plt.addr + 16, got_plt.addr, 0));
  EXPECT_EQ(read_bundles(link, plt.addr + 80, 5),
            expected_entry(true, plt.addr + 80, got_plt.addr + 24, got_plt.addr, 1));
  EXPECT_EQ(word_at(link.elf, got_plt.addr + 24, 8), plt.addr);
  auto relocs = link.elf.relocs(section(link.elf, ".rela.plt"));
  ASSERT_EQ(relocs.size(), 2u);
  EXPECT_EQ(relocs[0].type, r_jmp_slot);
  EXPECT_EQ(relocs[1].type, r_irelative);
  EXPECT_EQ(relocs[1].sym, 0u);
  EXPECT_EQ(relocs[1].offset, got_plt.addr + 24);
  EXPECT_EQ(static_cast<uint64_t>(relocs[1].addend), link.symbol("ifn"));
  const uint64_t t = section(link.elf, ".text").addr;
  EXPECT_EQ(link.bundle(t + 8), put_bits(filler, 31, 27, (plt.addr + 80 - (t + 8)) >> 3));
}

// A local IFUNC called twice: one IRELATIVE entry, which both calls reach.
TEST(QuarryTilegx, LocalIfuncGetsOneIrelativeEntry) {
  Temp_dir dir;
  const Flavour& f = flavours[3];
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t symtab =
      b.add_symbols({{.name = "lfn", .value = 16, .type = STT_GNU_IFUNC, .bind = STB_LOCAL, .shndx = text},
                     {.name = "_start", .type = STT_FUNC, .shndx = text}});
  b.add_relocs(text, symtab, true, {{0, r_jumpoff_x1_plt, 1, 0}, {8, r_jumpoff_x1_plt, 1, 0}});
  const std::string out = dir.file("local-ifunc");
  link_ok({"-o", out, dir.write("local-ifunc.o", b.bytes())});
  Link link = load(out);
  const Elf_section& plt = section(link.elf, ".plt");
  const Elf_section& got_plt = section(link.elf, ".got.plt");
  ASSERT_EQ(plt.size, 80u);
  EXPECT_EQ(read_bundles(link, plt.addr + 40, 5),
            expected_entry(false, plt.addr + 40, got_plt.addr + 8, got_plt.addr, 0));
  auto relocs = link.elf.relocs(section(link.elf, ".rela.plt"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, r_irelative);
  EXPECT_EQ(relocs[0].sym, 0u);
  EXPECT_EQ(static_cast<uint64_t>(relocs[0].addend), section(link.elf, ".text").addr + 16);
  const uint64_t t = section(link.elf, ".text").addr;
  for (uint64_t at : {t, t + 8}) EXPECT_EQ(link.bundle(at), put_bits(filler, 31, 27, (plt.addr + 40 - at) >> 3));
}

// A general-dynamic sequence: the GOT fields, the call and the add.
std::string gd_sequence(const Temp_dir& dir, const Flavour& f, bool define, const std::string& name) {
  Elf_builder b = object(f);
  uint32_t text =
      b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler, filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  std::vector<Elf_builder::Symbol> symbols = {{.name = "_start", .type = STT_FUNC, .shndx = text}};
  if (define) {
    uint32_t tdata = b.add({".tdata", SHT_PROGBITS, std::string(16, '\0'), alloc_write | 0x400});
    symbols.push_back({.name = "tvar", .value = 4, .size = 4, .type = STT_TLS, .shndx = tdata});
  } else {
    symbols.push_back({.name = "tvar", .type = STT_TLS});
  }
  uint32_t symtab = b.add_symbols(symbols);
  b.add_relocs(text, symtab, true,
               {{0, r_x0_hw0_tls_gd, 2, 2},
                {8, r_x1_hw0_tls_gd, 2, 2},
                {16, r_tls_gd_call, 2, 0},
                {24, r_imm8_x0_tls_gd_add, 2, 0}});
  return dir.write(name, b.bytes());
}

// In an executable whose own variable it names, the sequence becomes local
// exec: the offset in the block, an add of the zero register, an add of the
// thread pointer.
TEST(QuarryTilegx, GeneralDynamicBecomesLocalExecInAnExecutable) {
  Temp_dir dir;
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    SCOPED_TRACE(trace(f));
    const std::string out = dir.file("gd-le");
    link_ok({"-o", out, gd_sequence(dir, f, true, "gd-le.o")});
    Link link = load(out);
    const uint64_t t = section(link.elf, ".text").addr;
    EXPECT_EQ(link.bundle(t), put_bits(filler, 12, 16, 6));
    EXPECT_EQ(link.bundle(t + 8), put_bits(filler, 43, 16, 6));
    EXPECT_EQ(link.bundle(t + 16), (filler & 0xC00000007FFFFFFFull) | 0x283BF80000000000ull);
    EXPECT_EQ(link.bundle(t + 24), (filler & 0xFFFFFFFF80000FFFull) | (f.is64 ? 0x500F5000ull : 0x500B5000ull));
    EXPECT_EQ(link.elf.section(".got"), nullptr);
  }
}

// Against a library's variable the executable loads the offset from the
// GOT (initial exec).
TEST(QuarryTilegx, GeneralDynamicBecomesInitialExecAgainstALibrary) {
  Temp_dir dir;
  const Flavour& f = flavours[2];
  const std::string lib = library(dir, f);
  const std::string out = dir.file("gd-ie");
  link_ok({"-o", out, gd_sequence(dir, f, false, "gd-ie.o"), lib});
  Link link = load(out);
  const Elf_section& got = section(link.elf, ".got");
  auto relocs = link.elf.relocs(section(link.elf, ".rela.dyn"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_TILEGX_TLS_TPOFF64);
  const uint64_t entry = relocs[0].offset - got.addr;
  const uint64_t t = section(link.elf, ".text").addr;
  EXPECT_EQ(link.bundle(t), put_bits(filler, 12, 16, entry));
  EXPECT_EQ(link.bundle(t + 16), (filler & 0xC00000007FFFFFFFull) | 0x286AE80000000000ull);
  EXPECT_EQ(link.bundle(t + 24), (filler & 0xFFFFFFFF80000FFFull) | 0x500F5000ull);
}

// In a shared object the sequence stays: the pair's GOT offset, the call to
// __tls_get_addr's entry (the symbol enters the link undefined) and the
// add in its kept form.
TEST(QuarryTilegx, GeneralDynamicKeptInASharedObject) {
  Temp_dir dir;
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    SCOPED_TRACE(trace(f));
    const std::string obj = gd_sequence(dir, f, true, "gd.o");
    const std::string out = dir.file("libgd.so");
    link_ok({"-shared", "-o", out, obj});
    Link link = load(out);
    const Elf_section& got = section(link.elf, ".got");
    const Elf_section& plt = section(link.elf, ".plt");
    uint64_t module = 0, offset = 0;
    for (const Elf_reloc& r : link.elf.relocs(section(link.elf, ".rela.dyn"))) {
      if (r.type == (f.is64 ? r_dtpmod64 : r_dtpmod32)) module = r.offset;
      if (r.type == (f.is64 ? r_dtpoff64 : r_dtpoff32)) offset = r.offset;
    }
    ASSERT_NE(module, 0u);
    EXPECT_EQ(offset, module + (f.is64 ? 8 : 4));
    const uint64_t t = section(link.elf, ".text").addr;
    EXPECT_EQ(link.bundle(t), put_bits(filler, 12, 16, module - got.addr));
    EXPECT_EQ(link.bundle(t + 16), put_bits(filler, 31, 27, (plt.addr + 40 - (t + 16)) >> 3));
    EXPECT_EQ(link.bundle(t + 24), (filler & 0xFFFFFFFF80000FFFull) | 0x5107F000ull);
    bool undefined = false;
    for (const auto& s : link.elf.symbols(SHT_DYNSYM))
      if (s.name == "__tls_get_addr") undefined = s.shndx == SHN_UNDEF;
    EXPECT_TRUE(undefined);
    // The same bytes from worker threads.
    const std::string threaded = dir.file("libgd-threads.so");
    link_ok({"-shared", "--threads", "-o", threaded, obj});
    EXPECT_EQ(test_support::read_file(threaded), test_support::read_file(out));
  }
}

// R_TILEGX_16 of a library's variable: a copy in the executable, or with
// -z nocopyreloc the relocation itself at run time.
TEST(QuarryTilegx, CopyRelocationOrDynamicRelocation) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  const std::string lib = library(dir, f);
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "nocopyreloc");
    // The field takes the copy's address less its 64 KiB part, so that it
    // fits: the first link finds the address.
    int64_t addend = 0;
    for (int pass = 0; pass < 2; ++pass) {
      Elf_builder b = object(f);
      uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler}), alloc_exec, 0, 0, 0, 0, 8});
      // Read-only data: a writable place would take the relocation itself.
      uint32_t data = b.add({".rodata", SHT_PROGBITS, std::string(8, '\0'), 2});
      uint32_t symtab = b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text}, {.name = "var"}});
      b.add_relocs(data, symtab, true, {{0, r_16, 2, addend}});
      const std::string out = dir.file("copy");
      std::vector<std::string> args = {"-o", out, dir.write("copy.o", b.bytes()), lib};
      if (!copy) args.insert(args.begin(), {"-z", "nocopyreloc"});
      // The first link's field overflows; its output still shows the layout.
      if (pass == 0) args.insert(args.begin(), "--noinhibit-exec");
      Command_result r = quarry(args);
      if (pass == 0) {
        Link link = load(out);
        if (copy) addend = -static_cast<int64_t>(link.symbol("var") & ~uint64_t{0xffff});
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
      Link link = load(out);
      auto relocs = link.elf.relocs(section(link.elf, ".rela.dyn"));
      ASSERT_EQ(relocs.size(), 1u);
      EXPECT_EQ(relocs[0].type, copy ? r_copy : r_16);
      EXPECT_EQ(link.elf.symbols(SHT_DYNSYM).at(relocs[0].sym).name, "var");
      if (copy) {
        EXPECT_EQ(relocs[0].offset, link.symbol("var"));
        EXPECT_EQ(word_at(link.elf, section(link.elf, ".rodata").addr, 2), link.symbol("var") & 0xffff);
      } else {
        EXPECT_EQ(relocs[0].offset, section(link.elf, ".rodata").addr);
      }
    }
  }
}

// A position-independent executable's moveli of an absolute symbol: the
// value is fixed, so the field holds it.
TEST(QuarryTilegx, PieMoveliOfAnAbsoluteSymbolHoldsItsValue) {
  Temp_dir dir;
  const Flavour& f = flavours[1];
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t symtab = b.add_symbols(
      {{.name = "_start", .type = STT_FUNC, .shndx = text}, {.name = "absym", .value = 0x1234, .shndx = SHN_ABS}});
  b.add_relocs(text, symtab, true, {{0, r_x0_hw0_last, 2, 0}});
  const std::string out = dir.file("pie");
  link_ok({"-pie", "-o", out, dir.write("pie.o", b.bytes())});
  Link link = load(out);
  EXPECT_EQ(link.bundle(section(link.elf, ".text").addr), put_bits(filler, 12, 16, 0x1234));
}

// The symbols a static program's start-up code and its profile feedback
// read: the bounds of the IRELATIVE relocations (empty at the start of the
// writable segment when there are none) and the end of .feedback.
TEST(QuarryTilegx, StaticProgramSymbols) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  for (bool ifunc : {false, true}) {
    SCOPED_TRACE(ifunc ? "with an IFUNC" : "without IFUNCs");
    Elf_builder b = object(f);
    uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t data = b.add({".data", SHT_PROGBITS, std::string(24, '\0'), alloc_write});
    b.add({".feedback", SHT_PROGBITS, std::string(12, '\0'), alloc_write});
    uint32_t symtab = b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text},
                                     {.name = "ifn", .value = 8, .type = STT_GNU_IFUNC, .shndx = text},
                                     {.name = "__rela_iplt_start"},
                                     {.name = "__rela_iplt_end"},
                                     {.name = "__feedback_section_end"}});
    std::vector<Elf_builder::Reloc> relocs = {{0, r_64, 3, 0}, {8, r_64, 4, 0}, {16, r_64, 5, 0}};
    b.add_relocs(data, symtab, true, relocs);
    if (ifunc) b.add_relocs(text, symtab, true, {{0, r_jumpoff_x1_plt, 2, 0}});
    const std::string out = dir.file("static");
    link_ok({"-static", "-o", out, dir.write("static.o", b.bytes())});
    Link link = load(out);
    const Elf_section& feedback = section(link.elf, ".feedback");
    EXPECT_EQ(link.symbol("__feedback_section_end"), feedback.addr + feedback.size);
    const uint64_t start = link.symbol("__rela_iplt_start"), end = link.symbol("__rela_iplt_end");
    if (ifunc) {
      const Elf_section& rela = section(link.elf, ".rela.plt");
      EXPECT_EQ(start, rela.addr);
      EXPECT_EQ(end, rela.addr + 24);
      EXPECT_EQ(link.elf.relocs(rela).at(0).type, r_irelative);
    } else {
      EXPECT_EQ(start, end);
      bool at_writable_start = false;
      for (const auto& segment : link.elf.segments())
        if (segment.type == PT_LOAD && (segment.flags & PF_W) != 0 && !at_writable_start)
          at_writable_start = segment.vaddr == start;
      EXPECT_TRUE(at_writable_start);
    }
  }
}

// A shared object's data words: an address of its own moves with it
// (RELATIVE), a pointer to an IFUNC it resolves itself is the resolver's
// answer (IRELATIVE, after the others).
TEST(QuarryTilegx, SharedObjectDataWords) {
  Temp_dir dir;
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    SCOPED_TRACE(trace(f));
    const unsigned int w = f.is64 ? 8 : 4;
    const uint32_t pointer = f.is64 ? r_64 : r_32;
    Elf_builder b = object(f);
    uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t data = b.add({".data", SHT_PROGBITS, std::string(2 * w, '\0'), alloc_write});
    uint32_t symtab = b.add_symbols({{.name = "here", .value = 8, .type = STT_FUNC, .bind = STB_LOCAL, .shndx = text},
                                     {.name = "ifn", .value = 8, .type = STT_GNU_IFUNC, .shndx = text, .other = 2}});
    b.add_relocs(data, symtab, true, {{0, pointer, 1, 4}, {w, pointer, 2, 0}});
    const std::string out = dir.file("libwords.so");
    link_ok({"-shared", "-o", out, dir.write("words.o", b.bytes())});
    Link link = load(out);
    const uint64_t d = section(link.elf, ".data").addr, t = section(link.elf, ".text").addr;
    auto relocs = link.elf.relocs(section(link.elf, ".rela.dyn"));
    ASSERT_EQ(relocs.size(), 2u);
    EXPECT_EQ(relocs[0].type, r_relative);
    EXPECT_EQ(relocs[0].offset, d);
    EXPECT_EQ(static_cast<uint64_t>(relocs[0].addend), t + 12);
    EXPECT_EQ(relocs[1].type, r_irelative);
    EXPECT_EQ(relocs[1].offset, d + w);
    EXPECT_EQ(relocs[1].sym, 0u);
  }
}

// Local exec in a shared object: the offset is written, and the place
// goes to run time too, as the output section's place (the input section
// is not the first of its output section).
TEST(QuarryTilegx, LocalExecInASharedObjectKeepsItsPlace) {
  Temp_dir dir;
  const Flavour& f = flavours[1];
  Elf_builder first = object(f);
  first.add({".text", SHT_PROGBITS, bundles(first, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  const std::string first_obj = dir.write("first.o", first.bytes());
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t tdata = b.add({".tdata", SHT_PROGBITS, std::string(8, '\0'), alloc_write | 0x400});
  uint32_t symtab =
      b.add_symbols({{.name = "lt", .value = 4, .size = 4, .type = STT_TLS, .bind = STB_LOCAL, .shndx = tdata}});
  b.add_relocs(text, symtab, true, {{8, r_x0_hw0_tls_le, 1, 2}});
  const std::string out = dir.file("lible.so");
  link_ok({"-shared", "-o", out, first_obj, dir.write("le.o", b.bytes())});
  Link link = load(out);
  const uint64_t t = section(link.elf, ".text").addr;
  EXPECT_EQ(link.bundle(t + 24), put_bits(filler, 12, 16, 6));
  auto relocs = link.elf.relocs(section(link.elf, ".rela.dyn"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, r_x0_hw0_tls_le);
  EXPECT_EQ(relocs[0].offset, t + 24);
  EXPECT_EQ(relocs[0].sym, 0u);
}

// Unsupported and damaged input: each fixture's message, a failed link,
// and the place left as the object had it.
TEST(QuarryTilegx, UnsupportedAndDamagedRelocations) {
  Temp_dir dir;
  struct Case {
    const char* what;
    uint32_t type;
    uint64_t offset;
    bool local;
    bool rel;
    const char* message;
  };
  const Case cases[] = {
      {"IMM8_X0", r_imm8_x0, 0, true, false, "unsupported reloc 23"},
      {"type 200", 200, 0, true, false, "unsupported reloc 200"},
      {"copy", r_copy, 0, false, false, "unexpected reloc 16 in object file"},
      {"moveli too wide", r_x0_hw0_last, 0, false, false, "relocation overflow"},
      {"bundle past the end", r_x0_hw0, 8, false, false, "reloc has bad offset 8"},
      {"REL section", r_x0_hw0, 0, false, true, "unsupported REL reloc section"},
  };
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(trace(f) + " " + c.what);
      Elf_builder b = object(f);
      // 12 bytes: a bundle and half of another.
      uint32_t text =
          b.add({".text", SHT_PROGBITS, bundles(b, {filler}) + std::string(4, 'x'), alloc_exec, 0, 0, 0, 0, 8});
      uint32_t symtab = b.add_symbols({{.name = "here", .type = STT_FUNC, .bind = STB_LOCAL, .shndx = text},
                                       {.name = "_start", .type = STT_FUNC, .shndx = text},
                                       {.name = "wide", .value = 0x12345, .shndx = SHN_ABS}});
      b.add_relocs(text, symtab, !c.rel, {{c.offset, c.type, c.local ? 1u : 3u, 0}});
      const std::string out = dir.file("bad");
      Command_result r = quarry({"--noinhibit-exec", "-o", out, dir.write("bad.o", b.bytes())});
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      Link link = load(out);
      EXPECT_EQ(link.bundle(section(link.elf, ".text").addr), filler);
      EXPECT_NE(quarry({"-o", dir.file("bad2"), dir.file("bad.o")}).status, 0);
      if (!c.rel) continue;
      // The reference walk of --gc-sections passes over the REL section in
      // silence: the one message is the scan's.
      r = quarry({"--gc-sections", "-o", dir.file("bad3"), dir.file("bad.o")});
      EXPECT_EQ(r.err.find(c.message), r.err.rfind(c.message)) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

// In an executable that may not copy, a PC-relative data reference to a
// library's variable cannot be carried to run time: one error per section.
TEST(QuarryTilegx, NonPicRelocationReportedOncePerSection) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  const std::string lib = library(dir, f);
  Elf_builder b = object(f);
  uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler}), alloc_exec, 0, 0, 0, 0, 8});
  uint32_t data = b.add({".data", SHT_PROGBITS, std::string(8, '\0'), alloc_write});
  uint32_t data2 = b.add({".data.two", SHT_PROGBITS, std::string(8, '\0'), alloc_write});
  uint32_t symtab = b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text}, {.name = "var"}});
  b.add_relocs(data, symtab, true, {{0, r_32_pcrel, 2, 0}, {4, r_32_pcrel, 2, 0}});
  b.add_relocs(data2, symtab, true, {{0, r_32_pcrel, 2, 0}});
  Command_result r = quarry({"-z", "nocopyreloc", "-o", dir.file("nonpic"), dir.write("nonpic.o", b.bytes()), lib});
  EXPECT_NE(r.status, 0);
  const std::string message = "requires unsupported dynamic reloc 6; recompile with -fPIC";
  size_t count = 0;
  for (size_t at = r.err.find(message); at != std::string::npos; at = r.err.find(message, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << r.err;
}

// Safe folding keeps apart functions whose address a moveli takes and
// folds those only called.
TEST(QuarryTilegx, SafeFoldingTellsAddressesFromCalls) {
  Temp_dir dir;
  const Flavour& f = flavours[0];
  Elf_builder b = object(f);
  uint32_t text =
      b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler, filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
  std::vector<uint32_t> parts;
  for (const char* name : {".text.f1", ".text.f2", ".text.g1", ".text.g2"}) {
    const uint64_t body = name[6] == 'f' ? 0x1111111111111111ull : 0x2222222222222222ull;
    parts.push_back(b.add({name, SHT_PROGBITS, bundles(b, {body}), alloc_exec, 0, 0, 0, 0, 8}));
  }
  uint32_t symtab = b.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text},
                                   {.name = "f1", .size = 8, .type = STT_FUNC, .shndx = parts[0]},
                                   {.name = "f2", .size = 8, .type = STT_FUNC, .shndx = parts[1]},
                                   {.name = "g1", .size = 8, .type = STT_FUNC, .shndx = parts[2]},
                                   {.name = "g2", .size = 8, .type = STT_FUNC, .shndx = parts[3]}});
  b.add_relocs(text, symtab, true,
               {{0, r_x0_hw0, 2, 0}, {8, r_x0_hw0, 3, 0}, {16, r_jumpoff_x1, 4, 0}, {24, r_jumpoff_x1, 5, 0}});
  const std::string out = dir.file("icf");
  link_ok({"--icf=safe", "-o", out, dir.write("icf.o", b.bytes())});
  Link link = load(out);
  EXPECT_NE(link.symbol("f1"), link.symbol("f2"));
  EXPECT_EQ(link.symbol("g1"), link.symbol("g2"));
}

// -r keeps the RELA records, their section-symbol addends rebased on the
// merged sections.
TEST(QuarryTilegx, RelocatableOutputKeepsRelaRecords) {
  Temp_dir dir;
  const Flavour& f = flavours[3];
  std::vector<std::string> objects;
  for (int i = 0; i < 2; ++i) {
    Elf_builder b = object(f);
    uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t data = b.add({".data", SHT_PROGBITS, std::string(16, '\0'), alloc_write});
    uint32_t symtab = b.add_symbols({{.name = "", .type = STT_SECTION, .bind = STB_LOCAL, .shndx = data},
                                     {.name = "f" + std::to_string(i), .type = STT_FUNC, .shndx = text}});
    b.add_relocs(text, symtab, true, {{8, r_x0_hw0, 1, 4}});
    objects.push_back(dir.write("part" + std::to_string(i) + ".o", b.bytes()));
  }
  const std::string out = dir.file("merged.o");
  link_ok({"-r", "-o", out, objects[0], objects[1]});
  Elf_file elf = Elf_file::load(out);
  EXPECT_EQ(elf.machine(), EM_TILEGX);
  auto relocs = elf.relocs(section(elf, ".rela.text"));
  ASSERT_EQ(relocs.size(), 2u);
  EXPECT_EQ(relocs[0].type, r_x0_hw0);
  EXPECT_EQ(relocs[0].offset, 8u);
  EXPECT_EQ(relocs[0].addend, 4);
  EXPECT_EQ(relocs[1].offset, 24u);
  EXPECT_EQ(relocs[1].addend, 20);
  EXPECT_EQ(relocs[0].sym, relocs[1].sym);
}

// An incremental update of a static program: the unchanged object's
// references to a function that moved inside the changed object are
// applied again in place, each family in its field, and the sections come
// out as a full link of the same objects lays them out.
TEST(QuarryTilegx, AnUpdateAppliesTheUnchangedObjectsReferencesAgain) {
  Temp_dir dir;
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(trace(f));
    Elf_builder start = object(f);
    uint32_t text =
        start.add({".text", SHT_PROGBITS, bundles(start, std::vector<uint64_t>(4, filler)), alloc_exec, 0, 0, 0, 0, 8});
    uint32_t data = start.add({".data", SHT_PROGBITS, std::string(16, '\x77'), alloc_write});
    uint32_t symtab =
        start.add_symbols({{.name = "_start", .type = STT_FUNC, .shndx = text}, {.name = "fn", .type = STT_FUNC}});
    const uint32_t fn = 2;
    start.add_relocs(
        text, symtab, true,
        {{0, r_x0_hw0, fn, 0}, {8, r_x1_hw1_last, fn, 0}, {16, r_broff_x1, fn, 0}, {24, r_jumpoff_x1, fn, 0}});
    start.add_relocs(data, symtab, true, {{0, r_64, fn, 4}, {8, r_32, fn, 0}});
    const std::string prefix = dir.path() + "/" + f.format;
    const std::string start_o = dir.write(std::string(f.format) + "-start.o", start.bytes());
    // The changed object keeps its size; its function moves inside it.
    auto changed = [&](uint64_t at, const char* when) {
      Elf_builder b = object(f);
      uint32_t own =
          b.add({".text", SHT_PROGBITS, bundles(b, std::vector<uint64_t>(4, filler)), alloc_exec, 0, 0, 0, 0, 8});
      b.add_symbols({{.name = "fn", .value = at, .type = STT_FUNC, .shndx = own}});
      const std::string path = dir.write(std::string(f.format) + "-fn.o", b.bytes());
      EXPECT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
      return path;
    };
    const std::string fn_o = changed(8, "@1700000000");
    ASSERT_EQ(test_support::run({"touch", "-d", "@1700000000", start_o}).status, 0);
    const std::string out = prefix + "-prog";
    const std::vector<std::string> line = {"-z", "norelro", "-o", out, start_o, fn_o, "--incremental"};
    link_ok(line);
    const uint64_t was = symbol_value(Elf_file::load(out), "fn", SHT_SYMTAB);
    ASSERT_EQ(changed(24, "@1700000100"), fn_o);
    Command_result update = quarry(line);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    const std::string full = prefix + "-full";
    link_ok({"-z", "norelro", "-o", full, start_o, fn_o, "--incremental-full"});
    Elf_file updated = Elf_file::load(out), linked = Elf_file::load(full);
    EXPECT_EQ(symbol_value(updated, "fn", SHT_SYMTAB), was + 16);
    EXPECT_EQ(symbol_value(updated, "fn", SHT_SYMTAB), symbol_value(linked, "fn", SHT_SYMTAB));
    for (const char* name : {".text", ".data"})
      EXPECT_EQ(updated.section_data(section(updated, name)), linked.section_data(section(linked, name))) << name;
    const uint64_t d = section(updated, ".data").addr;
    EXPECT_EQ(word_at(updated, d, 8), symbol_value(updated, "fn", SHT_SYMTAB) + 4);
  }
}

// An update frees the PLT entry of a function no input calls any more:
// the entries after it keep their places while their JUMP_SLOT relocations
// close up, so each entry passes its own relocation's index for lazy
// binding, not its position.
TEST(QuarryTilegx, AnEntryAfterAFreedOnePassesItsRelocationsIndex) {
  Temp_dir dir;
  for (const Flavour& f : {flavours[0], flavours[3]}) {
    SCOPED_TRACE(trace(f));
    const unsigned int w = f.is64 ? 8 : 4;
    Elf_builder lib = object(f);
    uint32_t lib_text = lib.add({".text", SHT_PROGBITS, bundles(lib, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
    lib.add_symbols({{.name = "first", .size = 8, .type = STT_FUNC, .shndx = lib_text},
                     {.name = "second", .value = 8, .size = 8, .type = STT_FUNC, .shndx = lib_text}});
    const std::string so = dir.file(std::string("libtwo-") + f.format + ".so");
    link_ok(
        {"-shared", "-soname", "libtwo.so", "-o", so, dir.write(std::string("two-") + f.format + ".o", lib.bytes())});
    // CALLEE empty: an object that calls nothing.
    auto caller = [&](const char* name, const char* callee, const char* defined, const char* when) {
      Elf_builder b = object(f);
      uint32_t text = b.add({".text", SHT_PROGBITS, bundles(b, {filler, filler}), alloc_exec, 0, 0, 0, 0, 8});
      std::vector<Elf_builder::Symbol> symbols = {{.name = defined, .type = STT_FUNC, .shndx = text}};
      if (*callee != '\0') symbols.push_back({.name = callee});
      uint32_t symtab = b.add_symbols(symbols);
      if (*callee != '\0') b.add_relocs(text, symtab, true, {{8, r_jumpoff_x1_plt, 2, 0}});
      const std::string path = dir.write(std::string(f.format) + "-" + name + ".o", b.bytes());
      EXPECT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
      return path;
    };
    const std::string a_o = caller("a", "first", "_start", "@1700000000");
    const std::string b_o = caller("b", "second", "b", "@1700000000");
    const std::string out = dir.file(std::string(f.format) + "-prog");
    const std::vector<std::string> line = {"-m", f.emulation, "-z", "norelro", "-o",
                                           out,  a_o,         b_o,  so,        "--incremental"};
    link_ok(line);
    ASSERT_EQ(caller("a", "", "_start", "@1700000100"), a_o);
    Command_result update = quarry(line);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
    Link link = load(out);
    const Elf_section& plt = section(link.elf, ".plt");
    const Elf_section& got_plt = section(link.elf, ".got.plt");
    auto relocs = link.elf.relocs(section(link.elf, ".rela.plt"));
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(link.elf.symbols(SHT_DYNSYM).at(relocs[0].sym).name, "second");
    // second kept entry 1, whose word is .got.plt word 3; its relocation
    // is the first one.
    EXPECT_EQ(relocs[0].offset, got_plt.addr + 3 * w);
    EXPECT_EQ(read_bundles(link, plt.addr + 80, 5),
              expected_entry(f.is64, plt.addr + 80, got_plt.addr + 3 * w, got_plt.addr, 0));
  }
}

}  // namespace
