// The ELF format as the linker reads and writes it: the format's numbers in
// the linker's namespace (taken from utility/elf-numbers.h, the tree's one
// copy), the symbol-field helpers, and the on-disk records as views over size
// (32 or 64) and byte order.
//
// Inputs are read through mapped memory, so a record is never copied into a
// host struct: a view holds a pointer into the mapping and each getter is one
// load plus, when the file's byte order is not the host's, one byte swap. The
// loads go through memcpy because nothing guarantees alignment: an archive
// member may start at any even offset, and a corrupt file at any offset at
// all. A view does not check bounds; its caller has checked that the record
// lies inside the file before making it.
//
// The names are the ELF format's standard ones, so they collide with the macros of
// a platform's own ELF header: a file that includes this one includes no
// other.
#ifndef LINKER_BASE_ELF_H
#define LINKER_BASE_ELF_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "utility/elf-numbers.h"

namespace quarry::elf {

// ---------------------------------------------------------------------------
// Reading and writing values of a given byte order.

template <typename T>
inline T byte_swap(T value) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value);
  if constexpr (sizeof(T) == 1)
    return value;
  else if constexpr (sizeof(T) == 2)
    u = __builtin_bswap16(u);
  else if constexpr (sizeof(T) == 4)
    u = __builtin_bswap32(u);
  else
    u = __builtin_bswap64(u);
  return static_cast<T>(u);
}

// Whether a file of the given byte order needs swapping on this host.
template <bool big_endian>
inline constexpr bool needs_swap = big_endian != (std::endian::native == std::endian::big);

// A T stored in BIG_ENDIAN order at P, which need not be aligned.
template <bool big_endian, typename T>
inline T read_value(const unsigned char* p) {
  T value;
  memcpy(&value, p, sizeof(T));
  if constexpr (needs_swap<big_endian>) value = byte_swap(value);
  return value;
}

template <bool big_endian, typename T>
inline void write_value(unsigned char* p, T value) {
  if constexpr (needs_swap<big_endian>) value = byte_swap(value);
  memcpy(p, &value, sizeof(T));
}

// ---------------------------------------------------------------------------
// The format's numbers, from the tree's one copy. The linker names them as
// elf::SHT_PROGBITS; the back ends add their machine's own numbers to this
// namespace beside them.

using ::DF_1_NOW, ::DF_1_GLOBAL, ::DF_1_GROUP, ::DF_1_NODELETE, ::DF_1_LOADFLTR, ::DF_1_INITFIRST, ::DF_1_NOOPEN,
    ::DF_1_ORIGIN, ::DF_1_DIRECT, ::DF_1_INTERPOSE, ::DF_1_NODEFLIB, ::DF_1_NODUMP, ::DF_1_CONFALT, ::DF_1_ENDFILTEE,
    ::DF_1_DISPRELDNE, ::DF_1_DISPRELPND, ::DF_1_NODIRECT, ::DF_1_IGNMULDEF, ::DF_1_NOKSYMS, ::DF_1_NOHDR,
    ::DF_1_EDITED, ::DF_1_NORELOC, ::DF_1_SYMINTPOSE, ::DF_1_GLOBAUDIT, ::DF_1_SINGLETON, ::DF_1_STUB, ::DF_1_PIE;
using ::DF_ORIGIN, ::DF_SYMBOLIC, ::DF_TEXTREL, ::DF_BIND_NOW, ::DF_STATIC_TLS;
using ::DT_NULL, ::DT_NEEDED, ::DT_PLTRELSZ, ::DT_PLTGOT, ::DT_HASH, ::DT_STRTAB, ::DT_SYMTAB, ::DT_RELA, ::DT_RELASZ,
    ::DT_RELAENT, ::DT_STRSZ, ::DT_SYMENT, ::DT_INIT, ::DT_FINI, ::DT_SONAME, ::DT_RPATH, ::DT_SYMBOLIC, ::DT_REL,
    ::DT_RELSZ, ::DT_RELENT, ::DT_PLTREL, ::DT_DEBUG, ::DT_TEXTREL, ::DT_JMPREL, ::DT_BIND_NOW, ::DT_INIT_ARRAY,
    ::DT_FINI_ARRAY, ::DT_INIT_ARRAYSZ, ::DT_FINI_ARRAYSZ, ::DT_RUNPATH, ::DT_FLAGS, ::DT_ENCODING, ::DT_PREINIT_ARRAY,
    ::DT_PREINIT_ARRAYSZ, ::DT_SYMTAB_SHNDX, ::DT_RELRSZ, ::DT_RELR, ::DT_RELRENT, ::DT_LOOS, ::DT_HIOS, ::DT_VALRNGLO,
    ::DT_GNU_PRELINKED, ::DT_GNU_CONFLICTSZ, ::DT_GNU_LIBLISTSZ, ::DT_CHECKSUM, ::DT_PLTPADSZ, ::DT_MOVEENT,
    ::DT_MOVESZ, ::DT_FEATURE, ::DT_POSFLAG_1, ::DT_SYMINSZ, ::DT_SYMINENT, ::DT_VALRNGHI, ::DT_ADDRRNGLO,
    ::DT_GNU_HASH, ::DT_TLSDESC_PLT, ::DT_TLSDESC_GOT, ::DT_GNU_CONFLICT, ::DT_GNU_LIBLIST, ::DT_CONFIG, ::DT_DEPAUDIT,
    ::DT_AUDIT, ::DT_PLTPAD, ::DT_MOVETAB, ::DT_SYMINFO, ::DT_ADDRRNGHI, ::DT_VERSYM, ::DT_RELACOUNT, ::DT_RELCOUNT,
    ::DT_FLAGS_1, ::DT_VERDEF, ::DT_VERDEFNUM, ::DT_VERNEED, ::DT_VERNEEDNUM, ::DT_LOPROC, ::DT_AARCH64_BTI_PLT,
    ::DT_AARCH64_PAC_PLT, ::DT_AARCH64_VARIANT_PCS, ::DT_AUXILIARY, ::DT_USED, ::DT_FILTER, ::DT_HIPROC;
using ::EI_MAG0, ::EI_MAG1, ::EI_MAG2, ::EI_MAG3, ::EI_CLASS, ::EI_DATA, ::EI_VERSION, ::EI_OSABI, ::EI_ABIVERSION,
    ::EI_PAD;
using ::EI_NIDENT;
using ::ELFCLASSNONE, ::ELFCLASS32, ::ELFCLASS64;
using ::ELFCOMPRESS_ZLIB, ::ELFCOMPRESS_ZSTD;
using ::ELFDATANONE, ::ELFDATA2LSB, ::ELFDATA2MSB;
using ::ELFMAG0, ::ELFMAG1, ::ELFMAG2, ::ELFMAG3;
using ::ELFOSABI_NONE, ::ELFOSABI_HPUX, ::ELFOSABI_NETBSD, ::ELFOSABI_GNU, ::ELFOSABI_SOLARIS, ::ELFOSABI_FREEBSD,
    ::ELFOSABI_OPENBSD, ::ELFOSABI_ARM, ::ELFOSABI_STANDALONE;
using ::EM_NONE;
using ::ET_NONE, ::ET_REL, ::ET_EXEC, ::ET_DYN, ::ET_CORE, ::ET_LOOS, ::ET_HIOS, ::ET_LOPROC, ::ET_HIPROC;
using ::EV_NONE, ::EV_CURRENT;
using ::GNU_PROPERTY_STACK_SIZE, ::GNU_PROPERTY_NO_COPY_ON_PROTECTED;
using ::GRP_COMDAT, ::GRP_MASKOS, ::GRP_MASKPROC;
using ::NT_VERSION, ::NT_GNU_ABI_TAG, ::NT_GNU_HWCAP, ::NT_GNU_BUILD_ID, ::NT_GNU_QUARRY_VERSION,
    ::NT_GNU_PROPERTY_TYPE_0, ::NT_GNU_BUILD_ATTRIBUTE_OPEN, ::NT_GNU_BUILD_ATTRIBUTE_FUNC;
using ::PF_X, ::PF_W, ::PF_R, ::PF_MASKOS, ::PF_MASKPROC;
using ::PT_NULL, ::PT_LOAD, ::PT_DYNAMIC, ::PT_INTERP, ::PT_NOTE, ::PT_SHLIB, ::PT_PHDR, ::PT_TLS, ::PT_LOOS,
    ::PT_GNU_EH_FRAME, ::PT_GNU_STACK, ::PT_GNU_RELRO, ::PT_GNU_PROPERTY, ::PT_HIOS, ::PT_LOPROC,
    ::PT_AARCH64_MEMTAG_MTE, ::PT_HIPROC;
using ::SHF_WRITE, ::SHF_ALLOC, ::SHF_EXECINSTR, ::SHF_MERGE, ::SHF_STRINGS, ::SHF_INFO_LINK, ::SHF_LINK_ORDER,
    ::SHF_OS_NONCONFORMING, ::SHF_GROUP, ::SHF_TLS, ::SHF_COMPRESSED, ::SHF_GNU_RETAIN, ::SHF_MASKOS, ::SHF_MASKPROC,
    ::SHF_EXCLUDE;
using ::SHN_UNDEF, ::SHN_LORESERVE, ::SHN_LOPROC, ::SHN_HIPROC, ::SHN_LOOS, ::SHN_HIOS, ::SHN_ABS, ::SHN_COMMON,
    ::SHN_XINDEX, ::SHN_HIRESERVE;
using ::SHT_NULL, ::SHT_PROGBITS, ::SHT_SYMTAB, ::SHT_STRTAB, ::SHT_RELA, ::SHT_HASH, ::SHT_DYNAMIC, ::SHT_NOTE,
    ::SHT_NOBITS, ::SHT_REL, ::SHT_SHLIB, ::SHT_DYNSYM, ::SHT_INIT_ARRAY, ::SHT_FINI_ARRAY, ::SHT_PREINIT_ARRAY,
    ::SHT_GROUP, ::SHT_SYMTAB_SHNDX, ::SHT_RELR, ::SHT_LOOS, ::SHT_GNU_INCREMENTAL_INPUTS, ::SHT_GNU_INCREMENTAL_SYMTAB,
    ::SHT_GNU_INCREMENTAL_RELOCS, ::SHT_GNU_INCREMENTAL_GOT_PLT, ::SHT_GNU_ATTRIBUTES, ::SHT_GNU_HASH,
    ::SHT_GNU_LIBLIST, ::SHT_GNU_verdef, ::SHT_GNU_verneed, ::SHT_GNU_versym, ::SHT_HIOS, ::SHT_LOPROC,
    ::SHT_AARCH64_ATTRIBUTES, ::SHT_HIPROC, ::SHT_LOUSER, ::SHT_HIUSER;
using ::STB_LOCAL, ::STB_GLOBAL, ::STB_WEAK, ::STB_GNU_UNIQUE, ::STB_LOOS, ::STB_HIOS, ::STB_LOPROC, ::STB_HIPROC;
using ::STN_UNDEF;
using ::STT_NOTYPE, ::STT_OBJECT, ::STT_FUNC, ::STT_SECTION, ::STT_FILE, ::STT_COMMON, ::STT_TLS, ::STT_GNU_IFUNC,
    ::STT_LOOS, ::STT_HIOS, ::STT_LOPROC, ::STT_HIPROC;
using ::STV_DEFAULT, ::STV_INTERNAL, ::STV_HIDDEN, ::STV_PROTECTED;
using ::VER_DEF_NONE, ::VER_DEF_CURRENT, ::VER_NEED_NONE, ::VER_NEED_CURRENT;
using ::VER_FLG_BASE, ::VER_FLG_WEAK, ::VER_FLG_INFO;
using ::VER_NDX_LOCAL, ::VER_NDX_GLOBAL, ::VER_NDX_LORESERVE, ::VERSYM_HIDDEN, ::VERSYM_VERSION;

// st_info packs the binding in the high and the type in the low four bits;
// st_other keeps the visibility in its low two bits, the rest is free for
// the processor.
inline constexpr unsigned char st_bind(unsigned char info) { return info >> 4; }
inline constexpr unsigned char st_type(unsigned char info) { return info & 0xf; }
inline constexpr unsigned char st_info(unsigned char bind, unsigned char type) {
  return static_cast<unsigned char>((bind << 4) | (type & 0xf));
}
inline constexpr unsigned char st_visibility(unsigned char other) { return other & 0x3; }
inline constexpr unsigned char st_nonvis(unsigned char other) { return other >> 2; }

// ---------------------------------------------------------------------------
// The types whose width follows the file's class.

template <int size>
struct Elf_types;

template <>
struct Elf_types<32> {
  using Addr = uint32_t;
  using Off = uint32_t;
  using Xword = uint32_t;  // sh_flags, sh_size and the like
  using Sxword = int32_t;  // r_addend, d_tag
};

template <>
struct Elf_types<64> {
  using Addr = uint64_t;
  using Off = uint64_t;
  using Xword = uint64_t;
  using Sxword = int64_t;
};

// r_info packs the symbol index and the relocation type: 24 and 8 bits in a
// 32-bit file, 32 and 32 bits in a 64-bit one.
template <int size>
struct Reloc_info;

template <>
struct Reloc_info<32> {
  static constexpr uint32_t sym(uint32_t info) { return info >> 8; }
  static constexpr uint32_t type(uint32_t info) { return info & 0xff; }
  static constexpr uint32_t make(uint32_t sym, uint32_t type) { return (sym << 8) | (type & 0xff); }
};

template <>
struct Reloc_info<64> {
  static constexpr uint32_t sym(uint64_t info) { return static_cast<uint32_t>(info >> 32); }
  static constexpr uint32_t type(uint64_t info) { return static_cast<uint32_t>(info); }
  static constexpr uint64_t make(uint32_t sym, uint32_t type) { return (uint64_t{sym} << 32) | type; }
};

// ---------------------------------------------------------------------------
// The on-disk records. Each layout is the record as the file holds it;
// natural alignment leaves no padding in any of them, which the sizes below
// check. Code reads and writes them through the views that follow, never
// through these structs.

namespace layout {

template <int size>
struct Ehdr;
template <>
struct Ehdr<32> {
  unsigned char e_ident[EI_NIDENT];
  uint16_t e_type, e_machine;
  uint32_t e_version, e_entry, e_phoff, e_shoff, e_flags;
  uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};
template <>
struct Ehdr<64> {
  unsigned char e_ident[EI_NIDENT];
  uint16_t e_type, e_machine;
  uint32_t e_version;
  uint64_t e_entry, e_phoff, e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};

template <int size>
struct Shdr {
  using A = typename Elf_types<size>::Addr;
  using X = typename Elf_types<size>::Xword;
  uint32_t sh_name, sh_type;
  X sh_flags;
  A sh_addr;
  typename Elf_types<size>::Off sh_offset;
  X sh_size;
  uint32_t sh_link, sh_info;
  X sh_addralign, sh_entsize;
};

// The 64-bit program header moves p_flags up beside p_type to keep the
// 64-bit fields aligned.
template <int size>
struct Phdr;
template <>
struct Phdr<32> {
  uint32_t p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align;
};
template <>
struct Phdr<64> {
  uint32_t p_type, p_flags;
  uint64_t p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
};

// Likewise the 64-bit symbol puts its small fields before the value.
template <int size>
struct Sym;
template <>
struct Sym<32> {
  uint32_t st_name, st_value, st_size;
  unsigned char st_info, st_other;
  uint16_t st_shndx;
};
template <>
struct Sym<64> {
  uint32_t st_name;
  unsigned char st_info, st_other;
  uint16_t st_shndx;
  uint64_t st_value, st_size;
};

template <int size>
struct Rel {
  typename Elf_types<size>::Addr r_offset;
  typename Elf_types<size>::Xword r_info;
};

template <int size>
struct Rela {
  typename Elf_types<size>::Addr r_offset;
  typename Elf_types<size>::Xword r_info;
  typename Elf_types<size>::Sxword r_addend;
};

template <int size>
struct Dyn {
  typename Elf_types<size>::Sxword d_tag;
  typename Elf_types<size>::Xword d_val;  // d_val and d_ptr share the word
};

// The version records have the same shape in both classes.
template <int size>
struct Verdef {
  uint16_t vd_version, vd_flags, vd_ndx, vd_cnt;
  uint32_t vd_hash, vd_aux, vd_next;
};
template <int size>
struct Verdaux {
  uint32_t vda_name, vda_next;
};
template <int size>
struct Verneed {
  uint16_t vn_version, vn_cnt;
  uint32_t vn_file, vn_aux, vn_next;
};
template <int size>
struct Vernaux {
  uint32_t vna_hash;
  uint16_t vna_flags, vna_other;
  uint32_t vna_name, vna_next;
};

template <int size>
struct Chdr;
template <>
struct Chdr<32> {
  uint32_t ch_type, ch_size, ch_addralign;
};
template <>
struct Chdr<64> {
  uint32_t ch_type, ch_reserved;
  uint64_t ch_size, ch_addralign;
};

template <int size>
struct Nhdr {
  uint32_t n_namesz, n_descsz, n_type;
};

}  // namespace layout

// The record sizes, as e_ehsize, e_shentsize, e_phentsize, sh_entsize and
// the note and compression headers give them.
template <int size>
struct Elf_sizes {
  static constexpr int ehdr_size = sizeof(layout::Ehdr<size>);
  static constexpr int shdr_size = sizeof(layout::Shdr<size>);
  static constexpr int phdr_size = sizeof(layout::Phdr<size>);
  static constexpr int sym_size = sizeof(layout::Sym<size>);
  static constexpr int rel_size = sizeof(layout::Rel<size>);
  static constexpr int rela_size = sizeof(layout::Rela<size>);
  static constexpr int dyn_size = sizeof(layout::Dyn<size>);
  static constexpr int verdef_size = sizeof(layout::Verdef<size>);
  static constexpr int verdaux_size = sizeof(layout::Verdaux<size>);
  static constexpr int verneed_size = sizeof(layout::Verneed<size>);
  static constexpr int vernaux_size = sizeof(layout::Vernaux<size>);
  static constexpr int chdr_size = sizeof(layout::Chdr<size>);
  static constexpr int nhdr_size = sizeof(layout::Nhdr<size>);
};

static_assert(Elf_sizes<32>::ehdr_size == 52 && Elf_sizes<64>::ehdr_size == 64);
static_assert(Elf_sizes<32>::shdr_size == 40 && Elf_sizes<64>::shdr_size == 64);
static_assert(Elf_sizes<32>::phdr_size == 32 && Elf_sizes<64>::phdr_size == 56);
static_assert(Elf_sizes<32>::sym_size == 16 && Elf_sizes<64>::sym_size == 24);
static_assert(Elf_sizes<32>::rel_size == 8 && Elf_sizes<64>::rel_size == 16);
static_assert(Elf_sizes<32>::rela_size == 12 && Elf_sizes<64>::rela_size == 24);
static_assert(Elf_sizes<32>::dyn_size == 8 && Elf_sizes<64>::dyn_size == 16);
static_assert(Elf_sizes<64>::verdef_size == 20 && Elf_sizes<64>::verdaux_size == 8);
static_assert(Elf_sizes<64>::verneed_size == 16 && Elf_sizes<64>::vernaux_size == 16);
static_assert(Elf_sizes<32>::chdr_size == 12 && Elf_sizes<64>::chdr_size == 24);
static_assert(Elf_sizes<64>::nhdr_size == 12);

// ---------------------------------------------------------------------------
// Views. Record<size, big_endian> reads a record at a pointer into a file;
// Record_write<size, big_endian> writes one into an output buffer. Getters
// are named get_<field> and setters put_<field>, after the ELF field names.

#define QUARRY_ELF_GET(Layout, field)                                                                    \
  decltype(Layout::field) get_##field() const {                                                          \
    return ::quarry::elf::read_value<big_endian, decltype(Layout::field)>(p_ + offsetof(Layout, field)); \
  }
#define QUARRY_ELF_PUT(Layout, field)                                            \
  void put_##field(decltype(Layout::field) value) {                              \
    ::quarry::elf::write_value<big_endian>(p_ + offsetof(Layout, field), value); \
  }

#define QUARRY_ELF_VIEWS(Record, FIELDS)                 \
  template <int size, bool big_endian>                   \
  class Record {                                         \
    using L = layout::Record<size>;                      \
                                                         \
   public:                                               \
    static constexpr int record_size = sizeof(L);        \
    explicit Record(const unsigned char* p) : p_(p) {}   \
    FIELDS(QUARRY_ELF_GET, L)                            \
                                                         \
   private:                                              \
    const unsigned char* p_;                             \
  };                                                     \
  template <int size, bool big_endian>                   \
  class Record##_write {                                 \
    using L = layout::Record<size>;                      \
                                                         \
   public:                                               \
    static constexpr int record_size = sizeof(L);        \
    explicit Record##_write(unsigned char* p) : p_(p) {} \
    FIELDS(QUARRY_ELF_PUT, L)                            \
                                                         \
   private:                                              \
    unsigned char* p_;                                   \
  };

// The field lists of the views, also for tests that walk every field. A
// list too long for one line takes a field a line: clang-format settles on
// that layout, and on no other for a list that wraps.
// e_ident has no byte order and no view: its bytes are the first EI_NIDENT
// of the header, read directly (p[EI_CLASS]).
#define QUARRY_ELF_EHDR_FIELDS(X, L) \
  X(L, e_type)                       \
  X(L, e_machine)                    \
  X(L, e_version)                    \
  X(L, e_entry)                      \
  X(L, e_phoff)                      \
  X(L, e_shoff)                      \
  X(L, e_flags)                      \
  X(L, e_ehsize)                     \
  X(L, e_phentsize)                  \
  X(L, e_phnum)                      \
  X(L, e_shentsize)                  \
  X(L, e_shnum)                      \
  X(L, e_shstrndx)
#define QUARRY_ELF_SHDR_FIELDS(X, L) \
  X(L, sh_name)                      \
  X(L, sh_type)                      \
  X(L, sh_flags)                     \
  X(L, sh_addr)                      \
  X(L, sh_offset)                    \
  X(L, sh_size)                      \
  X(L, sh_link)                      \
  X(L, sh_info)                      \
  X(L, sh_addralign)                 \
  X(L, sh_entsize)
#define QUARRY_ELF_PHDR_FIELDS(X, L) \
  X(L, p_type) X(L, p_flags) X(L, p_offset) X(L, p_vaddr) X(L, p_paddr) X(L, p_filesz) X(L, p_memsz) X(L, p_align)
#define QUARRY_ELF_SYM_FIELDS(X, L) \
  X(L, st_name) X(L, st_info) X(L, st_other) X(L, st_shndx) X(L, st_value) X(L, st_size)
#define QUARRY_ELF_REL_FIELDS(X, L) X(L, r_offset) X(L, r_info)
#define QUARRY_ELF_RELA_FIELDS(X, L) X(L, r_offset) X(L, r_info) X(L, r_addend)
#define QUARRY_ELF_DYN_FIELDS(X, L) X(L, d_tag) X(L, d_val)
#define QUARRY_ELF_VERDEF_FIELDS(X, L) \
  X(L, vd_version) X(L, vd_flags) X(L, vd_ndx) X(L, vd_cnt) X(L, vd_hash) X(L, vd_aux) X(L, vd_next)
#define QUARRY_ELF_VERDAUX_FIELDS(X, L) X(L, vda_name) X(L, vda_next)
#define QUARRY_ELF_VERNEED_FIELDS(X, L) X(L, vn_version) X(L, vn_cnt) X(L, vn_file) X(L, vn_aux) X(L, vn_next)
#define QUARRY_ELF_VERNAUX_FIELDS(X, L) X(L, vna_hash) X(L, vna_flags) X(L, vna_other) X(L, vna_name) X(L, vna_next)
#define QUARRY_ELF_CHDR_FIELDS(X, L) X(L, ch_type) X(L, ch_size) X(L, ch_addralign)
#define QUARRY_ELF_NHDR_FIELDS(X, L) X(L, n_namesz) X(L, n_descsz) X(L, n_type)

QUARRY_ELF_VIEWS(Ehdr, QUARRY_ELF_EHDR_FIELDS)
QUARRY_ELF_VIEWS(Shdr, QUARRY_ELF_SHDR_FIELDS)
QUARRY_ELF_VIEWS(Phdr, QUARRY_ELF_PHDR_FIELDS)
QUARRY_ELF_VIEWS(Sym, QUARRY_ELF_SYM_FIELDS)
QUARRY_ELF_VIEWS(Rel, QUARRY_ELF_REL_FIELDS)
QUARRY_ELF_VIEWS(Rela, QUARRY_ELF_RELA_FIELDS)
QUARRY_ELF_VIEWS(Dyn, QUARRY_ELF_DYN_FIELDS)
QUARRY_ELF_VIEWS(Verdef, QUARRY_ELF_VERDEF_FIELDS)
QUARRY_ELF_VIEWS(Verdaux, QUARRY_ELF_VERDAUX_FIELDS)
QUARRY_ELF_VIEWS(Verneed, QUARRY_ELF_VERNEED_FIELDS)
QUARRY_ELF_VIEWS(Vernaux, QUARRY_ELF_VERNAUX_FIELDS)
QUARRY_ELF_VIEWS(Chdr, QUARRY_ELF_CHDR_FIELDS)
QUARRY_ELF_VIEWS(Nhdr, QUARRY_ELF_NHDR_FIELDS)

#undef QUARRY_ELF_VIEWS

}  // namespace quarry::elf

#endif
