// The ELF file header display (-h) and the text that explains e_flags for
// each machine.
#include <cstring>
#include <iterator>

#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {
// Holds the text being built for one set of flags. The helpers below append to it by finding its
// terminating zero, so it must be a valid string before the first append; describe_machine_flags
// sets the first byte to 0 at the start of each call.
char flags_buffer[1024];

// Appends as far as the buffer allows; the buffer is never overrun.
void add(const char* text) {
  // The end is found again on each append, so no separate length has to be kept in step. Once 1023
  // characters are stored, the size passed to snprintf is 1, which leaves room for the terminator
  // alone, and further text is dropped.
  size_t used = strlen(flags_buffer);
  snprintf(flags_buffer + used, sizeof flags_buffer - used, "%s", text);
}

// Formats a number and passes the result to add. The format must consume exactly one unsigned
// argument, and the piece is cut at 63 characters. With ", abiv%u" and 2 it appends ", abiv2".
void addf(const char* format, unsigned value) {
  char piece[64];
  snprintf(piece, sizeof piece, format, value);
  add(piece);
}

// Pairs a flag bit with the text to show when it is set. The bit is an in-place mask, not a bit
// number, and the text carries its own leading separator.
struct Bit_text {
  uint32_t bit;
  const char* text;
};

// Appends the text of each table entry whose bit is set. Output follows table order rather than
// bit order, so moving rows changes what is displayed. Set bits with no entry are passed over
// silently. The table is taken by array reference so that N is deduced; a plain pointer would not
// compile.
template <size_t N>
void add_bits(uint32_t flags, const Bit_text (&table)[N]) {
  for (const Bit_text& b : table)
    if (flags & b.bit) add(b.text);
}

// Pairs one value of a multi-bit field with its text. Unlike Bit_text, it is matched by equality,
// which suits fields whose values share bits.
struct Value_text {
  uint32_t value;
  const char* text;
};

// Looks up a field value and returns the first match, or the fallback when none matches. Table
// values must be in the same form as the argument: callers that mask without shifting need rows
// such as 0x20000000, not 2.
template <size_t N>
const char* choose(uint32_t value, const Value_text (&table)[N], const char* otherwise) {
  for (const Value_text& v : table)
    if (v.value == value) return v.text;
  return otherwise;
}

void m68k_flags(uint32_t e_flags) {
  // The mask gathers the bits that tell the three named variants apart. Anything else, including
  // none of these bits set, is described as cf, where the low bits are read as further fields. For
  // example, 0x25 gives ", cf, isa B, emac": 5 selects "B" and 0x20 selects ", emac".
  switch (e_flags & 0x3818000) {
    case 0x1000000:
      add(", m68000");
      break;
    case 0x810000:
      add(", cpu32");
      break;
    case 0x2000000:
      add(", fido_a");
      break;
    default: {
      add(", cf, isa ");
      static const Value_text isa[] = {{1, "A"}, {2, "A"}, {3, "A+"}, {4, "B"}, {5, "B"}, {6, "C"}, {7, "C"}};
      uint32_t which = e_flags & 0xf;
      add(choose(which, isa, "unknown"));
      // Several field values share an ISA letter, so the text after the letter tells them apart: 1
      // and 2 both give "A", but 1 adds ", nodiv"; 4 and 5 both give "B", but 4 adds ", nousp".
      if (which == 1 || which == 7) add(", nodiv");
      if (which == 4) add(", nousp");
      if (e_flags & 0x40) add(", float");
      static const Value_text mac[] = {{0x10, ", mac"}, {0x20, ", emac"}, {0x30, ", emac_b"}};
      add(choose(e_flags & 0x30, mac, ""));
      break;
    }
  }
}

// Mixes independent bits with four-bit and eight-bit fields, each masked in place. For example,
// 0x70821007 yields ", noreorder, pic, cpic, 4010, o32, mips32r2": three low bits, then CPU
// 0x820000, ABI 0x1000 and ISA 0x70000000.
void mips_flags(uint32_t e_flags) {
  static const Bit_text bits[] = {{0x1, ", noreorder"},      {0x2, ", pic"},       {0x4, ", cpic"},
                                  {0x10, ", ugen_reserved"}, {0x20, ", abi2"},     {0x80, ", odk first"},
                                  {0x100, ", 32bitmode"},    {0x400, ", nan2008"}, {0x200, ", fp64"}};
  add_bits(e_flags, bits);
  static const Value_text cpus[] = {{0, ""},
                                    {0x810000, ", 3900"},
                                    {0x820000, ", 4010"},
                                    {0x830000, ", 4100"},
                                    {0x850000, ", 4650"},
                                    {0x870000, ", 4120"},
                                    {0x880000, ", 4111"},
                                    {0x8a0000, ", sb1"},
                                    {0x8b0000, ", octeon"},
                                    {0x8c0000, ", xlr"},
                                    {0x8d0000, ", octeon2"},
                                    {0x8e0000, ", octeon3"},
                                    {0x8f0000, ", xlp"},
                                    {0x910000, ", 5400"},
                                    {0x920000, ", 5900"},
                                    {0x930000, ", interaptiv-mr2"},
                                    {0x980000, ", 5500"},
                                    {0x990000, ", 9000"},
                                    {0xa00000, ", loongson-2e"},
                                    {0xa10000, ", loongson-2f"},
                                    {0xa20000, ", loongson-3a"}};
  add(choose(e_flags & 0xff0000, cpus, ", unknown CPU"));
  static const Value_text abis[] = {
      {0, ""}, {0x1000, ", o32"}, {0x2000, ", o64"}, {0x3000, ", eabi32"}, {0x4000, ", eabi64"}};
  add(choose(e_flags & 0xf000, abis, ", unknown ABI"));
  static const Bit_text ase[] = {{0x8000000, ", mdmx"}, {0x4000000, ", mips16"}, {0x2000000, ", micromips"}};
  add_bits(e_flags, ase);
  static const Value_text isas[] = {{0, ", mips1"},
                                    {0x10000000, ", mips2"},
                                    {0x20000000, ", mips3"},
                                    {0x30000000, ", mips4"},
                                    {0x40000000, ", mips5"},
                                    {0x50000000, ", mips32"},
                                    {0x60000000, ", mips64"},
                                    {0x70000000, ", mips32r2"},
                                    {0x80000000, ", mips64r2"},
                                    {0x90000000, ", mips32r6"},
                                    {0xa0000000, ", mips64r6"}};
  add(choose(e_flags & 0xf0000000, isas, ", unknown ISA"));
}

// Splits the word into a version in the top byte and 24 remaining bits, whose meaning depends on
// that version. The version selects a table, and a common loop then decodes the bits. For example,
// 0x05000400 gives ", Version5 EABI, hard-float ABI".
void arm_flags(uint32_t e_flags) {
  uint32_t version = e_flags >> 24;
  uint32_t remaining = e_flags & 0xffffff;
  if (e_flags & 0x1) {
    add(", relocatable executable");
    // Bit 0 is reported the same way for each version, so it is removed here. Left in, it would
    // find no row in the version tables and be reported as unknown.
    remaining &= ~uint32_t(1);
  }
  // Records that some bit had no text, so that the marker is appended once at the end however many
  // such bits there are.
  bool unknown = false;
  struct Version_bits {
    const char* name;
    Bit_text bits[10];
  };
  static const Bit_text v0[] = {{0x4, ", interworking enabled"},
                                {0x8, ", uses APCS/26"},
                                {0x10, ", uses APCS/float"},
                                {0x20, ", position independent"},
                                {0x40, ", 8 bit structure alignment"},
                                {0x80, ", uses new ABI"},
                                {0x100, ", uses old ABI"},
                                {0x200, ", software FP"},
                                {0x400, ", VFP"},
                                {0x800, ", Maverick FP"}};
  static const Bit_text v1[] = {{0x4, ", sorted symbol tables"}};
  static const Bit_text v2[] = {{0x4, ", sorted symbol tables"},
                                {0x8, ", dynamic symbols use segment index"},
                                {0x10, ", mapping symbols precede others"}};
  static const Bit_text v4[] = {{0x400000, ", LE8"}, {0x800000, ", BE8"}};
  static const Bit_text v5[] = {
      {0x200, ", soft-float ABI"}, {0x400, ", hard-float ABI"}, {0x400000, ", LE8"}, {0x800000, ", BE8"}};
  // Stays null when the version has no table; the loop below then runs zero times, and size is not
  // used.
  const Bit_text* table = nullptr;
  size_t size = 0;
  switch (version) {
    case 0:
      add(", Corvid EABI");
      table = v0;
      size = std::size(v0);
      break;
    case 1:
      add(", Version1 EABI");
      table = v1;
      size = std::size(v1);
      break;
    case 2:
      add(", Version2 EABI");
      table = v2;
      size = std::size(v2);
      break;
    case 3:
      add(", Version3 EABI");
      // This version has no table and returns at once, skipping both the loop and the unknown
      // marker.
      return;
    case 4:
      add(", Version4 EABI");
      table = v4;
      size = std::size(v4);
      break;
    case 5:
      add(", Version5 EABI");
      table = v5;
      size = std::size(v5);
      break;
    default:
      add(", <unrecognized EABI>");
      // Without a known version the remaining bits cannot be named, so any that are set count as
      // unknown as a group.
      if (remaining) unknown = true;
      break;
  }
  // Visits the set bits from lowest to highest: bits & -bits isolates the lowest one and bits &
  // (bits - 1) clears it, so the loop ends when none are left. With version 5 and remaining 0x402,
  // bit 0x2 has no row and sets unknown, 0x400 adds ", hard-float ABI", and ", <unknown>" comes
  // last.
  for (uint32_t bits = table ? remaining : 0; bits; bits &= bits - 1) {
    uint32_t bit = bits & -bits;
    bool known = false;
    for (size_t i = 0; i < size; ++i)
      if (table[i].bit == bit) {
        add(table[i].text);
        known = true;
      }
    if (!known) unknown = true;
  }
  if (unknown) add(", <unknown>");
}

// Decodes the ABI, the ELF version and the architecture in turn, then the feature bits, whose
// names can depend on the earlier fields. For example, 0x30000112 gives ", ABI v1, Andes ELF V1.4,
// Andes Star v3.0, EX9".
void nds32_flags(uint32_t e_flags) {
  flags_buffer[0] = 0;
  uint32_t abi = (e_flags & 0xf0) >> 4;
  static const char* const abis[] = {"ABI v0", "ABI v1", "ABI v2", "ABI v2fp", "AABI", "ABI2 FP+"};
  // The field can hold 0 to 15 but the array has six names, so the bound check must come before
  // the lookup. The version lookup below needs the same check.
  if (abi < std::size(abis)) {
    add(", ");
    add(abis[abi]);
  } else {
    add(", <unrecognized ABI>");
  }
  uint32_t version = e_flags & 0xf;
  static const char* const versions[] = {"Andes ELF V1.3 or older", "Andes ELF V1.3.1", "Andes ELF V1.4"};
  if (version < std::size(versions)) {
    add(", ");
    add(versions[version]);
  } else {
    add(", <unrecognized ELF version number>");
  }
  uint32_t arch = e_flags & 0xf0000000;
  // ABI 0 gets a fixed description, and the return keeps the architecture and feature bits from
  // being decoded by the later rules.
  if (abi == 0) {
    add(", Andes Star v1.0, N1213HC, MAC, PERF1");
    if (arch == 0x10000000) add(", 16b");
    return;
  }
  static const char* const archs[] = {nullptr, "Andes Star v1.0", "Andes Star v2.0", "Andes Star v3.0",
                                      "Andes Star v3.0m"};
  uint32_t arch_index = arch >> 28;
  // Slot 0 of the array is a null pointer that keeps the index equal to the top four bits. Both it
  // and values of 5 or more must be rejected here, before the pointer reaches add.
  if (arch_index == 0 || arch_index >= std::size(archs)) {
    add(", <unrecognized architecture>");
    return;
  }
  add(", ");
  add(archs[arch_index]);
  // Some bits are named differently when the ELF version field is 2: 0x100 is ", EX9" there and ",
  // [B8]" otherwise. The same applies to 0x4000 and 0x20000 below.
  bool v2 = version == 2;
  if (arch_index == 1) {
    static const Bit_text bits[] = {{0x100, ", MFUSR_PC"}, {0x100000, ", MAC"}, {0x2000, ", DIV"}, {0x4000, ", 16b"}};
    add_bits(e_flags, bits);
  } else {
    if (e_flags & 0x100) add(v2 ? ", EX9" : ", [B8]");
    if (e_flags & 0x100000) add(", MAC_DX");
    if (e_flags & 0x2000) add(", DIV_DX");
    if (e_flags & 0x4000) add(v2 ? ", IFC" : ", 16b");
  }
  static const Bit_text fpu[] = {
      {0x200, ", PERF1"}, {0x400, ", PERF2"}, {0x800, ", FPU_SP"}, {0x80000, ", FPU_DP"}, {0x1000000, ", FPU_MAC"}};
  add_bits(e_flags, fpu);
  // The register configuration is shown when at least one of the three FPU bits is set. It is a
  // two-bit number in bits 22 and 23, so the index cannot leave the four-entry array; 0x800800
  // selects entry 2, ", FPU_REG:32/16".
  if (e_flags & (0x800 | 0x80000 | 0x1000000)) {
    static const char* const regs[] = {", FPU_REG:8/4", ", FPU_REG:16/8", ", FPU_REG:32/16", ", FPU_REG:32/32"};
    add(regs[(e_flags >> 22) & 3]);
  }
  if (e_flags & 0x1000) add(", AUDIO");
  if (e_flags & 0x8000) add(", STR");
  if (e_flags & 0x10000) add(", 16REG");
  if (e_flags & 0x20000) add(v2 ? ", SATURATION" : ", VIDEO");
  if (e_flags & 0x40000) add(", ENCRP");
  if (e_flags & 0x200000) add(", L2C");
}

// Several settings here are two-bit groups where zero has its own text. A bit table cannot express
// zero, so those cases are tested first and the set bits afterwards. Each mask must cover the same
// bits as its table rows, as 0xc00 does for 0x400 and 0x800; otherwise a setting could be shown as
// both unused and used.
void v800_flags(uint32_t e_flags) {
  if ((e_flags & 0xf0000000) == 0xf0000000) add(", RH850 ABI");
  if (e_flags & 0x100000) add(", V3 architecture");
  if ((e_flags & 3) == 0) add(", FPU not used");
  if ((e_flags & 0x60) == 0) add(", regmode: COMMON");
  if ((e_flags & 0x300) == 0) add(", r4 not used");
  if ((e_flags & 0xc00) == 0) add(", r30 not used");
  if ((e_flags & 0x3000) == 0) add(", r5 not used");
  if ((e_flags & 0xc000) == 0) add(", r2 not used");
  static const Bit_text bits[] = {
      {0x1, ", double precision FPU"}, {0x2, ", single precision FPU"}, {0x20, ", regmode:22"},
      {0x40, ", regmode:23"},          {0x100, ", r4 fixed"},           {0x200, ", r4 free"},
      {0x400, ", r30 fixed"},          {0x800, ", r30 free"},           {0x1000, ", r5 fixed"},
      {0x2000, ", r5 free"},           {0x4000, ", r2 fixed"},          {0x8000, ", r2 free"}};
  add_bits(e_flags, bits);
}
}  // namespace

// Returns a pointer to the shared buffer, so the text lasts until the next call and must not be
// freed; concurrent calls would overwrite each other. The text normally starts with its own
// separator, letting the caller print it directly after the number. A machine with no case yields
// an empty string.
const char* describe_machine_flags(uint32_t e_flags, unsigned e_machine) {
  flags_buffer[0] = 0;
  // A zero word is left undescribed for every machine. Table rows for a zero field therefore
  // matter only when some other bit is set: on EM_V850, 0 adds nothing, while 1 adds ", v850".
  if (e_flags == 0) return flags_buffer;
  switch (e_machine) {
    case EM_68K:
      m68k_flags(e_flags);
      break;
    case EM_MIPS:
    case EM_MIPS_RS3_LE:
      mips_flags(e_flags);
      break;
    case EM_PARISC: {
      static const Value_text arch[] = {{0x20b, ", PA-RISC 1.0"}, {0x210, ", PA-RISC 1.1"}, {0x214, ", PA-RISC 2.0"}};
      // The low 16 bits are compared as one number, while the bits above them are independent
      // options.
      add(choose(e_flags & 0xffff, arch, ""));
      static const Bit_text bits[] = {{0x10000, ", trapnil"}, {0x20000, ", ext"},      {0x40000, ", lsb"},
                                      {0x80000, ", wide"},    {0x100000, ", no kabp"}, {0x400000, ", lazyswap"}};
      add_bits(e_flags, bits);
      break;
    }
    case EM_PPC: {
      static const Bit_text bits[] = {{0x80000000, ", emb"}, {0x10000, ", relocatable"}, {0x8000, ", relocatable-lib"}};
      add_bits(e_flags, bits);
      break;
    }
    case EM_PPC64:
      if (e_flags & 3) addf(", abiv%u", e_flags & 3);
      break;
    case EM_S390:
      if (e_flags & 1) add(", highgprs");
      break;
    case EM_V800:
      v800_flags(e_flags);
      break;
    case EM_ARM:
      arm_flags(e_flags);
      break;
    case EM_SH: {
      static const Value_text isas[] = {{1, ", sh1"},
                                        {2, ", sh2"},
                                        {3, ", sh3"},
                                        {4, ", sh-dsp"},
                                        {5, ", sh3-dsp"},
                                        {6, ", sh4al-dsp"},
                                        {8, ", sh3e"},
                                        {9, ", sh4"},
                                        {10, ", sh5"},
                                        {11, ", sh2e"},
                                        {12, ", sh4a"},
                                        {13, ", sh2a"},
                                        {16, ", sh4-nofpu"},
                                        {17, ", sh4a-nofpu"},
                                        {18, ", sh4-nommu-nofpu"},
                                        {19, ", sh2a-nofpu"},
                                        {20, ", sh3-nommu"},
                                        {21, ", sh2a-nofpu-or-sh4-nommu-nofpu"},
                                        {22, ", sh2a-nofpu-or-sh3-nommu"},
                                        {23, ", sh2a-or-sh4"},
                                        {24, ", sh2a-or-sh3e"}};
      add(choose(e_flags & 0x1f, isas, ", unknown ISA"));
      if (e_flags & 0x100) add(", pic");
      if (e_flags & 0x8000) add(", fdpic");
      break;
    }
    case EM_SPARCV9: {
      static const Bit_text bits[] = {{0x100, ", v8+"},
                                      {0x200, ", ultrasparcI"},
                                      {0x800, ", ultrasparcIII"},
                                      {0x400, ", halr1"},
                                      {0x800000, ", ledata"}};
      add_bits(e_flags, bits);
      static const char* const models[] = {", tso", ", pso", ", rmo", ""};
      // The two low bits form an index from 0 to 3, which the four entries cover completely. Model
      // 0 has a name too, so ", tso" appears whenever other bits are set and these two are clear.
      add(models[e_flags & 3]);
      break;
    }
    case EM_IA_64:
      add(e_flags & 0x10 ? ", 64-bit" : ", 32-bit");
      if (e_flags & 0x20) add(", reduced fp model");
      // Bit 0x80 takes precedence: its text already mentions the constant gp, so 0x40 is tested
      // only when 0x80 is clear.
      if (e_flags & 0x80)
        add(", no function descriptors, constant gp");
      else if (e_flags & 0x40)
        add(", constant gp");
      if (e_flags & 0x100) add(", absolute");
      // The same bits are read as VMS details only under this OS ABI. The check uses the global
      // file_header rather than a parameter, so the header of the file being described must
      // already be loaded there.
      if (file_header.e_ident[EI_OSABI] == ELFOSABI_OPENVMS) {
        if (e_flags & 0x4) add(", vms_linkages");
        static const char* const severity[] = {"", ", warning", ", error", ", abort"};
        add(severity[e_flags & 3]);
      }
      break;
    case EM_VAX: {
      static const Bit_text bits[] = {{0x1, ", non-PIC"}, {0x100, ", D-Float"}, {0x200, ", G-Float"}};
      add_bits(e_flags, bits);
      break;
    }
    case EM_AVR: {
      // The low seven bits are an architecture number and bit 0x80 is separate, so 0x85 reads as
      // ", avr:5, link-relax". The number is printed only if it is in the accepted set.
      uint32_t arch = e_flags & 0x7f;
      if ((arch >= 1 && arch <= 6) || arch == 25 || arch == 31 || arch == 35 || arch == 51 ||
          (arch >= 100 && arch <= 107))
        addf(", avr:%u", arch);
      else
        add(", avr:<unknown>");
      if (e_flags & 0x80) add(", link-relax");
      break;
    }
    case EM_V850:
    case EM_CYGNUS_V850: {
      static const Value_text archs[] = {{0, ", v850"},
                                         {0x10000000, ", v850e"},
                                         {0x20000000, ", v850e1"},
                                         {0x30000000, ", v850e2"},
                                         {0x40000000, ", v850e2v3"},
                                         {0x60000000, ", v850e3v5"}};
      add(choose(e_flags & 0xf0000000, archs, ", unknown v850 architecture variant"));
      break;
    }
    case EM_M32R:
    case EM_CYGNUS_M32R:
      if ((e_flags & 0x30000000) == 0) add(", m32r");
      break;
    case EM_PJ:
    case EM_PJ_OLD:
      if (e_flags & 0x10) add(", new calling convention");
      if (e_flags & 0x20) add(", corvid calling convention");
      break;
    case EM_OR1K:
      if (e_flags & 1) add(", no delay");
      break;
    case EM_ARC_COMPACT:
    case EM_ARC_COMPACT2: {
      static const Value_text cpus[] = {
          {2, ", ARC600"}, {3, ", ARC700"}, {4, ", ARC601"}, {5, ", ARC EM"}, {6, ", ARC HS"}};
      // The two machine codes share the CPU table and differ only in the fallback text. The ABI is
      // a separate field: 0x406 gives ", ARC HS, v4 ABI".
      add(choose(e_flags & 0xff, cpus, e_machine == EM_ARC_COMPACT ? ", Unknown ARCompact" : ", Unknown ARC"));
      static const Value_text abis[] = {
          {0, ", (ABI:legacy)"}, {0x200, ", (ABI:v2)"}, {0x300, ", v3 no-legacy-syscalls ABI"}, {0x400, ", v4 ABI"}};
      add(choose(e_flags & 0xf00, abis, ", unrecognised ARC OSABI flag"));
      break;
    }
    case EM_MSP430: {
      // This text begins with a colon instead of a comma, and the variant name is appended
      // straight after it, so the names below have no leading separator.
      add(": architecture variant: ");
      uint32_t v = e_flags & 0xff;
      if ((v >= 11 && v <= 16) || (v >= 31 && v <= 33) || (v >= 41 && v <= 44))
        addf("MSP430x%u", v);
      else if (v == 45)
        add("MSP430X");
      else if (v == 110)
        add("MSP430x11x1 ");
      else
        add(": unknown");
      // The variant occupies the low byte, so a value above 255 means that at least one higher bit
      // is set.
      if (e_flags > 255) add(": unknown extra flag bits also present");
      break;
    }
    case EM_BLACKFIN: {
      static const Bit_text bits[] = {{0x1, ", PIC"}, {0x2, ", FDPIC"}, {0x10, ", code in L1"}, {0x20, ", data in L1"}};
      add_bits(e_flags, bits);
      break;
    }
    case EM_TI_C6000:
      if (e_flags & 1) add(", relocatable module");
      break;
    case EM_NDS32:
      nds32_flags(e_flags);
      break;
    case EM_RX: {
      static const Bit_text bits[] = {{0x1, ", 64-bit doubles"}, {0x2, ", dsp"}, {0x4, ", pid"}, {0x8, ", RX ABI"}};
      add_bits(e_flags, bits);
      // Bit 0x40 says whether the string instruction setting is present and 0x80 gives its value.
      // With 0x40 clear, 0x80 is ignored.
      if (e_flags & 0x40) add(e_flags & 0x80 ? ", uses String instructions" : ", bans String instructions");
      if (e_flags & 0x100) add(", V2");
      break;
    }
    case EM_RL78: {
      static const Value_text cpus[] = {{4, ", G10"}, {8, ", G13"}, {0xc, ", G14"}};
      add(choose(e_flags & 0xc, cpus, ""));
      if (e_flags & 1) add(", 64-bit doubles");
      break;
    }
    case EM_VISIUM:
      if (e_flags & 1)
        add(", mcm");
      else if (e_flags & 2)
        add(", mcm24");
      if (e_flags & 4) add(", gr6");
      break;
    case EM_RISCV: {
      if (e_flags & 1) add(", RVC");
      static const char* const abis[] = {", soft-float ABI",   "", ", single-float ABI", "",
                                         ", double-float ABI", "", ", quad-float ABI"};
      // The mask keeps bits 1 and 2 in place, so the index is 0, 2, 4 or 6 and the odd slots are
      // padding. For example, 5 gives ", RVC, double-float ABI". Removing the padding would
      // require shifting the index as well.
      add(abis[e_flags & 6]);
      break;
    }
    case EM_CYGNUS_FRV: {
      static const Value_text cpus[] = {{0, ""},
                                        {0x1000000, ", fr500"},
                                        {0x2000000, ", fr300"},
                                        {0x3000000, ", simple"},
                                        {0x4000000, ", tomcat"},
                                        {0x5000000, ", fr400"},
                                        {0x6000000, ", fr550"},
                                        {0x7000000, ", fr405"},
                                        {0x8000000, ", fr450"}};
      add(choose(e_flags & 0xff000000, cpus, ", fr???"));
      break;
    }
    // CPU and coprocessor take a byte each at the top, and the low 16 bits split into an index, a
    // library bit and leftovers that are printed in hex. For example, 0x02010005 gives ", MeP C3,
    // AVC coprocessor, Configuration Index: 0x5".
    case EM_CYGNUS_MEP: {
      static const Value_text cpus[] = {{0, ", generic MeP"},    {0x1000000, ", MeP C2"}, {0x2000000, ", MeP C3"},
                                        {0x4000000, ", MeP C4"}, {0x8000000, ", MeP C5"}, {0x10000000, ", MeP H1"}};
      add(choose(e_flags & 0xff000000, cpus, ", <unknown MeP cpu type>"));
      static const Value_text copros[] = {{0, ""},
                                          {0x10000, ", AVC coprocessor"},
                                          {0x20000, ", AVC2 coprocessor"},
                                          {0x30000, ", FMAX coprocessor"},
                                          {0x60000, ", IVC2 coprocessor"}};
      add(choose(e_flags & 0xff0000, copros, "<unknown MeP copro type>"));
      if (e_flags & 0x100) add(", Built for Library");
      if (e_flags & 0xff) addf(", Configuration Index: %#x", e_flags & 0xff);
      if (e_flags & 0xfe00) addf(", unknown flags bits: %#x", e_flags & 0xfe00);
      break;
    }
  }
  return flags_buffer;
}

// Prints from the global file_header, which must be filled beforehand. section_headers may be
// null; the extended counts held in section 0 are then left out.
void display_file_header() {
  const elf_file_header& h = file_header;
  const section_record* first = section_headers;  // the probing copy of section 0, when read
  printf(_("ELF Header:\n"));
  printf(_("  Magic:   "));
  for (unsigned char byte : h.e_ident) printf("%2.2x ", byte);
  printf("\n");
  // Hold the text for class and data values outside the known ones. They are separate so that both
  // texts can exist at once, and 32 bytes bound the translated format's output.
  static char class_buffer[32], data_buffer[32];
  const char* class_text;
  switch (h.e_ident[4]) {
    case 0:
      class_text = _("none");
      break;
    case 1:
      class_text = "ELF32";
      break;
    case 2:
      class_text = "ELF64";
      break;
    default:
      snprintf(class_buffer, sizeof class_buffer, _("<unknown: %x>"), h.e_ident[4]);
      class_text = class_buffer;
  }
  printf(_("  Class:                             %s\n"), class_text);
  const char* data_text;
  switch (h.e_ident[5]) {
    case 0:
      data_text = _("none");
      break;
    case 1:
      data_text = _("2's complement, little endian");
      break;
    case 2:
      data_text = _("2's complement, big endian");
      break;
    default:
      snprintf(data_buffer, sizeof data_buffer, _("<unknown: %x>"), h.e_ident[5]);
      data_text = data_buffer;
  }
  printf(_("  Data:                              %s\n"), data_text);
  printf(_("  Version:                           %d %s\n"), h.e_ident[6],
         h.e_ident[6] == 1   ? _("(current)")
         : h.e_ident[6] == 0 ? ""
                             : _("<unknown>"));
  printf(_("  OS/ABI:                            %s\n"), osabi_display_name(h.e_ident[7]));
  printf(_("  ABI Version:                       %d\n"), h.e_ident[8]);
  printf(_("  Type:                              %s\n"), get_file_type_name(h.e_type));
  printf(_("  Machine:                           %s\n"), machine_display_name(h.e_machine));
  printf(_("  Version:                           0x%lx\n"), static_cast<unsigned long>(h.e_version));
  // The label, the value and the line ending come from separate calls, because print_address_value
  // writes the number itself. Each following format therefore starts by finishing the previous
  // line, and reordering these calls would break the layout.
  printf(_("  Entry point address:               "));
  print_address_value(h.e_entry, PREFIX_HEX);
  printf(_("\n  Start of program headers:          "));
  print_address_value(h.e_phoff, DEC);
  printf(_(" (bytes into file)\n  Start of section headers:          "));
  print_address_value(h.e_shoff, DEC);
  printf(_(" (bytes into file)\n"));
  printf(_("  Flags:                             0x%lx%s\n"), static_cast<unsigned long>(h.e_flags),
         describe_machine_flags(h.e_flags, h.e_machine));
  printf(_("  Size of this header:               %ld (bytes)\n"), static_cast<long>(h.e_ehsize));
  printf(_("  Size of program headers:           %ld (bytes)\n"), static_cast<long>(h.e_phentsize));
  printf(_("  Number of program headers:         %ld"), static_cast<long>(h.e_phnum));
  // In ELF, 0xffff here means the count did not fit in 16 bits and the real one is in sh_info of
  // section 0. With 70000 there, the line ends in "65535 (70000)".
  if (first && h.e_phnum == 0xffff && first->sh_info != 0) printf(" (%ld)", static_cast<long>(first->sh_info));
  printf("\n");
  printf(_("  Size of section headers:           %ld (bytes)\n"), static_cast<long>(h.e_shentsize));
  printf(_("  Number of section headers:         %ld"), static_cast<long>(h.e_shnum));
  // A zero count with section 0 available means the real number is in its sh_size, which is shown
  // in parentheses after the 0.
  if (first && h.e_shnum == 0) printf(" (%ld)", static_cast<long>(first->sh_size));
  printf("\n");
  // With extended numbering the real count sits in section 0; an index
  // below it is in range even though e_shnum is 0.
  const uint64_t section_count = (first && h.e_shnum == 0) ? first->sh_size : h.e_shnum;
  printf(_("  Section header string table index: %ld"), static_cast<long>(h.e_shstrndx));
  // The value 0xffff is an escape: the real index is in sh_link of section 0, so it must be
  // handled before the range test, which would usually reject it. Index 0 means there is no name
  // table and is not flagged. With 30 sections, 29 is accepted and 30 is marked corrupt.
  if (first && h.e_shstrndx == 0xffff)
    printf(" (%u)", first->sh_link);
  else if (h.e_shstrndx != 0 && h.e_shstrndx >= section_count)
    printf(_(" <corrupt: out of range>"));
  printf("\n");
}

}  // namespace hexlens
