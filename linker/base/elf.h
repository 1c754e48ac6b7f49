// The ELF format as the linker reads and writes it: the numbers of the
// generic ABI and of the GNU extensions the linker meets on Linux, the
// AArch64 processor supplement's numbers, and the on-disk records as views
// over size (32 or 64) and byte order.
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
// The file header's identification bytes.

enum : int { EI_NIDENT = 16 };
enum : int {
  EI_MAG0 = 0,
  EI_MAG1 = 1,
  EI_MAG2 = 2,
  EI_MAG3 = 3,
  EI_CLASS = 4,
  EI_DATA = 5,
  EI_VERSION = 6,
  EI_OSABI = 7,
  EI_ABIVERSION = 8,
  EI_PAD = 9,
};
enum : unsigned char { ELFMAG0 = 0x7f, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F' };
enum : unsigned char { ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2 };
enum : unsigned char { ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2 };
enum : unsigned char { EV_NONE = 0, EV_CURRENT = 1 };
enum : unsigned char {
  ELFOSABI_NONE = 0,
  ELFOSABI_HPUX = 1,
  ELFOSABI_NETBSD = 2,
  ELFOSABI_GNU = 3,
  ELFOSABI_SOLARIS = 6,
  ELFOSABI_FREEBSD = 9,
  ELFOSABI_OPENBSD = 12,
  ELFOSABI_ARM = 97,
  ELFOSABI_STANDALONE = 255,
};

// Object file types.
enum : uint16_t {
  ET_NONE = 0,
  ET_REL = 1,
  ET_EXEC = 2,
  ET_DYN = 3,
  ET_CORE = 4,
  ET_LOOS = 0xfe00,
  ET_HIOS = 0xfeff,
  ET_LOPROC = 0xff00,
  ET_HIPROC = 0xffff,
};

// The machine of no processor; each back end's machine number lives with
// its relocation numbers, under linker/targets/.
enum : uint16_t { EM_NONE = 0 };

// ---------------------------------------------------------------------------
// Sections.

// Special section indexes. An index at or above SHN_LORESERVE in a symbol
// or in e_shstrndx is not a section; SHN_XINDEX says the real index is kept
// elsewhere (SHT_SYMTAB_SHNDX, or the first section header).
enum : uint16_t {
  SHN_UNDEF = 0,
  SHN_LORESERVE = 0xff00,
  SHN_LOPROC = 0xff00,
  SHN_HIPROC = 0xff1f,
  SHN_LOOS = 0xff20,
  SHN_HIOS = 0xff3f,
  SHN_ABS = 0xfff1,
  SHN_COMMON = 0xfff2,
  SHN_XINDEX = 0xffff,
  SHN_HIRESERVE = 0xffff,
};

enum : uint32_t {
  SHT_NULL = 0,
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_RELA = 4,
  SHT_HASH = 5,
  SHT_DYNAMIC = 6,
  SHT_NOTE = 7,
  SHT_NOBITS = 8,
  SHT_REL = 9,
  SHT_SHLIB = 10,
  SHT_DYNSYM = 11,
  SHT_INIT_ARRAY = 14,
  SHT_FINI_ARRAY = 15,
  SHT_PREINIT_ARRAY = 16,
  SHT_GROUP = 17,
  SHT_SYMTAB_SHNDX = 18,
  SHT_RELR = 19,
  SHT_LOOS = 0x60000000,
  // The sections an incremental link writes and reads back.
  SHT_GNU_INCREMENTAL_INPUTS = 0x6fff4700,
  SHT_GNU_INCREMENTAL_SYMTAB = 0x6fff4701,
  SHT_GNU_INCREMENTAL_RELOCS = 0x6fff4702,
  SHT_GNU_INCREMENTAL_GOT_PLT = 0x6fff4703,
  SHT_GNU_ATTRIBUTES = 0x6ffffff5,
  SHT_GNU_HASH = 0x6ffffff6,
  SHT_GNU_LIBLIST = 0x6ffffff7,
  SHT_GNU_verdef = 0x6ffffffd,
  SHT_GNU_verneed = 0x6ffffffe,
  SHT_GNU_versym = 0x6fffffff,
  SHT_HIOS = 0x6fffffff,
  SHT_LOPROC = 0x70000000,
  SHT_AARCH64_ATTRIBUTES = 0x70000003,
  SHT_HIPROC = 0x7fffffff,
  SHT_LOUSER = 0x80000000,
  SHT_HIUSER = 0xffffffff,
};

// Section flags (sh_flags; 64 bits wide in 64-bit files).
enum : uint64_t {
  SHF_WRITE = 0x1,
  SHF_ALLOC = 0x2,
  SHF_EXECINSTR = 0x4,
  SHF_MERGE = 0x10,
  SHF_STRINGS = 0x20,
  SHF_INFO_LINK = 0x40,
  SHF_LINK_ORDER = 0x80,
  SHF_OS_NONCONFORMING = 0x100,
  SHF_GROUP = 0x200,
  SHF_TLS = 0x400,
  SHF_COMPRESSED = 0x800,
  SHF_GNU_RETAIN = 0x200000,
  SHF_MASKOS = 0x0ff00000,
  SHF_MASKPROC = 0xf0000000,
  SHF_EXCLUDE = 0x80000000,
};

// The first word of an SHT_GROUP section.
enum : uint32_t { GRP_COMDAT = 0x1, GRP_MASKOS = 0x0ff00000, GRP_MASKPROC = 0xf0000000 };

// Compressed sections (SHF_COMPRESSED): the type in the Chdr.
enum : uint32_t { ELFCOMPRESS_ZLIB = 1, ELFCOMPRESS_ZSTD = 2 };

// ---------------------------------------------------------------------------
// Symbols.

enum : uint32_t { STN_UNDEF = 0 };

enum : unsigned char {
  STB_LOCAL = 0,
  STB_GLOBAL = 1,
  STB_WEAK = 2,
  STB_GNU_UNIQUE = 10,
  STB_LOOS = 10,
  STB_HIOS = 12,
  STB_LOPROC = 13,
  STB_HIPROC = 15,
};

enum : unsigned char {
  STT_NOTYPE = 0,
  STT_OBJECT = 1,
  STT_FUNC = 2,
  STT_SECTION = 3,
  STT_FILE = 4,
  STT_COMMON = 5,
  STT_TLS = 6,
  STT_GNU_IFUNC = 10,
  STT_LOOS = 10,
  STT_HIOS = 12,
  STT_LOPROC = 13,
  STT_HIPROC = 15,
};

enum : unsigned char { STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3 };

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

// Symbol versions: the reserved indexes of SHT_GNU_versym entries, the flag
// that hides a version from default binding, and the Verdef flags.
enum : uint16_t {
  VER_NDX_LOCAL = 0,
  VER_NDX_GLOBAL = 1,
  VER_NDX_LORESERVE = 0xff00,
  VERSYM_HIDDEN = 0x8000,
  VERSYM_VERSION = 0x7fff,
};
enum : uint16_t { VER_DEF_NONE = 0, VER_DEF_CURRENT = 1, VER_NEED_NONE = 0, VER_NEED_CURRENT = 1 };
enum : uint16_t { VER_FLG_BASE = 0x1, VER_FLG_WEAK = 0x2, VER_FLG_INFO = 0x4 };

// ---------------------------------------------------------------------------
// Segments.

enum : uint32_t {
  PT_NULL = 0,
  PT_LOAD = 1,
  PT_DYNAMIC = 2,
  PT_INTERP = 3,
  PT_NOTE = 4,
  PT_SHLIB = 5,
  PT_PHDR = 6,
  PT_TLS = 7,
  PT_LOOS = 0x60000000,
  PT_GNU_EH_FRAME = 0x6474e550,
  PT_GNU_STACK = 0x6474e551,
  PT_GNU_RELRO = 0x6474e552,
  PT_GNU_PROPERTY = 0x6474e553,
  PT_HIOS = 0x6fffffff,
  PT_LOPROC = 0x70000000,
  PT_AARCH64_MEMTAG_MTE = 0x70000002,
  PT_HIPROC = 0x7fffffff,
};

enum : uint32_t { PF_X = 0x1, PF_W = 0x2, PF_R = 0x4, PF_MASKOS = 0x0ff00000, PF_MASKPROC = 0xf0000000 };

// ---------------------------------------------------------------------------
// The dynamic section.

enum : int64_t {
  DT_NULL = 0,
  DT_NEEDED = 1,
  DT_PLTRELSZ = 2,
  DT_PLTGOT = 3,
  DT_HASH = 4,
  DT_STRTAB = 5,
  DT_SYMTAB = 6,
  DT_RELA = 7,
  DT_RELASZ = 8,
  DT_RELAENT = 9,
  DT_STRSZ = 10,
  DT_SYMENT = 11,
  DT_INIT = 12,
  DT_FINI = 13,
  DT_SONAME = 14,
  DT_RPATH = 15,
  DT_SYMBOLIC = 16,
  DT_REL = 17,
  DT_RELSZ = 18,
  DT_RELENT = 19,
  DT_PLTREL = 20,
  DT_DEBUG = 21,
  DT_TEXTREL = 22,
  DT_JMPREL = 23,
  DT_BIND_NOW = 24,
  DT_INIT_ARRAY = 25,
  DT_FINI_ARRAY = 26,
  DT_INIT_ARRAYSZ = 27,
  DT_FINI_ARRAYSZ = 28,
  DT_RUNPATH = 29,
  DT_FLAGS = 30,
  DT_ENCODING = 32,
  DT_PREINIT_ARRAY = 32,
  DT_PREINIT_ARRAYSZ = 33,
  DT_SYMTAB_SHNDX = 34,
  DT_RELRSZ = 35,
  DT_RELR = 36,
  DT_RELRENT = 37,
  DT_LOOS = 0x6000000d,
  DT_HIOS = 0x6ffff000,
  DT_VALRNGLO = 0x6ffffd00,
  DT_GNU_PRELINKED = 0x6ffffdf5,
  DT_GNU_CONFLICTSZ = 0x6ffffdf6,
  DT_GNU_LIBLISTSZ = 0x6ffffdf7,
  DT_CHECKSUM = 0x6ffffdf8,
  DT_PLTPADSZ = 0x6ffffdf9,
  DT_MOVEENT = 0x6ffffdfa,
  DT_MOVESZ = 0x6ffffdfb,
  DT_FEATURE = 0x6ffffdfc,
  DT_POSFLAG_1 = 0x6ffffdfd,
  DT_SYMINSZ = 0x6ffffdfe,
  DT_SYMINENT = 0x6ffffdff,
  DT_VALRNGHI = 0x6ffffdff,
  DT_ADDRRNGLO = 0x6ffffe00,
  DT_GNU_HASH = 0x6ffffef5,
  DT_TLSDESC_PLT = 0x6ffffef6,
  DT_TLSDESC_GOT = 0x6ffffef7,
  DT_GNU_CONFLICT = 0x6ffffef8,
  DT_GNU_LIBLIST = 0x6ffffef9,
  DT_CONFIG = 0x6ffffefa,
  DT_DEPAUDIT = 0x6ffffefb,
  DT_AUDIT = 0x6ffffefc,
  DT_PLTPAD = 0x6ffffefd,
  DT_MOVETAB = 0x6ffffefe,
  DT_SYMINFO = 0x6ffffeff,
  DT_ADDRRNGHI = 0x6ffffeff,
  DT_VERSYM = 0x6ffffff0,
  DT_RELACOUNT = 0x6ffffff9,
  DT_RELCOUNT = 0x6ffffffa,
  DT_FLAGS_1 = 0x6ffffffb,
  DT_VERDEF = 0x6ffffffc,
  DT_VERDEFNUM = 0x6ffffffd,
  DT_VERNEED = 0x6ffffffe,
  DT_VERNEEDNUM = 0x6fffffff,
  DT_LOPROC = 0x70000000,
  DT_AARCH64_BTI_PLT = 0x70000001,
  DT_AARCH64_PAC_PLT = 0x70000003,
  DT_AARCH64_VARIANT_PCS = 0x70000005,
  DT_AUXILIARY = 0x7ffffffd,
  DT_USED = 0x7ffffffe,
  DT_FILTER = 0x7fffffff,
  DT_HIPROC = 0x7fffffff,
};

// DT_FLAGS and DT_FLAGS_1.
enum : uint32_t {
  DF_ORIGIN = 0x1,
  DF_SYMBOLIC = 0x2,
  DF_TEXTREL = 0x4,
  DF_BIND_NOW = 0x8,
  DF_STATIC_TLS = 0x10,
};
enum : uint32_t {
  DF_1_NOW = 0x1,
  DF_1_GLOBAL = 0x2,
  DF_1_GROUP = 0x4,
  DF_1_NODELETE = 0x8,
  DF_1_LOADFLTR = 0x10,
  DF_1_INITFIRST = 0x20,
  DF_1_NOOPEN = 0x40,
  DF_1_ORIGIN = 0x80,
  DF_1_DIRECT = 0x100,
  DF_1_INTERPOSE = 0x400,
  DF_1_NODEFLIB = 0x800,
  DF_1_NODUMP = 0x1000,
  DF_1_CONFALT = 0x2000,
  DF_1_ENDFILTEE = 0x4000,
  DF_1_DISPRELDNE = 0x8000,
  DF_1_DISPRELPND = 0x10000,
  DF_1_NODIRECT = 0x20000,
  DF_1_IGNMULDEF = 0x40000,
  DF_1_NOKSYMS = 0x80000,
  DF_1_NOHDR = 0x100000,
  DF_1_EDITED = 0x200000,
  DF_1_NORELOC = 0x400000,
  DF_1_SYMINTPOSE = 0x800000,
  DF_1_GLOBAUDIT = 0x1000000,
  DF_1_SINGLETON = 0x2000000,
  DF_1_STUB = 0x4000000,
  DF_1_PIE = 0x8000000,
};

// ---------------------------------------------------------------------------
// Notes. The type numbers are per owner: these are the "GNU" owner's, and
// NT_VERSION is the type of a version note of any owner.

enum : uint32_t {
  NT_VERSION = 1,
  NT_GNU_ABI_TAG = 1,
  NT_GNU_HWCAP = 2,
  NT_GNU_BUILD_ID = 3,
  NT_GNU_QUARRY_VERSION = 4,
  NT_GNU_PROPERTY_TYPE_0 = 5,
  NT_GNU_BUILD_ATTRIBUTE_OPEN = 0x100,
  NT_GNU_BUILD_ATTRIBUTE_FUNC = 0x101,
};

// Properties of an NT_GNU_PROPERTY_TYPE_0 note.
enum : uint32_t {
  GNU_PROPERTY_STACK_SIZE = 1,
  GNU_PROPERTY_NO_COPY_ON_PROTECTED = 2,
};

// ---------------------------------------------------------------------------
// The types whose width follows the file's class.

template <int size>
struct Elf_types;

template <>
struct Elf_types<32> {
  using Addr = uint32_t;
  using Off = uint32_t;
  using Xword = uint32_t;   // sh_flags, sh_size and the like
  using Sxword = int32_t;   // r_addend, d_tag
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
  static constexpr uint64_t make(uint32_t sym, uint32_t type) {
    return (uint64_t{sym} << 32) | type;
  }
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

#define QUARRY_ELF_GET(Layout, field)                                                   \
  decltype(Layout::field) get_##field() const {                                        \
    return ::quarry::elf::read_value<big_endian, decltype(Layout::field)>(             \
        p_ + offsetof(Layout, field));                                                  \
  }
#define QUARRY_ELF_PUT(Layout, field)                                                   \
  void put_##field(decltype(Layout::field) value) {                                     \
    ::quarry::elf::write_value<big_endian>(p_ + offsetof(Layout, field), value);        \
  }

#define QUARRY_ELF_VIEWS(Record, FIELDS)                                                \
  template <int size, bool big_endian>                                                  \
  class Record {                                                                        \
    using L = layout::Record<size>;                                                     \
                                                                                        \
   public:                                                                              \
    static constexpr int record_size = sizeof(L);                                       \
    explicit Record(const unsigned char* p) : p_(p) {}                                  \
    FIELDS(QUARRY_ELF_GET, L)                                                           \
                                                                                        \
   private:                                                                             \
    const unsigned char* p_;                                                            \
  };                                                                                    \
  template <int size, bool big_endian>                                                  \
  class Record##_write {                                                                \
    using L = layout::Record<size>;                                                     \
                                                                                        \
   public:                                                                              \
    static constexpr int record_size = sizeof(L);                                       \
    explicit Record##_write(unsigned char* p) : p_(p) {}                                \
    FIELDS(QUARRY_ELF_PUT, L)                                                           \
                                                                                        \
   private:                                                                             \
    unsigned char* p_;                                                                  \
  };

// The field lists of the views, also for tests that walk every field.
// e_ident has no byte order and no view: its bytes are the first EI_NIDENT
// of the header, read directly (p[EI_CLASS]).
#define QUARRY_ELF_EHDR_FIELDS(X, L)                                                    \
  X(L, e_type) X(L, e_machine) X(L, e_version) X(L, e_entry) X(L, e_phoff)             \
  X(L, e_shoff) X(L, e_flags) X(L, e_ehsize) X(L, e_phentsize) X(L, e_phnum)           \
  X(L, e_shentsize) X(L, e_shnum) X(L, e_shstrndx)
#define QUARRY_ELF_SHDR_FIELDS(X, L)                                                    \
  X(L, sh_name) X(L, sh_type) X(L, sh_flags) X(L, sh_addr) X(L, sh_offset)             \
  X(L, sh_size) X(L, sh_link) X(L, sh_info) X(L, sh_addralign) X(L, sh_entsize)
#define QUARRY_ELF_PHDR_FIELDS(X, L)                                                    \
  X(L, p_type) X(L, p_flags) X(L, p_offset) X(L, p_vaddr) X(L, p_paddr)                \
  X(L, p_filesz) X(L, p_memsz) X(L, p_align)
#define QUARRY_ELF_SYM_FIELDS(X, L)                                                     \
  X(L, st_name) X(L, st_info) X(L, st_other) X(L, st_shndx) X(L, st_value) X(L, st_size)
#define QUARRY_ELF_REL_FIELDS(X, L) X(L, r_offset) X(L, r_info)
#define QUARRY_ELF_RELA_FIELDS(X, L) X(L, r_offset) X(L, r_info) X(L, r_addend)
#define QUARRY_ELF_DYN_FIELDS(X, L) X(L, d_tag) X(L, d_val)
#define QUARRY_ELF_VERDEF_FIELDS(X, L)                                                  \
  X(L, vd_version) X(L, vd_flags) X(L, vd_ndx) X(L, vd_cnt) X(L, vd_hash) X(L, vd_aux) \
  X(L, vd_next)
#define QUARRY_ELF_VERDAUX_FIELDS(X, L) X(L, vda_name) X(L, vda_next)
#define QUARRY_ELF_VERNEED_FIELDS(X, L)                                                 \
  X(L, vn_version) X(L, vn_cnt) X(L, vn_file) X(L, vn_aux) X(L, vn_next)
#define QUARRY_ELF_VERNAUX_FIELDS(X, L)                                                 \
  X(L, vna_hash) X(L, vna_flags) X(L, vna_other) X(L, vna_name) X(L, vna_next)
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
