// Scripts that move sections where the back ends keep tables of their own
// (ARM unwind index padding, PowerPC call stubs behind orphans and NOLOAD
// code) and scripts whose segments cannot hold the headers or a section:
// each links with sound program headers, or stops with its message and
// leaves no output. Sound headers are what a loader relies on: PT_LOAD
// entries in ascending address order, no two of them over the same
// addresses, every allocated section inside a load and every address of
// the dynamic section inside one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_segment;
using test_support::Lang;
using test_support::quarry;
using test_support::Temp_dir;

// Whether [start, start + size) lies in some PT_LOAD's memory.
bool in_a_load(const std::vector<Elf_segment>& loads, uint64_t start, uint64_t size) {
  // The whole range must fit in one load, so a range that crosses from one load into an adjoining
  // one counts as outside. Memory size is used rather than file size, which lets zero-filled
  // sections such as .bss pass.
  for (const Elf_segment& load : loads)
    if (start >= load.vaddr && start + size <= load.vaddr + load.memsz) return true;
  return false;
}

// The faults of OUT's program headers, one line each; empty when sound.
std::string header_faults(const std::string& out) {
  Elf_file elf = Elf_file::load(out);
  std::vector<Elf_segment> loads;
  // Loads keep the order of the program header table, because the checks below judge that order as
  // well as the ranges.
  for (const Elf_segment& segment : elf.segments())
    if (segment.type == PT_LOAD) loads.push_back(segment);
  std::string faults;
  auto range = [](const Elf_segment& s) {
    // Two 64-bit values take at most 18 characters each, so with the brackets, comma and space the
    // text is 40 characters and fits with its terminator.
    char text[64];
    snprintf(text, sizeof text, "[%#llx, %#llx)", static_cast<unsigned long long>(s.vaddr),
             static_cast<unsigned long long>(s.vaddr + s.memsz));
    return std::string(text);
  };
  // Comparing neighbours is enough: when each load starts at or after the end of the one before
  // it, no pair further apart can overlap. Starting at 1 keeps i - 1 in range and makes a file
  // with no load or a single one pass.
  for (size_t i = 1; i < loads.size(); ++i) {
    if (loads[i].vaddr < loads[i - 1].vaddr) faults += "PT_LOAD " + range(loads[i]) + " out of order\n";
    // Loads that only touch are sound: [0x1000, 0x2000) followed by a load at 0x2000 passes. A
    // load listed below its predecessor usually gets this line too, since the predecessor then
    // ends above its start.
    if (loads[i - 1].vaddr + loads[i - 1].memsz > loads[i].vaddr)
      faults += "PT_LOADs " + range(loads[i - 1]) + " and " + range(loads[i]) + " overlap\n";
  }
  for (const Elf_section& s : elf.sections()) {
    // An empty section occupies no address, so it may sit anywhere, even where a script gave it an
    // address of its own.
    if ((s.flags & SHF_ALLOC) == 0 || s.size == 0) continue;
    // Thread-local zeros have a size but take no room in the process image; each thread gets them
    // from the PT_TLS template. Initialised thread-local data is still checked, as its bytes must
    // be loaded.
    if ((s.flags & SHF_TLS) != 0 && s.type == SHT_NOBITS) continue;
    if (!in_a_load(loads, s.addr, s.size)) faults += "section " + s.name + " in no PT_LOAD\n";
  }
  if (const Elf_section* dynamic = elf.section(".dynamic")) {
    // A dynamic entry is a tag and a value of one word each: 16 bytes in ELF64, 8 in ELF32.
    const unsigned word = elf.is64() ? 8 : 4;
    // Only tags whose value is an address belong here. Sizes, counts, flags and string offsets,
    // such as those of DT_STRSZ or DT_NEEDED, would be reported falsely.
    const std::vector<uint64_t> address_tags = {DT_PLTGOT,     DT_HASH,     DT_STRTAB, DT_SYMTAB, DT_RELA,
                                                DT_INIT,       DT_FINI,     DT_REL,    DT_JMPREL, DT_INIT_ARRAY,
                                                DT_FINI_ARRAY, DT_GNU_HASH, DT_VERSYM, DT_VERDEF, DT_VERNEED};
    // The walk goes by file offset, and its bound takes in whole entries only, so a trailing part
    // of an entry is not read.
    for (uint64_t at = dynamic->offset; at + 2 * word <= dynamic->offset + dynamic->size; at += 2 * word) {
      const uint64_t tag = elf.read(at, word), value = elf.read(at + word, word);
      // DT_NULL ends the table; entries after it are spare room and mean nothing to a loader.
      if (tag == DT_NULL) break;
      for (uint64_t address_tag : address_tags)
        if (tag == address_tag && !in_a_load(loads, value, 1))
          faults += "dynamic tag " + std::to_string(tag) + " names an address in no PT_LOAD\n";
    }
  }
  return faults;
}

// One link and its expected outcome. The char pointers refer to string literals and the constant
// arrays below, so cases can be copied and returned freely; a pointer into a local string would
// dangle.
struct Case {
  const char* what;
  const char* triple;
  const char* source;
  // Never empty: the test's trace reads the first element.
  std::vector<std::string> link;  // before -T and the objects
  const char* script;
  bool with_library;    // a shared library that defines ext() joins the link
  // Matched as a substring of the error output. It can therefore leave out the program name, or
  // stop before a number that varies with section sizes, as "load segment overlap [0x401000 -> "
  // does.
  std::string message;  // empty: the link succeeds
};

const char arm_code[] =
    "extern void h(int);\nint f(int x) { h(x); return x; }\nvoid h(int x) { (void)x; }\n"
    "void _start(void) { f(1); }\n";
// Calls that need PLT call stubs: a shared library's function and
// __tls_get_addr.
const char ppc_calls[] = "__thread int tv;\nextern void ext(void);\nint main(void) { ext(); return tv; }\n";
// The initialised counter gives the scripts a .data section to place, and f's use of it under
// -fPIC calls for a GOT entry.
const char plain_code[] = "int counter = 5;\nint f(int x) { return x + counter; }\nvoid _start(void) { f(1); }\n";

const char orphans_only[] = "SECTIONS { }\n";
const char noload_text[] = "SECTIONS { .text (NOLOAD) : { *(.text .text.*) } }\n";
// The segment that must carry the headers is given only .got, whose load address of 0x2000 is
// unrelated to where it runs, while .text goes to the other segment. Dot starts at exactly
// 0x10000, without SIZEOF_HEADERS to reserve room for them.
const char headers_beside_at[] =
    "PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }\n"
    "SECTIONS { . = 0x10000; .text : { *(.text .text.*) } :data .got : AT(0x2000) { *(.got .got.*) } :text }\n";
// Here SIZEOF_HEADERS does reserve room, so the headers are not what fails. The fault is that
// .data is assigned to the note segment alone and no PT_LOAD carries it.
const char data_in_a_note[] =
    "PHDRS { text PT_LOAD FILEHDR PHDRS; note PT_NOTE; }\n"
    "SECTIONS { . = 0x10000 + SIZEOF_HEADERS; .text : { *(.text .text.*) } :text\n"
    "  .data : { *(.data .data.*) } :note }\n";
const char headers_message[] =
    "error: sections loaded on first page without room for file and program headers are not supported\n";

// The position of a case gives its "case-N" file names, so one inserted in the middle renumbers
// those after it.
std::vector<Case> cases() {
  std::vector<Case> out = {
      {"ARM index padded after its inputs",
       "arm-linux-gnueabihf",
       arm_code,
       {"-static", "-e", "_start"},
       "SECTIONS { .ARM.exidx : { *(.ARM.exidx*) . += 0x10; } }\n",
       false,
       ""},
      {"ARM index aligned after its inputs",
       "arm-linux-gnueabihf",
       arm_code,
       {"-static", "-e", "_start"},
       "SECTIONS { .ARM.exidx : { *(.ARM.exidx*) . = ALIGN(8); } }\n",
       false,
       ""},
      {"ARM headers beside a section loaded elsewhere",
       "arm-linux-gnueabihf",
       plain_code,
       {"-static", "-e", "_start"},
       headers_beside_at,
       false,
       headers_message},
      {"AArch64 headers beside a section loaded elsewhere",
       "aarch64-linux-gnu",
       plain_code,
       {"-static", "-e", "_start"},
       headers_beside_at,
       false,
       headers_message},
      {"x86-64 headers beside a section loaded elsewhere",
       "x86_64-linux-gnu",
       plain_code,
       {"-static", "-e", "_start"},
       headers_beside_at,
       false,
       headers_message},
      {"AArch64 data only in a note segment",
       "aarch64-linux-gnu",
       plain_code,
       {"-static", "-e", "_start"},
       data_in_a_note,
       false,
       "error: allocated section .data not in any PT_LOAD segment\n"},
  };
  // Sections of no bytes with a load address of their own: what follows
  // keeps its own load addresses. Loads the file holds out of address
  // order are listed by address; loads over the same addresses stop the
  // link.
  out.push_back({"ARM PIE after an empty section loaded elsewhere",
                 "arm-linux-gnueabihf",
                 plain_code,
                 {"-pie"},
                 "SECTIONS { .rodata : AT(0x800000) { *(.rodata .rodata.*) } .got : { *(.got .got.*) }\n"
                 "  .ARM.exidx : { *(.ARM.exidx*) } }\n",
                 false,
                 ""});
  out.push_back({"AArch64 shared object with orphans after placed sections",
                 "aarch64-linux-gnu",
                 plain_code,
                 {"-shared"},
                 "SECTIONS { .rodata 0x401000 : { *(.rodata .rodata.*) } .data : AT(0x2000) { *(.data .data.*) "
                 ". += 0x10; }\n"
                 "  .tbss : { *(.tbss .tbss.*) } .eh_frame : { KEEP(*(.eh_frame)) } }\n",
                 false,
                 "error: load segment overlap [0x401000 -> "});
  // AArch64 input has no .ARM.exidx, so that description holds nothing but its move of dot to a
  // 4096-byte boundary.
  out.push_back({"AArch64 static after an empty GOT loaded elsewhere",
                 "aarch64-linux-gnu",
                 plain_code,
                 {"-static", "-e", "_start"},
                 "SECTIONS { .got : AT(0x2000) { *(.got .got.*) } .ARM.exidx : { *(.ARM.exidx*) . = ALIGN(4096); } }\n",
                 false,
                 ""});
  // The TLS sections in two MEMORY regions, the larger-aligned first: the
  // address errors alone end the link.
  out.push_back({"AArch64 TLS sections in two regions",
                 "aarch64-linux-gnu",
                 "__thread int a = 1;\n__thread char b[64] __attribute__((aligned(64)));\nint g = 3;\n"
                 "int _start(void) { return a + b[3] + g; }\n",
                 {"-static", "-e", "_start", "--unresolved-symbols=ignore-all"},
                 "MEMORY { rom (rx) : ORIGIN = 0x400000, LENGTH = 1M  ram (rw) : ORIGIN = 0x600008, LENGTH = 1M }\n"
                 "PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; tls PT_TLS; }\n"
                 "SECTIONS { .text : { *(.text*) } > rom :text .tbss : { *(.tbss*) } > ram :data :tls\n"
                 "  .tdata : { *(.tdata*) } > rom :data :tls .data : { *(.data*) } > ram :data }\n",
                 false,
                 "error: address of section '.tdata' moves backward from 0x600040 to "});
  // Each triple adds four cases, twelve in all. The entry is main because this source defines no
  // _start.
  for (const char* triple : {"powerpc64le-linux-gnu", "powerpc64-linux-gnu", "powerpc-linux-gnu"}) {
    for (const char* kind : {"-shared", "-pie", "-no-pie"})
      out.push_back({"PowerPC call stubs of orphans", triple, ppc_calls, {kind, "-e", "main"}, orphans_only, true, ""});
    // No library joins this link: a shared object may leave ext undefined, and the call still goes
    // through the PLT. The message can name .text.main because the test compiles each function
    // into a section of its own.
    out.push_back({"PowerPC call stubs from NOLOAD code",
                   triple,
                   ppc_calls,
                   {"-shared"},
                   noload_text,
                   false,
                   ".text.main: call through the PLT from a section without a stub table\n"});
  }
  return out;
}

TEST(ScriptLayout, BackEndTablesAndHeadersUnderScripts) {
  Temp_dir dir;
  int n = 0;
  for (const Case& c : cases()) {
    // All cases share one directory. A name of its own for each case keeps an earlier output from
    // being taken for one that a failed link left behind.
    const std::string name = "case-" + std::to_string(n++);
    // The first link option tells apart the PowerPC cases that share a description and a triple.
    SCOPED_TRACE(std::string(c.what) + " (" + c.triple + ", " + c.link[0] + ", " + name + ")");
    const std::string object = compile_fixture(dir, c.triple, Lang::c, c.source, name,
                                               {"-O1", "-fPIC", "-ffunction-sections", "-fdata-sections"});
    std::vector<std::string> args = c.link;
    const std::string out = dir.file(name + ".out");
    args.insert(args.end(), {"-o", out, "-T", dir.write(name + ".ld", c.script), object});
    if (c.with_library) {
      // The "-lib" suffix keeps this object from replacing the one under test.
      const std::string library_object =
          compile_fixture(dir, c.triple, Lang::c, "void ext(void) {}\n", name + "-lib", {"-O1", "-fPIC"});
      const std::string library = dir.file(name + "-libext.so");
      Command_result made = quarry({"-shared", "-soname", "libext.so", "-o", library, library_object});
      // Unlike the EXPECTs below, a failure here ends the whole test, including the cases still to
      // come.
      ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
      args.push_back(library);
    }
    Command_result linked = quarry(args);
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.command << "\n" << linked.err;
    if (c.message.empty()) {
      EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      // A success must be silent too, so a mere warning fails the case.
      EXPECT_EQ(linked.err, "") << linked.command;
      // The output is read only after a successful link, as a failed one leaves nothing to load.
      if (linked.status == 0) EXPECT_EQ(header_faults(out), "") << linked.command;
    } else {
      // The status must be exactly 1; another nonzero status does not count as an orderly refusal.
      EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
      EXPECT_NE(linked.err.find(c.message), std::string::npos) << linked.command << "\n" << linked.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind: " << linked.command;
    }
  }
}

// A C library PIE whose script leaves .text an orphan: its calls into the
// C library and __tls_get_addr go through the call stubs placed behind
// the orphan's code, and the program prints what it prints.
class ScriptLayoutPpc : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptLayoutPpc, OrphanCodeCallsThroughItsStubs) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  // The program prints 38 plus the initial value 4 of tv, so "hello 42" also shows that the
  // thread-local data was loaded.
  const std::string object = compile_fixture(dir, triple, Lang::c,
                                             "#include <stdio.h>\n__thread int tv = 4;\n"
                                             "int main(void) { printf(\"hello %d\\n\", 38 + tv); return 0; }\n",
                                             "hello", {"-O1", "-fpie"});
  // No description takes .text, which makes it an orphan. The second assignment to dot moves to
  // the next 64 KiB page but keeps the offset within it: 0x1234 becomes 0x10000 + 0x1234 =
  // 0x11234. Address and file offset can then stay congruent without padding the file.
  const std::string script = dir.write("orphan-text.ld",
                                       "SECTIONS {\n"
                                       "  . = SIZEOF_HEADERS;\n"
                                       "  .interp : { *(.interp) }\n"
                                       "  .dynsym : { *(.dynsym) }\n"
                                       "  .dynstr : { *(.dynstr) }\n"
                                       "  .rela.dyn : { *(.rela.dyn) }\n"
                                       "  .rodata : { *(.rodata .rodata.*) }\n"
                                       "  .eh_frame : { KEEP(*(.eh_frame)) }\n"
                                       "  . = ALIGN(0x10000) + (. & (0x10000 - 1));\n"
                                       "  .tdata : { *(.tdata .tdata.*) }\n"
                                       "  .tbss : { *(.tbss .tbss.*) }\n"
                                       "  .dynamic : { *(.dynamic) }\n"
                                       "  .got : { *(.got) }\n"
                                       "  .data : { *(.data .data.*) }\n"
                                       "  .bss : { *(.bss .bss.*) *(COMMON) }\n"
                                       "}\n");
  const std::string exe = dir.file("hello");
  Command_result linked = test_support::link_with_clang(triple, {object}, exe, {"-pie", "-Wl,-T," + script});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  // Checked before the program runs, so a bad layout is reported by name even if the run then
  // fails.
  EXPECT_EQ(header_faults(exe), "");
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "hello 42\n");
}

INSTANTIATE_TEST_SUITE_P(Ports, ScriptLayoutPpc, ::testing::Values("powerpc64le-linux-gnu", "powerpc64-linux-gnu"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so powerpc64-linux-gnu becomes powerpc64_linux_gnu.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The padding a script puts after the index's inputs follows the rebuilt
// index: the entries come first, then the script's bytes.
TEST(ScriptLayout, ArmIndexPaddingFollowsTheRebuiltEntries) {
  Temp_dir dir;
  const std::string object =
      compile_fixture(dir, "arm-linux-gnueabihf", Lang::c, arm_code, "arm", {"-O1", "-fPIC", "-ffunction-sections"});
  const std::string plain = dir.file("plain"), padded = dir.file("padded");
  // Both links use the same object and options and differ only in the move of dot. The script file
  // is rewritten for each, which works because the links run one after the other.
  for (const auto& [out, script] : {std::pair{plain, "SECTIONS { .ARM.exidx : { *(.ARM.exidx*) } }\n"},
                                    std::pair{padded, "SECTIONS { .ARM.exidx : { *(.ARM.exidx*) . += 0x10; } }\n"}}) {
    Command_result linked = quarry({"-static", "-e", "_start", "-o", out, "-T", dir.write("s.ld", script), object});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  }
  Elf_file a = Elf_file::load(plain), b = Elf_file::load(padded);
  const Elf_section* index_a = a.section(".ARM.exidx");
  const Elf_section* index_b = b.section(".ARM.exidx");
  ASSERT_NE(index_a, nullptr);
  ASSERT_NE(index_b, nullptr);
  // The 0x10 bytes must be added to the full index: had they replaced entries or been dropped in
  // the rebuild, the difference would not be exactly 16.
  EXPECT_EQ(index_b->size, index_a->size + 0x10);
  const std::string entries = b.section_data(*index_b);
  // Index entries refer to code by place-relative offsets, so equal bytes also mean that the
  // padding left the distance from index to code unchanged.
  EXPECT_EQ(entries.substr(0, index_a->size), a.section_data(*index_a));
  // The script sets no fill, so its gap is zeros. The expected string is built by count because a
  // literal would end at its first zero byte.
  EXPECT_EQ(entries.substr(index_a->size), std::string(0x10, '\0'));
}

}  // namespace
