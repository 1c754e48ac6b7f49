// The generic numbers of the ELF format, for every program of the tree: the
// file header's identification bytes, file types, machines, section types
// and flags, segment types, dynamic tags, symbol fields, note types and the
// compression header. They are the generic ABI's and the processor and OS
// supplements' own numbers, named as those documents name them; the tools,
// the packager and the drivers' backtrace reader take them from here rather
// than keeping a private copy, so a number is written once (the suite's
// numbers check fails on a private one). Relocation types are each
// processor's and live with the code that applies them. Declarations only.
//
// Each group's type is the width of the field that holds it (e_type and
// st_shndx 16 bits, p_type 32, st_info's halves a byte, d_tag the signed
// word of the file's class), so a number written into a record without a
// cast has the record's width, and a comparison with a field read from a
// file has no sign to convert. The linker's elf namespace takes these
// names by using-declarations.
#ifndef UTILITY_ELF_NUMBERS_H
#define UTILITY_ELF_NUMBERS_H

#include <cstdint>

// ---- Identification (e_ident) ----------------------------------------------

enum : unsigned char { ELFMAG0 = 0x7f, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F' };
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
enum : unsigned char { ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2 };
enum : unsigned char { ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2 };
enum : unsigned char { EV_NONE = 0, EV_CURRENT = 1 };
enum : unsigned char {
  ELFOSABI_NONE = 0,
  ELFOSABI_HPUX = 1,
  ELFOSABI_NETBSD = 2,
  ELFOSABI_GNU = 3,
  ELFOSABI_SOLARIS = 6,
  ELFOSABI_AIX = 7,
  ELFOSABI_IRIX = 8,
  ELFOSABI_FREEBSD = 9,
  ELFOSABI_TRU64 = 10,
  ELFOSABI_MODESTO = 11,
  ELFOSABI_OPENBSD = 12,
  ELFOSABI_OPENVMS = 13,
  ELFOSABI_NSK = 14,
  ELFOSABI_AROS = 15,
  ELFOSABI_FENIXOS = 16,
  ELFOSABI_CLOUDABI = 17,
  ELFOSABI_ARM_AEABI = 64,
  ELFOSABI_ARM = 97,
  ELFOSABI_STANDALONE = 255,
};

// ---- File types (e_type) ---------------------------------------------------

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

// ---- Machines (e_machine) --------------------------------------------------
// The registered numbers, and the unofficial ones that older tools wrote
// before a number was assigned (the *_OLD and vendor names above 0x1000).
enum : uint16_t {
  EM_NONE = 0,
  EM_M32 = 1,
  EM_SPARC = 2,
  EM_386 = 3,
  EM_68K = 4,
  EM_88K = 5,
  EM_IAMCU = 6,
  EM_860 = 7,
  EM_MIPS = 8,
  EM_S370 = 9,
  EM_MIPS_RS3_LE = 10,
  EM_OLD_SPARCV9 = 11,
  EM_PARISC = 15,
  EM_VPP550 = 17,
  EM_SPARC32PLUS = 18,
  EM_960 = 19,
  EM_PPC = 20,
  EM_PPC64 = 21,
  EM_S390 = 22,
  EM_SPU = 23,
  EM_V800 = 36,
  EM_FR20 = 37,
  EM_RH32 = 38,
  EM_MCORE = 39,
  EM_ARM = 40,
  EM_OLD_ALPHA = 41,
  EM_SH = 42,
  EM_SPARCV9 = 43,
  EM_TRICORE = 44,
  EM_ARC = 45,
  EM_H8_300 = 46,
  EM_H8_300H = 47,
  EM_H8S = 48,
  EM_H8_500 = 49,
  EM_IA_64 = 50,
  EM_MIPS_X = 51,
  EM_COLDFIRE = 52,
  EM_68HC12 = 53,
  EM_X86_64 = 62,
  EM_68HC11 = 70,
  EM_VAX = 75,
  EM_CRIS = 76,
  EM_MMIX = 80,
  EM_AVR = 83,
  EM_FR30 = 84,
  EM_D10V = 85,
  EM_D30V = 86,
  EM_V850 = 87,
  EM_M32R = 88,
  EM_MN10300 = 89,
  EM_MN10200 = 90,
  EM_PJ = 91,
  EM_OR1K = 92,
  EM_ARC_COMPACT = 93,
  EM_XTENSA = 94,
  EM_PJ_OLD = 99,
  EM_IP2K = 101,
  EM_CR = 103,
  EM_MSP430 = 105,
  EM_BLACKFIN = 106,
  EM_ALTERA_NIOS2 = 113,
  EM_CRX = 114,
  EM_XGATE = 115,
  EM_C166 = 116,
  EM_M16C = 117,
  EM_M32C = 120,
  EM_SCORE = 135,
  EM_LATTICEMICO32 = 138,
  EM_TI_C6000 = 140,
  EM_TI_PRU = 144,
  EM_NDS32 = 167,
  EM_RX = 173,
  EM_METAG = 174,
  EM_CR16 = 177,
  EM_L1OM = 180,
  EM_K1OM = 181,
  EM_AARCH64 = 183,
  EM_TILEPRO = 188,
  EM_MICROBLAZE = 189,
  EM_TILEGX = 191,
  EM_ARC_COMPACT2 = 195,
  EM_RL78 = 197,
  EM_VISIUM = 221,
  EM_FT32 = 222,
  EM_MOXIE = 223,
  EM_AMDGPU = 224,
  EM_RISCV = 243,
  EM_LANAI = 244,
  EM_BPF = 247,
  EM_CSKY = 252,
  EM_LOONGARCH = 258,
  EM_AVR_OLD = 0x1057,
  EM_MSP430_OLD = 0x1059,
  EM_ADAPTEVA_EPIPHANY = 0x1223,
  EM_MT = 0x2530,
  EM_CYGNUS_FR30 = 0x3330,
  EM_WEBASSEMBLY = 0x4157,
  EM_XC16X = 0x4688,
  EM_CYGNUS_FRV = 0x5441,
  EM_DLX = 0x5aa5,
  EM_CYGNUS_D10V = 0x7650,
  EM_CYGNUS_D30V = 0x7676,
  EM_IP2K_OLD = 0x8217,
  EM_ALPHA = 0x9026,
  EM_CYGNUS_M32R = 0x9041,
  EM_CYGNUS_V850 = 0x9080,
  EM_S390_OLD = 0xa390,
  EM_XTENSA_OLD = 0xabc7,
  EM_XSTORMY16 = 0xad45,
  EM_CYGNUS_MN10300 = 0xbeef,
  EM_CYGNUS_MN10200 = 0xdead,
  EM_CYGNUS_MEP = 0xf00d,
  EM_IQ2000 = 0xfeb0,
  EM_MOXIE_OLD = 0xfeba,
  EM_OR1K_OLD = 0xfebb,
};

// ---- Section header indices, types and flags -------------------------------

// Special section indexes. An index at or above SHN_LORESERVE in a symbol
// or in e_shstrndx is not a section; SHN_XINDEX says the real index is kept
// elsewhere (SHT_SYMTAB_SHNDX, or the first section header).
enum : uint16_t {
  SHN_UNDEF = 0,
  SHN_LORESERVE = 0xff00,
  SHN_LOPROC = 0xff00,
  SHN_X86_64_LCOMMON = 0xff02,  // x86-64: a common symbol of the large model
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
  SHT_LLVM_ADDRSIG = 0x6fff4c03,
  SHT_GNU_ATTRIBUTES = 0x6ffffff5,
  SHT_GNU_HASH = 0x6ffffff6,
  SHT_GNU_LIBLIST = 0x6ffffff7,
  SHT_CHECKSUM = 0x6ffffff8,
  SHT_GNU_verdef = 0x6ffffffd,
  SHT_GNU_verneed = 0x6ffffffe,
  SHT_GNU_versym = 0x6fffffff,
  SHT_HIOS = 0x6fffffff,
  SHT_LOPROC = 0x70000000,
  SHT_ARM_EXIDX = 0x70000001,
  SHT_ARM_PREEMPTMAP = 0x70000002,
  SHT_ARM_ATTRIBUTES = 0x70000003,
  SHT_AARCH64_ATTRIBUTES = 0x70000003,
  SHT_RISCV_ATTRIBUTES = 0x70000003,
  SHT_MIPS_REGINFO = 0x70000006,
  SHT_MIPS_OPTIONS = 0x7000000d,
  SHT_MIPS_DWARF = 0x7000001e,
  SHT_MIPS_ABIFLAGS = 0x7000002a,
  SHT_HIPROC = 0x7fffffff,
  SHT_LOUSER = 0x80000000,
  SHT_RENESAS_INFO = 0xa0000000,
  SHT_HIUSER = 0xffffffff,
};
// Processor section types that share a number with another processor's.
enum : uint32_t { SHT_IA_64_UNWIND = 0x70000001, SHT_PARISC_UNWIND = 0x70000001 };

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
  SHF_MASKOS = 0x0ff00000,
  SHF_GNU_RETAIN = 0x200000,
  SHF_MASKPROC = 0xf0000000,
  SHF_EXCLUDE = 0x80000000,
  SHF_ARM_PURECODE = 0x20000000,
  SHF_MIPS_GPREL = 0x10000000,
  SHF_X86_64_LARGE = 0x10000000,
};

// The first word of an SHT_GROUP section.
enum : uint32_t { GRP_COMDAT = 0x1, GRP_MASKOS = 0x0ff00000, GRP_MASKPROC = 0xf0000000 };

// The compression header that SHF_COMPRESSED sections start with.
enum : uint32_t { ELFCOMPRESS_ZLIB = 1, ELFCOMPRESS_ZSTD = 2 };

// ---- Segment types and flags -----------------------------------------------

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
  PT_MIPS_REGINFO = 0x70000000,
  PT_ARM_EXIDX = 0x70000001,
  PT_AARCH64_MEMTAG_MTE = 0x70000002,
  PT_MIPS_ABIFLAGS = 0x70000003,
  PT_HIPROC = 0x7fffffff,
};
enum : uint32_t { PF_X = 0x1, PF_W = 0x2, PF_R = 0x4, PF_MASKOS = 0x0ff00000, PF_MASKPROC = 0xf0000000 };

// ---- Dynamic tags ----------------------------------------------------------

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
  DT_AUXILIARY = 0x7ffffffd,
  DT_USED = 0x7ffffffe,
  DT_FILTER = 0x7fffffff,
  DT_HIPROC = 0x7fffffff,
};
// The AArch64 tags that mark a PLT built for branch protection or calls
// that follow the variant procedure-call standard.
enum : int64_t {
  DT_AARCH64_BTI_PLT = 0x70000001,
  DT_AARCH64_PAC_PLT = 0x70000003,
  DT_AARCH64_VARIANT_PCS = 0x70000005,
};
// The MIPS tags that the MIPS displays follow to their tables, and those
// the MIPS back end writes.
enum : int64_t {
  DT_MIPS_RLD_VERSION = 0x70000001,
  DT_MIPS_FLAGS = 0x70000005,
  DT_MIPS_BASE_ADDRESS = 0x70000006,
  DT_MIPS_CONFLICT = 0x70000008,
  DT_MIPS_LIBLIST = 0x70000009,
  DT_MIPS_LOCAL_GOTNO = 0x7000000a,
  DT_MIPS_CONFLICTNO = 0x7000000b,
  DT_MIPS_LIBLISTNO = 0x70000010,
  DT_MIPS_SYMTABNO = 0x70000011,
  DT_MIPS_GOTSYM = 0x70000013,
  DT_MIPS_RLD_MAP = 0x70000016,
  DT_MIPS_OPTIONS = 0x70000029,
  DT_MIPS_PLTGOT = 0x70000032,
  DT_MIPS_RLD_MAP_REL = 0x70000035,
};
// The PowerPC tags (the 32-bit and the 64-bit ABI each number theirs) and
// the SPARC one that names an application register a program uses.
enum : int64_t { DT_PPC_GOT = 0x70000000, DT_PPC64_GLINK = 0x70000000, DT_PPC64_OPT = 0x70000003 };
enum : int64_t { DT_SPARC_REGISTER = 0x70000001 };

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

// ---- Symbols ---------------------------------------------------------------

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
  STT_SPARC_REGISTER = 13,  // SPARC V9: a symbol naming an application register
  STT_ARM_TFUNC = 13,       // ARM: a Thumb function of objects made before the EABI
};
enum : unsigned char { STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3 };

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

// ---- Notes -----------------------------------------------------------------

// Types of notes whose owner is "GNU"; NT_VERSION is the type of a version
// note of any owner.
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
// Types of core-file notes (owner "CORE" or "LINUX").
enum : uint32_t { NT_PRSTATUS = 1, NT_FPREGSET = 2, NT_PRPSINFO = 3, NT_AUXV = 6, NT_FILE = 0x46494c45 };
// Program properties inside NT_GNU_PROPERTY_TYPE_0.
enum : uint32_t {
  GNU_PROPERTY_STACK_SIZE = 1,
  GNU_PROPERTY_NO_COPY_ON_PROTECTED = 2,
  GNU_PROPERTY_LOPROC = 0xc0000000,
  GNU_PROPERTY_AARCH64_FEATURE_1_AND = 0xc0000000,
  GNU_PROPERTY_X86_ISA_1_USED = 0xc0000000,
  GNU_PROPERTY_X86_ISA_1_NEEDED = 0xc0000001,
  GNU_PROPERTY_X86_FEATURE_1_AND = 0xc0000002,
  GNU_PROPERTY_HIPROC = 0xdfffffff,
};
// The bits of the AND-combined feature words: AArch64's branch targets and
// pointer authentication, x86's indirect-branch tracking and shadow stack.
enum : uint32_t { GNU_PROPERTY_AARCH64_FEATURE_1_BTI = 0x1, GNU_PROPERTY_AARCH64_FEATURE_1_PAC = 0x2 };
enum : uint32_t { GNU_PROPERTY_X86_FEATURE_1_IBT = 0x1, GNU_PROPERTY_X86_FEATURE_1_SHSTK = 0x2 };

#endif
