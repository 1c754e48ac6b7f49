// The name tables of hexlens: every numeric ELF field that the displays
// print as text goes through one of these lookups. Fixed names come back as
// constant text; composed texts for unknown values live in a static buffer
// per routine that the next call of that routine overwrites.
#include <cstring>

#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {
// One value and its text. The value is 64 bits wide so that the same type serves 32-bit section
// types and 64-bit dynamic tags. The texts are string literals, so a pointer taken from a table
// stays valid for the whole run.
struct Name {
  uint64_t value;
  const char* name;
};

// Scans the table from the front and returns the first match, or null when the value is absent.
// Tables therefore need no sorting, and some below are not sorted, but a value entered twice would
// show only its first name. Null is the signal on which callers go on to another table or compose
// a text.
template <size_t N>
const char* find_name(const Name (&table)[N], uint64_t value) {
  for (const Name& n : table)
    if (n.value == value) return n.name;
  return nullptr;
}

// Names indexed from a base value; null entries have no name.
template <size_t N>
const char* indexed_name(const char* const (&table)[N], uint64_t base, uint64_t value) {
  // The difference is the slot number. For example, tag 0x70000016 with base 0x70000001 gives slot
  // 21, "MIPS_RLD_MAP" in the MIPS tag table. A value outside the table and a null slot both give
  // null, so callers need a single test for "no name".
  if (value < base || value - base >= N) return nullptr;
  return table[value - base];
}

// Both accessors read the global file_header at each call, so the ELF header has to be loaded
// before any lookup that depends on the machine or OS/ABI. Nothing is cached, and switching to
// another object takes effect at the next lookup.
unsigned machine() { return file_header.e_machine; }
unsigned osabi() { return file_header.e_ident[EI_OSABI]; }

// Machines that share the x86-64 reading of processor-specific section types.
bool is_x86_64_family(unsigned m) { return m == EM_X86_64 || m == EM_L1OM || m == EM_K1OM; }
// Three machine numbers for one processor family; all of them get the same section type names.
bool is_v850_family(unsigned m) { return m == EM_V800 || m == EM_V850 || m == EM_CYGNUS_V850; }

// Keyed by value because the numbers are sparse, running from 0 to 65211 with wide gaps. Several
// texts occur under more than one number, such as "mn10300" at 89 and at 48879 (0xbeef), so a text
// can't be mapped back to a single machine number.
constexpr Name machine_names[] = {
    {0, "None"},
    {1, "WE32100"},
    {2, "Sparc"},
    {3, "Intel 80386"},
    {4, "MC68000"},
    {5, "MC88000"},
    {6, "Intel MCU"},
    {7, "Intel 80860"},
    {8, "MIPS R3000"},
    {9, "IBM System/370"},
    {10, "MIPS R4000 big-endian"},
    {11, "Sparc v9 (old)"},
    {15, "HPPA"},
    {17, "Fujitsu VPP500"},
    {18, "Sparc v8+"},
    {19, "Intel 90860"},
    {20, "PowerPC"},
    {21, "PowerPC64"},
    {22, "IBM S/390"},
    {23, "SPU"},
    {36, "Renesas V850 (using RH850 ABI)"},
    {37, "Fujitsu FR20"},
    {38, "TRW RH32"},
    {39, "MCORE"},
    {40, "ARM"},
    {41, "Digital Alpha (old)"},
    {42, "Renesas / SuperH SH"},
    {43, "Sparc v9"},
    {44, "Siemens Tricore"},
    {45, "ARC"},
    {46, "Renesas H8/300"},
    {47, "Renesas H8/300H"},
    {48, "Renesas H8S"},
    {49, "Renesas H8/500"},
    {50, "Intel IA-64"},
    {51, "Stanford MIPS-X"},
    {52, "Motorola Coldfire"},
    {53, "Motorola MC68HC12 Microcontroller"},
    {54, "Fujitsu Multimedia Accelerator"},
    {55, "Siemens PCP"},
    {56, "Sony nCPU embedded RISC processor"},
    {57, "Denso NDR1 microprocesspr"},
    {58, "Motorola Star*Core processor"},
    {59, "Toyota ME16 processor"},
    {60, "STMicroelectronics ST100 processor"},
    {61, "Advanced Logic Corp. TinyJ embedded processor"},
    {62, "Advanced Micro Devices X86-64"},
    {63, "Sony DSP processor"},
    {64, "Digital Equipment Corp. PDP-10"},
    {65, "Digital Equipment Corp. PDP-11"},
    {66, "Siemens FX66 microcontroller"},
    {67, "STMicroelectronics ST9+ 8/16 bit microcontroller"},
    {68, "STMicroelectronics ST7 8-bit microcontroller"},
    {69, "Motorola MC68HC16 Microcontroller"},
    {70, "Motorola MC68HC11 Microcontroller"},
    {71, "Motorola MC68HC08 Microcontroller"},
    {72, "Motorola MC68HC05 Microcontroller"},
    {73, "Silicon Graphics SVx"},
    {74, "STMicroelectronics ST19 8-bit microcontroller"},
    {75, "Digital VAX"},
    {76, "Axis Communications 32-bit embedded processor"},
    {77, "Infineon Technologies 32-bit embedded cpu"},
    {78, "Element 14 64-bit DSP processor"},
    {79, "LSI Logic's 16-bit DSP processor"},
    {80, "MMIX educational 64-bit processor"},
    {81, "Harvard Universitys's machine-independent object format"},
    {82, "Vitesse Prism"},
    {83, "Atmel AVR 8-bit microcontroller"},
    {84, "Fujitsu FR30"},
    {85, "d10v"},
    {86, "d30v"},
    {87, "Renesas V850"},
    {88, "Renesas M32R (formerly Mitsubishi M32r)"},
    {89, "mn10300"},
    {90, "mn10200"},
    {91, "picoJava"},
    {92, "OpenRISC 1000"},
    {93, "ARCompact"},
    {94, "Tensilica Xtensa Processor"},
    {95, "Alphamosaic VideoCore processor"},
    {96, "Thompson Multimedia General Purpose Processor"},
    {97, "National Semiconductor 32000 series"},
    {98, "Tenor Network TPC processor"},
    {99, "Trebia SNP 1000 processor"},
    {100, "STMicroelectronics ST200 microcontroller"},
    {101, "Ubicom IP2xxx 8-bit microcontrollers"},
    {102, "MAX Processor"},
    {103, "National Semiconductor CompactRISC"},
    {104, "Fujitsu F2MC16"},
    {105, "Texas Instruments msp430 microcontroller"},
    {106, "Analog Devices Blackfin"},
    {107, "S1C33 Family of Seiko Epson processors"},
    {108, "Sharp embedded microprocessor"},
    {109, "Arca RISC microprocessor"},
    {110, "Unicore"},
    {111, "eXcess 16/32/64-bit configurable embedded CPU"},
    {112, "Icera Semiconductor Inc. Deep Execution Processor"},
    {113, "Altera Nios II"},
    {114, "National Semiconductor CRX microprocessor"},
    {115, "Motorola XGATE embedded processor"},
    {116, "Infineon Technologies xc16x"},
    {117, "Renesas M16C series microprocessors"},
    {118, "Microchip Technology dsPIC30F Digital Signal Controller"},
    {119, "Freescale Communication Engine RISC core"},
    {120, "Renesas M32c"},
    {131, "Altium TSK3000 core"},
    {132, "Freescale RS08 embedded processor"},
    {134, "Cyan Technology eCOG2 microprocessor"},
    {135, "SUNPLUS S+Core"},
    {136, "New Japan Radio (NJR) 24-bit DSP Processor"},
    {137, "Broadcom VideoCore III processor"},
    {138, "Lattice Mico32"},
    {139, "Seiko Epson C17 family"},
    {140, "Texas Instruments TMS320C6000 DSP family"},
    {141, "Texas Instruments TMS320C2000 DSP family"},
    {142, "Texas Instruments TMS320C55x DSP family"},
    {144, "TI PRU I/O processor"},
    {160, "STMicroelectronics 64bit VLIW Data Signal Processor"},
    {161, "Cypress M8C microprocessor"},
    {162, "Renesas R32C series microprocessors"},
    {163, "NXP Semiconductors TriMedia architecture family"},
    {164, "QUALCOMM DSP6 Processor"},
    {165, "Intel 8051 and variants"},
    {166, "STMicroelectronics STxP7x family"},
    {167, "Andes Technology compact code size embedded RISC processor family"},
    {168, "Cyan Technology eCOG1X family"},
    {169, "Dallas Semiconductor MAXQ30 Core microcontrollers"},
    {170, "New Japan Radio (NJR) 16-bit DSP Processor"},
    {171, "M2000 Reconfigurable RISC Microprocessor"},
    {172, "Cray Inc. NV2 vector architecture"},
    {173, "Renesas RX"},
    {174, "Imagination Technologies Meta processor architecture"},
    {175, "MCST Elbrus general purpose hardware architecture"},
    {176, "Cyan Technology eCOG16 family"},
    {177, "Xilinx MicroBlaze"},
    {178, "Freescale Extended Time Processing Unit"},
    {179, "Infineon Technologies SLE9X core"},
    {180, "Intel L1OM"},
    {181, "Intel K1OM"},
    {182, "Intel (reserved)"},
    {183, "AArch64"},
    {184, "ARM (reserved)"},
    {185, "Atmel Corporation 32-bit microprocessor"},
    {186, "STMicroeletronics STM8 8-bit microcontroller"},
    {187, "Tilera TILE64 multicore architecture family"},
    {188, "Tilera TILEPro multicore architecture family"},
    {189, "Xilinx MicroBlaze"},
    {190, "NVIDIA CUDA architecture"},
    {191, "Tilera TILE-Gx multicore architecture family"},
    {192, "CloudShield architecture family"},
    {193, "KIPO-KAIST Core-A 1st generation processor family"},
    {194, "KIPO-KAIST Core-A 2nd generation processor family"},
    {195, "ARCv2"},
    {196, "Open8 8-bit RISC soft processor core"},
    {197, "Renesas RL78"},
    {198, "Broadcom VideoCore V processor"},
    {199, "Renesas 78K0R"},
    {200, "Freescale 56800EX Digital Signal Controller (DSC)"},
    {201, "Beyond BA1 CPU architecture"},
    {202, "Beyond BA2 CPU architecture"},
    {203, "XMOS xCORE processor family"},
    {204, "Microchip 8-bit PIC(r) family"},
    {210, "KM211 KM32 32-bit processor"},
    {211, "KM211 KMX32 32-bit processor"},
    {212, "KM211 KMX16 16-bit processor"},
    {213, "KM211 KMX8 8-bit processor"},
    {214, "KM211 KVARC processor"},
    {215, "Paneve CDP architecture family"},
    {216, "Cognitive Smart Memory Processor"},
    {217, "Bluechip Systems CoolEngine"},
    {218, "Nanoradio Optimized RISC"},
    {219, "CSR Kalimba architecture family"},
    {220, "Zilog Z80"},
    {221, "CDS VISIUMcore processor"},
    {222, "FTDI Chip FT32"},
    {223, "Moxie"},
    {224, "AMD GPU"},
    {243, "RISC-V"},
    {244, "Lanai 32-bit processor"},
    {247, "Linux BPF"},
    {4183, "Atmel AVR 8-bit microcontroller"},
    {4643, "Adapteva EPIPHANY"},
    {9520, "Morpho Techologies MT processor"},
    {13104, "Fujitsu FR30"},
    {16727, "Web Assembly"},
    {18056, "Infineon Technologies xc16x"},
    {21569, "Fujitsu FR-V"},
    {23205, "OpenDLX"},
    {30288, "d10v"},
    {30326, "d30v"},
    {33303, "Ubicom IP2xxx 8-bit microcontrollers"},
    {36902, "Alpha"},
    {36929, "Renesas M32R (formerly Mitsubishi M32r)"},
    {36992, "Renesas V850"},
    {41872, "IBM S/390"},
    {43975, "Tensilica Xtensa Processor"},
    {44357, "Sanyo XStormy16 CPU core"},
    {47787, "Xilinx MicroBlaze"},
    {48879, "mn10300"},
    {57005, "mn10200"},
    {61453, "Toshiba MeP Media Engine"},
    {65200, "Altera Nios"},
    {65210, "Vitesse IQ2000"},
    {65211, "Altera Nios"},
};

// Tags that read the same on every machine and OS/ABI. get_dynamic_type_name searches this table
// before it looks at the header, so a tag added here hides any machine or OS name for the same
// value. That also holds for the entries from 0x7ffffffd up, which lie inside the
// processor-specific range.
constexpr Name dynamic_tag_names[] = {
    {0, "NULL"},
    {1, "NEEDED"},
    {2, "PLTRELSZ"},
    {3, "PLTGOT"},
    {4, "HASH"},
    {5, "STRTAB"},
    {6, "SYMTAB"},
    {7, "RELA"},
    {8, "RELASZ"},
    {9, "RELAENT"},
    {10, "STRSZ"},
    {11, "SYMENT"},
    {12, "INIT"},
    {13, "FINI"},
    {14, "SONAME"},
    {15, "RPATH"},
    {16, "SYMBOLIC"},
    {17, "REL"},
    {18, "RELSZ"},
    {19, "RELENT"},
    {20, "PLTREL"},
    {21, "DEBUG"},
    {22, "TEXTREL"},
    {23, "JMPREL"},
    {24, "BIND_NOW"},
    {25, "INIT_ARRAY"},
    {26, "FINI_ARRAY"},
    {27, "INIT_ARRAYSZ"},
    {28, "FINI_ARRAYSZ"},
    {29, "RUNPATH"},
    {30, "FLAGS"},
    {32, "PREINIT_ARRAY"},
    {33, "PREINIT_ARRAYSZ"},
    {34, "SYMTAB_SHNDX"},
    {35, "RELRSZ"},
    {36, "RELR"},
    {37, "RELRENT"},
    {0x6ffffdf5, "GNU_PRELINKED"},
    {0x6ffffdf6, "GNU_CONFLICTSZ"},
    {0x6ffffdf7, "GNU_LIBLISTSZ"},
    {0x6ffffdf8, "CHECKSUM"},
    {0x6ffffdf9, "PLTPADSZ"},
    {0x6ffffdfa, "MOVEENT"},
    {0x6ffffdfb, "MOVESZ"},
    {0x6ffffdfc, "FEATURE"},
    {0x6ffffdfd, "POSFLAG_1"},
    {0x6ffffdfe, "SYMINSZ"},
    {0x6ffffdff, "SYMINENT"},
    {0x6ffffe00, "ADDRRNGLO"},
    {0x6ffffef5, "GNU_HASH"},
    {0x6ffffef6, "TLSDESC_PLT"},
    {0x6ffffef7, "TLSDESC_GOT"},
    {0x6ffffef8, "GNU_CONFLICT"},
    {0x6ffffef9, "GNU_LIBLIST"},
    {0x6ffffefa, "CONFIG"},
    {0x6ffffefb, "DEPAUDIT"},
    {0x6ffffefc, "AUDIT"},
    {0x6ffffefd, "PLTPAD"},
    {0x6ffffefe, "MOVETAB"},
    {0x6ffffeff, "SYMINFO"},
    {0x6ffffff0, "VERSYM"},
    {0x6ffffff9, "RELACOUNT"},
    {0x6ffffffa, "RELCOUNT"},
    {0x6ffffffb, "FLAGS_1"},
    {0x6ffffffc, "VERDEF"},
    {0x6ffffffd, "VERDEFNUM"},
    {0x6ffffffe, "VERNEED"},
    {0x6fffffff, "VERNEEDNUM"},
    {0x7ffffffd, "AUXILIARY"},
    {0x7ffffffe, "USED"},
    {0x7fffffff, "FILTER"},
};

// Holds tags from two ranges: the VMS entries belong to the OS range and the last entry,
// 0x70000000, to the processor range. get_dynamic_type_name consults the table from both branches,
// so one lookup routine is enough.
constexpr Name ia64_dynamic_tag_names[] = {
    {0x6000000d, "VMS_SUBTYPE"},         {0x6000000f, "VMS_IMGIOCNT"},      {0x60000015, "VMS_LNKFLAGS"},
    {0x60000017, "VMS_VIR_MEM_BLK_SIZ"}, {0x60000019, "VMS_IDENT"},         {0x6000001d, "VMS_NEEDED_IDENT"},
    {0x6000001f, "VMS_IMG_RELA_CNT"},    {0x60000021, "VMS_SEG_RELA_CNT"},  {0x60000023, "VMS_FIXUP_RELA_CNT"},
    {0x60000025, "VMS_FIXUP_NEEDED"},    {0x60000027, "VMS_SYMVEC_CNT"},    {0x6000002b, "VMS_XLATED"},
    {0x6000002d, "VMS_STACKSIZE"},       {0x6000002f, "VMS_UNWINDSZ"},      {0x60000031, "VMS_UNWIND_CODSEG"},
    {0x60000033, "VMS_UNWIND_INFOSEG"},  {0x60000035, "VMS_LINKTIME"},      {0x60000037, "VMS_SEG_NO"},
    {0x60000039, "VMS_SYMVEC_OFFSET"},   {0x6000003b, "VMS_SYMVEC_SEG"},    {0x6000003d, "VMS_UNWIND_OFFSET"},
    {0x6000003f, "VMS_UNWIND_SEG"},      {0x60000041, "VMS_STRTAB_OFFSET"}, {0x60000043, "VMS_SYSVER_OFFSET"},
    {0x60000045, "VMS_IMG_RELA_OFF"},    {0x60000047, "VMS_SEG_RELA_OFF"},  {0x60000049, "VMS_FIXUP_RELA_OFF"},
    {0x6000004b, "VMS_PLTGOT_OFFSET"},   {0x6000004d, "VMS_PLTGOT_SEG"},    {0x6000004f, "VMS_FPMODE"},
    {0x70000000, "IA_64_PLT_RESERVE"},
};

// Like the IA-64 table, this one spans the OS and the processor ranges. The entries from
// 0x70000000 up are reached through the default case of the machine switch, for machines that have
// no case of their own there.
constexpr Name solaris_dynamic_tag_names[] = {
    {0x6000000d, "SUNW_AUXILIARY"},
    {0x6000000e, "SUNW_RTLDINF"},
    {0x6000000f, "SUNW_FILTER"},
    {0x60000010, "SUNW_CAP"},
    {0x60000011, "SUNW_SYMTAB"},
    {0x60000012, "SUNW_SYMSZ"},
    {0x60000013, "SUNW_SORTENT"},
    {0x60000014, "SUNW_SYMSORT"},
    {0x60000015, "SUNW_SYMSORTSZ"},
    {0x60000016, "SUNW_TLSSORT"},
    {0x60000017, "SUNW_TLSSORTSZ"},
    {0x60000018, "SUNW_CAPINFO"},
    {0x60000019, "SUNW_STRPAD"},
    {0x6000001a, "SUNW_CAPCHAIN"},
    {0x6000001b, "SUNW_LDMACH"},
    {0x6000001d, "SUNW_CAPCHAINENT"},
    {0x6000001f, "SUNW_CAPCHAINSZ"},
    {0x60000021, "SUNW_PARENT"},
    {0x60000023, "SUNW_ASLR"},
    {0x60000025, "SUNW_RELAX"},
    {0x60000029, "SUNW_NXHEAP"},
    {0x6000002b, "SUNW_NXSTACK"},
    {0x70000001, "SPARC_REGISTER"},
    {0x7ffffffd, "AUXILIARY"},
    {0x7ffffffe, "USED"},
    {0x7fffffff, "FILTER"},
};

// The position in the list is the tag: slot 0 stands for 0x70000001. The null entries keep later
// names in place, so removing one would shift every name after it. New names go at the end or into
// the null slot of their own value.
constexpr const char* mips_dynamic_tag_names[] = {
    "MIPS_RLD_VERSION",
    "MIPS_TIME_STAMP",
    "MIPS_ICHECKSUM",
    "MIPS_IVERSION",
    "MIPS_FLAGS",
    "MIPS_BASE_ADDRESS",
    "MIPS_MSYM",
    "MIPS_CONFLICT",
    "MIPS_LIBLIST",
    "MIPS_LOCAL_GOTNO",
    "MIPS_CONFLICTNO",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "MIPS_LIBLISTNO",
    "MIPS_SYMTABNO",
    "MIPS_UNREFEXTNO",
    "MIPS_GOTSYM",
    "MIPS_HIPAGENO",
    nullptr,
    "MIPS_RLD_MAP",
    "MIPS_DELTA_CLASS",
    "MIPS_DELTA_CLASS_NO",
    "MIPS_DELTA_INSTANCE",
    "MIPS_DELTA_INSTANCE_NO",
    "MIPS_DELTA_RELOC",
    "MIPS_DELTA_RELOC_NO",
    "MIPS_DELTA_SYM",
    "MIPS_DELTA_SYM_NO",
    nullptr,
    "MIPS_DELTA_CLASSSYM",
    "MIPS_DELTA_CLASSSYM_NO",
    "MIPS_CXX_FLAGS",
    "MIPS_PIXIE_INIT",
    "MIPS_SYMBOL_LIB",
    "MIPS_LOCALPAGE_GOTIDX",
    "MIPS_LOCAL_GOTIDX",
    "MIPS_HIDDEN_GOTIDX",
    "MIPS_PROTECTED_GOTIDX",
    "MIPS_OPTIONS",
    "MIPS_INTERFACE",
    "MIPS_DYNSTR_ALIGN",
    "MIPS_INTERFACE_SIZE",
    "MIPS_RLD_TEXT_RESOLVE_ADDR",
    "MIPS_PERF_SUFFIX",
    "MIPS_COMPACT_SIZE",
    "MIPS_GP_VALUE",
    "MIPS_AUX_DYNAMIC",
    "MIPS_PLTGOT",
    nullptr,
    "MIPS_RWPLT",
    "MIPS_RLD_MAP_REL",
};

// Slot 0 is tag 0x60000000 and the 24 entries reach 0x60000017. The first 13 lie below 0x6000000d,
// where the general OS range begins, which is why the lookup tries this list before testing that
// range.
constexpr const char* parisc_dynamic_tag_names[] = {
    "HP_LOAD_MAP",
    "HP_DLD_FLAGS",
    "HP_DLD_HOOK",
    "HP_UX10_INIT",
    "HP_UX10_INITSZ",
    "HP_PREINIT",
    "HP_PREINITSZ",
    "HP_NEEDED",
    "HP_TIME_STAMP",
    "HP_CHECKSUM",
    "HP_GST_SIZE",
    "HP_GST_VERSION",
    "HP_GST_HASHVAL",
    "HP_GST_EPLTREL",
    "HP_GST_EPLTRELSZ",
    "HP_FILTERED",
    "HP_FILTER_TLS",
    "HP_COMPAT_FILTERED",
    "HP_LAZYLOAD",
    "HP_BIND_NOW_COUNT",
    "PLT",
    "PLT_SIZE",
    "DLT",
    "DLT_SIZE",
};

// Slot 0 is tag 0x70000001, the same base as the MIPS list; the machine number decides which of
// the two is used.
constexpr const char* score_dynamic_tag_names[] = {
    "SCORE_BASE_ADDRESS", "SCORE_LOCAL_GOTNO", "SCORE_SYMTABNO", "SCORE_GOTSYM", "SCORE_UNREFEXTNO", "SCORE_HIPAGENO",
};

// Note types as they read in core files. The numbers overlap with those of other files: type 1 is
// NT_PRSTATUS here but NT_VERSION elsewhere, so get_note_type_name checks the file type before
// using this table.
constexpr Name core_note_names[] = {
    {1, "NT_PRSTATUS (prstatus structure)"},
    {2, "NT_FPREGSET (floating point registers)"},
    {3, "NT_PRPSINFO (prpsinfo structure)"},
    {4, "NT_TASKSTRUCT (task structure)"},
    {6, "NT_AUXV (auxiliary vector)"},
    {10, "NT_PSTATUS (pstatus structure)"},
    {12, "NT_FPREGS (floating point registers)"},
    {13, "NT_PSINFO (psinfo structure)"},
    {16, "NT_LWPSTATUS (lwpstatus_t structure)"},
    {17, "NT_LWPSINFO (lwpsinfo_t structure)"},
    {18, "NT_WIN32PSTATUS (win32_pstatus structure)"},
    {0x100, "NT_PPC_VMX (ppc Altivec registers)"},
    {0x102, "NT_PPC_VSX (ppc VSX registers)"},
    {0x200, "NT_386_TLS (x86 TLS information)"},
    {0x201, "NT_386_IOPERM (x86 I/O permissions)"},
    {0x202, "NT_X86_XSTATE (x86 XSAVE extended state)"},
    {0x300, "NT_S390_HIGH_GPRS (s390 upper register halves)"},
    {0x301, "NT_S390_TIMER (s390 timer register)"},
    {0x302, "NT_S390_TODCMP (s390 TOD comparator register)"},
    {0x303, "NT_S390_TODPREG (s390 TOD programmable register)"},
    {0x304, "NT_S390_CTRS (s390 control registers)"},
    {0x305, "NT_S390_PREFIX (s390 prefix register)"},
    {0x306, "NT_S390_LAST_BREAK (s390 last breaking event address)"},
    {0x307, "NT_S390_SYSTEM_CALL (s390 system call restart data)"},
    {0x308, "NT_S390_TDB (s390 transaction diagnostic block)"},
    {0x309, "NT_S390_VXRS_LOW (s390 vector registers 0-15 upper half)"},
    {0x30a, "NT_S390_VXRS_HIGH (s390 vector registers 16-31)"},
    {0x30b, "NT_S390_GS_CB (s390 guarded-storage registers)"},
    {0x30c, "NT_S390_GS_BC (s390 guarded-storage broadcast control)"},
    {0x400, "NT_ARM_VFP (arm VFP registers)"},
    {0x401, "NT_ARM_TLS (AArch TLS registers)"},
    {0x402, "NT_ARM_HW_BREAK (AArch hardware breakpoint registers)"},
    {0x403, "NT_ARM_HW_WATCH (AArch hardware watchpoint registers)"},
    {0x46494c45, "NT_FILE (mapped files)"},
    {0x46e62b7f, "NT_PRXFPREG (user_xfpregs structure)"},
    {0x53494749, "NT_SIGINFO (siginfo_t data)"},
};

// Slot 0 is 0x6fffffee and the 18 entries end exactly at 0x6fffffff, the top of the OS range. For
// instance, 0x6ffffff4 is slot 6, "SUNW_dof". The base and the number of entries have to change
// together to keep that alignment.
constexpr const char* solaris_section_type_names[] = {
    "SUNW_ancillary", "SUNW_capchain", "SUNW_capinfo",   "SUNW_symsort",  "SUNW_tlssort",  "SUNW_LDYNSYM",
    "SUNW_dof",       "SUNW_cap",      "SUNW_SIGNATURE", "SUNW_ANNOTATE", "SUNW_DEBUGSTR", "SUNW_DEBUG",
    "SUNW_move",      "SUNW_COMDAT",   "SUNW_syminfo",   "SUNW_verdef",   "SUNW_verneed",  "SUNW_versym",
};

// Slot 0 is 0x70000000, one lower than the base of the MIPS dynamic tags. The last entry, slot 42,
// is therefore 0x7000002a. Null slots print as an offset from LOPROC.
constexpr const char* mips_section_type_names[] = {
    "MIPS_LIBLIST",  "MIPS_MSYM",        "MIPS_CONFLICT",   "MIPS_GPTAB",     "MIPS_UCODE",     "MIPS_DEBUG",
    "MIPS_REGINFO",  "MIPS_PACKAGE",     "MIPS_PACKSYM",    "MIPS_RELD",      nullptr,          "MIPS_IFACE",
    "MIPS_CONTENT",  "MIPS_OPTIONS",     nullptr,           nullptr,          "MIPS_SHDR",      "MIPS_FDESC",
    "MIPS_EXTSYM",   "MIPS_DENSE",       "MIPS_PDESC",      "MIPS_LOCSYM",    "MIPS_AUXSYM",    "MIPS_OPTSYM",
    "MIPS_LOCSTR",   "MIPS_LINE",        "MIPS_RFDESC",     "MIPS_DELTASYM",  "MIPS_DELTAINST", "MIPS_DELTACLASS",
    "MIPS_DWARF",    "MIPS_DELTADECL",   "MIPS_SYMBOL_LIB", "MIPS_EVENTS",    "MIPS_TRANSLATE", "MIPS_PIXIE",
    "MIPS_XLATE",    "MIPS_XLATE_DEBUG", "MIPS_WHIRL",      "MIPS_EH_REGION", "MIPS_XLATE_OLD", "MIPS_PDR_EXCEPTION",
    "MIPS_ABIFLAGS",
};

// Slot 0 is 0x70000000. The three nulls hold the places of 0x70000005 to 0x70000007, so that
// "PARISC_SYMEXTN" lands on 0x70000008.
constexpr const char* parisc_section_type_names[] = {
    "PARISC_EXT", "PARISC_UNWIND", "PARISC_DOC", "PARISC_ANNOT",   "PARISC_DLKM",
    nullptr,      nullptr,         nullptr,      "PARISC_SYMEXTN", "PARISC_STUBS",
};

// Slot 0 is 0x70000001, so 0x70000000 has no name on this machine and prints as an offset.
constexpr const char* arm_section_type_names[] = {
    "ARM_EXIDX", "ARM_PREEMPTMAP", "ARM_ATTRIBUTES", "ARM_DEBUGOVERLAY", "ARM_OVERLAYSECTION",
};

// Section types read without regard to the machine or OS/ABI; section_type_text looks here first.
// Two pairs of values share a text, VERSYM and VERDEF, so the printed name alone does not tell
// which value the file held.
constexpr Name standard_section_type_names[] = {
    {0, "NULL"},
    {1, "PROGBITS"},
    {2, "SYMTAB"},
    {3, "STRTAB"},
    {4, "RELA"},
    {5, "HASH"},
    {6, "DYNAMIC"},
    {7, "NOTE"},
    {8, "NOBITS"},
    {9, "REL"},
    {10, "SHLIB"},
    {11, "DYNSYM"},
    {14, "INIT_ARRAY"},
    {15, "FINI_ARRAY"},
    {16, "PREINIT_ARRAY"},
    {17, "GROUP"},
    {18, "SYMTAB SECTION INDICIES"},
    {19, "RELR"},
    {0x6ffffff0, "VERSYM"},
    {0x6fffffff, "VERSYM"},
    {0x6ffffff6, "GNU_HASH"},
    {0x6ffffff7, "GNU_LIBLIST"},
    {0x6ffffffc, "VERDEF"},
    {0x6ffffffd, "VERDEF"},
    {0x6ffffffe, "VERNEED"},
    {0x7ffffffd, "AUXILIARY"},
    {0x7fffffff, "FILTER"},
};

// Covers both the OS and the processor range, because ia64_section_type_text is called from both
// branches of section_type_text.
constexpr Name ia64_section_type_names[] = {
    {0x60000000, "VMS_TRACE"},           {0x60000001, "VMS_TIE_SIGNATURES"}, {0x60000002, "VMS_DEBUG"},
    {0x60000003, "VMS_DEBUG_STR"},       {0x60000004, "VMS_LINKAGES"},       {0x60000005, "VMS_SYMBOL_VECTOR"},
    {0x60000006, "VMS_FIXUP"},           {0x70000000, "IA_64_EXT"},          {0x70000001, "IA_64_UNWIND"},
    {0x79000000, "IA_64_PRIORITY_INIT"},
};

// Stored as pairs because the values jump from 0x60000009 to 0x60000010: the six values between
// them have no name, and the processor-specific entries start again at 0x70000000.
constexpr Name parisc_segment_type_names[] = {
    {0x60000000, "HP_TLS"},           {0x60000001, "HP_CORE_NONE"},   {0x60000002, "HP_CORE_VERSION"},
    {0x60000003, "HP_CORE_KERNEL"},   {0x60000004, "HP_CORE_COMM"},   {0x60000005, "HP_CORE_PROC"},
    {0x60000006, "HP_CORE_LOADABLE"}, {0x60000007, "HP_CORE_STACK"},  {0x60000008, "HP_CORE_SHM"},
    {0x60000009, "HP_CORE_MMF"},      {0x60000010, "HP_PARALLEL"},    {0x60000011, "HP_FASTBIND"},
    {0x60000012, "HP_OPT_ANNOT"},     {0x60000013, "HP_HSL_ANNOT"},   {0x60000014, "HP_STACK"},
    {0x60000015, "HP_CORE_UTSNAME"},  {0x70000000, "PARISC_ARCHEXT"}, {0x70000001, "PARISC_UNWIND"},
    {0x70000002, "PARISC_WEAKORDER"},
};

// Relocation names of the IA-64 processor ABI and the OpenVMS additions.
constexpr Name ia64_reloc_names[] = {
    {0x00, "R_IA64_NONE"},
    {0x21, "R_IA64_IMM14"},
    {0x22, "R_IA64_IMM22"},
    {0x23, "R_IA64_IMM64"},
    {0x24, "R_IA64_DIR32MSB"},
    {0x25, "R_IA64_DIR32LSB"},
    {0x26, "R_IA64_DIR64MSB"},
    {0x27, "R_IA64_DIR64LSB"},
    {0x2a, "R_IA64_GPREL22"},
    {0x2b, "R_IA64_GPREL64I"},
    {0x2c, "R_IA64_GPREL32MSB"},
    {0x2d, "R_IA64_GPREL32LSB"},
    {0x2e, "R_IA64_GPREL64MSB"},
    {0x2f, "R_IA64_GPREL64LSB"},
    {0x32, "R_IA64_LTOFF22"},
    {0x33, "R_IA64_LTOFF64I"},
    {0x3a, "R_IA64_PLTOFF22"},
    {0x3b, "R_IA64_PLTOFF64I"},
    {0x3e, "R_IA64_PLTOFF64MSB"},
    {0x3f, "R_IA64_PLTOFF64LSB"},
    {0x43, "R_IA64_FPTR64I"},
    {0x44, "R_IA64_FPTR32MSB"},
    {0x45, "R_IA64_FPTR32LSB"},
    {0x46, "R_IA64_FPTR64MSB"},
    {0x47, "R_IA64_FPTR64LSB"},
    {0x48, "R_IA64_PCREL60B"},
    {0x49, "R_IA64_PCREL21B"},
    {0x4a, "R_IA64_PCREL21M"},
    {0x4b, "R_IA64_PCREL21F"},
    {0x4c, "R_IA64_PCREL32MSB"},
    {0x4d, "R_IA64_PCREL32LSB"},
    {0x4e, "R_IA64_PCREL64MSB"},
    {0x4f, "R_IA64_PCREL64LSB"},
    {0x52, "R_IA64_LTOFF_FPTR22"},
    {0x53, "R_IA64_LTOFF_FPTR64I"},
    {0x54, "R_IA64_LTOFF_FPTR32MSB"},
    {0x55, "R_IA64_LTOFF_FPTR32LSB"},
    {0x56, "R_IA64_LTOFF_FPTR64MSB"},
    {0x57, "R_IA64_LTOFF_FPTR64LSB"},
    {0x5c, "R_IA64_SEGREL32MSB"},
    {0x5d, "R_IA64_SEGREL32LSB"},
    {0x5e, "R_IA64_SEGREL64MSB"},
    {0x5f, "R_IA64_SEGREL64LSB"},
    {0x64, "R_IA64_SECREL32MSB"},
    {0x65, "R_IA64_SECREL32LSB"},
    {0x66, "R_IA64_SECREL64MSB"},
    {0x67, "R_IA64_SECREL64LSB"},
    {0x6c, "R_IA64_REL32MSB"},
    {0x6d, "R_IA64_REL32LSB"},
    {0x6e, "R_IA64_REL64MSB"},
    {0x6f, "R_IA64_REL64LSB"},
    {0x74, "R_IA64_LTV32MSB"},
    {0x75, "R_IA64_LTV32LSB"},
    {0x76, "R_IA64_LTV64MSB"},
    {0x77, "R_IA64_LTV64LSB"},
    {0x79, "R_IA64_PCREL21BI"},
    {0x7a, "R_IA64_PCREL22"},
    {0x7b, "R_IA64_PCREL64I"},
    {0x80, "R_IA64_IPLTMSB"},
    {0x81, "R_IA64_IPLTLSB"},
    {0x85, "R_IA64_SUB"},
    {0x86, "R_IA64_LTOFF22X"},
    {0x87, "R_IA64_LDXMOV"},
    {0x91, "R_IA64_TPREL14"},
    {0x92, "R_IA64_TPREL22"},
    {0x93, "R_IA64_TPREL64I"},
    {0x96, "R_IA64_TPREL64MSB"},
    {0x97, "R_IA64_TPREL64LSB"},
    {0x9a, "R_IA64_LTOFF_TPREL22"},
    {0xa6, "R_IA64_DTPMOD64MSB"},
    {0xa7, "R_IA64_DTPMOD64LSB"},
    {0xaa, "R_IA64_LTOFF_DTPMOD22"},
    {0xb1, "R_IA64_DTPREL14"},
    {0xb2, "R_IA64_DTPREL22"},
    {0xb3, "R_IA64_DTPREL64I"},
    {0xb4, "R_IA64_DTPREL32MSB"},
    {0xb5, "R_IA64_DTPREL32LSB"},
    {0xb6, "R_IA64_DTPREL64MSB"},
    {0xb7, "R_IA64_DTPREL64LSB"},
    {0xba, "R_IA64_LTOFF_DTPREL22"},
};

// Slot 0 is relocation type 0x70000000. The null in slot 19 keeps the STO names on 0x70000014 and
// up.
constexpr const char* vms_reloc_names[] = {
    "R_IA64_VMS_DIR8",         "R_IA64_VMS_DIR16LSB",     "R_IA64_VMS_CALL_SIGNATURE", "R_IA64_VMS_EXECLET_FUNC",
    "R_IA64_VMS_EXECLET_DATA", "R_IA64_VMS_FIX8",         "R_IA64_VMS_FIX16",          "R_IA64_VMS_FIX32",
    "R_IA64_VMS_FIX64",        "R_IA64_VMS_FIXFD",        "R_IA64_VMS_ACC_LOAD",       "R_IA64_VMS_ACC_ADD",
    "R_IA64_VMS_ACC_SUB",      "R_IA64_VMS_ACC_MUL",      "R_IA64_VMS_ACC_DIV",        "R_IA64_VMS_ACC_AND",
    "R_IA64_VMS_ACC_IOR",      "R_IA64_VMS_ACC_EOR",      "R_IA64_VMS_ACC_ASH",        nullptr,
    "R_IA64_VMS_ACC_STO8",     "R_IA64_VMS_ACC_STO16LSH", "R_IA64_VMS_ACC_STO32LSH",   "R_IA64_VMS_ACC_STO64LSH",
};

// The position is the bit number in the mask given to print_x86_isa_names: bit 0 is the first name
// and bit 17 the last. Inserting a name in the middle would relabel every higher bit.
constexpr const char* x86_isa_names[] = {
    "i486", "586",  "686",     "SSE",      "SSE2",     "SSE3",     "SSSE3",    "SSE4_1",   "SSE4_2",
    "AVX",  "AVX2", "AVX512F", "AVX512CD", "AVX512ER", "AVX512PF", "AVX512VL", "AVX512DQ", "AVX512BW",
};
}  // namespace

// Values 0 to 18 come from the list, except the null slots 4 and 5. From 64 up the meaning depends
// on the machine, so the header is consulted only there. Anything left is composed in hex in the
// static buffer, so the result is never null, which ia64_section_type_text relies on when it
// passes it on.
const char* osabi_display_name(unsigned value) {
  static char buffer[32];
  static const char* const names[] = {
      "UNIX - System V",
      "UNIX - HP-UX",
      "UNIX - NetBSD",
      "UNIX - Corvid",
      nullptr,
      nullptr,
      "UNIX - Solaris",
      "UNIX - AIX",
      "UNIX - IRIX",
      "UNIX - FreeBSD",
      "UNIX - TRU64",
      "Novell - Modesto",
      "UNIX - OpenBSD",
      "VMS - OpenVMS",
      "HP - Non-Stop Kernel",
      "AROS",
      "FenixOS",
      "Nuxi CloudABI",
      "Stratus Technologies OpenVOS",
  };
  if (const char* name = indexed_name(names, 0, value)) return name;
  // The machine is part of each test because the numbers are reused: 97 means ARM on EM_ARM only,
  // and 64 and 65 have names on EM_TI_C6000 only.
  if (value >= 64) {
    unsigned m = machine();
    if (m == EM_ARM && value == 97) return "ARM";
    if ((m == EM_MSP430 || m == EM_VISIUM || m == EM_MSP430_OLD) && value == 255) return "Standalone App";
    if (m == EM_TI_C6000 && value == 64) return "Bare-metal C6000";
    if (m == EM_TI_C6000 && value == 65) return "Linux C6000";
  }
  snprintf(buffer, sizeof buffer, _("<unknown: %x>"), value);
  return buffer;
}

// The named types are constant texts; other values are sorted into the two reserved ranges, both
// ends included. For example 0xfe01 gives "OS Specific: (fe01)", 0xff00 already counts as
// processor specific, and 5 gives "<unknown>: 5".
const char* get_file_type_name(unsigned e_type) {
  static char buffer[32];
  switch (e_type) {
    case 0:
      return _("NONE (None)");
    case 1:
      return _("REL (Relocatable file)");
    case 2:
      return _("EXEC (Executable file)");
    case 3:
      return _("DYN (Shared object file)");
    case 4:
      return _("CORE (Core file)");
  }
  if (e_type >= 0xfe00 && e_type <= 0xfeff)
    snprintf(buffer, sizeof buffer, _("OS Specific: (%x)"), e_type);
  else if (e_type >= 0xff00 && e_type <= 0xffff)
    snprintf(buffer, sizeof buffer, _("Processor Specific: (%x)"), e_type);
  else
    snprintf(buffer, sizeof buffer, _("<unknown>: %x"), e_type);
  return buffer;
}

// Known names are returned straight from the table, so their length is not bound by the 64-byte
// buffer, which holds just the composed text for unknown numbers. The caller passes the number in,
// so the loaded header plays no part.
const char* machine_display_name(unsigned e_machine) {
  static char buffer[64];
  // Answered before the table search so that this text goes through the translation macro, which
  // names from the table do not.
  if (e_machine == 0) return _("None");
  if (const char* name = find_name(machine_names, e_machine)) return name;
  snprintf(buffer, sizeof buffer, _("<unknown>: 0x%x"), e_machine);
  return buffer;
}

// These two lookups return null for an unknown tag, unlike get_dynamic_type_name, which composes a
// text. A caller that prints the result directly has to handle null.
const char* get_ia64_dynamic_type_name(uint64_t tag) { return find_name(ia64_dynamic_tag_names, tag); }
const char* get_solaris_dynamic_type_name(uint64_t tag) { return find_name(solaris_dynamic_tag_names, tag); }

// Tries the common names first, then the processor range by machine, then the OS range by machine
// or OS/ABI, and composes a text when no table knows the tag. It never returns null. Composed
// texts share one buffer, so two of them can't be used in a single printf call.
const char* get_dynamic_type_name(uint64_t tag) {
  static char buffer[64];
  if (const char* name = find_name(dynamic_tag_names, tag)) return name;
  unsigned m = machine();
  const char* name = nullptr;
  // Everything in this range is settled inside this block, either by a name or by the "Processor
  // Specific" text, so the code after it sees only tags outside the range.
  if (tag >= 0x70000000 && tag <= 0x7fffffff) {
    switch (m) {
      case EM_MIPS:
      case EM_MIPS_RS3_LE:
        name = indexed_name(mips_dynamic_tag_names, 0x70000001, tag);
        break;
      case EM_PPC:
        name = tag == 0x70000000 ? "PPC_GOT" : tag == 0x70000001 ? "PPC_OPT" : nullptr;
        break;
      // Four consecutive tags starting at 0x70000000 itself, whereas the MIPS and SCORE lists
      // start one higher. The base has to match the list, or every name moves by one.
      case EM_PPC64: {
        static const char* const ppc64[] = {"PPC64_GLINK", "PPC64_OPD", "PPC64_OPDSZ", "PPC64_OPT"};
        name = indexed_name(ppc64, 0x70000000, tag);
        break;
      }
      case EM_SPARCV9:
        name = tag == 0x70000001 ? "SPARC_REGISTER" : nullptr;
        break;
      case EM_IA_64:
        name = get_ia64_dynamic_type_name(tag);
        break;
      case EM_ALTERA_NIOS2:
        name = tag == 0x70000002 ? "NIOS2_GP" : nullptr;
        break;
      case EM_SCORE:
        name = indexed_name(score_dynamic_tag_names, 0x70000001, tag);
        break;
      case EM_TI_C6000: {
        static const char* const c6000[] = {"C6000_DSBT_BASE", "C6000_DSBT_SIZE", "C6000_PREEMPTMAP",
                                            "C6000_DSBT_INDEX"};
        name = indexed_name(c6000, 0x70000000, tag);
        break;
      }
      case EM_ALPHA:
        name = tag == 0x70000000 ? "ALPHA_PLTRO" : nullptr;
        break;
      // The OS/ABI is asked only when the machine has no case above. A Solaris file for EM_SPARCV9
      // thus takes its 0x70000001 name from that machine's own case.
      default:
        if (osabi() == ELFOSABI_SOLARIS) name = get_solaris_dynamic_type_name(tag);
        break;
    }
    if (name) return name;
    snprintf(buffer, sizeof buffer, _("Processor Specific: %lx"), tag);
    return buffer;
  }
  // The PA-RISC names start at 0x60000000, below the shared OS range.
  if (m == EM_PARISC && (name = indexed_name(parisc_dynamic_tag_names, 0x60000000, tag))) return name;
  // IA-64 takes precedence over the OS/ABI byte here, because the same values have different names
  // in the two tables: 0x6000000f is VMS_IMGIOCNT in one and SUNW_FILTER in the other. Without
  // either, 0x6000000e prints as "Operating System specific: 6000000e".
  if (tag >= 0x6000000d && tag <= 0x6ffff000) {
    if (m == EM_IA_64)
      name = get_ia64_dynamic_type_name(tag);
    else if (osabi() == ELFOSABI_SOLARIS)
      name = get_solaris_dynamic_type_name(tag);
    if (name) return name;
    snprintf(buffer, sizeof buffer, _("Operating System specific: %lx"), tag);
    return buffer;
  }
  // Reached by small tags missing from the common table, such as 31 ("<unknown>: 1f"), by values
  // just outside the OS range, such as 0x6000000c on most machines, and by anything above
  // 0x7fffffff.
  snprintf(buffer, sizeof buffer, _("<unknown>: %lx"), tag);
  return buffer;
}

// The file type chooses the table, since note numbers are reused: 0x100 is NT_PPC_VMX in a core
// file (type 4) and NT_GNU_BUILD_ATTRIBUTE_OPEN in any other. A number unknown in its own group is
// not looked up in the other one; both paths fall to the composed text.
const char* get_note_type_name(unsigned type) {
  static char buffer[64];
  if (file_header.e_type == 4) {
    if (const char* name = find_name(core_note_names, type)) return _(name);
  } else {
    switch (type) {
      case 1:
        return _("NT_VERSION (version)");
      case 2:
        return _("NT_ARCH (architecture)");
      case 0x100:
        return _("NT_GNU_BUILD_ATTRIBUTE_OPEN");
      case 0x101:
        return _("NT_GNU_BUILD_ATTRIBUTE_FUNC");
    }
  }
  snprintf(buffer, sizeof buffer, _("Unknown note type: (0x%08x)"), type);
  return buffer;
}

// Returns null when the type has no IA-64 name, so that section_type_text can print an offset
// instead. The result may point into the static buffer of osabi_display_name, and then the next
// call of that routine can change it.
const char* ia64_section_type_text(uint32_t type) {
  // In this block of types the third-highest byte pair carries an OS/ABI number. For 0x780d0000,
  // shifting by 16 and masking gives 0x0d, which is 13, "VMS - OpenVMS". Since osabi_display_name
  // always yields a text, no type in the block ends up as a LOPROC offset.
  if (type >= 0x78000000 && type <= 0x78ffffff) return osabi_display_name((type >> 16) & 0xff);
  return find_name(ia64_section_type_names, type);
}

// Walks the value space upward: common names, OS range from 0x60000000, processor range from
// 0x70000000, user range from 0x80000000. Inside the OS and processor ranges the machine or OS/ABI
// picks the names, and a value without one is shown as an offset from the start of its range, so
// the result is never null.
const char* section_type_text(uint32_t type) {
  static char buffer[32];
  // Comes before the range tests because several common names, such as VERNEED and FILTER, lie
  // inside the OS and processor ranges and would otherwise be read by machine.
  if (const char* name = find_name(standard_section_type_names, type)) return name;
  unsigned m = machine();
  const char* name = nullptr;
  if (type >= 0x60000000 && type <= 0x6fffffff) {
    if (m == EM_IA_64)
      name = ia64_section_type_text(type);
    else if (osabi() == ELFOSABI_SOLARIS)
      name = indexed_name(solaris_section_type_names, 0x6fffffee, type);
    else {
      switch (type) {
        case 0x6fff4700:
          name = "GNU_INCREMENTAL_INPUTS";
          break;
        case 0x6fff4c03:
          name = "LLVM_ADDRSIG";
          break;
        case 0x6ffffff5:
          name = "GNU_ATTRIBUTES";
          break;
        case 0x6ffffff6:
          name = "GNU_HASH";
          break;
        case 0x6ffffff7:
          name = "GNU_LIBLIST";
          break;
      }
    }
    if (name) return name;
    // Only the distance from the range start is shown: 0x60000005 gives "LOOS+0x5". The # flag
    // adds no prefix to zero, so 0x60000000 itself gives "LOOS+0".
    snprintf(buffer, sizeof buffer, "LOOS+%#x", type - 0x60000000);
    return buffer;
  }
  // The same number has a different name on each machine: 0x70000001 is ARM_EXIDX on EM_ARM but
  // X86_64_UNWIND on the x86-64 family. A machine without a branch here leaves name null and gets
  // the LOPROC offset.
  if (type >= 0x70000000 && type <= 0x7fffffff) {
    if (m == EM_MIPS || m == EM_MIPS_RS3_LE)
      name = indexed_name(mips_section_type_names, 0x70000000, type);
    else if (m == EM_PARISC)
      name = indexed_name(parisc_section_type_names, 0x70000000, type);
    else if (is_v850_family(m))
      name = type == 0x70000000   ? "V850 Small Common"
             : type == 0x70000001 ? "V850 Tiny Common"
             : type == 0x70000002 ? "V850 Zero Common"
                                  : nullptr;
    else if (m == EM_ARM)
      name = indexed_name(arm_section_type_names, 0x70000001, type);
    else if (m == EM_ARC || m == EM_ARC_COMPACT || m == EM_ARC_COMPACT2)
      name = type == 0x70000001 ? "ARC_ATTRIBUTES" : nullptr;
    else if (m == EM_IA_64)
      name = ia64_section_type_text(type);
    else if (is_x86_64_family(m))
      name = type == 0x70000001 ? "X86_64_UNWIND" : nullptr;
    else if (m == EM_MSP430)
      name = type == 0x70000003   ? "MSP430_ATTRIBUTES"
             : type == 0x7f000005 ? "MSP430_SEC_FLAGS"
             : type == 0x7f000006 ? "MSP430_SYM_ALIASES"
                                  : nullptr;
    else if (m == EM_TI_C6000) {
      // Pairs rather than an indexed list, because the values form two groups far apart, one at
      // 0x70000001 and one at 0x7f000000.
      static const Name c6000[] = {{0x70000001, "C6000_UNWIND"},     {0x70000002, "C6000_PREEMPTMAP"},
                                   {0x70000003, "C6000_ATTRIBUTES"}, {0x7f000000, "TI_ICODE"},
                                   {0x7f000001, "TI_XREF"},          {0x7f000002, "TI_HANDLER"},
                                   {0x7f000003, "TI_INITINFO"},      {0x7f000004, "TI_PHATTRS"}};
      name = find_name(c6000, type);
    } else if (m == EM_AARCH64)
      name = type == 0x70000003 ? "AARCH64_ATTRIBUTES" : nullptr;
    else if (m == EM_RISCV)
      name = type == 0x70000003 ? "RISCV_ATTRIBUTES" : nullptr;
    if (name) return name;
    snprintf(buffer, sizeof buffer, "LOPROC+%#x", type - 0x70000000);
    return buffer;
  }
  if (type >= 0x80000000) {
    // The two names need both the V850 family and the exact value; every other user type, on any
    // machine, is shown as an offset from 0x80000000.
    if (is_v850_family(m) && type == 0x80000000) return "RENESAS IOP";
    if (is_v850_family(m) && type == 0xa0000000) return "RENESAS INFO";
    snprintf(buffer, sizeof buffer, "LOUSER+%#x", type - 0x80000000);
    return buffer;
  }
  // What is left lies below 0x60000000 and is not in the common table. Type 12, for example,
  // prints as "0000000c: <unknown>".
  snprintf(buffer, sizeof buffer, _("%08x: <unknown>"), type);
  return buffer;
}

// Types 0 to 9 are fixed apart from the null slot 7, which drops through both range tests to the
// final "<unknown>: 7". From 10 up the name depends on the machine or OS/ABI. Numbers are composed
// in decimal here, unlike the hex used for section and dynamic types.
const char* get_symbol_type_name(unsigned type) {
  static char buffer[32];
  static const char* const names[] = {"NOTYPE", "OBJECT", "FUNC",  "SECTION", "FILE",
                                      "COMMON", "TLS",    nullptr, "RELC",    "SRELC"};
  if (const char* name = indexed_name(names, 0, type)) return name;
  unsigned m = machine();
  // Only 13 has machine-specific names; 14 and 15 get the composed text on every machine.
  if (type >= 13 && type <= 15) {
    if (type == 13 && m == EM_ARM) return "THUMB_FUNC";
    if (type == 13 && m == EM_SPARCV9) return "REGISTER";
    if (type == 13 && m == EM_PARISC) return "PARISC_MILLI";
    snprintf(buffer, sizeof buffer, _("<processor specific>: %d"), type);
    return buffer;
  }
  if (type >= 10 && type <= 12) {
    if (m == EM_PARISC && type == 11) return "HP_OPAQUE";
    if (m == EM_PARISC && type == 12) return "HP_STUB";
    // Type 10 is IFUNC under OS/ABI 0, 3 and 9. Under any other, such as 6, it prints as "<OS
    // specific>: 10".
    if (type == 10 && (osabi() == 0 || osabi() == 3 || osabi() == 9)) return "IFUNC";
    snprintf(buffer, sizeof buffer, _("<OS specific>: %d"), type);
    return buffer;
  }
  snprintf(buffer, sizeof buffer, _("<unknown>: %d"), type);
  return buffer;
}

// Bindings 0 to 2 are fixed. 10 to 12 belong to the OS and 13 to 15 to the processor, as with
// symbol types, but no machine-specific names exist here.
const char* get_symbol_binding_name(unsigned binding) {
  static char buffer[32];
  switch (binding) {
    case 0:
      return "LOCAL";
    case 1:
      return "GLOBAL";
    case 2:
      return "WEAK";
  }
  // Accepts OS/ABI 0 and 3 but not 9, which the IFUNC test for symbol types does accept. It has to
  // come before the range test below, which would otherwise claim 10.
  if (binding == 10 && (osabi() == 0 || osabi() == 3)) return "UNIQUE";
  if (binding >= 10 && binding <= 12)
    snprintf(buffer, sizeof buffer, _("<OS specific>: %d"), binding);
  else if (binding >= 13 && binding <= 15)
    snprintf(buffer, sizeof buffer, _("<processor specific>: %d"), binding);
  else
    snprintf(buffer, sizeof buffer, _("<unknown>: %d"), binding);
  return buffer;
}

// Expects the bare visibility number, not the whole st_other byte: any value above 3 is reported
// through error() as well as returned as "<unknown>". Callers must therefore mask off other bits
// first.
const char* get_symbol_visibility_name(unsigned visibility) {
  switch (visibility) {
    case 0:
      return "DEFAULT";
    case 1:
      return "INTERNAL";
    case 2:
      return "HIDDEN";
    case 3:
      return "PROTECTED";
  }
  error(_("Unrecognized visibility value: %u"), visibility);
  return _("<unknown>");
}

// Adds the three extra values 4 to 6 and hands the rest on, so 0 to 3 keep their usual names and 7
// or more is reported as an error by the general routine.
const char* get_solaris_symbol_visibility_name(unsigned other) {
  switch (other) {
    case 4:
      return "EXPORTED";
    case 5:
      return "SINGLETON";
    case 6:
      return "ELIMINATE";
  }
  return get_symbol_visibility_name(other);
}

// Names the low three bits in order, joined by " | ", and sums up all higher bits in a single
// "<unknown>". Flags 9 is bits 0 and 3, giving "BASE | <unknown>". The longest untranslated
// result, with all three names and the unknown mark, takes 30 characters plus the terminator and
// so fits the 32-byte buffer; a further name would need a larger one.
const char* version_flags_text(unsigned flags) {
  static char buffer[32];
  if (flags == 0) return _("none");
  // The buffer is static and still holds the previous result. Emptying it lets strcat start
  // afresh, and an empty first byte is also how the code below knows that no separator is needed
  // yet.
  buffer[0] = 0;
  static const char* const names[] = {"BASE", "WEAK", "INFO"};
  for (unsigned i = 0; i < 3; ++i) {
    if (!(flags & (1u << i))) continue;
    if (buffer[0]) strcat(buffer, " | ");
    strcat(buffer, names[i]);
  }
  // ~7u covers everything beyond the three named bits, so the mask has to grow together with the
  // names array and the loop limit.
  if (flags & ~7u) {
    if (buffer[0]) strcat(buffer, " | ");
    strcat(buffer, _("<unknown>"));
  }
  return buffer;
}

// Searches the processor ABI names first and then the OpenVMS block at 0x70000000, where type
// 0x70000005 is slot 5, "R_IA64_VMS_FIX8". Unknown types, including the null slot 19, give null
// and not a composed text, so the caller has to supply one.
const char* get_ia64_reloc_type_name(uint64_t type) {
  if (const char* name = find_name(ia64_reloc_names, type)) return name;
  return indexed_name(vms_reloc_names, 0x70000000, type);
}

// Returns null for a type without a PA-RISC name; nothing is composed here, and the machine is not
// checked, so the caller has to do that.
const char* get_parisc_segment_type_name(uint64_t type) { return find_name(parisc_segment_type_names, type); }

// Prints the set bits from lowest to highest, separated by commas and without a newline. Mask 0x9
// holds bits 0 and 3 and prints "i486, SSE". An empty mask prints nothing at all.
void print_x86_isa_names(unsigned mask) {
  bool first = true;
  while (mask) {
    // For an unsigned value, ANDing with its negation keeps just the lowest set bit: for 0xc that
    // is 0x4. Clearing it from the mask each time makes the loop end after one pass per set bit.
    unsigned bit = mask & -mask;
    mask &= ~bit;
    if (!first) printf(", ");
    first = false;
    // The bit is nonzero because the loop runs only while the mask is, which matters as
    // __builtin_ctz is undefined for zero. Bits from 18 up have no name and print as the bit
    // itself, so bit 18 gives "<unknown: 40000>".
    unsigned index = static_cast<unsigned>(__builtin_ctz(bit));
    if (index < sizeof x86_isa_names / sizeof x86_isa_names[0])
      printf("%s", x86_isa_names[index]);
    else
      printf(_("<unknown: %x>"), bit);
  }
}

void mips_fp_abi_text(unsigned value) {
  static const char* const texts[] = {
      "Hard or soft float",
      "Hard float (double precision)",
      "Hard float (single precision)",
      "Soft float",
      "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)",
      "Hard float (32-bit CPU, Any FPU)",
      "Hard float (32-bit CPU, 64-bit FPU)",
      "Hard float compat (32-bit CPU, 64-bit FPU)",
      "NaN 2008 compatibility",
  };
  if (const char* text = indexed_name(texts, 0, value))
    printf("%s\n", _(text));
  else
    printf(_("??? (%d)\n"), static_cast<int>(value));
}

// Relocation numbers have meaning only together with the machine, so the header must be loaded
// before the call. Type 2 is true on EM_X86_64 but false on EM_ARM, where the number is 3. Each
// listed machine has exactly one matching type.
bool reloc_is_pcrel32(unsigned type) {
  switch (machine()) {
    case EM_SPARC:
    case EM_SPARC32PLUS:
    case EM_SPARCV9:
    case EM_TILEGX:
    case EM_VISIUM:
    case EM_ADAPTEVA_EPIPHANY:
      return type == 6;
    case EM_386:
    case EM_IAMCU:
    case EM_SH:
    case EM_X86_64:
    case EM_L1OM:
    case EM_K1OM:
    case EM_MICROBLAZE:
      return type == 2;
    case EM_68K:
    case EM_TILEPRO:
      return type == 4;
    case EM_PARISC:
    case EM_OR1K:
      return type == 9;
    case EM_PPC:
    case EM_PPC64:
      return type == 26;
    case EM_S390:
    case EM_S390_OLD:
      return type == 5;
    case EM_SPU:
      return type == 13;
    case EM_ARM:
      return type == 3;
    case EM_AVR:
    case EM_AVR_OLD:
      return type == 36;
    case EM_ARC_COMPACT:
    case EM_ARC_COMPACT2:
      return type == 49;
    case EM_XTENSA:
    case EM_XTENSA_OLD:
      return type == 14;
    case EM_AARCH64:
      return type == 261;
    case EM_ALPHA:
      return type == 10;
    case EM_RISCV:
      return type == 57;  // R_RISCV_32_PCREL, in .eh_frame
    case EM_MIPS:
      return type == 248;  // R_MIPS_PC32, in .eh_frame
  }
  // A machine without a case counts as having no such relocation; the answer is plain false and
  // nothing is reported.
  return false;
}

// The 64-bit counterpart, with fewer machines listed. The numbers follow no common pattern between
// the two routines: on EM_AARCH64 the 64-bit type is 260 and the 32-bit one 261, while on EM_ALPHA
// they are 11 and 10. Each pair has to be entered separately.
bool reloc_is_pcrel64(unsigned type) {
  switch (machine()) {
    case EM_SPARC:
    case EM_SPARC32PLUS:
    case EM_SPARCV9:
      return type == 46;
    case EM_PARISC:
      return type == 72;
    case EM_PPC64:
      return type == 44;
    case EM_S390:
    case EM_S390_OLD:
      return type == 23;
    // 79 is 0x4f, which the relocation table above names R_IA64_PCREL64LSB, the little-endian
    // form; the big-endian 0x4e does not match. The 32-bit routine has no case for this machine.
    case EM_IA_64:
      return type == 79;
    case EM_X86_64:
    case EM_L1OM:
    case EM_K1OM:
      return type == 24;
    case EM_AARCH64:
      return type == 260;
    case EM_TILEGX:
      return type == 5;
    case EM_ALPHA:
      return type == 11;
  }
  return false;
}

}  // namespace hexlens
