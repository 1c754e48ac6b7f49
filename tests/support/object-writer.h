// A writer of ELF files for the fixtures no compiler on this machine makes:
// relocatable objects (and the odd executable) of either class and byte
// order for any machine, with raw sections of any type, symbol tables built
// from named symbols of any type and section index, relocation records in
// the REL, RELA and MIPS64 forms, and notes. A fixture is a few lines of C++
// in its test; damaged inputs are these bytes mutated by the test.
#ifndef TESTS_SUPPORT_OBJECT_WRITER_H
#define TESTS_SUPPORT_OBJECT_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "utility/elf-numbers.h"

namespace test_support {

class Elf_builder {
 public:
  // One section: its header fields and its bytes. Of an SHT_NOBITS section
  // only the size of DATA counts; no bytes reach the file.
  struct Section {
    std::string name;
    uint32_t type = SHT_PROGBITS;
    std::string data;
    uint64_t flags = 0, addr = 0;
    uint32_t link = 0, info = 0;
    uint64_t entsize = 0;
    uint64_t addralign = 0;  // 0: the class's word size
  };

  // A symbol of a table that add_symbols writes; BIND is global unless said.
  // SHNDX is a section index or a reserved value (SHN_ABS, SHN_COMMON...),
  // written as st_shndx. With XINDEX, or for an index past 16 bits, st_shndx
  // is SHN_XINDEX and the index goes into the table's SHT_SYMTAB_SHNDX
  // section: a section index from SHN_LORESERVE up needs XINDEX, or it
  // reads as the reserved value.
  struct Symbol {
    std::string name;
    uint64_t value = 0, size = 0;
    unsigned char type = STT_NOTYPE, bind = STB_GLOBAL;
    uint32_t shndx = 0;
    unsigned char other = 0;
    bool xindex = false;
  };

  // A relocation record. Of an ELF64 EM_MIPS file the writer uses the
  // MIPS64 form: a 32-bit symbol index, then the special symbol and the
  // third, second and first types, one byte each (so its r_info is no
  // 64-bit word in a little-endian file). Elsewhere SSYM, TYPE2 and TYPE3
  // must be 0.
  struct Reloc {
    uint64_t offset = 0;
    uint32_t type = 0;
    uint32_t sym = 0;
    int64_t addend = 0;
    unsigned char ssym = 0, type2 = 0, type3 = 0;
  };

  // TYPE is e_type (1 ET_REL, 2 ET_EXEC, 3 ET_DYN).
  Elf_builder(bool is64, bool big, uint16_t machine, uint16_t type = 1)
      : is64_(is64), big_(big), machine_(machine), type_(type) {}

  // The header fields a fixture may set. EHSIZE and SHENTSIZE, when not 0,
  // are written as given while the file keeps the standard sizes, so that a
  // fixture can state a damaged value.
  uint32_t flags = 0;
  uint64_t entry = 0;
  unsigned char osabi = 0;
  uint16_t ehsize = 0, shentsize = 0;
  // Every section addressed at its file offset, one PT_LOAD mapping the
  // whole file and a PT_DYNAMIC for a section named ".dynamic".
  bool loadable = false;

  bool is64() const { return is64_; }
  bool big_endian() const { return big_; }
  uint16_t machine() const { return machine_; }
  bool mips64_records() const { return is64_ && machine_ == EM_MIPS; }

  std::vector<Section> sections;  // without the null section; index i + 1

  uint32_t add(Section s);
  Section& at(uint32_t index) { return sections.at(index - 1); }

  // A symbol table (null symbol first, so SYMBOLS[i] is symbol i + 1), its
  // string table and, where an index needs it, its SHT_SYMTAB_SHNDX
  // section. sh_info counts the null symbol and the leading local symbols.
  // Returns the table's section index.
  uint32_t add_symbols(const std::vector<Symbol>& symbols);
  // A relocation section for TARGET against the symbols of SYMTAB, named
  // ".rela" or ".rel" and TARGET's name.
  uint32_t add_relocs(uint32_t target, uint32_t symtab, bool rela, const std::vector<Reloc>& relocs);
  // An SHT_NOTE section (SHF_ALLOC, 4-aligned) holding RECORDS made by note().
  uint32_t add_notes(const std::string& name, const std::string& records);
  // The note by which an input is a NaCl one: owner "NaCl", type 1, the
  // architecture's name ("x86-64", "x86-32", "arm", "mips") as descriptor.
  uint32_t add_nacl_note(const std::string& arch);
  // The empty marker section of code written for split stacks, or with
  // NO_SPLIT of code that never splits its stack.
  uint32_t add_split_stack_note(bool no_split = false);

  // Byte encoders in the file's class and order.
  std::string word(uint64_t v, unsigned width) const;
  std::string w16(uint64_t v) const { return word(v, 2); }
  std::string w32(uint64_t v) const { return word(v, 4); }
  std::string w64(uint64_t v) const { return word(v, 8); }
  std::string addr(uint64_t v) const { return word(v, is64_ ? 8 : 4); }
  // One symbol table entry with its name's string-table offset.
  std::string sym(uint32_t name, uint64_t value, uint64_t size, unsigned char info, uint16_t shndx,
                  unsigned char other = 0) const;
  std::string rela(uint64_t offset, uint32_t type, uint32_t symbol, int64_t addend) const {
    return reloc(Reloc{offset, type, symbol, addend}, true);
  }
  std::string rel(uint64_t offset, uint32_t type, uint32_t symbol) const {
    return reloc(Reloc{offset, type, symbol, 0}, false);
  }
  std::string reloc(const Reloc& r, bool rela) const;
  // One note record: namesz, descsz, type, then the owner's name with its
  // NUL and the descriptor, each padded to 4 bytes.
  std::string note(const std::string& owner, uint32_t type, const std::string& desc) const;

  // File offset of section INDEX's data; the sizes of the sections before
  // it must be final.
  uint64_t offset_of(uint32_t index) const;

  // The whole file: headers, the sections' data in order (8-aligned, or
  // more where a section asks), ".shstrtab" last, then the section headers.
  std::string bytes();

 private:
  uint64_t headers_size() const { return (is64_ ? 64 : 52) + (loadable ? 2 * (is64_ ? 56 : 32) : 0); }
  std::string section_header(uint32_t name, const Section& s, uint64_t offset, uint64_t size) const;
  std::string segment(uint32_t type, uint64_t offset, uint64_t vaddr, uint64_t size) const;

  bool is64_, big_;
  uint16_t machine_, type_;
};

}  // namespace test_support

#endif
