// ELF headers, section headers and section contents for the object-file
// library: the decoding of both classes and byte orders into one form, the
// library's sections with their flags, and contents as stored or
// decompressed. Every offset, size and count comes from the file and is
// checked against the object's bytes before it is used.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "platform/object-files/object-file-internal.h"
#include "utility/elf-numbers.h"

namespace zuk {

namespace {

// Matches the prefix alone or followed by a dot: ".sdata" and ".sdata.x" match ".sdata", but
// ".sdata2" does not and needs its own test.
bool starts_with_word(const char* name, const char* prefix) {
  size_t n = strlen(prefix);
  return strncmp(name, prefix, n) == 0 && (name[n] == 0 || name[n] == '.');
}

bool is_debugging_name(const char* name) {
  return strncmp(name, ".debug", 6) == 0 || strncmp(name, ".zdebug", 7) == 0 ||
         strncmp(name, ".gnu.linkonce.wi.", 17) == 0 || strncmp(name, ".stab", 5) == 0 || strcmp(name, ".line") == 0 ||
         strncmp(name, ".gnu.debuglto_", 14) == 0;
}

// The largest power whose value does not exceed ALIGN: 16 gives 4, and 24 also gives 4. Both 0 and
// 1 give 0, and the limit of 63 keeps the shift defined.
unsigned align_power(uint64_t align) {
  unsigned power = 0;
  while (power < 63 && (uint64_t(1) << (power + 1)) <= align) ++power;
  return align ? power : 0;
}

// Keeps a copy of TEXT for as long as impl->texts lives and returns its characters. The pointers
// stay in section records, so texts must be a container that does not move its elements as it
// grows: a short string may hold its characters inside the object.
const char* intern(Zuk_file_impl* impl, std::string text) {
  impl->texts.push_back(std::move(text));
  return impl->texts.back().c_str();
}

// Decodes the section headers into impl->shdrs, and updates shstrndx for the caller when the
// header only holds an escape value. A file with no table is valid and leaves shdrs empty.
bool read_section_headers(Zuk_file* file, uint64_t shoff, uint64_t shentsize, uint64_t shnum, uint64_t* shstrndx) {
  Zuk_file_impl* impl = file->impl;
  const Byte_view& v = impl->view;
  const unsigned standard = impl->is64 ? 64 : 40;
  if (shoff == 0) return true;
  // Entries smaller than the ABI's are not ELF section headers at all.
  if (shentsize < standard) {
    set_error(zuk_error_file_not_recognized);
    return false;
  }
  // Extended numbering: counts too large for the header live in section 0.
  if (shnum == 0 || *shstrndx == 0xffff) {
    if (!v.contains(shoff, standard)) {
      set_error(zuk_error_file_truncated);
      return false;
    }
    // The real count is in the size field of section 0, at offset 32 in the 64-bit layout and 20
    // in the 32-bit one.
    if (shnum == 0) shnum = impl->is64 ? v.get(shoff + 32, 8) : v.get(shoff + 20, 4);
    if (*shstrndx == 0xffff) *shstrndx = v.get(shoff + (impl->is64 ? 44 : 28), 4);
  }
  if (shnum == 0) return true;
  // The division comes first so that shnum * shentsize cannot overflow, and the resize below is
  // limited by the length of the file. The size test above also rules out a zero divisor.
  if (shnum > v.size / shentsize || !v.contains(shoff, shnum * shentsize)) {
    set_error(zuk_error_file_truncated);
    return false;
  }
  impl->shdrs.resize(shnum);
  for (uint64_t i = 0; i < shnum; ++i) {
    // Steps by the file's entry size, which may be larger than the standard one; the extra bytes
    // are ignored.
    uint64_t e = shoff + i * shentsize;
    Elf_shdr& s = impl->shdrs[i];
    if (impl->is64) {
      s = {uint32_t(v.get(e, 4)),
           uint32_t(v.get(e + 4, 4)),
           v.get(e + 8, 8),
           v.get(e + 16, 8),
           v.get(e + 24, 8),
           v.get(e + 32, 8),
           uint32_t(v.get(e + 40, 4)),
           uint32_t(v.get(e + 44, 4)),
           v.get(e + 48, 8),
           v.get(e + 56, 8)};
    } else {
      s = {uint32_t(v.get(e, 4)),
           uint32_t(v.get(e + 4, 4)),
           v.get(e + 8, 4),
           v.get(e + 12, 4),
           v.get(e + 16, 4),
           v.get(e + 20, 4),
           uint32_t(v.get(e + 24, 4)),
           uint32_t(v.get(e + 28, 4)),
           v.get(e + 32, 4),
           v.get(e + 36, 4)};
    }
  }
  return true;
}

// Works like read_section_headers, with the same order of checks. The two classes differ in more
// than width: flags is the second field in a 64-bit entry, at offset 4, but sits at offset 24 in a
// 32-bit one.
bool read_program_headers(Zuk_file* file, uint64_t phoff, uint64_t phentsize, uint64_t phnum) {
  Zuk_file_impl* impl = file->impl;
  const Byte_view& v = impl->view;
  const unsigned standard = impl->is64 ? 56 : 32;
  if (phoff == 0 || phnum == 0) return true;
  if (phentsize < standard) {
    set_error(zuk_error_file_not_recognized);
    return false;
  }
  if (phnum > v.size / phentsize || !v.contains(phoff, phnum * phentsize)) {
    set_error(zuk_error_file_truncated);
    return false;
  }
  impl->phdrs.resize(phnum);
  for (uint64_t i = 0; i < phnum; ++i) {
    uint64_t e = phoff + i * phentsize;
    Elf_phdr& p = impl->phdrs[i];
    if (impl->is64)
      p = {uint32_t(v.get(e, 4)), uint32_t(v.get(e + 4, 4)), v.get(e + 8, 8),  v.get(e + 16, 8),
           v.get(e + 24, 8),      v.get(e + 32, 8),          v.get(e + 40, 8), v.get(e + 48, 8)};
    else
      p = {uint32_t(v.get(e, 4)), uint32_t(v.get(e + 24, 4)), v.get(e + 4, 4),  v.get(e + 8, 4),
           v.get(e + 12, 4),      v.get(e + 16, 4),           v.get(e + 20, 4), v.get(e + 28, 4)};
  }
  return true;
}

// Translates ELF type and flag bits into the library's own. Most follow from the header alone;
// debugging and small-data sections are recognised by name. A section counts as data only if it is
// loaded and not executable, so a NOBITS section such as .bss gets ALLOC without LOAD or DATA.
uint64_t elf_section_flags(const Elf_shdr& s, const char* name, unsigned machine) {
  uint64_t flags = 0;
  if (s.type != SHT_NOBITS && s.type != SHT_NULL) flags |= ZUK_SEC_HAS_CONTENTS;
  if (s.flags & SHF_ALLOC) {
    flags |= ZUK_SEC_ALLOC;
    if (s.type != SHT_NOBITS) flags |= ZUK_SEC_LOAD;
  }
  if (!(s.flags & SHF_WRITE)) flags |= ZUK_SEC_READONLY;
  if (s.flags & SHF_EXECINSTR)
    flags |= ZUK_SEC_CODE;
  else if ((flags & ZUK_SEC_LOAD))
    flags |= ZUK_SEC_DATA;
  if (s.flags & SHF_TLS) flags |= ZUK_SEC_THREAD_LOCAL;
  if (s.flags & SHF_EXCLUDE) flags |= ZUK_SEC_EXCLUDE;
  if (s.flags & SHF_MERGE) flags |= ZUK_SEC_MERGE;
  if (s.flags & SHF_STRINGS) flags |= ZUK_SEC_STRINGS;
  if (s.flags & SHF_COMPRESSED) flags |= ZUK_SEC_COMPRESSED;
  // Members of a COMDAT group are kept once per link, whichever copy.
  if (s.flags & SHF_GROUP) flags |= ZUK_SEC_LINK_ONCE;
  if (s.type == SHT_GROUP) flags |= ZUK_SEC_GROUP | ZUK_SEC_EXCLUDE;
  if (machine == EM_ARM && (s.flags & SHF_ARM_PURECODE)) flags |= ZUK_SEC_PURECODE;
  // The name alone is not enough: a section that takes memory at run time is not marked as
  // debugging whatever it is called.
  if (!(s.flags & SHF_ALLOC) && is_debugging_name(name)) flags |= ZUK_SEC_DEBUGGING;
  if (starts_with_word(name, ".sdata") || starts_with_word(name, ".sbss") || starts_with_word(name, ".srodata") ||
      starts_with_word(name, ".sdata2") || starts_with_word(name, ".sbss2"))
    flags |= ZUK_SEC_SMALL_DATA;
  return flags;
}

// A core file's segments stand in for sections: "load<n>" and "note<n>".
void add_core_sections(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  unsigned n = 0;
  for (const Elf_phdr& p : impl->phdrs) {
    if (p.type != PT_LOAD && p.type != PT_NOTE) {
      // Segments of other types use up a number too, so the number in a name is the program header
      // index: a note segment, a dynamic one and a load one give "note0" and "load2".
      ++n;
      continue;
    }
    Zuk_section s{};
    s.name = intern(impl, (p.type == PT_LOAD ? "load" : "note") + std::to_string(n++));
    s.vma = p.type == PT_LOAD ? p.vaddr : 0;
    // A segment with nothing stored in the file still shows its memory size, but gets no
    // HAS_CONTENTS below, so its bytes are not looked for in the file.
    s.size = p.filesz ? p.filesz : p.memsz;
    s.file_offset = p.offset;
    s.align_power = align_power(p.align);
    s.flags = p.type == PT_LOAD ? ZUK_SEC_ALLOC : 0;
    if (p.filesz) s.flags |= ZUK_SEC_HAS_CONTENTS | (p.type == PT_LOAD ? ZUK_SEC_LOAD : 0);
    if (!(p.flags & PF_W)) s.flags |= ZUK_SEC_READONLY;
    if (p.flags & PF_X) s.flags |= ZUK_SEC_CODE;
    // Marks a section with no section header; stored_bytes then relies on the size in the record
    // itself.
    s.elf_index = ~0u;
    s.elf_type = SHT_NULL;
    s.owner = file;
    impl->section_store.push_back(s);
  }
}

}  // namespace

// Reads WIDTH bytes in the view's byte order. On failure the value is set to 0, so a caller that
// ignores the result still has a defined number.
bool Byte_view::field(uint64_t offset, unsigned width, uint64_t* value) const {
  if (!contains(offset, width)) {
    *value = 0;
    return false;
  }
  *value = big ? load_be_value(data + offset, width) : load_le_value(data + offset, width);
  return true;
}

// Returns a pointer into the table, not a copy, and only when a terminator lies between OFFSET and
// the end of the table. The caller can therefore use the result as a C string without knowing the
// size.
const char* table_string(const unsigned char* table, uint64_t size, uint64_t offset) {
  if (!table || offset >= size) return nullptr;
  const void* end = memchr(table + offset, 0, size - offset);
  return end ? reinterpret_cast<const char*>(table + offset) : nullptr;
}

// An empty file has no mapping to release, so both members are tested. Pointers into the view,
// such as section names, become invalid here.
Mapping::~Mapping() {
  if (data && size) munmap(const_cast<unsigned char*>(data), size);
}

// Maps a regular file read-only and returns shared ownership of the mapping, or null with the
// error set. An empty file succeeds without a mapping, since mmap refuses a length of 0.
std::shared_ptr<Mapping> map_file(const char* path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, which the type
  // check below then turns away.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    set_error(zuk_error_system_call);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (errno == 0 || S_ISREG(st.st_mode) == 0) errno = EINVAL;
    close(fd);
    set_error(zuk_error_system_call);
    return nullptr;
  }
  auto mapping = std::make_shared<Mapping>();
  if (st.st_size > 0) {
    void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      close(fd);
      set_error(zuk_error_system_call);
      return nullptr;
    }
    mapping->data = static_cast<const unsigned char*>(data);
    mapping->size = static_cast<uint64_t>(st.st_size);
  }
  // The mapping outlives the descriptor, so the descriptor can be closed at once.
  close(fd);
  return mapping;
}

// Recognises an ELF object and fills the file record: target, headers, sections, then flags. The
// order matters: class and byte order have to be set before any multi-byte field is read, and the
// section list must be complete before its address is handed out.
bool read_elf(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  Byte_view& v = impl->view;
  if (v.size < 16 || memcmp(v.data, "\177ELF", 4) != 0) {
    set_error(zuk_error_file_not_recognized);
    return false;
  }
  unsigned char elf_class = v.data[4], data = v.data[5];
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) {
    set_error(zuk_error_file_not_recognized);
    return false;
  }
  impl->is64 = elf_class == 2;
  v.big = data == 2;
  impl->osabi = v.data[7];
  const unsigned header_size = impl->is64 ? 64 : 52;
  if (!v.contains(0, header_size)) {
    set_error(zuk_error_file_truncated);
    return false;
  }
  impl->e_type = uint16_t(v.get(16, 2));
  impl->e_machine = uint16_t(v.get(18, 2));
  uint64_t entry, phoff, shoff;
  if (impl->is64) {
    entry = v.get(24, 8), phoff = v.get(32, 8), shoff = v.get(40, 8);
    impl->e_flags = uint32_t(v.get(48, 4));
  } else {
    entry = v.get(24, 4), phoff = v.get(28, 4), shoff = v.get(32, 4);
    impl->e_flags = uint32_t(v.get(36, 4));
  }
  // The five 16-bit counts and sizes sit side by side in both classes; only their starting offset
  // differs.
  unsigned base = impl->is64 ? 54 : 42;
  uint64_t phentsize = v.get(base, 2), phnum = v.get(base + 2, 2);
  uint64_t shentsize = v.get(base + 4, 2), shnum = v.get(base + 6, 2), shstrndx = v.get(base + 8, 2);

  const Zuk_target* target = target_for_elf(impl->is64 ? 64 : 32, v.big, impl->e_machine);
  // A requested target must agree in class and byte order. It must also be the one found for the
  // machine, unless its elf_machine is 0, which accepts any machine.
  if (impl->requested && impl->requested->family != zuk_family_unknown) {
    const Zuk_target* r = impl->requested;
    bool fits = r->family == zuk_family_elf && r->elf_class == (impl->is64 ? 64u : 32u) &&
                r->data_byte_order == (v.big ? zuk_endian_big : zuk_endian_little) &&
                (r->elf_machine == 0 || target == r);
    if (!fits) {
      set_error(zuk_error_file_not_recognized);
      return false;
    }
    target = r;
  }
  if (!target) {
    set_error(zuk_error_file_not_recognized);
    return false;
  }
  file->target = target;
  if (!read_section_headers(file, shoff, shentsize, shnum, &shstrndx)) return false;
  if (!read_program_headers(file, phoff, phentsize, phnum)) return false;
  impl->elf = true;
  file->start_address = entry;

  uint64_t count = impl->shdrs.size();
  // Index 0 means that there is no name table. Without a usable one shstrtab is not set here, and
  // sections are then named "<corrupt>" rather than refused.
  if (shstrndx < count && shstrndx != 0) {
    const Elf_shdr& s = impl->shdrs[shstrndx];
    if (s.type != SHT_NOBITS && v.contains(s.offset, s.size)) {
      impl->shstrtab = v.data + s.offset;
      impl->shstrtab_size = s.size;
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    // The first table of each type is the one used; later ones are ignored.
    if (impl->shdrs[i].type == SHT_SYMTAB && impl->symtab_index < 0) impl->symtab_index = int(i);
    if (impl->shdrs[i].type == SHT_DYNSYM && impl->dynsym_index < 0) impl->dynsym_index = int(i);
  }

  // Which sections are the library's: symbol and string tables, and the
  // relocation sections of a static symbol table, are parts of other
  // sections rather than sections of their own.
  std::vector<unsigned> reloc_targets(count, 0);
  impl->elf_to_section.assign(count, -1);
  for (uint64_t i = 1; i < count; ++i) {
    const Elf_shdr& s = impl->shdrs[i];
    bool hidden = s.type == SHT_SYMTAB || s.type == SHT_SYMTAB_SHNDX;
    if (s.type == SHT_STRTAB && !(s.flags & SHF_ALLOC)) {
      bool linked = i == shstrndx;
      if (impl->symtab_index >= 0 && impl->shdrs[impl->symtab_index].link == i) linked = true;
      hidden = hidden || linked;
    }
    // Allocated relocation sections, or ones linked to another symbol table, stay visible as
    // sections of their own; dynamic relocations are the usual case.
    if ((s.type == SHT_REL || s.type == SHT_RELA) && !(s.flags & SHF_ALLOC) && s.info > 0 && s.info < count &&
        impl->symtab_index >= 0 && s.link == uint32_t(impl->symtab_index)) {
      hidden = true;
      reloc_targets[i] = s.info;
    }
    if (hidden) continue;
    Zuk_section sec{};
    const char* name = table_string(impl->shstrtab, impl->shstrtab_size, s.name);
    sec.name = name ? name : intern(impl, "<corrupt>");
    sec.flags = elf_section_flags(s, sec.name, impl->e_machine);
    sec.vma = s.addr;
    sec.size = s.size;
    sec.file_offset = s.offset;
    sec.align_power = align_power(s.addralign);
    sec.owner = file;
    sec.elf_index = unsigned(i);
    sec.elf_type = s.type;
    sec.elf_flags = s.flags;
    sec.elf_link = s.link;
    sec.elf_info = s.info;
    sec.elf_entsize = s.entsize;
    // Hidden sections keep -1 here, and library indexes therefore run behind the ELF ones.
    impl->elf_to_section[i] = int(impl->section_store.size());
    impl->section_store.push_back(sec);
  }
  // A second pass is needed because a relocation section may stand before its target, whose
  // library section would not exist yet in the first.
  for (uint64_t i = 1; i < count; ++i) {
    if (!reloc_targets[i]) continue;
    int target_index = impl->elf_to_section[reloc_targets[i]];
    if (target_index < 0) continue;
    const Elf_shdr& r = impl->shdrs[i];
    // The ABI's entry size, used when the header gives none or one that is too small. A 64-bit
    // RELA section of 240 bytes counts 10 entries, and a zero entsize cannot cause a division by
    // zero.
    uint64_t standard = impl->is64 ? (r.type == SHT_RELA ? 24 : 16) : (r.type == SHT_RELA ? 12 : 8);
    Zuk_section& sec = impl->section_store[target_index];
    sec.flags |= ZUK_SEC_RELOC;
    // Only entries that lie in the file count: the bound handed to callers
    // sizes their arrays.
    uint64_t n = !impl->view.contains(r.offset, r.size) ? 0
                 : r.entsize >= standard                ? r.size / r.entsize
                                                        : r.size / standard;
    // A 64-bit MIPS entry may become three records (elf-relocs.cc).
    if (impl->is64 && impl->e_machine == EM_MIPS) n *= 3;
    // Several relocation sections may apply to one target, so counts add up; a sum too large for
    // the field stops at the maximum instead of wrapping to a small number.
    sec.reloc_count = n > ~0u - sec.reloc_count ? ~0u : sec.reloc_count + unsigned(n);
  }
  if (impl->e_type == ET_CORE) add_core_sections(file);

  // Indexes and the pointer in the file record are set only now, since push_back may have moved
  // the store until the last section was added.
  for (size_t i = 0; i < impl->section_store.size(); ++i) impl->section_store[i].index = unsigned(i);
  file->sections = impl->section_store.empty() ? nullptr : impl->section_store.data();
  file->section_count = unsigned(impl->section_store.size());
  impl->section_relocs.assign(impl->section_store.size(), {});
  impl->section_relocs_read.assign(impl->section_store.size(), false);
  impl->decompressed.resize(impl->section_store.size());

  unsigned flags = 0;
  if (impl->e_type == ET_REL) flags |= ZUK_FILE_RELOCATABLE;
  if (impl->e_type == ET_EXEC) flags |= ZUK_FILE_EXECUTABLE;
  if (impl->e_type == ET_DYN) flags |= ZUK_FILE_DYNAMIC;
  if (!impl->phdrs.empty() && impl->e_type != ET_CORE) flags |= ZUK_FILE_PAGED;
  auto entries = [&](int index) {
    if (index < 0) return uint64_t(0);
    const Elf_shdr& s = impl->shdrs[index];
    // As the table reader does: no entry size means the ABI's.
    return s.size / (s.entsize ? s.entsize : (impl->is64 ? 24 : 16));
  };
  // Entry 0 of a symbol table is the reserved null symbol, so more than one entry is needed to
  // count as having symbols. In the same way info, one past the last local symbol, must exceed 1
  // for there to be real locals.
  if (entries(impl->symtab_index) > 1 || entries(impl->dynsym_index) > 1) flags |= ZUK_FILE_SYMBOLS;
  if (impl->symtab_index >= 0 && impl->shdrs[impl->symtab_index].info > 1) flags |= ZUK_FILE_LOCALS;
  for (const Zuk_section& s : impl->section_store)
    if (s.flags & ZUK_SEC_DEBUGGING) flags |= ZUK_FILE_DEBUG;
  // Only the bits derived from the header are replaced; others, such as an earlier request to
  // decompress, are kept for the test that follows.
  file->flags = (file->flags & ~unsigned(ZUK_FILE_HEADER_FLAGS)) | flags;
  if (file->flags & ZUK_FILE_DECOMPRESS) use_decompressed_sizes(file);
  return true;
}

namespace {

// Size and bytes of the stored contents of SECTION within the object.
bool stored_bytes(Zuk_file* file, Zuk_section* section, const unsigned char** bytes, uint64_t* size) {
  Zuk_file_impl* impl = file->impl;
  if (!(section->flags & ZUK_SEC_HAS_CONTENTS)) {
    *bytes = nullptr;
    *size = 0;
    return true;
  }
  // The size comes from the ELF header where there is one, because use_decompressed_sizes
  // overwrites section->size with the expanded size, which says nothing about the bytes in the
  // file.
  uint64_t stored = section->elf_index != ~0u && section->elf_index < impl->shdrs.size()
                        ? impl->shdrs[section->elf_index].size
                        : section->size;
  if (!impl->view.contains(section->file_offset, stored)) {
    set_error(zuk_error_file_truncated);
    return false;
  }
  *bytes = impl->view.data + section->file_offset;
  *size = stored;
  return true;
}

// zlib streams expand at most about a thousandfold; a header claiming more
// is damaged and must not make us allocate for it.
bool plausible_expansion(uint64_t compressed, uint64_t expanded) { return expanded <= compressed * 1100 + 4096; }

// The output vector must already have the declared size. The stream has to end and fill it
// exactly; one that is shorter or longer than declared is refused.
bool inflate_into(const unsigned char* in, uint64_t in_size, std::vector<unsigned char>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(in);
  z.avail_in = static_cast<uInt>(in_size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  bool ok = rc == Z_STREAM_END && z.total_out == out->size();
  inflateEnd(&z);
  return ok;
}

}  // namespace

// The uncompressed size a compressed section declares, or false.
static bool compressed_size(Zuk_file* file, Zuk_section* section, uint64_t* size, uint64_t* header) {
  const unsigned char* bytes;
  uint64_t stored;
  if (!stored_bytes(file, section, &bytes, &stored)) return false;
  Byte_view v{bytes, stored, file->impl->view.big};
  if (section->flags & ZUK_SEC_COMPRESSED) {
    unsigned h = file->impl->is64 ? 24 : 12;
    if (stored < h || v.get(0, 4) != ELFCOMPRESS_ZLIB) return false;
    *size = file->impl->is64 ? v.get(8, 8) : v.get(4, 4);
    *header = h;
  } else if (strncmp(section->name, ".zdebug", 7) == 0 && stored >= 12 && memcmp(bytes, "ZLIB", 4) == 0) {
    Byte_view b{bytes, stored, true};
    *size = b.get(4, 8);
    *header = 12;
  } else {
    return false;
  }
  return plausible_expansion(stored - *header, *size);
}

// Returns a section's bytes without copying: a pointer into the mapped object, or into a buffer
// owned by the file when decompression was asked for. Null is an error only for sections with
// HAS_CONTENTS, so the callers here test that flag first. The result belongs to the file and must
// not be freed.
const unsigned char* section_bytes(Zuk_file* file, Zuk_section* section, uint64_t* size) {
  Zuk_file_impl* impl = file->impl;
  const unsigned char* bytes;
  uint64_t stored;
  if (!stored_bytes(file, section, &bytes, &stored)) return nullptr;
  bool compressed = (section->flags & ZUK_SEC_COMPRESSED) || strncmp(section->name, ".zdebug", 7) == 0;
  if (!(file->flags & ZUK_FILE_DECOMPRESS) || !compressed || section->owner != file) {
    *size = stored;
    return bytes;
  }
  // The expanded bytes are stored by section index, so a section is inflated once and later calls
  // return the same buffer. After a failure the slot stays empty and the next call tries again.
  auto& slot = impl->decompressed[section->index];
  if (!slot) {
    uint64_t expanded, header;
    if (!compressed_size(file, section, &expanded, &header)) {
      set_error(zuk_error_bad_value);
      return nullptr;
    }
    // The size comes from the file: a claim the machine cannot hold is an
    // error of this section, not the end of the program.
    std::unique_ptr<std::vector<unsigned char>> out;
    try {
      out = std::make_unique<std::vector<unsigned char>>(expanded);
    } catch (const std::bad_alloc&) {
      set_error(zuk_error_no_memory);
      return nullptr;
    }
    if (!inflate_into(bytes + header, stored - header, out.get())) {
      set_error(zuk_error_bad_value);
      return nullptr;
    }
    slot = std::move(out);
  }
  *size = slot->size();
  return slot->data();
}

}  // namespace zuk

namespace zuk {

// May run more than once, since compressed_size works from the stored size and not from s.size. A
// section whose header does not make sense keeps the size it had.
void use_decompressed_sizes(Zuk_file* file) {
  // The sizes handed out become the uncompressed ones, which may be smaller
  // than the stored ones as well as larger.
  for (Zuk_section& s : file->impl->section_store) {
    uint64_t expanded, header;
    if (((s.flags & ZUK_SEC_COMPRESSED) || strncmp(s.name, ".zdebug", 7) == 0) &&
        zuk::compressed_size(file, &s, &expanded, &header))
      s.size = expanded;
  }
}

}  // namespace zuk

void zuk_request_decompression(Zuk_file* file) {
  file->flags |= ZUK_FILE_DECOMPRESS;
  // A file not read yet takes the sizes when its sections are made.
  if (file->impl && file->impl->elf) zuk::use_decompressed_sizes(file);
}

// The count and the array are read afresh on each turn, so a section that FN adds is visited as
// well.
void zuk_map_over_sections(Zuk_file* file, void (*fn)(Zuk_file*, Zuk_section*, void*), void* data) {
  for (unsigned i = 0; i < file->section_count; ++i) fn(file, &file->sections[i], data);
}

// ELF allows several sections of one name, as in objects with COMDAT groups; the first in file
// order is returned.
Zuk_section* zuk_get_section_by_name(Zuk_file* file, const char* name) {
  for (unsigned i = 0; i < file->section_count; ++i)
    if (strcmp(file->sections[i].name, name) == 0) return &file->sections[i];
  return nullptr;
}

// Copies part of a section. Contents held in memory take precedence over the file, and a section
// with neither, such as .bss, reads as zeros.
bool zuk_get_section_contents(Zuk_file* file, Zuk_section* section, void* buffer, uint64_t offset, uint64_t count) {
  if (count == 0) return true;
  if (section->contents && (section->flags & ZUK_SEC_IN_MEMORY)) {
    if (offset > section->size || count > section->size - offset) {
      zuk::set_error(zuk_error_bad_value);
      return false;
    }
    memcpy(buffer, section->contents + offset, count);
    return true;
  }
  if (!(section->flags & ZUK_SEC_HAS_CONTENTS)) {
    memset(buffer, 0, count);
    return true;
  }
  uint64_t size;
  const unsigned char* bytes = zuk::section_bytes(file, section, &size);
  if (!bytes) return false;
  // Written as a subtraction because offset + count could wrap: with size 100 and offset 40, a
  // count above 60 is refused. The size here is the expanded one when the section was
  // decompressed.
  if (offset > size || count > size - offset) {
    zuk::set_error(zuk_error_bad_value);
    return false;
  }
  memcpy(buffer, bytes + offset, count);
  return true;
}

// Fills *BUFFER with the whole section. A null *BUFFER is allocated with malloc and passes to the
// caller; otherwise it must have room for section->size bytes. It is only assigned on success.
bool zuk_get_full_section_contents(Zuk_file* file, Zuk_section* section, unsigned char** buffer) {
  uint64_t size = section->size;
  const unsigned char* bytes = nullptr;
  if (section->contents && (section->flags & ZUK_SEC_IN_MEMORY)) {
    bytes = section->contents;
  } else if (section->flags & ZUK_SEC_HAS_CONTENTS) {
    bytes = zuk::section_bytes(file, section, &size);
    if (!bytes) return false;
  }
  unsigned char* out = *buffer;
  if (!out) {
    // An empty section still gets one byte, so that a null result can only mean that memory ran
    // out.
    out = static_cast<unsigned char*>(malloc(section->size ? section->size : 1));
    if (!out) {
      zuk::set_error(zuk_error_no_memory);
      return false;
    }
  }
  // Callers size their use by the section's size: never copy more than
  // that, and zero what the stored bytes do not cover.
  uint64_t copied = bytes ? std::min(size, section->size) : 0;
  if (copied) memcpy(out, bytes, copied);
  if (section->size > copied) memset(out + copied, 0, section->size - copied);
  *buffer = out;
  return true;
}

bool zuk_malloc_and_get_section(Zuk_file* file, Zuk_section* section, unsigned char** buffer) {
  *buffer = nullptr;
  return zuk_get_full_section_contents(file, section, buffer);
}

// Pins a copy of the contents in the section record, after which the functions that read contents
// use it instead of the file. The block comes from malloc, as zuk_set_section_size needs for its
// realloc.
bool zuk_cache_section_contents(Zuk_file* file, Zuk_section* section) {
  if (section->contents && (section->flags & ZUK_SEC_IN_MEMORY)) return true;
  unsigned char* data = nullptr;
  if (!zuk_get_full_section_contents(file, section, &data)) return false;
  section->contents = data;
  section->flags |= ZUK_SEC_IN_MEMORY;
  return true;
}

static constexpr size_t writable_section_limit = 256;

Zuk_section* zuk_make_section_with_flags(Zuk_file* file, const char* name, uint64_t flags) {
  if (!file->impl->writable) {
    zuk::set_error(zuk_error_invalid_operation);
    return nullptr;
  }
  Zuk_file_impl* impl = file->impl;
  // Callers keep the records they were given: the store must never move,
  // so a writable file has a fixed room for new sections.
  if (impl->section_store.size() >= writable_section_limit) {
    zuk::set_error(zuk_error_invalid_operation);
    return nullptr;
  }
  // The limit was checked above, so once this room exists push_back does not reallocate and
  // section pointers from earlier calls remain valid.
  impl->section_store.reserve(writable_section_limit);
  Zuk_section s{};
  impl->texts.emplace_back(name);
  s.name = impl->texts.back().c_str();
  s.flags = flags;
  s.owner = file;
  s.elf_index = ~0u;
  impl->section_store.push_back(s);
  impl->decompressed.resize(impl->section_store.size());
  impl->section_relocs.resize(impl->section_store.size());
  // New sections are marked as already read, as there are no relocations in a file to load for
  // them.
  impl->section_relocs_read.resize(impl->section_store.size(), true);
  for (size_t i = 0; i < impl->section_store.size(); ++i) impl->section_store[i].index = unsigned(i);
  file->sections = impl->section_store.data();
  file->section_count = unsigned(impl->section_store.size());
  return &impl->section_store.back();
}

// Without contents only the number changes, and the block is allocated later at the size then in
// force. With contents, shrinking cuts off the tail and growing adds zeros. On failure the old
// block and size both stay as they were.
bool zuk_set_section_size(Zuk_file* file, Zuk_section* section, zuk_size size) {
  if (!file->impl->writable) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  // Contents already made follow the new size, so that later writes up to
  // it land inside the block.
  if (section->contents && size != section->size) {
    auto* grown = static_cast<unsigned char*>(realloc(section->contents, size ? size : 1));
    if (!grown) {
      zuk::set_error(zuk_error_no_memory);
      return false;
    }
    if (size > section->size) memset(grown + section->size, 0, size - section->size);
    section->contents = grown;
  }
  section->size = size;
  return true;
}

// Writes into a section being built. The size must have been set first, because data that would go
// past it is refused and not used to extend the section.
bool zuk_set_section_contents(Zuk_file* file, Zuk_section* section, const void* data, uint64_t offset, uint64_t count) {
  if (!file->impl->writable) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  if (offset > section->size || count > section->size - offset) {
    zuk::set_error(zuk_error_bad_value);
    return false;
  }
  if (!section->contents) {
    // The whole section is allocated on the first write and zeroed, so parts that are not written
    // read as zeros.
    section->contents = static_cast<unsigned char*>(calloc(1, section->size ? section->size : 1));
    if (!section->contents) {
      zuk::set_error(zuk_error_no_memory);
      return false;
    }
    section->flags |= ZUK_SEC_IN_MEMORY;
  }
  memcpy(section->contents + offset, data, count);
  return true;
}
