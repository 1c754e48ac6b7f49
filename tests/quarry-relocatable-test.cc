// Relocatable output (-r) and --emit-relocs in whole links. Objects that
// clang makes (C and C++, with COMDAT groups, unwind tables, merged strings,
// debug information, thread-local data and calls between the objects) are
// combined with -r, linked again and run under qemu-aarch64, and must print
// what the program linked directly prints. The relocation sections of the
// outputs are read back with hexlens and checked record by record against
// the inputs; damaged inputs must fail with a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_AARCH64_ABS64;
using quarry::elf::R_AARCH64_CALL26;
using quarry::elf::R_AARCH64_NONE;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_QEMU()

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Command_result quarry(std::vector<std::string> args) {
  args.insert(args.begin(), program_path("quarry"));
  return run(args);
}

// The compiler driver with quarry as its linker, for static programs
// against the cross sysroot's C and C++ libraries.
Command_result drive(const std::string& driver, std::vector<std::string> args) {
  std::vector<std::string> argv = {test_support::require_tool(driver),
                                   std::string("--target=") + triple,
                                   "-fuse-ld=lld",
                                   "--ld-path=" + program_path("quarry"),
                                   "-fintegrated-as",
                                   "-static",
                                   "--sysroot=" + test_support::aarch64_sysroot()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// One relocation as hexlens shows it.
struct Shown_reloc {
  uint64_t offset = 0;
  uint32_t sym = 0;
  uint32_t type = 0;
  std::string name;  // the symbol's name, or its section's for a section symbol
  int64_t addend = 0;
};

// hexlens -r -W: every relocation section by name.
std::map<std::string, std::vector<Shown_reloc>> shown_relocs(const std::string& path) {
  Command_result shown = run({program_path("hexlens"), "-r", "-W", path});
  EXPECT_EQ(shown.status, 0) << shown.command << "\n" << shown.err;
  std::map<std::string, std::vector<Shown_reloc>> sections;
  std::vector<Shown_reloc>* current = nullptr;
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string heading = "Relocation section '";
    if (line.rfind(heading, 0) == 0) {
      std::string name = line.substr(heading.size(), line.find('\'', heading.size()) - heading.size());
      current = &sections[name];
      continue;
    }
    if (current == nullptr || line.empty() || !isxdigit(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    std::string offset, info, type_name;
    fields >> offset >> info >> type_name;
    Shown_reloc r;
    r.offset = std::stoull(offset, nullptr, 16);
    uint64_t word = std::stoull(info, nullptr, 16);
    r.sym = static_cast<uint32_t>(word >> 32);
    r.type = static_cast<uint32_t>(word);
    std::vector<std::string> rest;
    for (std::string token; fields >> token;) rest.push_back(token);
    // [value] name (+|-) addend, or just the addend for symbol 0.
    if (rest.size() >= 3 && (rest[rest.size() - 2] == "+" || rest[rest.size() - 2] == "-")) {
      r.addend = static_cast<int64_t>(std::stoull(rest.back(), nullptr, 16));
      if (rest[rest.size() - 2] == "-") r.addend = -r.addend;
      r.name = rest[rest.size() - 3];
    } else if (!rest.empty()) {
      r.addend = static_cast<int64_t>(std::stoull(rest.back(), nullptr, 16));
    }
    current->push_back(r);
  }
  return sections;
}

// One .symtab entry as hexlens -s shows it.
struct Shown_symbol {
  std::string type;
  std::string ndx;
  std::string name;
};

std::vector<Shown_symbol> shown_symtab(const std::string& path) {
  Command_result shown = run({program_path("hexlens"), "-s", "-W", path});
  EXPECT_EQ(shown.status, 0) << shown.command << "\n" << shown.err;
  std::vector<Shown_symbol> symbols;
  bool in_symtab = false;
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Symbol table '", 0) == 0) {
      in_symtab = line.find("'.symtab'") != std::string::npos;
      continue;
    }
    size_t colon = line.find(':');
    if (!in_symtab || colon == std::string::npos || line.find("Num:") != std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::string value, size, bind, vis;
    Shown_symbol s;
    fields >> value >> size >> s.type >> bind >> vis >> s.ndx >> s.name;
    size_t index = std::stoul(line.substr(0, colon));
    if (symbols.size() <= index) symbols.resize(index + 1);
    symbols[index] = s;
  }
  return symbols;
}

std::string c_string_at(const Elf_file& elf, const std::string& section, int64_t offset) {
  const test_support::Elf_section* s = elf.section(section);
  if (s == nullptr || offset < 0 || static_cast<uint64_t>(offset) >= s->size) return "<outside>";
  std::string data = elf.section_data(*s);
  return std::string(data.c_str() + offset);
}

// Two objects whose data and code refer to each other, to their own data
// through section symbols, to merged strings and to a thread-local variable
// of their own.
const char first_c[] = R"(
const char *first_names[] = {"alpha", "shared words"};
static int first_local[4] = {1, 2, 3, 4};
int first_global = 40;
int *first_ptr = &first_local[2];
int *global_ptr = &first_global;
static __thread int first_counter = 5;
int first_value(int by) { first_counter += by; return first_counter + first_local[3]; }
)";

const char second_c[] = R"(
const char *second_names[] = {"beta", "shared words"};
static long second_local[3] = {7, 8, 9};
long *second_ptr = &second_local[1];
extern int first_value(int);
extern int *first_ptr;
int call_first(void) { return first_value(2) + *first_ptr + (int)*second_ptr; }
)";

const char main_c[] = R"(
#include <stdio.h>
extern const char *first_names[];
extern const char *second_names[];
extern int *global_ptr;
extern long *second_ptr;
int call_first(void);
static const char *format = "%s|%s|%s|%s|%d %d %ld\n";
int main(void) {
  printf(format, first_names[0], first_names[1], second_names[0], second_names[1], call_first(),
         *global_ptr, *second_ptr);
  return 9;
}
)";

const char main_expected[] = "alpha|shared words|beta|shared words|22 40 8\n";

// C++ with COMDAT groups in several objects (templates, inline functions
// with a static local, inline virtual functions and their tables), an
// exception thrown in one object and caught in another, and a
// thread-local variable of another object.
const char cxx_main[] = R"(
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
template <typename T> T twice(T v) { return v + v; }
inline int shared_counter() { static int n = 0; return ++n; }
struct Base { virtual ~Base() = default; virtual std::string name() const = 0; };
extern thread_local int tl_hits;
std::string describe(const Base& b);
std::string third();
int thrower(int depth);
Base* make_thing(int k);
int main() {
  std::vector<std::string> out;
  for (int k = 0; k < 3; ++k) {
    Base* b = make_thing(k);
    out.push_back(describe(*b));
    delete b;
  }
  try {
    thrower(4);
  } catch (const std::runtime_error& e) {
    out.push_back(std::string("caught ") + e.what());
  }
  tl_hits += twice(5);
  std::printf("%s|%s|%s|%s|%d %d %s %s\n", out[0].c_str(), out[1].c_str(), out[2].c_str(),
              out[3].c_str(), tl_hits, shared_counter() + shared_counter(),
              twice(std::string("ab")).c_str(), third().c_str());
  return 3;
}
)";

const char cxx_things[] = R"(
#include <stdexcept>
#include <string>
template <typename T> T twice(T v) { return v + v; }
inline int shared_counter() { static int n = 0; return ++n; }
struct Base { virtual ~Base() = default; virtual std::string name() const = 0; };
struct Apple : Base { std::string name() const override { return "apple"; } };
struct Pear : Base { std::string name() const override { return twice(std::string("pear")); } };
thread_local int tl_hits = 100;
std::string describe(const Base& b) {
  tl_hits++;
  shared_counter();
  return b.name() + ":" + std::to_string(twice(b.name().size()));
}
int thrower(int depth) {
  if (depth == 0) throw std::runtime_error("deep " + std::to_string(shared_counter()));
  return thrower(depth - 1) + 1;
}
Base* make_thing(int k) { if (k == 1) return new Pear; return new Apple; }
)";

const char cxx_third[] = R"(
#include <string>
template <typename T> T twice(T v) { return v + v; }
inline int shared_counter() { static int n = 0; return ++n; }
std::string third() { return twice(std::string("x")) + std::to_string(shared_counter()); }
)";

const char cxx_expected[] = "apple:10|pearpear:16|apple:10|caught deep 4|113 11 abab xx7\n";

// Links the objects directly and, as a second program, through -r: the
// last two objects first, then the first with that result (so -r also
// reads its own output), on one thread and on four, which must give the
// same bytes. Both programs must print EXPECTED and exit with STATUS.
void link_both_ways(const Temp_dir& dir, const std::string& driver, const std::vector<std::string>& objects,
                    const std::string& expected, int status) {
  ASSERT_EQ(objects.size(), 3u);
  std::string direct = dir.file(driver + "-direct");
  Command_result linked = drive(driver, {objects[0], objects[1], objects[2], "-o", direct});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;

  std::string part = dir.file(driver + "-part.o");
  std::string whole = dir.file(driver + "-whole.o");
  linked = quarry({"-r", objects[1], objects[2], "-o", part});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  linked = quarry({"-r", objects[0], part, "-o", whole});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::string threaded = dir.file(driver + "-threaded.o");
  linked = quarry({"-r", "--threads", "--thread-count=4", objects[0], part, "-o", threaded});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_TRUE(read_file(whole) == read_file(threaded));

  std::string combined = dir.file(driver + "-combined");
  linked = drive(driver, {whole, "-o", combined});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;

  for (const std::string& exe : {direct, combined}) {
    SCOPED_TRACE(exe);
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, expected) << ran.err;
    EXPECT_EQ(ran.status, status) << ran.err;
  }
}

TEST(QuarryRelocatable, CombinedObjectsLinkIntoTheSameProgram) {
  REQUIRE_QEMU();
  if (!exists(test_support::aarch64_sysroot() + "/lib/libc.a")) GTEST_SKIP() << "no static AArch64 C library";
  Temp_dir dir;
  // Debug information and unwind tables come along, and all of it has
  // relocations of its own.
  std::vector<std::string> flags = {"-O1", "-g", "-funwind-tables"};
  link_both_ways(dir, "clang",
                 {compile_fixture(dir, triple, Lang::c, main_c, "main", flags),
                  compile_fixture(dir, triple, Lang::c, first_c, "first", flags),
                  compile_fixture(dir, triple, Lang::c, second_c, "second", flags)},
                 main_expected, 9);
  // Compressed debug sections: their relocations count in uncompressed
  // offsets.
  flags.push_back("-gz=zlib");
  link_both_ways(dir, "clang++",
                 {compile_fixture(dir, triple, Lang::cxx, cxx_main, "cxx-main", flags),
                  compile_fixture(dir, triple, Lang::cxx, cxx_things, "cxx-things", flags),
                  compile_fixture(dir, triple, Lang::cxx, cxx_third, "cxx-third", flags)},
                 cxx_expected, 3);
}

// Per input object, where its copy of each section that is not merged
// starts in the output.
struct Placement {
  std::map<std::string, uint64_t> start;
};

// What a section-symbol relocation with ADDEND reaches in merged data: the
// string, or the constant of the section's entry size.
std::string merged_item(const Elf_file& elf, const std::string& section, int64_t addend) {
  const test_support::Elf_section* s = elf.section(section);
  if (s == nullptr || addend < 0 || static_cast<uint64_t>(addend) >= s->size) return "<outside>";
  if ((s->flags & 0x20) != 0) return c_string_at(elf, section, addend);  // SHF_STRINGS
  return elf.section_data(*s).substr(static_cast<size_t>(addend), s->entsize);
}

// The output relocation expected for input relocation IN of a section of
// an object placed by PLACE: its place moved with the section, its symbol
// the same by name, and an addend against a section symbol that reaches
// the same byte of the output section (in merged data, the same item).
void expect_moved(const Shown_reloc& in, const Shown_reloc& out, const Placement& place,
                  const std::string& data_section, const Elf_file& input, const Elf_file& output) {
  SCOPED_TRACE("input relocation at 0x" + std::to_string(in.offset) + " against " + in.name);
  EXPECT_EQ(out.type, in.type);
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.offset, in.offset + place.start.at(data_section));
  const test_support::Elf_section* target = input.section(in.name);
  auto moved = place.start.find(in.name);
  if (target != nullptr && (target->flags & 0x10) != 0) {  // SHF_MERGE
    EXPECT_EQ(merged_item(output, out.name, out.addend), merged_item(input, in.name, in.addend));
  } else if (moved != place.start.end()) {
    EXPECT_EQ(out.addend, in.addend + static_cast<int64_t>(moved->second));
  } else {
    EXPECT_EQ(out.addend, in.addend);
  }
}

// In both byte orders.
class QuarryRelocatableOutput : public testing::TestWithParam<const char*> {};

TEST_P(QuarryRelocatableOutput, RelocationSectionsMatchTheInputs) {
  Temp_dir dir;
  // With debug information: its sections, some of them merged strings,
  // have relocations of their own.
  std::vector<std::string> flags = {"-O1", "-fno-pic", "-fno-common", "-g"};
  std::string first = compile_fixture(dir, GetParam(), Lang::c, first_c, "first", flags);
  std::string second = compile_fixture(dir, GetParam(), Lang::c, second_c, "second", flags);
  std::string combined = dir.file("combined.o");
  Command_result linked = quarry({"-r", first, second, "-o", combined});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;

  Elf_file out = Elf_file::load(combined);
  EXPECT_EQ(out.type(), ET_REL);
  EXPECT_TRUE(out.segments().empty());
  // The inputs' tables of address-significant symbols name input symbol
  // indexes; none is passed on.
  ASSERT_NE(Elf_file::load(first).section(".llvm_addrsig"), nullptr);
  EXPECT_EQ(out.section(".llvm_addrsig"), nullptr);

  // The inputs' sections that are not merged follow one another in input
  // order.
  std::vector<std::string> inputs = {first, second};
  std::vector<Elf_file> input_files;
  for (const std::string& path : inputs) input_files.push_back(Elf_file::load(path));
  std::vector<Placement> places(inputs.size());
  std::map<std::string, uint64_t> ends;
  for (size_t k = 0; k < inputs.size(); ++k) {
    for (const test_support::Elf_section& s : input_files[k].sections()) {
      if (s.name.empty() || (s.flags & SHF_MERGE) != 0 || s.type == SHT_RELA || s.type == SHT_SYMTAB ||
          s.type == SHT_STRTAB)
        continue;
      uint64_t& end = ends[s.name];
      end = trove::align_to(end, s.addralign);
      places[k].start[s.name] = end;
      end += s.size;
    }
  }

  auto out_relocs = shown_relocs(combined);
  std::vector<Shown_symbol> symbols = shown_symtab(combined);
  std::map<std::string, std::vector<std::vector<Shown_reloc>>> read;
  for (size_t k = 0; k < inputs.size(); ++k)
    for (auto& [name, relocs] : shown_relocs(inputs[k])) {
      read[name].resize(inputs.size());
      read[name][k] = relocs;
    }
  EXPECT_GT(read.size(), 4u);  // code, data, unwind tables and debug data
  for (const auto& [section, per_input] : read) {
    SCOPED_TRACE(section);
    const std::vector<Shown_reloc>& written = out_relocs[section];
    // Every output record names by index the symbol hexlens shows for it.
    for (const Shown_reloc& r : written) {
      ASSERT_LT(r.sym, symbols.size());
      ASSERT_NE(r.sym, 0u);
      const Shown_symbol& s = symbols[r.sym];
      if (s.type == "SECTION") {
        size_t ndx = std::stoul(s.ndx);
        ASSERT_LT(ndx, out.sections().size());
        EXPECT_EQ(out.sections()[ndx].name, r.name);
      } else {
        EXPECT_EQ(s.name, r.name);
      }
    }
    // The records of each input, moved, one for one and in order.
    size_t next = 0;
    std::string data_section = section.substr(5);
    for (size_t k = 0; k < inputs.size(); ++k) {
      for (const Shown_reloc& in : per_input[k]) {
        ASSERT_LT(next, written.size());
        expect_moved(in, written[next++], places[k], data_section, input_files[k], out);
      }
    }
    EXPECT_EQ(next, written.size());
  }
  // The second object's data moved: its pointer to its own table now
  // reaches past the first object's data.
  ASSERT_GT(places[1].start[".data"], 0u);
  // Local TLS symbols stay named, not replaced by their section.
  bool counter_named = false;
  for (const Shown_reloc& r : out_relocs[".rela.text"]) counter_named = counter_named || r.name == "first_counter";
  EXPECT_TRUE(counter_named);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, QuarryRelocatableOutput,
                         testing::Values("aarch64-linux-gnu", "aarch64_be-linux-gnu"));

// A relocation of type 0 against no symbol says nothing under -r and is
// dropped; a final link that keeps its relocations keeps it as it is, at
// the address of its place. A named local symbol that a kept relocation
// needs stays in .symtab even when -x or --retain-symbols-file would drop
// it.
TEST(QuarryRelocatable, NoneRelocationsAndNeededLocals) {
  Temp_dir dir;
  std::string obj = compile_fixture(dir, triple, Lang::assembler, R"(
  .text
  .globl _start
  .type _start,%function
_start:
  mov x0, #0
  .reloc ., R_AARCH64_NONE
  mov x8, #93
  bl exit_now
  .section .text.exit,"ax"
exit_now:
  svc #0
)",
                                    "none");
  std::string combined = dir.file("combined.o");
  Command_result linked = quarry({"-r", obj, "-o", combined});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::vector<Shown_reloc> text = shown_relocs(combined)[".rela.text"];
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].type, R_AARCH64_CALL26);
  EXPECT_EQ(text[0].offset, 8u);

  std::string exe = dir.file("none");
  linked = quarry({"-static", "--emit-relocs", obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  text = shown_relocs(exe)[".rela.text"];
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].type, R_AARCH64_NONE);
  EXPECT_EQ(text[0].sym, 0u);
  EXPECT_EQ(text[0].offset, Elf_file::load(exe).entry() + 4);

  // The local symbols kept for relocations that name them, against -x
  // under -r and against --retain-symbols-file in a final link.
  std::string first = compile_fixture(dir, triple, Lang::c, first_c, "first", {"-O1", "-fno-pic"});
  std::string retained = dir.write("retained", "first_value\nfirst_global\n");
  struct Link {
    std::vector<std::string> args;
    const char* output;
  };
  for (const Link& l :
       {Link{{"-r", "-x"}, "discarded.o"},
        Link{{"-static", "-e", "first_value", "--emit-relocs", "--retain-symbols-file", retained}, "retained"}}) {
    SCOPED_TRACE(l.output);
    std::vector<std::string> args = l.args;
    args.insert(args.end(), {first, "-o", dir.file(l.output)});
    linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    std::vector<Shown_symbol> symbols = shown_symtab(dir.file(l.output));
    bool counter_written = false;
    std::vector<Shown_reloc> kept = shown_relocs(dir.file(l.output))[".rela.text"];
    for (const Shown_reloc& r : kept) {
      if (r.name != "first_counter") continue;
      ASSERT_LT(r.sym, symbols.size());
      EXPECT_EQ(symbols[r.sym].name, "first_counter");
      counter_written = true;
    }
    EXPECT_TRUE(counter_written);
  }
  // A global symbol left out of .symtab cannot be named: a clear error.
  std::string too_few = dir.write("too-few", "first_value\n");
  linked = quarry({"-static", "-e", "first_value", "--emit-relocs", "--retain-symbols-file", too_few, first, "-o",
                   dir.file("too-few-out")});
  EXPECT_NE(linked.status, 0);
  EXPECT_NE(linked.err.find("relocation refers to 'first_global', which the output symbol table"), std::string::npos)
      << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
}

// Two output sections of one name (one of them thread-local) each get
// their own relocation section, whose info names it.
TEST(QuarryRelocatable, LikeNamedSectionsKeepTheirRelocationsApart) {
  Temp_dir dir;
  std::string tls = compile_fixture(dir, triple, Lang::assembler,
                                    ".globl f\nf: ret\n.section .foo,\"awT\",@progbits\n.quad f\n", "tls");
  std::string plain =
      compile_fixture(dir, triple, Lang::assembler, ".section .foo,\"a\",@progbits\n.quad g\n", "plain");
  std::string combined = dir.file("combined.o");
  Command_result linked = quarry({"-r", tls, plain, "-o", combined});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file out = Elf_file::load(combined);
  std::vector<uint32_t> infos;
  for (const test_support::Elf_section& s : out.sections()) {
    if (s.name != ".rela.foo") continue;
    ASSERT_LT(s.info, out.sections().size());
    EXPECT_EQ(out.sections()[s.info].name, ".foo");
    infos.push_back(s.info);
  }
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_NE(infos[0], infos[1]);
}

// Bytes of a loaded file at ADDRESS, from the section that holds it.
uint64_t word_at(const Elf_file& elf, uint64_t address) {
  for (const test_support::Elf_section& s : elf.sections())
    if ((s.flags & SHF_ALLOC) != 0 && s.type != SHT_NOBITS && address >= s.addr && address + 8 <= s.addr + s.size)
      return elf.read(s.offset + (address - s.addr), 8);
  ADD_FAILURE() << "no section holds 0x" << std::hex << address;
  return 0;
}

std::string string_at(const Elf_file& elf, uint64_t address) {
  for (const test_support::Elf_section& s : elf.sections())
    if ((s.flags & SHF_ALLOC) != 0 && s.type != SHT_NOBITS && address >= s.addr && address < s.addr + s.size)
      return c_string_at(elf, s.name, static_cast<int64_t>(address - s.addr));
  return "<outside>";
}

const test_support::Elf_symbol* find_symbol(const std::vector<test_support::Elf_symbol>& symbols,
                                            const std::string& name) {
  for (const test_support::Elf_symbol& s : symbols)
    if (s.name == name) return &s;
  ADD_FAILURE() << name << " is not in .symtab";
  return nullptr;
}

const Shown_reloc* reloc_at(const std::vector<Shown_reloc>& relocs, uint64_t address) {
  for (const Shown_reloc& r : relocs)
    if (r.offset == address) return &r;
  ADD_FAILURE() << "no relocation at 0x" << std::hex << address;
  return nullptr;
}

// A final link with --emit-relocs applies the relocations and keeps them:
// each record sits at the address of its place, names the same symbol (a
// section symbol becomes its output section's), and with its addend
// reaches what the applied value holds.
TEST(QuarryRelocatable, EmitRelocsKeepsTheAppliedRelocations) {
  REQUIRE_QEMU();
  if (!exists(test_support::aarch64_sysroot() + "/lib/libc.a")) GTEST_SKIP() << "no static AArch64 C library";
  Temp_dir dir;
  std::vector<std::string> flags = {"-O1", "-fno-pic"};
  std::string exe = dir.file("emitted");
  Command_result linked = drive("clang", {compile_fixture(dir, triple, Lang::c, main_c, "main", flags),
                                          compile_fixture(dir, triple, Lang::c, first_c, "first", flags),
                                          compile_fixture(dir, triple, Lang::c, second_c, "second", flags), "-no-pie",
                                          "-Wl,--emit-relocs", "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, main_expected) << ran.err;
  EXPECT_EQ(ran.status, 9);

  Elf_file elf = Elf_file::load(exe);
  std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  auto relocs = shown_relocs(exe);
  const std::vector<Shown_reloc>& data = relocs[".rela.data"];
  const test_support::Elf_section* data_section = elf.section(".data");
  ASSERT_NE(data_section, nullptr);
  const auto* global_ptr = find_symbol(symbols, "global_ptr");
  const auto* first_global = find_symbol(symbols, "first_global");
  const auto* second_ptr = find_symbol(symbols, "second_ptr");
  const auto* second_local = find_symbol(symbols, "second_local");
  const auto* first_names = find_symbol(symbols, "first_names");
  const auto* call_first = find_symbol(symbols, "call_first");
  ASSERT_TRUE(global_ptr && first_global && second_ptr && second_local && first_names && call_first);

  // Against a global symbol: the symbol and the addend stay.
  const Shown_reloc* r = reloc_at(data, global_ptr->value);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, R_AARCH64_ABS64);
  EXPECT_EQ(r->name, "first_global");
  EXPECT_EQ(r->addend, 0);
  EXPECT_EQ(word_at(elf, global_ptr->value), first_global->value);

  // Against the section symbol of the second object's .data, which now
  // starts inside the output .data: the addend counts from the output
  // section.
  r = reloc_at(data, second_ptr->value);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, R_AARCH64_ABS64);
  EXPECT_EQ(r->name, ".data");
  EXPECT_EQ(data_section->addr + static_cast<uint64_t>(r->addend), second_local->value + 8);
  EXPECT_EQ(word_at(elf, second_ptr->value), second_local->value + 8);

  // Against merged strings: the addend reaches the one copy the output
  // keeps.
  r = reloc_at(data, first_names->value + 8);
  ASSERT_NE(r, nullptr);
  const test_support::Elf_section* strings = elf.section(r->name);
  ASSERT_NE(strings, nullptr) << r->name;
  EXPECT_EQ(string_at(elf, strings->addr + static_cast<uint64_t>(r->addend)), "shared words");
  EXPECT_EQ(word_at(elf, first_names->value + 8), strings->addr + static_cast<uint64_t>(r->addend));

  // A call from one object into another, at the address of the call.
  bool call_found = false;
  for (const Shown_reloc& c : relocs[".rela.text"])
    if (c.name == "first_value" && c.type == R_AARCH64_CALL26 && c.offset >= call_first->value &&
        c.offset < call_first->value + call_first->size)
      call_found = true;
  EXPECT_TRUE(call_found);
}

// Little-endian ELF64 fields of a fixture, for mutating it.
struct Fixture_bytes {
  std::string bytes;
  uint64_t get(uint64_t at, unsigned width) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    return v;
  }
  void put(uint64_t at, unsigned width, uint64_t v) {
    for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(v >> (8 * i));
  }
  // The index of section NAME.
  uint64_t index(const std::string& name) const { return (header(name) - get(0x28, 8)) / 64; }
  // The file offset of the first entry of relocation section RELA against
  // the section symbol of section TARGET.
  uint64_t reloc_against_section(const std::string& rela, const std::string& target) const {
    uint64_t h = header(rela);
    uint64_t symbols = get(header(".symtab") + 24, 8);
    for (uint64_t at = get(h + 24, 8); at < get(h + 24, 8) + get(h + 32, 8); at += 24) {
      uint64_t sym = symbols + 24 * get(at + 12, 4);
      if ((get(sym + 4, 1) & 0xf) == 3 && get(sym + 6, 2) == index(target)) return at;
    }
    throw std::runtime_error("no relocation against " + target);
  }
  // The file offset of the section header of section NAME.
  uint64_t header(const std::string& name) const {
    Elf_file elf(bytes);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name) return get(0x28, 8) + 64 * i;
    throw std::runtime_error("no section " + name);
  }
};

// Damaged relocations and symbols of an input: -r and --emit-relocs links
// name the fault once and fail, with no internal error and no output left.
TEST(QuarryRelocatable, DamagedInputsGiveClearErrors) {
  Temp_dir dir;
  std::string good = read_file(compile_fixture(dir, triple, Lang::c, first_c, "first", {"-O1", "-fno-pic"}));
  struct Case {
    const char* what;
    void (*damage)(Fixture_bytes*);
    const char* message;
  };
  const Case cases[] = {
      {"symbol index past the symbol table",
       [](Fixture_bytes* f) {
         uint64_t h = f->header(".rela.data");
         f->put(f->get(h + 24, 8) + 12, 4, 0x7fff);
       },
       "relocation refers to bad symbol index"},
      {"entry size 0", [](Fixture_bytes* f) { f->put(f->header(".rela.text") + 56, 8, 0); },
       "unexpected entsize for reloc section"},
      {"applies to no section", [](Fixture_bytes* f) { f->put(f->header(".rela.text") + 44, 4, 0x7ff0); },
       "has bad info"},
      {"another symbol table", [](Fixture_bytes* f) { f->put(f->header(".rela.text") + 40, 4, 0); },
       "uses unexpected symbol table"},
      {"contents past the end of the file",
       [](Fixture_bytes* f) { f->put(f->header(".rela.data") + 32, 8, 24 * 1000000); }, "lies outside the file"},
      {"REL relocations",
       [](Fixture_bytes* f) {
         uint64_t h = f->header(".rela.data");
         f->put(h + 4, 4, 9);  // SHT_REL
         f->put(h + 56, 8, 16);
         f->put(h + 32, 8, f->get(h + 32, 8) / 16 * 16);
       },
       "unsupported REL reloc section"},
      {"addend past merged strings",
       [](Fixture_bytes* f) { f->put(f->reloc_against_section(".rela.data", ".rodata.str1.1") + 16, 8, 0x100000); },
       "outside merged section"},
      {"place past its section", [](Fixture_bytes* f) { f->put(f->get(f->header(".rela.data") + 24, 8), 8, 0x100000); },
       "reloc has bad offset"},
      {"local symbol of a section past the table",
       [](Fixture_bytes* f) {
         // The TLS counter, which the code reaches by name.
         uint64_t rela = f->header(".rela.text");
         uint64_t symtab = f->header(".symtab");
         uint64_t sym = f->get(f->get(rela + 24, 8) + 12, 4);
         f->put(f->get(symtab + 24, 8) + 24 * sym + 6, 2, 0x7000);
       },
       "section index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture_bytes f{good};
    c.damage(&f);
    std::string input = dir.write("damaged.o", f.bytes);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-r"}, std::vector<std::string>{"-static", "--emit-relocs", "-e", "first_value"}}) {
      SCOPED_TRACE(mode[0]);
      std::string output = dir.file("damaged-out");
      unlink(output.c_str());
      std::vector<std::string> args = mode;
      args.insert(args.end(), {input, "-o", output});
      Command_result linked = quarry(args);
      EXPECT_NE(linked.status, 0) << linked.command;
      // Named once, not once per pass over the relocations.
      size_t first = linked.err.find(c.message);
      EXPECT_NE(first, std::string::npos) << linked.err;
      EXPECT_EQ(linked.err.find(c.message, first + 1), std::string::npos) << linked.err;
      EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
      EXPECT_FALSE(exists(output));
    }
  }
}

}  // namespace
