// The test-side ELF writer.
#include "tests/support/object-writer.h"

#include <stdexcept>

#include "utility/align.h"

namespace test_support {

namespace {

// Where a section's data starts: 8 bytes, or the section's own alignment
// when that is a larger power of two (a damaged value places as 8).
uint64_t place(uint64_t at, const Elf_builder::Section& s) {
  uint64_t a = 8;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16, so 24
  // places as 8. The upper bound keeps a huge alignment from padding the file by more than 64 KiB.
  if (s.addralign > 8 && s.addralign <= 0x10000 && (s.addralign & (s.addralign - 1)) == 0) a = s.addralign;
  return trove::align_to(at, a);
}

uint64_t align8(uint64_t v) { return trove::align_to(v, 8); }

// Bytes the section takes up in the file; its header still states data.size() as sh_size, for
// SHT_NOBITS too.
uint64_t file_size(const Elf_builder::Section& s) { return s.type == SHT_NOBITS ? 0 : s.data.size(); }

}  // namespace

// The size after the push is the new section's index, since the null section holds index 0. The
// push may move the vector's storage, so a reference from at() does not outlive an add().
uint32_t Elf_builder::add(Section s) {
  sections.push_back(std::move(s));
  return static_cast<uint32_t>(sections.size());
}

std::string Elf_builder::word(uint64_t v, unsigned width) const {
  std::string out(width, '\0');
  // Byte i counts from the least significant end, so w16(0x1234) gives 12 34 in big-endian order
  // and 34 12 in little. Bits past WIDTH are dropped silently, and WIDTH must not exceed 8.
  for (unsigned i = 0; i < width; ++i) out[big_ ? width - 1 - i : i] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string Elf_builder::sym(uint32_t name, uint64_t value, uint64_t size, unsigned char info, uint16_t shndx,
                             unsigned char other) const {
  std::string info_other{static_cast<char>(info), static_cast<char>(other)};
  // The two classes order the fields differently: ELF64 puts the small ones first, which keeps
  // value and size 8-aligned in its 24-byte entry; an ELF32 entry has 16 bytes.
  if (is64_) return w32(name) + info_other + w16(shndx) + w64(value) + w64(size);
  return w32(name) + w32(value) + w32(size) + info_other + w16(shndx);
}

std::string Elf_builder::reloc(const Reloc& r, bool rela) const {
  std::string info;
  if (mips64_records()) {
    info = w32(r.sym);
    for (unsigned char b : {r.ssym, r.type3, r.type2, static_cast<unsigned char>(r.type)}) info += static_cast<char>(b);
  } else {
    if (r.ssym || r.type2 || r.type3)
      throw std::invalid_argument("only the MIPS64 form has a special symbol and further types");
    // Symbol 5 with type 2 packs to 0x500000002 in ELF64 and to 0x502 in ELF32, where the type
    // keeps only its low 8 bits.
    info = addr(is64_ ? (uint64_t(r.sym) << 32) | r.type : (uint64_t(r.sym) << 8) | (r.type & 0xff));
  }
  std::string out = addr(r.offset) + info;
  // A negative addend goes out as two's complement in the class's width: -4 is fffffffc in ELF32.
  // Without RELA the addend is dropped, so the fixture must put it in the target section's bytes.
  if (rela) out += addr(static_cast<uint64_t>(r.addend));
  return out;
}

std::string Elf_builder::note(const std::string& owner, uint32_t type, const std::string& desc) const {
  auto padded = [](std::string s) {
    s.resize(trove::align_to(s.size(), 4), '\0');
    return s;
  };
  // The size fields count the NUL but not the padding: owner "NaCl" has namesz 5 and takes 8
  // bytes.
  std::string name = owner + '\0';
  return w32(name.size()) + w32(desc.size()) + w32(type) + padded(name) + padded(desc);
}

uint32_t Elf_builder::add_symbols(const std::vector<Symbol>& symbols) {
  std::string strings(1, '\0');
  std::string entries = sym(0, 0, 0, 0, 0);
  std::string extended = w32(0);
  bool any_extended = false;
  uint32_t info = 1;
  bool leading = true;
  for (const Symbol& s : symbols) {
    uint32_t name = 0;
    if (!s.name.empty()) {
      name = static_cast<uint32_t>(strings.size());
      strings += s.name + '\0';
    }
    bool escape = s.xindex || s.shndx > 0xffff;
    any_extended |= escape;
    entries += sym(name, s.value, s.size, static_cast<unsigned char>((s.bind << 4) | (s.type & 0xf)),
                   static_cast<uint16_t>(escape ? SHN_XINDEX : s.shndx), s.other);
    // This table runs parallel to the symbols, so each one gets a word, 0 where st_shndx holds the
    // index itself.
    extended += w32(escape ? s.shndx : 0);
    // Counting stops at the first symbol that is not local: local, local, global, local gives
    // sh_info 3, the null symbol included.
    leading = leading && s.bind == STB_LOCAL;
    if (leading) ++info;
  }
  uint32_t symtab = add({".symtab", SHT_SYMTAB, entries, 0, 0, 0, info, is64_ ? 24u : 16u});
  // C++17 evaluates the right side of an assignment first, so at(symtab) is looked up after add()
  // may have moved the vector.
  at(symtab).link = add({".strtab", SHT_STRTAB, strings});
  if (any_extended) add({".symtab_shndx", SHT_SYMTAB_SHNDX, extended, 0, 0, symtab, 0, 4, 4});
  return symtab;
}

uint32_t Elf_builder::add_relocs(uint32_t target, uint32_t symtab, bool rela, const std::vector<Reloc>& relocs) {
  std::string data;
  for (const Reloc& r : relocs) data += reloc(r, rela);
  uint64_t entsize = (is64_ ? 8 : 4) * (rela ? 3 : 2);
  // sh_link names the symbol table and sh_info the section being relocated, which must already be
  // added because its name is read here.
  return add({(rela ? ".rela" : ".rel") + at(target).name, rela ? SHT_RELA : SHT_REL, data, SHF_INFO_LINK, 0, symtab,
              target, entsize});
}

uint32_t Elf_builder::add_notes(const std::string& name, const std::string& records) {
  return add({name, SHT_NOTE, records, SHF_ALLOC, 0, 0, 0, 0, 4});
}

uint32_t Elf_builder::add_nacl_note(const std::string& arch) {
  return add_notes(".note.NaCl.ABI." + arch, note("NaCl", 1, arch + '\0'));
}

uint32_t Elf_builder::add_split_stack_note(bool no_split) {
  return add({no_split ? ".note.GNU-no-split-stack" : ".note.GNU-split-stack", SHT_PROGBITS, ""});
}

// Repeats the placement steps of bytes() and must stay in step with them, as loadable addresses
// come from here. In a plain ELF64 file the first section lies at 64; if it holds 5 bytes, an
// 8-aligned second one lies at 72.
uint64_t Elf_builder::offset_of(uint32_t index) const {
  uint64_t at = headers_size();
  for (uint32_t i = 1; i < index; ++i) at = place(at, sections.at(i - 1)) + file_size(sections.at(i - 1));
  return place(at, sections.at(index - 1));
}

std::string Elf_builder::section_header(uint32_t name, const Section& s, uint64_t offset, uint64_t size) const {
  uint64_t align = s.addralign ? s.addralign : (is64_ ? 8 : 4);
  return w32(name) + w32(s.type) + addr(s.flags) + addr(s.addr) + addr(offset) + addr(size) + w32(s.link) +
         w32(s.info) + addr(align) + addr(s.entsize);
}

std::string Elf_builder::segment(uint32_t type, uint64_t offset, uint64_t vaddr, uint64_t size) const {
  // The flags word (4, readable) comes second in ELF64 but next to last in ELF32. The physical
  // address repeats the virtual one, and file and memory sizes are equal.
  if (is64_) return w32(type) + w32(4) + w64(offset) + w64(vaddr) + w64(vaddr) + w64(size) + w64(size) + w64(8);
  return w32(type) + w32(offset) + w32(vaddr) + w32(vaddr) + w32(size) + w32(size) + w32(4) + w32(4);
}

std::string Elf_builder::bytes() {
  // Addresses must be set before any section header is encoded; this overwrites whatever addr the
  // fixture gave.
  if (loadable)
    for (uint32_t i = 1; i <= sections.size(); ++i) at(i).addr = offset_of(i);
  std::string names(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Section& s : sections) {
    name_offsets.push_back(static_cast<uint32_t>(names.size()));
    names += s.name + '\0';
  }
  uint32_t shstrtab_name = static_cast<uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';

  // Reserves zeroed room for the ELF and program headers, which are filled in last, once the
  // section header offset and file size are known.
  std::string out(headers_size(), '\0');
  std::vector<uint64_t> offsets;
  for (const Section& s : sections) {
    out.resize(place(out.size(), s), '\0');
    offsets.push_back(out.size());
    if (s.type != SHT_NOBITS) out += s.data;
  }
  out.resize(align8(out.size()), '\0');
  uint64_t names_offset = out.size();
  out += names;
  out.resize(align8(out.size()), '\0');
  uint64_t shoff = out.size();

  // Counts past the header's 16-bit fields live in the null section's
  // header: the section count in sh_size, the name table's index in sh_link.
  uint64_t shnum = sections.size() + 2;
  // The two extra headers are the null section and .shstrtab, the last one. The limits are tested
  // separately: with 0xfefe sections added, shnum is 0xff00 and moves to the null header, while
  // shstrndx 0xfeff still fits its field.
  uint64_t shstrndx = shnum - 1;
  uint64_t null_count = shnum >= SHN_LORESERVE ? shnum : 0;
  uint32_t null_link = shstrndx >= SHN_LORESERVE ? static_cast<uint32_t>(shstrndx) : 0;
  out += w32(0) + w32(0) + addr(0) + addr(0) + addr(0) + addr(null_count) + w32(null_link) + w32(0) + addr(0) + addr(0);
  for (size_t i = 0; i < sections.size(); ++i)
    out += section_header(name_offsets[i], sections[i], offsets[i], sections[i].data.size());
  Section shstrtab{".shstrtab", SHT_STRTAB, ""};
  out += section_header(shstrtab_name, shstrtab, names_offset, names.size());

  std::string header = "\177ELF";
  header += static_cast<char>(is64_ ? 2 : 1);
  header += static_cast<char>(big_ ? 2 : 1);
  header += '\1';
  header += static_cast<char>(osabi);
  header += std::string(8, '\0');
  uint16_t phnum = loadable ? 2 : 0;
  uint16_t standard_ehsize = is64_ ? 64 : 52, standard_shentsize = is64_ ? 64 : 40;
  header += w16(type_) + w16(machine_) + w32(1) + addr(entry) + addr(phnum ? standard_ehsize : 0) + addr(shoff) +
            w32(flags) + w16(ehsize ? ehsize : standard_ehsize) + w16(is64_ ? 56 : 32) + w16(phnum) +
            w16(shentsize ? shentsize : standard_shentsize) + w16(shnum >= SHN_LORESERVE ? 0 : shnum) +
            w16(shstrndx >= SHN_LORESERVE ? SHN_XINDEX : shstrndx);
  out.replace(0, header.size(), header);
  if (loadable) {
    // Taken after everything is appended, so the segment also covers the section headers.
    std::string ph = segment(1, 0, 0, out.size());
    uint64_t dyn_offset = 0, dyn_size = 0;
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].name == ".dynamic") {
        dyn_offset = offsets[i];
        dyn_size = sections[i].data.size();
      }
    // With no .dynamic section the segment is still written, with offset and size 0; with several,
    // the last one counts.
    ph += segment(2, dyn_offset, dyn_offset, dyn_size);
    out.replace(header.size(), ph.size(), ph);
  }
  return out;
}

}  // namespace test_support
