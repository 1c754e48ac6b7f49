// The bytes quarry writes for s390: the 31-bit PLT in its PIC and
// position-dependent forms with the branch chain of far entries, the TLS
// rewrites to local exec, the fields with their checks and their failures,
// the split-stack prologue adjustment, and the hooks of relocatable links,
// garbage collection and safe folding. Fixtures are written by the object
// writer (clang has no 31-bit s390) or compiled for s390x, and linked by
// quarry itself; a few s390x results also run under qemu.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "linker/targets/s390/reloc-numbers-s390.h"
#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

using quarry::elf::R_390_TLS_TPOFF;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::hex;
using test_support::Lang;
using test_support::read_be;
using test_support::symbol_value;
using test_support::Temp_dir;

const char triple[] = "s390x-linux-gnu";

// Relocation types of the s390 supplement the fixtures use.
enum : uint32_t {
  R_390_16 = 3,
  R_390_PC32 = 5,
  R_390_PC16DBL = 17,
  R_390_PLT32DBL = 20,
  R_390_PC32DBL = 19,
  R_390_TLS_LOAD = 37,
  R_390_TLS_GDCALL = 38,
  R_390_TLS_GD64 = 41,
  R_390_20 = 57,
};

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

const Elf_section& section(const Elf_file& elf, const std::string& name) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) throw std::runtime_error("no section " + name);
  return *s;
}

std::string write_object(const Temp_dir& dir, const std::string& name, Elf_builder& b) {
  return dir.write(name, b.bytes());
}

// ---------------------------------------------------------------------------
// The 31-bit PLT

// A stub library of N functions f0... and an object whose _start calls
// each once through brasl.
struct Stub_link {
  std::string library, caller;
};

Stub_link stub_link(const Temp_dir& dir, unsigned int n) {
  Elf_builder stub(false, true, EM_S390);
  std::string code;
  for (unsigned int i = 0; i < n; ++i) code += "\x07\xfe";
  uint32_t text = stub.add({".text", SHT_PROGBITS, code, SHF_ALLOC | SHF_EXECINSTR});
  std::vector<Elf_builder::Symbol> symbols;
  for (unsigned int i = 0; i < n; ++i)
    symbols.push_back({"f" + std::to_string(i), 2 * i, 2, STT_FUNC, STB_GLOBAL, text});
  stub.add_symbols(symbols);
  Stub_link made;
  std::string stub_object = write_object(dir, "stub.o", stub);
  made.library = dir.file("libstub.so");
  Command_result r =
      test_support::quarry({"-m", "elf32_s390", "-shared", "-soname", "libstub.so", "-o", made.library, stub_object});
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;

  Elf_builder caller(false, true, EM_S390);
  std::string calls;
  for (unsigned int i = 0; i < n; ++i) calls += std::string("\xc0\xe5\0\0\0\0", 6);
  calls += "\x07\xfe";
  uint32_t ctext = caller.add({".text", SHT_PROGBITS, calls, SHF_ALLOC | SHF_EXECINSTR});
  std::vector<Elf_builder::Symbol> csyms = {{"_start", 0, 6 * n + 2, STT_FUNC, STB_GLOBAL, ctext}};
  std::vector<Elf_builder::Reloc> relocs;
  for (unsigned int i = 0; i < n; ++i) {
    csyms.push_back({"f" + std::to_string(i), 0, 0, STT_FUNC, STB_GLOBAL, 0});
    relocs.push_back({6 * uint64_t{i} + 2, R_390_PLT32DBL, i + 2, 2});
  }
  uint32_t symtab = caller.add_symbols(csyms);
  caller.add_relocs(ctext, symtab, true, relocs);
  made.caller = write_object(dir, "caller.o", caller);
  return made;
}

TEST(QuarryS390Bytes, PicPltOf31BitFormsByOffsetAndBranchChain) {
  Temp_dir dir;
  Stub_link in = stub_link(dir, 2100);
  std::string out = dir.file("pie");
  Command_result r = test_support::quarry({"-m", "elf32_s390", "-pie", "-o", out, in.caller, in.library});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  EXPECT_FALSE(elf.is64());
  const Elf_section& plt = section(elf, ".plt");
  const Elf_section& got = section(elf, ".got");
  ASSERT_EQ(plt.size, 32u * 2101);
  std::string code = elf.section_data(plt);
  auto entry = [&](unsigned int n) { return hex(code.substr(32 * (n + 1), 32)); };
  // The first entry reaches the GOT through %r12.
  EXPECT_EQ(hex(code.substr(0, 32)), "5010f01c5810c0045010f0185810c00807f1" + std::string(28, '0'));
  // O = 12: l %r1,12(%r12); the lazy half branches back 32 + 18 bytes.
  EXPECT_EQ(entry(0),
            "5810c00c07f1000000000000"
            "0d105810100ea7f4ffe7"
            "0000"
            "00000000"
            "00000000");
  // O = 4096: lhi and an indexed load.
  EXPECT_EQ(entry(1021).substr(0, 20), "a71810005811c00007f1");
  EXPECT_EQ(entry(1021).substr(56, 8), "00002fdc");
  // The entry at PLT offset 0x10020 branches to the j at 0x20 + 18; the
  // one at 0x10000 too, and those before reach the first entry.
  EXPECT_EQ(entry(2048).substr(36, 8), "a7f48000");
  EXPECT_EQ(entry(2047).substr(36, 8), "a7f48010");
  EXPECT_EQ(entry(2046).substr(36, 8), "a7f48007");
  EXPECT_EQ(read_be(code, 32 * 2100 + 18, 2), 0xa7f4u);
  EXPECT_EQ(read_be(code, 32 * 2100 + 20, 2), 0x8000u);
  // The head is 12 bytes, word 0 the .dynamic address; each slot first
  // points at its entry's lazy half, 12 bytes in.
  std::string slots = elf.section_data(got);
  EXPECT_EQ(read_be(slots, 0, 4), section(elf, ".dynamic").addr);
  for (unsigned int n : {0u, 1021u, 2099u}) EXPECT_EQ(read_be(slots, 12 + 4 * n, 4), plt.addr + 32 * (n + 1) + 12) << n;
  // Each call reaches its entry.
  std::string text = elf.section_data(section(elf, ".text"));
  const uint64_t text_addr = section(elf, ".text").addr;
  for (unsigned int n : {0u, 2099u})
    EXPECT_EQ(static_cast<uint32_t>(read_be(text, 6 * n + 2, 4)),
              static_cast<uint32_t>((plt.addr + 32 * (n + 1) - (text_addr + 6 * n)) / 2));
  // The 31-bit DT_RELASZ covers .rela.plt as well.
  std::string dynamic = elf.section_data(section(elf, ".dynamic"));
  std::map<uint64_t, uint64_t> tags;
  for (size_t at = 0; at + 8 <= dynamic.size(); at += 8) tags[read_be(dynamic, at, 4)] = read_be(dynamic, at + 4, 4);
  uint64_t rela_dyn = elf.section(".rela.dyn") ? elf.section(".rela.dyn")->size : 0;
  EXPECT_EQ(tags[8], rela_dyn + section(elf, ".rela.plt").size);
  EXPECT_EQ(tags[3], got.addr);
}

TEST(QuarryS390Bytes, FixedAddressPltOf31BitHoldsSlotAddresses) {
  Temp_dir dir;
  Stub_link in = stub_link(dir, 3);
  std::string out = dir.file("exe");
  Command_result r = test_support::quarry({"-m", "elf32_s390", "-o", out, in.caller, in.library});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const Elf_section& plt = section(elf, ".plt");
  const uint64_t g = section(elf, ".got").addr;
  std::string code = elf.section_data(plt);
  ASSERT_EQ(code.size(), 4u * 32);
  EXPECT_EQ(hex(code.substr(0, 24)),
            "5010f01c"
            "0d10"
            "58101012"
            "d203f0181004"
            "58101008"
            "07f1"
            "0000");
  EXPECT_EQ(read_be(code, 24, 4), g);
  for (unsigned int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::string e = code.substr(32 * (n + 1), 32);
    EXPECT_EQ(hex(e.substr(0, 12)), "0d10581010165810100007f1");
    EXPECT_EQ(read_be(e, 24, 4), g + 12 + 4 * n);
    EXPECT_EQ(read_be(e, 28, 4), 12 * n);
  }
}

TEST(QuarryS390Bytes, GeneralDynamicAccessOf31BitBecomesInitialExec) {
  Temp_dir dir;
  // A library with a thread-local variable tv.
  Elf_builder lib(false, true, EM_S390);
  uint32_t tdata = lib.add({".tdata", SHT_PROGBITS, std::string(8, '\x22'), SHF_ALLOC | SHF_WRITE | SHF_TLS});
  lib.add_symbols({{"tv", 4, 4, STT_TLS, STB_GLOBAL, tdata}});
  std::string lib_object = write_object(dir, "tv.o", lib);
  std::string library = dir.file("libtv.so");
  Command_result made =
      test_support::quarry({"-m", "elf32_s390", "-shared", "-soname", "libtv.so", "-o", library, lib_object});
  ASSERT_EQ(made.status, 0) << made.err;

  // brasl %r14,__tls_get_offset marked TLS_GDCALL, then the GD32 literal.
  Elf_builder exe(false, true, EM_S390);
  uint32_t text = exe.add({".text", SHT_PROGBITS, unhex("c0e500000000 07fe 00000000"), SHF_ALLOC | SHF_EXECINSTR});
  uint32_t symtab =
      exe.add_symbols({{"_start", 0, 12, STT_FUNC, STB_GLOBAL, text}, {"tv", 0, 0, STT_TLS, STB_GLOBAL, 0}});
  exe.add_relocs(text, symtab, true, {{0, R_390_TLS_GDCALL, 2, 0}, {8, 40 /* R_390_TLS_GD32 */, 2, 0}});
  std::string exe_object = write_object(dir, "gd.o", exe);
  std::string out = dir.file("gd");
  Command_result r = test_support::quarry({"-m", "elf32_s390", "-o", out, exe_object, library});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  std::string code = elf.section_data(section(elf, ".text"));
  // l %r2,0(%r2,%r12) and a nopr: the literal now names the GOT entry of
  // tv's offset from the thread pointer, which the dynamic linker fills.
  EXPECT_EQ(hex(code.substr(0, 8)), "5822c000070707fe");
  const Elf_section& got = section(elf, ".got");
  const uint64_t entry = read_be(code, 8, 4);
  auto relocs = elf.relocs(section(elf, ".rela.dyn"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_390_TLS_TPOFF);
  EXPECT_EQ(relocs[0].offset, got.addr + entry);
  EXPECT_EQ(entry, 12u);  // the first entry after the 12-byte head
}

// ---------------------------------------------------------------------------
// TLS rewrites and fields, in 64-bit objects

// An executable of one object: .text with CODE and RELOCS against the
// symbols below, a .tdata variable x (8 bytes at offset 8 of the block),
// linked with .text at 0x10000.
struct Linked {
  Command_result result;
  std::string text;
  uint64_t text_addr = 0;
};

Linked link_code(const Temp_dir& dir, const std::string& code, const std::vector<Elf_builder::Reloc>& relocs,
                 const std::vector<Elf_builder::Symbol>& extra = {}, const std::vector<std::string>& flags = {}) {
  Elf_builder b(true, true, EM_S390);
  uint32_t text = b.add({".text", SHT_PROGBITS, code, SHF_ALLOC | SHF_EXECINSTR});
  uint32_t tdata = b.add({".tdata", SHT_PROGBITS, std::string(16, '\x11'), SHF_ALLOC | SHF_WRITE | SHF_TLS});
  // Symbol 1 is the section symbol of .text, 2 x, 3 _start, then EXTRA.
  std::vector<Elf_builder::Symbol> symbols = {
      {"", 0, 0, STT_SECTION, STB_LOCAL, text},
      {"x", 8, 8, STT_TLS, STB_GLOBAL, tdata},
      {"_start", 0, code.size(), STT_FUNC, STB_GLOBAL, text},
  };
  symbols.insert(symbols.end(), extra.begin(), extra.end());
  uint32_t symtab = b.add_symbols(symbols);
  b.add_relocs(text, symtab, true, relocs);
  std::string obj = write_object(dir, "code.o", b);
  std::string out = dir.file("code");
  std::vector<std::string> args = {"-static", "-Ttext=0x10000", "-o", out, obj};
  args.insert(args.end(), flags.begin(), flags.end());
  Linked linked;
  linked.result = test_support::quarry(args);
  if (linked.result.status == 0 || !flags.empty()) {
    Elf_file elf = Elf_file::load(out);
    const Elf_section& s = section(elf, ".text");
    linked.text = elf.section_data(s);
    linked.text_addr = s.addr;
  }
  return linked;
}

TEST(QuarryS390Bytes, TlsAccessesBecomeLocalExec) {
  Temp_dir dir;
  // l %r1,0(%r1,%r12); lg %r3,0(%r12,%r4); brasl %r14,...; then the GD64
  // literal, which becomes x's offset from the thread pointer.
  std::string code = unhex("5811c000 e33c40000004 c0e500000000 0707 0000000000000000");
  Linked l = link_code(
      dir, code,
      {{0, R_390_TLS_LOAD, 2, 0}, {4, R_390_TLS_LOAD, 2, 0}, {10, R_390_TLS_GDCALL, 2, 0}, {18, R_390_TLS_GD64, 2, 0}});
  ASSERT_EQ(l.result.status, 0) << l.result.command << "\n" << l.result.err;
  EXPECT_EQ(hex(l.text.substr(0, 16)), "18110700eb340000000dc00400000000");
  // The block is 16 bytes: x lies 8 bytes below the thread pointer.
  EXPECT_EQ(read_be(l.text, 18, 8), static_cast<uint64_t>(-8));

  // A load with a displacement cannot become a move.
  Temp_dir bad;
  Linked refused = link_code(bad, unhex("5811c004"), {{0, R_390_TLS_LOAD, 2, 0}}, {}, {"--noinhibit-exec"});
  EXPECT_NE(refused.result.err.find("unsupported op for IE to LE"), std::string::npos) << refused.result.err;
  EXPECT_EQ(hex(refused.text), "5811c004");
  // A call that would end past its section rewrites nothing.
  Temp_dir cut;
  Linked past = link_code(cut, unhex("0707c0e5"), {{2, R_390_TLS_GDCALL, 2, 0}}, {}, {"--noinhibit-exec"});
  EXPECT_NE(past.result.err.find("TLS relocation out of range"), std::string::npos) << past.result.err;
  EXPECT_EQ(hex(past.text), "0707c0e5");
}

TEST(QuarryS390Bytes, FieldChecksKeepTheFieldAndName) {
  Temp_dir dir;
  // Symbols 4 and 5: absolute values 0x8000 and -0x80000.
  const std::vector<Elf_builder::Symbol> absolutes = {
      {"big16", 0x8000, 0, STT_NOTYPE, STB_GLOBAL, SHN_ABS},
      {"low20", static_cast<uint64_t>(-0x80000), 0, STT_NOTYPE, STB_GLOBAL, SHN_ABS},
  };
  // 0: R_390_16; 2: PC16DBL with d = 3; 4: PC32DBL with d = 3; 10: the
  // 20-bit displacement of an RXY instruction at 8; 16: PC32; 20: a field
  // that reaches past the end.
  std::string code = unhex("abcd ef01 00000000 e3123fff5504 0000 00000000 7777");
  Linked l = link_code(dir, code,
                       {{0, R_390_16, 4, 0},
                        {2, R_390_PC16DBL, 1, 2 + 3},
                        {4, R_390_PC32DBL, 1, 4 + 3},
                        {10, R_390_20, 5, 0},
                        {16, R_390_PC32, 1, 16 + (int64_t{1} << 31)},
                        {20, R_390_PC32, 1, 0}},
                       absolutes, {"--noinhibit-exec"});
  const std::string& err = l.result.err;
  char misaligned[64];
  std::snprintf(misaligned, sizeof misaligned, "R_390_PC32DBL target misaligned at %llx",
                static_cast<unsigned long long>(l.text_addr + 4));
  EXPECT_NE(err.find(misaligned), std::string::npos) << err;
  size_t overflows = 0;
  for (size_t at = err.find("relocation overflow"); at != std::string::npos;
       at = err.find("relocation overflow", at + 1))
    ++overflows;
  EXPECT_EQ(overflows, 3u) << err;  // R_390_16, PC16DBL, PC32
  EXPECT_NE(err.find("reloc has bad offset 20"), std::string::npos) << err;
  // The failing fields keep their input bytes; PC32DBL writes 3 / 2, the
  // 20-bit field DL 000 and DH 0x80.
  EXPECT_EQ(hex(l.text),
            "abcdef01"
            "00000001"
            "e31230008004"
            "0000"
            "00000000"
            "7777");
}

// Two R_390_12 fields the dynamic linker cannot fill: in a shared object
// against a local symbol, and (copies forbidden) in an executable against
// a shared object's variable. One error per section, and the link fails.
TEST(QuarryS390Bytes, NonPicRelocationsAreReportedOncePerSection) {
  Temp_dir dir;
  Elf_builder lib(true, true, EM_S390);
  uint32_t data = lib.add({".data", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_WRITE});
  lib.add_symbols({{"shared_var", 0, 8, STT_OBJECT, STB_GLOBAL, data}});
  std::string lib_object = write_object(dir, "var.o", lib);
  std::string library = dir.file("libvar.so");
  Command_result made = test_support::quarry({"-shared", "-soname", "libvar.so", "-o", library, lib_object});
  ASSERT_EQ(made.status, 0) << made.err;

  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared object" : "executable");
    Elf_builder b(true, true, EM_S390);
    uint32_t text = b.add({".text", SHT_PROGBITS, unhex("58100000 58200000 07fe"), SHF_ALLOC | SHF_EXECINSTR});
    uint32_t symtab = b.add_symbols({{"here", 0, 0, STT_NOTYPE, STB_LOCAL, text},
                                     {"_start", 0, 10, STT_FUNC, STB_GLOBAL, text},
                                     {"shared_var", 0, 0, STT_OBJECT, STB_GLOBAL, 0}});
    const uint32_t sym = shared ? 1 : 3;
    b.add_relocs(text, symtab, true, {{2, 2 /* R_390_12 */, sym, 0}, {6, 2, sym, 0}});
    std::string obj = write_object(dir, shared ? "pic.o" : "fixed.o", b);
    std::vector<std::string> args = {"-o", dir.file("out"), obj};
    if (shared)
      args.push_back("-shared");
    else
      args.insert(args.end(), {"-z", "nocopyreloc", library});
    Command_result r = test_support::quarry(args);
    EXPECT_EQ(r.status, 1);
    const std::string message = "requires unsupported dynamic reloc; recompile with -fPIC";
    size_t count = 0;
    for (size_t at = r.err.find(message); at != std::string::npos; at = r.err.find(message, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << r.err;
  }
}

// The dynamic relocations of the output by type number.
std::map<uint32_t, int> dynamic_reloc_types(const Elf_file& elf) {
  std::map<uint32_t, int> types;
  for (const char* name : {".rela.dyn", ".rela.plt"})
    if (const Elf_section* s = elf.section(name))
      for (const auto& r : elf.relocs(*s)) ++types[r.type];
  return types;
}

TEST(QuarryS390Bytes, ScanReservesByModel) {
  Temp_dir dir;
  Elf_builder lib(true, true, EM_S390);
  uint32_t data = lib.add({".data", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_WRITE});
  uint32_t tdata = lib.add({".tdata", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_WRITE | SHF_TLS});
  lib.add_symbols(
      {{"shared_var", 0, 8, STT_OBJECT, STB_GLOBAL, data}, {"shared_tls", 0, 8, STT_TLS, STB_GLOBAL, tdata}});
  std::string library = dir.file("libvar.so");
  Command_result made =
      test_support::quarry({"-shared", "-soname", "libvar.so", "-o", library, write_object(dir, "var.o", lib)});
  ASSERT_EQ(made.status, 0) << made.err;

  // Symbols: 1 shared_var, 2 shared_tls, 3 own_tls (defined here), 4 prot
  // (protected, defined here), 5 _start.
  auto object = [&](const std::string& name, const std::vector<Elf_builder::Reloc>& relocs) {
    Elf_builder b(true, true, EM_S390);
    uint32_t text = b.add({".text", SHT_PROGBITS, std::string(32, '\x07'), SHF_ALLOC | SHF_EXECINSTR});
    uint32_t own = b.add({".tdata", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_WRITE | SHF_TLS});
    uint32_t symtab = b.add_symbols({{"shared_var", 0, 0, STT_OBJECT, STB_GLOBAL, 0},
                                     {"shared_tls", 0, 0, STT_TLS, STB_GLOBAL, 0},
                                     {"own_tls", 0, 8, STT_TLS, STB_GLOBAL, own},
                                     {"prot", 16, 4, STT_FUNC, STB_GLOBAL, text, STV_PROTECTED},
                                     {"_start", 0, 16, STT_FUNC, STB_GLOBAL, text}});
    b.add_relocs(text, symtab, true, relocs);
    return write_object(dir, name, b);
  };
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<Elf_builder::Reloc> relocs;
    std::map<uint32_t, int> expected;  // dynamic relocation type: count
  };
  const Case cases[] = {
      // A PC-relative reference from a PIE copies the variable; an
      // absolute word names it for the dynamic linker.
      {"pie pc32dbl", {"-pie"}, {{2, R_390_PC32DBL, 1, 2}}, {{9, 1}}},
      {"pie 64", {"-pie"}, {{8, 22 /* R_390_64 */, 1, 0}}, {{22, 1}}},
      // General dynamic in an executable: to local exec for its own
      // variable, to initial exec (one TP entry) for the library's.
      {"gd own", {}, {{8, R_390_TLS_GD64, 3, 0}}, {}},
      {"gd shared", {}, {{8, R_390_TLS_GD64, 2, 0}}, {{56, 1}}},
      // A protected symbol's GOT entry: the dynamic linker's in a shared
      // object, the link's own (moved with the load address) in a PIE.
      {"got protected shared", {"-shared"}, {{2, 26 /* R_390_GOTENT */, 4, 2}}, {{10, 1}}},
      {"got protected pie", {"-pie"}, {{2, 26, 4, 2}}, {{12, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-o", dir.file("out"), object("scan.o", c.relocs), library};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Command_result r = test_support::quarry(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(dynamic_reloc_types(Elf_file::load(dir.file("out"))), c.expected);
  }
}

TEST(QuarryS390Bytes, RelSectionsAreRefused) {
  Temp_dir dir;
  Elf_builder b(true, true, EM_S390);
  uint32_t text = b.add({".text", SHT_PROGBITS, std::string(8, '\x07'), SHF_ALLOC | SHF_EXECINSTR});
  uint32_t symtab = b.add_symbols({{"_start", 0, 8, STT_FUNC, STB_GLOBAL, text}});
  b.add_relocs(text, symtab, false, {{0, R_390_PC32, 1, 0}});
  std::string obj = write_object(dir, "rel.o", b);
  Command_result r = test_support::quarry({"-o", dir.file("out"), obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rel.o: unsupported REL reloc section"), std::string::npos) << r.err;
  // The reference walk of --gc-sections passes over it without a word.
  Command_result gc = test_support::quarry({"--gc-sections", "-o", dir.file("gc"), obj});
  size_t count = 0;
  for (size_t at = gc.err.find("unsupported REL"); at != std::string::npos; at = gc.err.find("unsupported REL", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << gc.err;
}

TEST(QuarryS390Bytes, OddCodeFillGapWarns) {
  Temp_dir dir;
  Elf_builder b(true, true, EM_S390);
  uint32_t a = b.add({".text.a", SHT_PROGBITS, "\x07\x07\x07", SHF_ALLOC | SHF_EXECINSTR, 0, 0, 0, 0, 1});
  b.add({".text.b", SHT_PROGBITS, "\x07\xfe", SHF_ALLOC | SHF_EXECINSTR, 0, 0, 0, 0, 4});
  b.add_symbols({{"_start", 0, 3, STT_FUNC, STB_GLOBAL, a}});
  std::string obj = write_object(dir, "odd.o", b);
  Command_result r = test_support::quarry({"-o", dir.file("odd"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: S/390 code fill of odd length requested"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Split stacks

// The tp64 and guard loads of a 64-bit prologue, with register 1 for X.
const char tp_guard[] = "b24f0010 eb110020000d b24f0011 e31010380004";

// A function f of split-stack code that calls g, defined in an object
// without split stacks. CHECK is the add and compare of the prologue
// (after tp64 and the guard); BLOCK the parameter block's first word.
struct Split_result {
  Command_result result;
  std::string f;
  uint64_t block = 0;
};

Split_result split_link(const Temp_dir& dir, const std::string& check, uint64_t block, bool no_split_note = false) {
  Elf_builder caller(true, true, EM_S390);
  const std::string prologue = unhex(std::string(tp_guard) + check);
  // larl %r1,block; brcl 4,morestack; then the call of g and a return.
  const std::string code = prologue + unhex("c01000000000 c04400000000 c0e500000000 07fe");
  const uint64_t larl = prologue.size();
  uint32_t text = caller.add({".text", SHT_PROGBITS, code, SHF_ALLOC | SHF_EXECINSTR});
  std::string words;
  for (int i = 7; i >= 0; --i) words.push_back(static_cast<char>(block >> (8 * i)));
  words += std::string(8, '\0');
  uint32_t rodata = caller.add({".rodata", SHT_PROGBITS, words, SHF_ALLOC});
  caller.add_split_stack_note();
  if (no_split_note) caller.add_split_stack_note(true);
  uint32_t symtab = caller.add_symbols({
      {"params", 0, 16, STT_OBJECT, STB_LOCAL, rodata},
      {"f", 0, code.size(), STT_FUNC, STB_GLOBAL, text},
      {"g", 0, 0, STT_FUNC, STB_GLOBAL, 0},
  });
  caller.add_relocs(text, symtab, true, {{larl + 2, R_390_PC32DBL, 1, 2}, {larl + 14, R_390_PLT32DBL, 3, 2}});
  std::string caller_obj = write_object(dir, "caller.o", caller);

  Elf_builder callee(true, true, EM_S390);
  uint32_t ctext = callee.add({".text", SHT_PROGBITS, "\x07\xfe", SHF_ALLOC | SHF_EXECINSTR});
  callee.add_symbols({{"g", 0, 2, STT_FUNC, STB_GLOBAL, ctext}, {"_start", 0, 2, STT_FUNC, STB_GLOBAL, ctext}});
  std::string callee_obj = write_object(dir, "callee.o", callee);

  Split_result out;
  std::string exe = dir.file("split");
  out.result = test_support::quarry({"-o", exe, "--noinhibit-exec", caller_obj, callee_obj});
  Elf_file elf = Elf_file::load(exe);
  const uint64_t f = symbol_value(elf, "f", SHT_SYMTAB);
  const Elf_section& t = section(elf, ".text");
  out.f = elf.section_data(t).substr(f - t.addr, code.size());
  out.block = read_be(elf.section_data(section(elf, ".rodata")), 0, 8);
  return out;
}

TEST(QuarryS390Bytes, SplitStackPrologueAsksForMore) {
  {
    // algfi with K = 0x100: the immediate and the block grow by 0x4000.
    Temp_dir dir;
    Split_result r = split_link(dir, "c21a00000100 b92000f1", 0x100);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.block, 0x4100u);
    EXPECT_EQ(hex(r.f.substr(0, 30)), hex(unhex(std::string(tp_guard) + "c21a00004100 b92000f1")));
    EXPECT_EQ(hex(r.f.substr(30, 2)), "c010");
    EXPECT_EQ(hex(r.f.substr(36, 2)), "c044");
  }
  {
    // aghi: the check is removed and the morestack call always taken.
    Temp_dir dir;
    Split_result r = split_link(dir, "a71b0100 b92000f1", 0x100);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.block, 0x4100u);
    EXPECT_EQ(hex(r.f.substr(0, 28)), hex(std::string(28, '\x07')));
    EXPECT_EQ(hex(r.f.substr(28, 2)), "c010");
    EXPECT_EQ(hex(r.f.substr(34, 2)), "c0f4");
  }
  {
    // A block that disagrees with the prologue is reported and left.
    Temp_dir dir;
    Split_result r = split_link(dir, "a71b0100 b92000f1", 0x200);
    EXPECT_NE(r.result.err.find("failed to match split-stack sequence at section 1 offset 0"), std::string::npos)
        << r.result.err;
    EXPECT_EQ(r.block, 0x200u);
    EXPECT_EQ(hex(r.f.substr(0, 4)), "b24f0010");
  }
  {
    // ... silently in an object that says it never splits its stack.
    Temp_dir dir;
    Split_result r = split_link(dir, "a71b0100 b92000f1", 0x200, true);
    EXPECT_EQ(r.result.err.find("failed to match"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.block, 0x200u);
  }
}

// Only a reference that calls g makes f's (missing) prologue matter: a
// brasl does, a larl only takes g's address, and a PC32DBL field with no
// room for its opcode before it is reported and counts as no call.
TEST(QuarryS390Bytes, SplitStackCallsAreToldFromAddressLoads) {
  const struct {
    const char* name;
    const char* code;
    uint64_t offset;
    uint32_t type;
    const char* message;  // or null: no error at all
  } cases[] = {
      {"brasl", "c0e500000000 07fe", 2, R_390_PC32DBL, "failed to match split-stack sequence at section 1 offset 0"},
      {"brasl by PLT", "c0e500000000 07fe", 2, R_390_PLT32DBL,
       "failed to match split-stack sequence at section 1 offset 0"},
      {"larl", "c01000000000 07fe", 2, R_390_PC32DBL, nullptr},
      {"field at the start", "00000000 0707 07fe", 0, R_390_PC32DBL,
       "instruction with PC32DBL not wholly within section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    Elf_builder caller(true, true, EM_S390);
    const std::string code = unhex(c.code);
    uint32_t text = caller.add({".text", SHT_PROGBITS, code, SHF_ALLOC | SHF_EXECINSTR});
    caller.add_split_stack_note();
    uint32_t symtab = caller.add_symbols({
        {"f", 0, code.size(), STT_FUNC, STB_GLOBAL, text},
        {"g", 0, 0, STT_FUNC, STB_GLOBAL, 0},
    });
    caller.add_relocs(text, symtab, true, {{c.offset, c.type, 2, 2}});
    std::string caller_obj = write_object(dir, "caller.o", caller);
    Elf_builder callee(true, true, EM_S390);
    uint32_t ctext = callee.add({".text", SHT_PROGBITS, "\x07\xfe", SHF_ALLOC | SHF_EXECINSTR});
    callee.add_symbols({{"g", 0, 2, STT_FUNC, STB_GLOBAL, ctext}, {"_start", 0, 2, STT_FUNC, STB_GLOBAL, ctext}});
    std::string callee_obj = write_object(dir, "callee.o", callee);
    Command_result r = test_support::quarry({"-o", dir.file("split"), caller_obj, callee_obj});
    if (c.message == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

// ---------------------------------------------------------------------------
// Relocatable links and safe folding, with compiled s390x code

const char parts_c[] = R"(
#include <stdio.h>
__thread int counter = 4;
static int twice(int x) { return 2 * x; }
int (*volatile pick)(int) = twice;
int helper(int x) { counter += x; return pick(x) + counter; }
)";

const char main_part_c[] = R"(
#include <stdio.h>
int helper(int);
int main(void) {
  int first = helper(3);
  int second = helper(1);
  printf("%d %d\n", first, second);
  return 0;
}
)";

TEST(QuarryS390Bytes, RelocatableLinkRunsTheSame) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  std::string a = compile_fixture(dir, triple, Lang::c, parts_c, "parts",
                                  {"-O1", "-fPIE", "-ffunction-sections", "-fdata-sections"});
  std::string b = compile_fixture(dir, triple, Lang::c, main_part_c, "main", {"-O1", "-fPIE"});
  std::string combined = dir.file("combined.o");
  Command_result r = test_support::quarry({"-r", "-o", combined, a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  // The combined object, the two objects, and the two with their unused
  // sections collected.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> links = {
      {{combined}, {}}, {{a, b}, {}}, {{a, b}, {"-Wl,--gc-sections"}}};
  for (size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    std::string exe = dir.file("prog" + std::to_string(i));
    Command_result linked = test_support::link_with_clang(triple, links[i].first, exe, links[i].second);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_target(triple, exe);
    EXPECT_EQ(ran.out, "13 10\n") << ran.err;
  }
}

const char twins_c[] = R"(
__attribute__((noinline)) int called_a(int x) { return x * 7 + 3; }
__attribute__((noinline)) int called_b(int x) { return x * 7 + 3; }
__attribute__((noinline)) int taken_a(int x) { return x * 5 + 1; }
__attribute__((noinline)) int taken_b(int x) { return x * 5 + 1; }
int main(void) {
  int (*volatile fa)(int) = taken_a;
  int (*volatile fb)(int) = taken_b;
  return called_a(1) + called_b(2) + fa(1) + fb(2) + (fa == fb);
}
)";

TEST(QuarryS390Bytes, SafeFoldingKeepsAddressTakenTwinsApart) {
  Temp_dir dir;
  std::string obj = compile_fixture(dir, triple, Lang::c, twins_c, "twins", {"-O1", "-ffunction-sections"});
  std::string exe = dir.file("twins");
  Command_result r = test_support::quarry({"--icf=safe", "-e", "main", "-o", exe, obj});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(exe);
  // brasl only calls: one copy serves both. larl takes the address, which
  // the program compares.
  EXPECT_EQ(symbol_value(elf, "called_a", SHT_SYMTAB), symbol_value(elf, "called_b", SHT_SYMTAB));
  EXPECT_NE(symbol_value(elf, "taken_a", SHT_SYMTAB), symbol_value(elf, "taken_b", SHT_SYMTAB));
}

}  // namespace
