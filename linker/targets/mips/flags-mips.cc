// The MIPS header-flag, ISA and floating-point ABI merge, after the MIPS
// ELF ABI and the .MIPS.abiflags supplement: an output may mix code only
// where one ABI, one NaN encoding and one FPR width serve every piece, and
// its processor is the most specific one that runs all of them.
#include "linker/targets/mips/flags-mips.h"

#include "linker/base/errors.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry::mips {

namespace {

// One row shape serves both tables, but `field` is matched against bits 16-23 in machine_rows and
// is simply the index in architecture_rows, so the latter must stay dense and sorted from 0.
struct Machine_row {
  uint32_t field;  // the value of the machine field (or architecture field)
  uint32_t machine;
  const char* name;
  uint32_t isa_ext;
};

// Processors named by the machine field (bits 16-23).
constexpr Machine_row machine_rows[] = {
    {0x81, 3900, "mips:3900", 10},        {0x82, 4010, "mips:4010", 8},         {0x83, 4100, "mips:4100", 9},
    {0x85, 4650, "mips:4650", 7},         {0x87, 4120, "mips:4120", 14},        {0x88, 4111, "mips:4111", 13},
    {0x8a, 12310201, "mips:sb1", 12},     {0x8b, 6501, "mips:octeon", 5},       {0x8c, 887682, "mips:xlr", 1},
    {0x8d, 6502, "mips:octeon2", 2},      {0x8e, 6503, "mips:octeon3", 19},     {0x91, 5400, "mips:5400", 15},
    {0x92, 5900, "mips:5900", 6},         {0x98, 5500, "mips:5500", 16},        {0x99, 9000, "mips:9000", 0},
    {0xa0, 3001, "mips:loongson_2e", 17}, {0xa1, 3002, "mips:loongson_2f", 18}, {0xa2, 3003, "mips:loongson_3a", 4},
};

// Architecture levels (bits 28-31); the values past 0xa are MIPS I.
constexpr Machine_row architecture_rows[] = {
    {0x0, 3000, "mips:3000", 0},  {0x1, 6000, "mips:6000", 0},  {0x2, 4000, "mips:4000", 0},
    {0x3, 8000, "mips:8000", 0},  {0x4, 5, "mips:mips5", 0},    {0x5, 32, "mips:isa32", 0},
    {0x6, 64, "mips:isa64", 0},   {0x7, 33, "mips:isa32r2", 0}, {0x8, 65, "mips:isa64r2", 0},
    {0x9, 37, "mips:isa32r6", 0}, {0xa, 69, "mips:isa64r6", 0},
};

// isa_ext codes 1 to 18 and the machines they name.
constexpr uint32_t isa_ext_machines[] = {887682, 6502,  6601,     3003, 6501, 5900, 4650, 4010, 4100,
                                         3900,   10000, 12310201, 4111, 4120, 5400, 5500, 3001, 3002};

// The machine field wins over the architecture level: 0x808b0000 gives the 0x8b row, machine 6501,
// while 0x80000000 matches no machine row and falls to level 8, machine 65. A nonzero field
// without a row also falls through to the level.
const Machine_row& row_of_flags(uint32_t e_flags) {
  const uint32_t field = (e_flags & elf::EF_MIPS_MACH) >> 16;
  for (const Machine_row& row : machine_rows)
    if (row.field == field) return row;
  const uint32_t arch = e_flags >> 28;
  return arch < std::size(architecture_rows) ? architecture_rows[arch] : architecture_rows[0];
}

const char* abi_name(uint32_t e_flags) {
  switch (e_flags & elf::EF_MIPS_ABI) {
    case elf::EF_MIPS_ABI_O32:
      return "O32";
    case elf::EF_MIPS_ABI_O64:
      return "O64";
    case elf::EF_MIPS_ABI_EABI32:
      return "EABI32";
    case elf::EF_MIPS_ABI_EABI64:
      return "EABI64";
    // N32 and 64 both leave the ABI field zero, so only the EF_MIPS_ABI2 bit tells them apart.
    case 0:
      return (e_flags & elf::EF_MIPS_ABI2) != 0 ? "N32" : "64";
    default:
      return "unknown abi";
  }
}

}  // namespace

// Order matters: a machine's own row must come after every row that names it as base, because
// machine_extends passes over the table only once. For example, {65, 64} has to precede {64, 5},
// or 65 would no longer reach 5. Machines 37 and 69 have no row, so they extend nothing but
// themselves.
const Machine_extension machine_extensions[machine_extension_count] = {
    {6503, 6502},   {6502, 6601}, {6601, 6501}, {6501, 65},     {3003, 65},     {65, 64},
    {12310201, 64}, {887682, 64}, {64, 5},      {12000, 10000}, {14000, 10000}, {16000, 10000},
    {5500, 5400},   {5400, 5000}, {5, 8000},    {10000, 8000},  {5000, 8000},   {7000, 8000},
    {9000, 8000},   {4120, 4100}, {4111, 4100}, {3001, 4000},   {3002, 4000},   {8000, 4000},
    {4650, 4000},   {4600, 4000}, {4400, 4000}, {4300, 4000},   {4100, 4000},   {4010, 4000},
    {5900, 4000},   {33, 32},     {4000, 6000}, {32, 6000},     {6000, 3000},   {3900, 3000},
};

uint32_t machine_from_flags(uint32_t e_flags) { return row_of_flags(e_flags).machine; }

const char* architecture_name(uint32_t e_flags) { return row_of_flags(e_flags).name; }

// Machines 6601 and 10000 have an extension code but no value in the machine field, so they are
// handled outside the table. The result 0 means that no extension code applies.
uint32_t isa_ext_of_machine(uint32_t machine) {
  for (const Machine_row& row : machine_rows)
    if (row.machine == machine) return row.isa_ext;
  if (machine == 6601) return 3;
  if (machine == 10000) return 11;
  return 0;
}

// Codes count from 1, hence the shift by one. Code 0 and codes past the array give 3000, the root
// of the hierarchy, which lets an extension found later replace "none".
uint32_t machine_of_isa_ext(uint32_t isa_ext) {
  if (isa_ext >= 1 && isa_ext <= std::size(isa_ext_machines)) return isa_ext_machines[isa_ext - 1];
  return 3000;
}

// Climbs from EXT towards the root, replacing m by its base at each matching row. For base 4000
// and ext 64 the walk goes 64, 5, 8000, 4000 and returns true.
bool machine_extends(uint32_t base, uint32_t ext) {
  if (ext == base) return true;
  // The 32-bit ISAs are subsets of their 64-bit counterparts.
  if (base == 32 && machine_extends(64, ext)) return true;
  // The table has no row from 64 to 32 or from 65 to 33, so these cases ask again with the 64-bit
  // counterpart. The recursion goes one level deep, as 64 and 65 do not meet either test.
  if (base == 33 && machine_extends(65, ext)) return true;
  uint32_t m = ext;
  for (const Machine_extension& row : machine_extensions) {
    if (row.extension != m) continue;
    m = row.base;
    if (m == base) return true;
  }
  return false;
}

// The levels listed are the rows of architecture_rows for 3000, 6000, isa32, isa32r2 and isa32r6.
bool is_32bit_isa(uint32_t e_flags) {
  switch (e_flags >> 28) {
    case 0x0:
    case 0x1:
    case 0x5:
    case 0x7:
    case 0x9:
      return true;
    default:
      return false;
  }
}

// A 64-bit ISA still counts as 32-bit code when the mode bit or a 32-bit ABI says so: isa64 under
// O32 is 32-bit code.
bool is_32bit_code(uint32_t e_flags) {
  const uint32_t abi = e_flags & elf::EF_MIPS_ABI;
  return (e_flags & elf::EF_MIPS_32BITMODE) != 0 || abi == elf::EF_MIPS_ABI_O32 || abi == elf::EF_MIPS_ABI_EABI32 ||
         is_32bit_isa(e_flags);
}

void update_abiflags_isa(const char* name, uint32_t e_flags, Mips_abiflags* record) {
  // Level and revision pairs, indexed by the architecture field, in the order of
  // architecture_rows.
  static constexpr uint8_t levels[][2] = {{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0}, {32, 1},
                                          {64, 1}, {32, 2}, {64, 2}, {32, 6}, {64, 6}};
  const uint32_t arch = e_flags >> 28;
  if (arch < std::size(levels)) {
    const unsigned int level = levels[arch][0], revision = levels[arch][1];
    // Level times 8 plus revision orders the pairs by level first: 32 revision 6 is 262, below 64
    // revision 1 at 513. Both fields are replaced together, and a lower ISA leaves the record as
    // it is.
    if (record->isa_level * 8u + record->isa_rev < level * 8 + revision) {
      record->isa_level = static_cast<uint8_t>(level);
      record->isa_rev = static_cast<uint8_t>(revision);
    }
  } else {
    report_error(_("%s: Unknown architecture %s"), name, architecture_name(e_flags));
  }
  const uint32_t machine = machine_from_flags(e_flags);
  // The extension changes only when the new machine extends the recorded one. With code 5 (machine
  // 6501), machine 6502 raises it to 2, while plain 65 leaves it alone.
  if (machine_extends(machine_of_isa_ext(record->isa_ext), machine)) record->isa_ext = isa_ext_of_machine(machine);
}

// Code 0 reads as "unknown" here, but merge_abiflags does not name it in its warning, since it
// accepts 0 on either side.
const char* fp_abi_name(unsigned int fp_abi) {
  switch (fp_abi) {
    case 1:
      return "-mdouble-float";
    case 2:
      return "-msingle-float";
    case 3:
      return "-msoft-float";
    case 4:
      return _("-mips32r2 -mfp64 (12 callee-saved)");
    case 5:
      return "-mfpxx";
    case 6:
      return "-mgp32 -mfp64";
    case 7:
      return "-mgp32 -mfp64 -mno-odd-spreg";
    default:
      return "unknown";
  }
}

void Mips_output_flags::merge_object(const Mips_object_facts& object) {
  const char* name = object.name;
  const uint32_t m = object.e_flags;

  // Register masks are united, so the output claims each register that some object uses.
  if (object.has_reginfo) {
    has_reginfo_ = true;
    for (int i = 0; i < 5; ++i) reginfo_masks_[i] |= object.reginfo_masks[i];
  }

  // The record the object's flags and attributes imply.
  Mips_abiflags derived;
  update_abiflags_isa(name, m, &derived);
  const bool t32 = is_32bit_code(m);
  derived.gpr_size = t32 ? 1 : 2;
  bool oddspreg = false;
  if (object.attributes != nullptr) {
    const Attribute_value* fp_attribute =
        object.attributes->vendor(Vendor_object_attributes::toolchain).attribute_for_tag(tag_gnu_mips_abi_fp);
    const uint32_t fp = fp_attribute != nullptr ? fp_attribute->integer : 0;
    derived.fp_abi = static_cast<uint8_t>(fp);
    // Double-float code (1) gets 32-bit FPRs with 32-bit general registers and 64-bit ones
    // otherwise. The gpr_size set above must therefore be known first.
    if (fp == 2 || fp == 5 || (fp == 1 && derived.gpr_size == 1))
      derived.cpr1_size = 1;
    else if (fp == 1 || fp == 6 || fp == 7)
      derived.cpr1_size = 2;
    oddspreg = fp != 0 && fp != 3 && fp != 7;
  }
  if ((m & elf::EF_MIPS_ARCH_ASE_MDMX) != 0) derived.ases |= ASE_MDMX;
  if ((m & elf::EF_MIPS_ARCH_ASE_M16) != 0) derived.ases |= ASE_MIPS16;
  if ((m & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0) derived.ases |= ASE_MICROMIPS;
  if (oddspreg && derived.isa_level >= 32 && derived.isa_ext != 4) derived.flags1 |= AFL_FLAGS1_ODDSPREG;

  // An object's own record speaks for it, once checked against the rest.
  Mips_abiflags effective = derived;
  if (object.abiflags != nullptr) {
    const Mips_abiflags& r = *object.abiflags;
    has_abiflags_section_ = true;
    // Revisions 3 and 5 add nothing the ISA checks know of over 2.
    const unsigned int rev = r.isa_rev == 3 || r.isa_rev == 5 ? 2 : r.isa_rev;
    // Warns only when the record claims less than e_flags. A record of 32 revision 5 counts as
    // 32*8+2 = 258, which equals e_flags of isa32r2 and passes.
    if (r.isa_level * 8u + rev < derived.isa_level * 8u + derived.isa_rev)
      report_warning(_("%s: Inconsistent ISA between e_flags and .MIPS.abiflags"), name);
    if (derived.fp_abi != 0 && derived.fp_abi != r.fp_abi)
      report_warning(_("%s: Inconsistent FP ABI between .gnu.attributes and .MIPS.abiflags"), name);
    // One-sided: an ASE that only the record lists draws no warning.
    if ((derived.ases & ~r.ases) != 0)
      report_warning(_("%s: Inconsistent ASEs between e_flags and .MIPS.abiflags"), name);
    // The record may name a more specific processor than e_flags does, but not one that fails to
    // extend it.
    if (!machine_extends(machine_of_isa_ext(derived.isa_ext), machine_of_isa_ext(r.isa_ext)))
      report_warning(_("%s: Inconsistent ISA extensions between e_flags and .MIPS.abiflags"), name);
    if (r.flags2 != 0)
      report_warning(_("%s: Unexpected flag in the flags2 field of .MIPS.abiflags (0x%x)"), name, r.flags2);
    effective = r;
  }

  // The order counts: merge_e_flags may raise the ISA in the record built from earlier objects
  // before this one is widened into it, and merge_attributes reads the floating-point ABI that
  // merge_abiflags has settled.
  merge_e_flags(name, m);
  merge_abiflags(name, effective);
  merge_attributes(name, object.attributes);
}

// Here t is the output's word so far, m the object's and u the word being built. Mismatches are
// reported without returning, so u is stored at the end even after an error.
void Mips_output_flags::merge_e_flags(const char* name, uint32_t m) {
  using namespace elf;
  if (!flags_set_) {
    flags_ = m;
    flags_set_ = true;
    machine_ = machine_from_flags(m);
    return;
  }
  const uint32_t t = flags_;
  uint32_t u = t | (m & EF_MIPS_NOREORDER);
  // NOREORDER, XGOT and UCODE never stop a link.
  if (((m ^ t) & ~uint32_t{EF_MIPS_NOREORDER | EF_MIPS_XGOT | EF_MIPS_UCODE}) == 0) {
    flags_ = u;
    return;
  }

  // Either bit marks abicalls code. One such object is enough to set CPIC, while PIC survives only
  // if every object has it: PIC and CPIC merged with CPIC alone leaves CPIC.
  constexpr uint32_t abicalls = EF_MIPS_PIC | EF_MIPS_CPIC;
  if (((m & abicalls) != 0) != ((t & abicalls) != 0))
    report_warning(_("%s: linking abicalls files with non-abicalls files"), name);
  if ((m & abicalls) != 0) u |= EF_MIPS_CPIC;
  if ((m & EF_MIPS_PIC) == 0) u &= ~uint32_t{EF_MIPS_PIC};

  if (is_32bit_code(t & ~0x1fu) != is_32bit_code(m & ~0x1fu)) {
    report_error(_("%s: linking 32-bit code with 64-bit code"), name);
  } else {
    const uint32_t object_machine = machine_from_flags(m);
    if (machine_extends(object_machine, machine_)) {
      // The output's processor already runs the object's code.
    } else if (machine_extends(machine_, object_machine)) {
      machine_ = object_machine;
      // Takes the architecture level and machine field from the object and keeps the other fields,
      // adding the object's bit 0x100. The ABI field stays the output's, which the last step below
      // may have to fill: 0x50000000 (isa32, no ABI) meeting 0x60001000 (isa64, O32) gives
      // 0x60000000, which would read as 64-bit code until O32 is added.
      u = (u & 0x0f00ffffu) | (m & 0xf0ff0100u);
      if (abiflags_ != nullptr) update_abiflags_isa(name, u, abiflags_.get());
      // A 32-bit ISA that took its ABI from its level takes the object's.
      if (is_32bit_code(t & ~0x1fu) && (t & EF_MIPS_ABI) == 0 && !is_32bit_code(m & ~0xf01fu)) u |= m & EF_MIPS_ABI;
    } else {
      report_error(_("%s: linking %s module with previous %s modules"), name, architecture_name(m),
                   architecture_name(u));
    }
  }

  uint32_t mask = 0x0f00fee0u;
  if ((m & EF_MIPS_ABI) != (t & EF_MIPS_ABI)) {
    if ((m & EF_MIPS_ABI) != 0 && (t & EF_MIPS_ABI) != 0)
      report_error(_("%s: ABI mismatch: linking %s module with previous %s modules"), name, abi_name(m), abi_name(u));
    // An ABI field that is zero on one side is tolerated, so this mask drops the field from the
    // final comparison. The EF_MIPS_ABI2 bit stays in both masks, so N32 against 64 is still
    // caught there.
    mask = 0x0f000ee0u;
  }
  uint32_t mo = m & mask, to = t & mask, d = mo ^ to;

  if ((d & EF_MIPS_ARCH_ASE) != 0) {
    const bool object_mips16 = (mo & EF_MIPS_ARCH_ASE_M16) != 0 && (to & EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
    const bool object_micromips = (mo & EF_MIPS_ARCH_ASE_MICROMIPS) != 0 && (to & EF_MIPS_ARCH_ASE_M16) != 0;
    if (object_mips16 || object_micromips)
      report_error(_("%s: ASE mismatch: linking %s module with previous %s modules"), name,
                   object_mips16 ? "MIPS16" : "microMIPS", object_mips16 ? "microMIPS" : "MIPS16");
    // ASEs accumulate in the output. Clearing them from mo, to and d keeps the final comparison
    // from reporting them as a difference.
    u |= mo & EF_MIPS_ARCH_ASE;
    mo &= ~uint32_t{EF_MIPS_ARCH_ASE};
    to &= ~uint32_t{EF_MIPS_ARCH_ASE};
    d &= ~uint32_t{EF_MIPS_ARCH_ASE};
  }

  if ((d & EF_MIPS_NAN2008) != 0) {
    report_error(_("%s: linking %s module with previous %s modules"), name,
                 (mo & EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy",
                 (to & EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy");
    // Already reported, so the bit is removed to avoid a second message from the catch-all check;
    // u keeps the output's earlier encoding.
    mo &= ~uint32_t{EF_MIPS_NAN2008};
    to &= ~uint32_t{EF_MIPS_NAN2008};
    d &= ~uint32_t{EF_MIPS_NAN2008};
  }
  if ((d & EF_MIPS_FP64) != 0) {
    report_error(_("%s: linking %s module with previous %s modules"), name,
                 (mo & EF_MIPS_FP64) != 0 ? "-mfp64" : "-mfp32", (to & EF_MIPS_FP64) != 0 ? "-mfp64" : "-mfp32");
    mo &= ~uint32_t{EF_MIPS_FP64};
    to &= ~uint32_t{EF_MIPS_FP64};
  }

  // Catches whatever masked difference the steps above neither reported nor cleared.
  if (mo != to) report_error(_("%s: uses different e_flags (0x%x) fields than previous modules (0x%x)"), name, mo, to);
  flags_ = u;
}

void Mips_output_flags::merge_abiflags(const char* name, const Mips_abiflags& e) {
  if (abiflags_ == nullptr) {
    abiflags_ = std::make_unique<Mips_abiflags>(e);
    return;
  }
  Mips_abiflags& out = *abiflags_;
  const unsigned int t = out.fp_abi, f = e.fp_abi;
  // 5 is -mfpxx, which links with either FPR width; 6 and 7 are the two
  // -mfp64 forms of o32, of which 6 is the wider contract.
  bool compatible = true;
  // Equal codes need no change, and 0 from the object says nothing about its floating-point ABI.
  if (t == f || f == 0) {
  } else if (t == 0) {
    out.fp_abi = static_cast<uint8_t>(f);
  } else if (t == 5) {
    // The flexible code 5 gives way to the specific one: 5 then 1 leaves 1, and 1 then 5 also
    // leaves 1.
    if (f == 1 || f == 6 || f == 7)
      out.fp_abi = static_cast<uint8_t>(f);
    else
      compatible = false;
  } else if (f == 5) {
    compatible = t == 1 || t == 6 || t == 7;
  } else if ((t == 7 && f == 6) || (t == 6 && f == 7)) {
    out.fp_abi = 6;
  } else {
    // The output keeps its earlier code after the warning: 1 followed by 6 stays 1.
    compatible = false;
  }
  if (!compatible) report_warning(_("%s: FP ABI %s is incompatible with %s"), name, fp_abi_name(f), fp_abi_name(t));
  auto widen = [](uint8_t* to, uint8_t from) {
    if (from > *to) *to = from;
  };
  // Each field takes its own maximum, level and revision separately: 32 revision 2 with 64
  // revision 1 gives 64 revision 2. The extension code is not widened here; merge_e_flags raises
  // it when the processor changes.
  widen(&out.isa_level, e.isa_level);
  widen(&out.isa_rev, e.isa_rev);
  widen(&out.gpr_size, e.gpr_size);
  widen(&out.cpr1_size, e.cpr1_size);
  widen(&out.cpr2_size, e.cpr2_size);
  out.ases |= e.ases;
  out.flags1 |= e.flags1;
}

void Mips_output_flags::merge_attributes(const char* name, const Attributes_section_data* attributes) {
  if (attributes == nullptr) return;
  // The first object that has attributes supplies the output's whole set. Later ones only refresh
  // the floating-point tag and go through the compatibility check; their other attributes are not
  // copied.
  if (attributes_ == nullptr) {
    attributes_ = std::make_unique<Attributes_section_data>(*attributes);
    return;
  }
  // The output's floating-point ABI is what the record merge settled on.
  Attribute_value* fp = attributes_->vendor(Vendor_object_attributes::toolchain).attribute_for_tag(tag_gnu_mips_abi_fp);
  fp->type = Attribute_value::has_integer;
  fp->integer = abiflags_ != nullptr ? abiflags_->fp_abi : 0;
  check_compatibility_tag(*attributes_, name, *attributes);
}

}  // namespace quarry::mips
