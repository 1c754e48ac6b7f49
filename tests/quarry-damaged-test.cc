// Damaged inputs of final links (static and dynamic executables, shared
// libraries): each mutation of a clang-built object, or of a shared library
// quarry made, ends the link with an object error and a failure status;
// never an internal error or a signal, and no output is left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

using test_support::quarry;

// The library a program takes data from by copy, and a program using it.
const char library_c[] = R"(
int shared_counter = 7;
int shared_value(int v) { return v + shared_counter; }
)";

const char program_c[] = R"(
extern int shared_counter;
int shared_value(int);
__thread int tls_counter = 3;
static __thread int tls_local;
static const char* names[] = {"alpha", "beta", "gamma"};
int data_word = 42;
const char* greeting = "hello there";
int* data_ptr = &data_word;
int main_value(void) {
  tls_local += tls_counter;
  return greeting[0] + names[tls_local & 1][0] + *data_ptr + shared_counter + shared_value(1);
}
void _start(void) { main_value(); for (;;) {} }
)";

// A global symbol in merged strings, a call to a weak function nothing
// defines, data read-only after relocation, and two sections of zeros.
const char pieces_s[] = R"(
	.text
	.globl _start
	.type _start, %function
_start:
	.cfi_startproc
	adrp x0, word
	add x0, x0, :lo12:word
	bl missing_hook
	ret
	.cfi_endproc
	.weak missing_hook
	.section .rodata.str1.1,"aMS",@progbits,1
	.globl word
word:
	.asciz "merged word"
	.section .data.rel.ro,"aw"
	.p2align 3
	.xword word
	.section .data.rel.ro.local,"aw"
	.xword 6
	.bss
	.zero 8
	.section .more_zeros,"aw",@nobits
	.zero 8
)";

// Little-endian ELF64 fields of a fixture, for mutating it.
struct Fixture {
  std::string bytes;
  uint64_t get(uint64_t at, int width) const { return test_support::read_le(bytes, at, width); }
  void put(uint64_t at, int width, uint64_t v) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(v >> (8 * i));
  }
  // The file offset of the header of section NAME, and its index.
  uint64_t header(const std::string& name) const {
    Elf_file elf(bytes);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name) return get(0x28, 8) + 64 * i;
    throw std::runtime_error("no section " + name);
  }
  uint64_t index(const std::string& name) const { return (header(name) - get(0x28, 8)) / 64; }
  // The file offset of the entry of symbol NAME in the table SYMTAB (with
  // an empty name: the section symbol of section SECTION).
  uint64_t symbol(const std::string& symtab, const std::string& name, const std::string& section = "") const {
    uint64_t h = header(symtab);
    uint64_t names = get(get(0x28, 8) + 64 * get(h + 40, 4) + 24, 8);
    for (uint64_t at = get(h + 24, 8); at < get(h + 24, 8) + get(h + 32, 8); at += 24) {
      std::string n = bytes.c_str() + names + get(at, 4);
      if (name.empty() ? (get(at + 4, 1) & 0xf) == 3 && get(at + 6, 2) == index(section) : n == name) return at;
    }
    throw std::runtime_error("no symbol " + name + section);
  }
  uint64_t first_reloc(const std::string& rela) const { return get(header(rela) + 24, 8); }
  uint64_t size(const std::string& name) const { return get(header(name) + 32, 8); }
  uint64_t reloc_of_type(const std::string& rela, uint32_t type) const {
    uint64_t h = header(rela);
    for (uint64_t at = get(h + 24, 8); at < get(h + 24, 8) + get(h + 32, 8); at += 24)
      if (get(at + 8, 4) == type) return at;
    throw std::runtime_error("no relocation of type " + std::to_string(type));
  }
};

TEST(QuarryDamaged, FinalLinksOfDamagedInputsFailWithAnObjectError) {
  Temp_dir dir;
  std::string library_o = compile_fixture(dir, triple, Lang::c, library_c, "library", {"-O1", "-fPIC"});
  std::string library = dir.file("libshared.so");
  Command_result made = quarry({"-shared", "-o", library, library_o});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  std::string exe_o =
      test_support::read_file(compile_fixture(dir, triple, Lang::c, program_c, "exe", {"-O1", "-fno-pic", "-g"}));
  std::string pic_o =
      test_support::read_file(compile_fixture(dir, triple, Lang::c, program_c, "pic", {"-O1", "-fPIC", "-g"}));
  std::string pieces_o = test_support::read_file(compile_fixture(dir, triple, Lang::assembler, pieces_s, "pieces"));
  std::string library_bytes = test_support::read_file(library);
  // The same library and program for x86-64, the program linked as a
  // position-independent executable, a shared library or (with the
  // library's object) a static executable.
  std::string x86_64_library = dir.file("libx86-64.so");
  std::string x86_64_library_o =
      compile_fixture(dir, "x86_64-linux-gnu", Lang::c, library_c, "x86-64-library", {"-O1", "-fPIC"});
  made = quarry({"-shared", "-o", x86_64_library, x86_64_library_o});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  std::string x86_64_library_bytes = test_support::read_file(x86_64_library);
  std::string x86_64_pic_o = test_support::read_file(
      compile_fixture(dir, "x86_64-linux-gnu", Lang::c, program_c, "x86-64-pic", {"-O1", "-fPIC", "-g"}));

  // static_pic: the position-independent object linked -static with the
  // library's object; shared_compressed: a shared link that compresses the
  // debugging data it writes; shared_emit_relocs: one that writes the
  // relocations out again; shared_gc: one that collects unused sections;
  // shared_gdb_index: one that writes a debugger index.
  enum Link {
    executable,
    shared,
    pieces,
    static_pic,
    shared_compressed,
    shared_emit_relocs,
    shared_gc,
    shared_gdb_index,
    x86_64_pie,
    x86_64_shared,
    x86_64_static
  };
  struct Case {
    const char* what;
    Link link;
    bool damages_library;  // else the object
    std::function<void(Fixture*)> damage;
    const char* message;  // null: the link succeeds
  } cases[] = {
      {"section symbol of merged strings valued past them", shared, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "", ".rodata.str1.1") + 8, 8, 0xff00); },
       "relocation refers to offset 0xff00 outside merged section"},
      {"global symbol valued past its merged strings", pieces, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "word") + 8, 8, 0x1000); },
       "symbol word value 0x1000 lies outside its section"},
      {"alignment of 2^63", executable, false,
       [](Fixture* f) { f->put(f->header(".data") + 48, 8, uint64_t{1} << 63); },
       "invalid alignment 9223372036854775808 for section \".data\""},
      // Code is copied for the branch stubs with the alignment the layout
      // chose in place of the refused one.
      {"code aligned to 2^40", executable, false,
       [](Fixture* f) { f->put(f->header(".text") + 48, 8, uint64_t{1} << 40); },
       "invalid alignment 1099511627776 for section \".text\""},
      {"copied symbol in a reserved section", executable, true,
       [](Fixture* f) { f->put(f->symbol(".dynsym", "shared_counter") + 6, 2, 0xfff5); },
       "symbol 'shared_counter' to copy has bad section index 65525"},
      {"common symbol in a shared library", executable, true,
       [](Fixture* f) { f->put(f->symbol(".dynsym", "shared_counter") + 6, 2, 0xfff2); },
       "dynamic symbol shared_counter is common"},
      {"copied symbol's section aligned to 2^62", executable, true,
       [](Fixture* f) { f->put(f->header(".data") + 48, 8, uint64_t{1} << 62); },
       "invalid alignment 4611686018427387904 for section \".data\""},
      {"TLS code relocation in debugging data", shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.debug_info") + 8, 4, 513); },
       "unexpected reloc R_AARCH64_TLSGD_ADR_PAGE21 in non-allocated section"},
      {"data word against symbol index 0", shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.data") + 12, 4, 0); },
       "relocation 257 that needs a symbol refers to symbol index 0"},
      {"executable TLS data", shared, false, [](Fixture* f) { f->put(f->header(".tdata") + 8, 8, 0x407); },
       "section .tdata is executable or not writable but read-only after relocation"},
      {"TLS access to a local of a discarded section", shared, false,
       [](Fixture* f) { f->put(f->header(".tbss"), 4, 0xff00); }, "GOT relocation against local symbol"},
      {"GOT load against symbol index 0", shared, false,
       [](Fixture* f) { f->put(f->reloc_of_type(".rela.text", 311) + 12, 4, 0); },
       "relocation 311 that needs a symbol refers to symbol index 0"},
      {"TLS data of an unknown type", executable, false,
       [](Fixture* f) { f->put(f->header(".tdata") + 4, 4, 0x10000); },
       "TLS section .tdata has unexpected type 0x10000"},
      {"debugging data renamed to loaded data", executable, false,
       [](Fixture* f) { f->put(f->header(".debug_abbrev"), 4, f->get(f->header(".data"), 4)); }, "section .data is "},
      {"debugging data renamed to the unwind table", shared, false,
       [](Fixture* f) { f->put(f->header(".debug_abbrev"), 4, f->get(f->header(".eh_frame"), 4)); },
       "section .eh_frame is allocated here but not in another input of that name"},
      {"loaded data renamed to debugging data", executable, false,
       [](Fixture* f) { f->put(f->header(".data"), 4, f->get(f->header(".debug_abbrev"), 4)); },
       "section .debug_abbrev is "},
      {"read-only TLS data", shared, false, [](Fixture* f) { f->put(f->header(".tdata") + 8, 8, 0x4a2); },
       "TLS section .tdata is not writable"},
      {"hidden reference to a library's data", shared, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "shared_counter") + 5, 1, 2); },
       "hidden symbol 'shared_counter' is not defined locally"},
      {"internal reference to a library's function", shared, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "shared_value") + 5, 1, 1); },
       "internal symbol 'shared_value' is not defined locally"},
      // A hidden definition becomes local; the dynamic symbols are still
      // numbered and hashed.
      {"hidden TLS definition", shared, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "tls_counter") + 5, 1, 2); }, nullptr},
      {"symbol table and its local count far past the file", executable, false,
       [](Fixture* f) {
         f->put(f->header(".symtab") + 32, 8, uint64_t{1} << 40);
         f->put(f->header(".symtab") + 44, 4, 0x7fffffff);
       },
       "symbol table lies outside the file"},
      // Merged strings without bytes in the file are kept as they are.
      {"debugging strings without bytes", shared, false, [](Fixture* f) { f->put(f->header(".debug_str") + 4, 4, 8); },
       nullptr},
      // A TLS block more aligned than its data still lets the part made
      // read-only after relocation end on a page; alignments that are no
      // power of two or past 4 GiB are refused.
      {"TLS data aligned to 128 before the GOT", static_pic, false,
       [](Fixture* f) { f->put(f->header(".tdata") + 48, 8, 0x80); }, nullptr},
      {"TLS zeros aligned to a page before the GOT", static_pic, false,
       [](Fixture* f) { f->put(f->header(".tbss") + 48, 8, 0x1000); }, nullptr},
      {"TLS data aligned to 48", static_pic, false, [](Fixture* f) { f->put(f->header(".tdata") + 48, 8, 48); },
       "invalid alignment 48 for section \".tdata\""},
      {"TLS zeros aligned to 2^40", shared, false,
       [](Fixture* f) { f->put(f->header(".tbss") + 48, 8, uint64_t{1} << 40); },
       "invalid alignment 1099511627776 for section \".tbss\""},
      {"unwind relocation past the end of the unwind table", shared, false,
       [](Fixture* f) {
         uint64_t at = f->first_reloc(".rela.eh_frame");
         f->put(at, 8, f->size(".eh_frame"));
         f->put(at + 8, 4, 257);  // R_AARCH64_ABS64: a dynamic relocation here
       },
       "relocation 0 of section .eh_frame has bad offset"},
      {"relocations of the relocations of code", shared_emit_relocs, false,
       [](Fixture* f) { f->put(f->header(".rela.data") + 44, 4, f->index(".rela.text")); },
       "applies to relocation section"},
      // An array of constructors that is not loaded is not run either.
      {"debugging data typed as an array of constructors", shared_compressed, false,
       [](Fixture* f) { f->put(f->header(".debug_line") + 4, 4, 16); }, nullptr},
      // Notes and zeros, whatever their names, are placed after the data,
      // outside the read-only part.
      {"read-only data turned into a note", pieces, false,
       [](Fixture* f) { f->put(f->header(".data.rel.ro") + 4, 4, 7); }, nullptr},
      // An undefined symbol gets no IFUNC entry in the PLT, which a static
      // link could not fill.
      {"weak undefined function typed as an IFUNC", pieces, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "missing_hook") + 4, 1, 0x2a); }, nullptr},
      {"read-only data turned into zeros", pieces, false,
       [](Fixture* f) { f->put(f->header(".data.rel.ro.local") + 4, 4, 8); }, nullptr},
      {"zeros of 2^63 - 256 bytes", pieces, false,
       [](Fixture* f) { f->put(f->header(".bss") + 32, 8, 0x7fffffffffffff00); },
       "damaged.o: section .bss of size 0x7fffffffffffff00 does not fit in the address space"},
      // The escaped count of section header 0 claims four billion
      // sections: the link ends before any table is sized by it.
      {"section count of 2^32 - 1 in section header 0", executable, false,
       [](Fixture* f) {
         f->put(0x3c, 2, 0);
         f->put(f->get(0x28, 8) + 32, 8, 0xffffffffu);
       },
       "exceeds size of file; the file may be corrupt"},
      {"two sections of zeros of 2^62 bytes", pieces, false,
       [](Fixture* f) {
         f->put(f->header(".bss") + 32, 8, uint64_t{1} << 62);
         f->put(f->header(".more_zeros") + 32, 8, uint64_t{1} << 62);
       },
       "section .more_zeros of size 0x4000000000000000 does not fit in the address space"},
      // Placed only after the collection, the exported TLS variable's
      // section is still dropped as marked: the symbol is discarded with it,
      // as in a link without the collection.
      {"exported TLS data marked for exclusion", shared_gc, false,
       [](Fixture* f) { f->put(f->header(".tdata") + 8, 8, f->get(f->header(".tdata") + 8, 8) | 0x80000000); },
       nullptr},
      // A section of a type never placed is dropped before the collection
      // as well, with the symbols it defines.
      {"exported code typed as a symbol table", shared_gc, false,
       [](Fixture* f) { f->put(f->header(".text") + 4, 4, 2); }, nullptr},
      // Refused only after the symbols were read, the section leaves its
      // exported symbols without a value in an output that is not kept.
      {"symbol names renamed to the exported data after them", shared_gc, false,
       [](Fixture* f) { f->put(f->header(".strtab"), 4, f->get(f->header(".data"), 4)); },
       "section .data is allocated here but not in another input of that name"},
      // The unit's end is its start plus its length: the sum wraps.
      {"unit's code address of 2^63 - 1", shared_gdb_index, false,
       [](Fixture* f) {
         uint64_t h = f->header(".rela.debug_addr");
         for (uint64_t at = f->get(h + 24, 8); at < f->get(h + 24, 8) + f->get(h + 32, 8); at += 24)
           f->put(at + 16, 8, 0x7fffffffffffffff);
       },
       nullptr},
      // The load of the library's data in writable code would get a
      // dynamic relocation, at a place the code does not have.
      {"writable code with a data load past its end", executable, false,
       [](Fixture* f) {
         f->put(f->header(".text") + 8, 8, 7);  // SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR
         f->put(f->reloc_of_type(".rela.text", 285), 8, f->size(".text") + 0xe00);
       },
       "of section .text has bad offset"},
      {"relocations of code marked as writable thread-local data", shared_emit_relocs, false,
       [](Fixture* f) { f->put(f->header(".rela.text") + 8, 8, 0x443); },
       "TLS section .rela.text has unexpected type 0x4"},
      {"called function of an x86-64 library made undefined", x86_64_pie, true,
       [](Fixture* f) { f->put(f->symbol(".dynsym", "shared_value") + 6, 2, 0); },
       "undefined reference to 'shared_value'"},
      // The general-dynamic pair of a local names the local's section,
      // which an absolute symbol does not have.
      {"AArch64 general-dynamic TLS access against the file symbol", shared, false,
       [](Fixture* f) {
         uint64_t at = f->reloc_of_type(".rela.text", 562);  // R_AARCH64_TLSDESC_ADR_PAGE21
         f->put(at + 8, 4, 513);                             // R_AARCH64_TLSGD_ADR_PAGE21
         f->put(at + 12, 4, 1);
       },
       "local symbol 1 has bad shndx 65521"},
      {"x86-64 TLS access against symbol index 0", x86_64_shared, false,
       [](Fixture* f) { f->put(f->reloc_of_type(".rela.text", 19) + 12, 4, 0); },
       "relocation 19 that needs a symbol refers to symbol index 0"},
      {"x86-64 TLS access against the file symbol", x86_64_shared, false,
       [](Fixture* f) { f->put(f->reloc_of_type(".rela.text", 19) + 12, 4, 1); }, "local symbol 1 has bad shndx 65521"},
      {"x86-64 call of an undefined helper typed as an IFUNC", x86_64_static, false,
       [](Fixture* f) { f->put(f->symbol(".symtab", "__tls_get_addr") + 4, 1, 0x1a); }, nullptr},
      {"x86-64 data word turned into a GOT load", x86_64_shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.data") + 8, 4, 3); }, "requires unsupported dynamic reloc 3"},
      // Debugging data is not scanned: the call gets no PLT entry and
      // reaches the exported function itself.
      {"x86-64 debugging data turned into a call of an exported function", x86_64_shared, false,
       [](Fixture* f) {
         uint64_t symtab = f->get(f->header(".symtab") + 24, 8);
         uint64_t at = f->first_reloc(".rela.debug_info");
         f->put(at + 8, 4, 4);
         f->put(at + 12, 4, (f->symbol(".symtab", "main_value") - symtab) / 24);
       },
       nullptr},
      {"x86-64 data word against symbol index 0", x86_64_shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.data") + 12, 4, 0); },
       "relocation 1 that needs a symbol refers to symbol index 0"},
      {"x86-64 TLS GOT relocation in debugging data", x86_64_shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.debug_info") + 8, 4, 22); },
       "unexpected reloc 22 in non-allocated section"},
      // The static thread-local variable is reached by the local-dynamic
      // sequence; its section, now of relocations for none, is dropped.
      {"x86-64 thread-local zeros turned into relocations", x86_64_shared, false,
       [](Fixture* f) { f->put(f->header(".tbss") + 4, 4, 9); },
       "local-dynamic TLS relocation against a symbol of a discarded section"},
      // Relaxed by the scan, which made no GOT entry for it, the sequence is
      // looked for in the unwind data and not found.
      {"x86-64 unwind relocation turned into a TLS call", x86_64_pie, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.eh_frame") + 8, 4, 19); },
       "TLS relocation against invalid instruction"},
      {"x86-64 unwind relocation turned into a TLS descriptor load", x86_64_shared, false,
       [](Fixture* f) { f->put(f->first_reloc(".rela.eh_frame") + 8, 4, 34); },
       "TLS descriptor relocation against local symbol"},
      // Unwind records no unwinder could read name the object; the search
      // table is never built over them.
      {"unwind record longer than its section", executable, false,
       [](Fixture* f) { f->put(f->get(f->header(".eh_frame") + 24, 8), 4, 0xfff0); },
       "corrupt unwind record at offset 0 of section .eh_frame: length past the section's end"},
      {"unwind CIE of version 7", executable, false,
       [](Fixture* f) { f->put(f->get(f->header(".eh_frame") + 24, 8) + 8, 1, 7); },
       "corrupt unwind record at offset 0 of section .eh_frame: unknown CIE version"},
      {"x86-64 unwind CIE without the end of its augmentation", x86_64_pie, false,
       [](Fixture* f) {
         uint64_t at = f->get(f->header(".eh_frame") + 24, 8);
         f->put(at, 4, 5);
         f->put(at + 8, 1, 1);
         f->put(at + 9, 1, 'z');
       },
       "corrupt unwind record at offset 0 of section .eh_frame: CIE augmentation string runs "
       "past the record"},
      // A letter no unwinder knows hides where the CIE's fields end; an FDE
      // whose CIE pointer lost its way belongs to no CIE.
      {"unwind CIE augmentation zR turned into QR", executable, false,
       [](Fixture* f) { f->put(f->get(f->header(".eh_frame") + 24, 8) + 9, 1, 'Q'); },
       "corrupt unwind record at offset 0 of section .eh_frame: unknown augmentation string "
       "\"QR\""},
      {"x86-64 unwind CIE augmentation zR turned into QR", x86_64_static, false,
       [](Fixture* f) { f->put(f->get(f->header(".eh_frame") + 24, 8) + 9, 1, 'Q'); },
       "corrupt unwind record at offset 0 of section .eh_frame: unknown augmentation string "
       "\"QR\""},
      {"unwind FDE with its CIE pointer flipped", executable, false,
       [](Fixture* f) {
         uint64_t at = f->get(f->header(".eh_frame") + 24, 8);
         uint64_t fde = at + 4 + f->get(at, 4);
         f->put(fde + 4, 4, ~f->get(fde + 4, 4) & 0xffffffff);
       },
       "bad CIE pointer in FDE at offset 0x"},
      {"x86-64 unwind FDE with its CIE pointer flipped", x86_64_static, false,
       [](Fixture* f) {
         uint64_t at = f->get(f->header(".eh_frame") + 24, 8);
         uint64_t fde = at + 4 + f->get(at, 4);
         f->put(fde + 4, 4, f->get(fde + 4, 4) ^ 1);
       },
       "bad CIE pointer in FDE at offset 0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool x86_64 = c.link == x86_64_pie || c.link == x86_64_shared || c.link == x86_64_static;
    Fixture f{x86_64 && c.damages_library ? x86_64_library_bytes
              : x86_64                    ? x86_64_pic_o
              : c.damages_library         ? library_bytes
              : c.link == pieces          ? pieces_o
              : c.link == executable      ? exe_o
                                          : pic_o};
    c.damage(&f);
    std::string input = dir.write(c.damages_library ? "libdamaged.so" : "damaged.o", f.bytes);
    std::string output = dir.file("damaged-out");
    unlink(output.c_str());
    std::vector<std::string> args = {"-o", output};
    if (c.link == shared || c.link == shared_compressed || c.link == shared_emit_relocs || c.link == shared_gc ||
        c.link == shared_gdb_index || c.link == x86_64_shared)
      args.push_back("-shared");
    if (c.link == shared_gdb_index) args.push_back("--gdb-index");
    if (c.link == shared_gc) args.push_back("--gc-sections");
    if (c.link == x86_64_pie) args.push_back("-pie");
    if (c.link == shared_compressed) args.push_back("--compress-debug-sections=zlib");
    if (c.link == shared_emit_relocs) args.push_back("--emit-relocs");
    if (c.link == pieces || c.link == static_pic || c.link == x86_64_static) args.push_back("-static");
    if (c.damages_library) {
      args.push_back(dir.write("damaged.o", x86_64 ? x86_64_pic_o : exe_o));
      args.push_back(input);
    } else {
      args.push_back(input);
      if (c.link == static_pic)
        args.push_back(library_o);
      else if (c.link == x86_64_static)
        args.push_back(x86_64_library_o);
      else if (x86_64)
        args.push_back(x86_64_library);
      else if (c.link != pieces)
        args.push_back(library);
    }
    Command_result linked = quarry(args);
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
    if (c.message == nullptr) {
      EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      continue;
    }
    EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
    EXPECT_NE(linked.err.find(c.message), std::string::npos) << linked.command << "\n" << linked.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
  }
}

// A relocation against symbol index 0 is the addend alone: an executable
// gets the addend; in a shared library, where the word would need a
// dynamic relocation of a symbol, the link is refused with a message that
// names the object and the relocation, never an internal error.
TEST(QuarryDamaged, RelocationsAgainstSymbolZero) {
  const struct {
    const char* triple;
    const char* type;
    unsigned number;
    bool big_endian;
  } ports[] = {
      {"powerpc64le-linux-gnu", "R_PPC64_ADDR64", 38, false},
      {"powerpc64-linux-gnu", "R_PPC64_ADDR64", 38, true},
      {"sparc64-linux-gnu", "R_SPARC_64", 32, true},
      {"s390x-linux-gnu", "R_390_64", 22, true},
  };
  Temp_dir dir;
  for (const auto& port : ports) {
    SCOPED_TRACE(port.triple);
    std::string object =
        compile_fixture(dir, port.triple, Lang::assembler,
                        std::string("\t.data\n\t.globl d\nd:\n\t.reloc ., ") + port.type + ", 0x1234\n\t.quad 0\n",
                        std::string("zero-") + port.triple);
    std::string library = dir.file(std::string("zero-") + port.triple + ".so");
    Command_result shared = quarry({"-shared", "-o", library, object});
    EXPECT_EQ(shared.status, 1) << shared.command << "\n" << shared.err;
    EXPECT_EQ(shared.err, program_path("quarry") + ": error: " + object + ": relocation " +
                              std::to_string(port.number) + " that needs a symbol refers to symbol index 0\n");
    EXPECT_NE(access(library.c_str(), F_OK), 0) << "output left behind";

    std::string exe = dir.file(std::string("zero-") + port.triple);
    Command_result linked = quarry({"-static", "-e", "d", "-o", exe, object});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    ASSERT_NE(elf.section(".data"), nullptr);
    std::string word = elf.section_data(*elf.section(".data")).substr(0, 8);
    std::string expected(8, '\0');
    expected[port.big_endian ? 6 : 1] = 0x12;
    expected[port.big_endian ? 7 : 0] = 0x34;
    EXPECT_EQ(word, expected);
  }
}

// Thread data that is also code is refused from the protected run after it
// took its share of the run's padding: the link fails with that message
// alone, the run's end not being checked against the page.
TEST(QuarryDamaged, ThreadLocalCodeIsRefusedFromTheProtectedRun) {
  Temp_dir dir;
  const char source[] = R"(
int counter = 3;
__thread int per_thread = 2;
const char* greeting = "hello";
int entry(int x) { return x + counter + per_thread + greeting[0]; }
)";
  Fixture f{test_support::read_file(
      compile_fixture(dir, triple, Lang::c, source, "tlscode", {"-O1", "-g", "-gpubnames", "-fdata-sections"}))};
  f.put(f.header(".debug_names") + 8, 8, 0x407);  // SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR | SHF_TLS
  std::string output = dir.file("tlscode-out");
  Command_result linked = quarry({"-o", output, "-e", "0", dir.write("tlscode.o", f.bytes)});
  EXPECT_EQ(linked.status, 1) << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  EXPECT_NE(linked.err.find("section .debug_names is executable or not writable but read-only after "
                            "relocation"),
            std::string::npos)
      << linked.err;
  EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
}

// Which locals go to the output is decided for many objects at once; the
// messages of damaged ones still come once each, in input order, whatever
// the thread count, and the link fails without output.
TEST(QuarryDamaged, LocalNamesPastTheirTableAreReportedInInputOrder) {
  Temp_dir dir;
  const char source[] = R"(
__attribute__((used, noinline)) static int helper(int v) { return v * 3; }
int entry_value(int v) { return helper(v) + 1; }
)";
  Fixture f{test_support::read_file(compile_fixture(dir, triple, Lang::c, source, "locals", {"-O1", "-fno-pic"}))};
  const std::string plain = f.bytes;
  f.put(f.symbol(".symtab", "helper"), 4, 0x7ffffff0);
  // Objects of the same name in turn sound and damaged: a damaged one's
  // message names it by its place.
  std::vector<std::string> inputs;
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    std::string name = "part" + std::to_string(i) + ".o";
    bool damaged = i % 3 != 1;
    inputs.push_back(dir.write(name, damaged ? f.bytes : plain));
    if (damaged) expected += name + ": local symbol ";
  }
  std::string output = dir.file("locals-out");
  for (const char* threads : {"--threads", "--no-threads", "--thread-count=3"}) {
    SCOPED_TRACE(threads);
    unlink(output.c_str());
    std::vector<std::string> args = {threads, "-shared", "-o", output};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Command_result linked = quarry(args);
    EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
    // The names of the objects whose messages came, in the order they came.
    std::string seen;
    for (size_t at = linked.err.find("section name out of range"); at != std::string::npos;
         at = linked.err.find("section name out of range", at + 1)) {
      size_t line = linked.err.rfind('\n', at);
      line = line == std::string::npos ? 0 : line + 1;
      size_t base = linked.err.rfind('/', at);
      size_t start = base != std::string::npos && base >= line ? base + 1 : line;
      seen += linked.err.substr(start, linked.err.find("local symbol ", start) + 13 - start);
    }
    EXPECT_EQ(seen, expected) << linked.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
  }
}

}  // namespace

namespace {

// Mergeable strings whose section asks for an alignment no real data needs
// (1 MiB on .debug_str) are not padded one by one to it: the section is kept
// whole, aligned once, and the output stays about the size of the input.
TEST(QuarryDamaged, StringsAlignedToAMegabyteAreNotPaddedOneByOne) {
  Temp_dir dir;
  Fixture object{
      test_support::read_file(compile_fixture(dir, triple, Lang::c, program_c, "strings", {"-O1", "-fPIC", "-g"}))};
  object.put(object.header(".debug_str") + 48, 8, uint64_t{1} << 20);
  std::string damaged = dir.write("damaged.o", object.bytes);
  std::string library = dir.file("libstrings.so");
  Command_result made = quarry({"-shared", "-o", library, damaged});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  EXPECT_LT(test_support::read_file(library).size(), size_t{3} << 20) << made.command;
  Elf_file elf = Elf_file::load(library);
  const test_support::Elf_section* strings = elf.section(".debug_str");
  ASSERT_NE(strings, nullptr);
  EXPECT_LT(strings->size, size_t{1} << 20);
}

}  // namespace

namespace {

// i386: a TLS relocation that reads a GOT entry, placed in debugging data
// by a damaged object, is refused plainly (the scan made no entry for it);
// a local-dynamic access to a variable of a discarded group is warned
// about, as any reference to a discarded section is, and links.
TEST(QuarryDamaged, I386TlsReferencesWithoutTheirEntries) {
  Temp_dir dir;
  std::string object = test_support::read_file(
      compile_fixture(dir, "i386-linux-gnu", Lang::c, program_c, "i386", {"-O1", "-fPIC", "-g"}));
  auto get = [&](uint64_t at, int width) { return test_support::read_le(object, at, width); };
  const uint64_t shoff = get(0x20, 4), shnum = get(0x30, 2), names = get(shoff + 40 * get(0x32, 2) + 16, 4);
  bool mutated = false;
  for (uint64_t i = 0; i < shnum && !mutated; ++i) {
    const uint64_t header = shoff + 40 * i;
    if (std::string(object.c_str() + names + get(header, 4)) != ".rel.debug_addr") continue;
    // The first relocation becomes R_386_TLS_GOTIE (16).
    object.at(get(header + 16, 4) + 4) = 16;
    mutated = true;
  }
  ASSERT_TRUE(mutated) << "no .rel.debug_addr";
  Command_result linked = quarry({"-m", "elf_i386", "-shared", "-o", dir.file("lib.so"), dir.write("gotie.o", object)});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_NE(linked.err.find("error: unexpected reloc 16 in non-allocated section"), std::string::npos) << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;

  const char group[] = "\t.section .tbss.v,\"awTG\",@nobits,grp,comdat\n\t.p2align 2\n";
  std::string kept =
      compile_fixture(dir, "i386-linux-gnu", Lang::assembler, std::string(group) + "v:\t.zero 4\n", "kept");
  std::string dropped = compile_fixture(
      dir, "i386-linux-gnu", Lang::assembler,
      std::string(group) + "w:\t.zero 4\n\t.text\n\tleal w@tlsldm(%ebx), %eax\n\tcall ___tls_get_addr@PLT\n",
      "dropped");
  linked = quarry({"-m", "elf_i386", "-shared", "-o", dir.file("group.so"), kept, dropped});
  EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_NE(linked.err.find("warning: relocation refers to discarded section"), std::string::npos) << linked.err;
}

// A static x86-64 link with no thread-local data, whose relocations against
// a plain variable and an IFUNC are retyped to TLS ones: each rewrite to
// local exec that would count from the missing TLS block is an error at its
// place, never an internal error.
TEST(QuarryDamaged, X86_64TlsRelocationsInALinkWithoutTlsData) {
  Temp_dir dir;
  const char source[] = R"(
	.text
	.type resolver, @function
resolver:
	leaq resolver(%rip), %rax
	ret
	.globl pick
	.type pick, @gnu_indirect_function
	.set pick, resolver
	.globl _start
_start:
	movabs $pick@GOT, %rax
	movq plain@GOTPCREL(%rip), %rax
	ret
	.data
	.globl plain
plain:
	.quad plain
)";
  Fixture clean{test_support::read_file(compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler, source, "no-tls"))};
  struct Case {
    const char* rela;
    uint32_t from, to;
  };
  // GOT64 (27), REX_GOTPCRELX (42) and 64 (1) become DTPOFF64 (17), TLSGD (19),
  // GOTTPOFF (22), TPOFF32 (23) and GOTPC32_TLSDESC (34).
  const Case cases[] = {
      {".rela.text", 27, 17}, {".rela.text", 27, 23}, {".rela.text", 27, 34},
      {".rela.text", 42, 19}, {".rela.text", 42, 22}, {".rela.data", 1, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    Fixture f = clean;
    f.put(f.reloc_of_type(c.rela, c.from) + 8, 4, c.to);
    std::string output = dir.file("out");
    Command_result linked = quarry({"-static", "-o", output, dir.write("damaged.o", f.bytes)});
    EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
    EXPECT_NE(linked.err.find("TLS relocation " + std::to_string(c.to) + " against a symbol that is not thread-local"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
  }
}

}  // namespace
