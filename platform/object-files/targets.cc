// Targets and architectures of the object-file library: one target per ELF
// class, byte order and machine the library knows by name, the generic ELF
// targets that take any other machine, and the architecture table behind
// -m, -i and the "architecture:" line.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/object-files/object-file-internal.h"
#include "utility/elf-numbers.h"

namespace {

// Lookups scan constant tables from the top and return pointers into them, so results last for the
// whole run and must not be freed. An ELF header's class, byte order and machine go through
// target_for_elf and arch_for_elf, which can differ: an unlisted machine still gets a generic
// target but no architecture. Names go through zuk_find_target, zuk_set_default_target and
// zuk_scan_arch. The only state that changes is default_target, which the name "default" reads
// back. The two list functions differ in ownership, since they hand the caller a fresh array.
constexpr zuk_endian L = zuk_endian_little, B = zuk_endian_big;

// Specific targets first, then the generic ones, then the recognising
// pseudo-target: lookups take the first row that fits.
const Zuk_target targets[] = {
    {"elf64-littleaarch64", zuk_family_elf, L, L, 64, EM_AARCH64, zuk_arch_aarch64, 0},
    {"elf64-bigaarch64", zuk_family_elf, B, B, 64, EM_AARCH64, zuk_arch_aarch64, 0},
    {"elf32-littleaarch64", zuk_family_elf, L, L, 32, EM_AARCH64, zuk_arch_aarch64, 0},
    {"elf32-bigaarch64", zuk_family_elf, B, B, 32, EM_AARCH64, zuk_arch_aarch64, 0},
    {"elf64-x86-64", zuk_family_elf, L, L, 64, EM_X86_64, zuk_arch_i386, 0},
    {"elf32-x86-64", zuk_family_elf, L, L, 32, EM_X86_64, zuk_arch_i386, 0},
    {"elf32-i386", zuk_family_elf, L, L, 32, EM_386, zuk_arch_i386, 0},
    {"elf32-iamcu", zuk_family_elf, L, L, 32, EM_IAMCU, zuk_arch_iamcu, 0},
    {"elf32-littlearm", zuk_family_elf, L, L, 32, EM_ARM, zuk_arch_arm, 0},
    {"elf32-bigarm", zuk_family_elf, B, B, 32, EM_ARM, zuk_arch_arm, 0},
    {"elf64-powerpcle", zuk_family_elf, L, L, 64, EM_PPC64, zuk_arch_powerpc, 0},
    {"elf64-powerpc", zuk_family_elf, B, B, 64, EM_PPC64, zuk_arch_powerpc, 0},
    {"elf32-powerpc", zuk_family_elf, B, B, 32, EM_PPC, zuk_arch_powerpc, 0},
    {"elf32-powerpcle", zuk_family_elf, L, L, 32, EM_PPC, zuk_arch_powerpc, 0},
    {"elf32-tradbigmips", zuk_family_elf, B, B, 32, EM_MIPS, zuk_arch_mips, 0},
    {"elf32-tradlittlemips", zuk_family_elf, L, L, 32, EM_MIPS, zuk_arch_mips, 0},
    {"elf64-tradbigmips", zuk_family_elf, B, B, 64, EM_MIPS, zuk_arch_mips, 0},
    {"elf64-tradlittlemips", zuk_family_elf, L, L, 64, EM_MIPS, zuk_arch_mips, 0},
    {"elf64-s390", zuk_family_elf, B, B, 64, EM_S390, zuk_arch_s390, 0},
    {"elf32-s390", zuk_family_elf, B, B, 32, EM_S390, zuk_arch_s390, 0},
    {"elf64-sparc", zuk_family_elf, B, B, 64, EM_SPARCV9, zuk_arch_sparc, 0},
    {"elf32-sparc", zuk_family_elf, B, B, 32, EM_SPARC, zuk_arch_sparc, 0},
    {"elf64-littleriscv", zuk_family_elf, L, L, 64, EM_RISCV, zuk_arch_riscv, 0},
    {"elf32-littleriscv", zuk_family_elf, L, L, 32, EM_RISCV, zuk_arch_riscv, 0},
    {"elf64-tilegx-le", zuk_family_elf, L, L, 64, EM_TILEGX, zuk_arch_tilegx, 0},
    {"elf64-tilegx-be", zuk_family_elf, B, B, 64, EM_TILEGX, zuk_arch_tilegx, 0},
    {"elf32-m68k", zuk_family_elf, B, B, 32, EM_68K, zuk_arch_m68k, 0},
    {"elf64-ia64-little", zuk_family_elf, L, L, 64, EM_IA_64, zuk_arch_ia64, 0},
    {"elf64-alpha", zuk_family_elf, L, L, 64, EM_ALPHA, zuk_arch_alpha, 0},
    {"elf64-loongarch", zuk_family_elf, L, L, 64, EM_LOONGARCH, zuk_arch_loongarch, 0},
    {"elf64-little", zuk_family_elf, L, L, 64, 0, zuk_arch_unknown, 0},
    {"elf64-big", zuk_family_elf, B, B, 64, 0, zuk_arch_unknown, 0},
    {"elf32-little", zuk_family_elf, L, L, 32, 0, zuk_arch_unknown, 0},
    {"elf32-big", zuk_family_elf, B, B, 32, 0, zuk_arch_unknown, 0},
    {"plugin", zuk_family_unknown, zuk_endian_unknown, zuk_endian_unknown, 0, 0, zuk_arch_unknown, 0},
    // Read for their sections, symbols and debugging records only.
    {"pe-i386", zuk_family_coff, L, L, 32, 0, zuk_arch_i386, '_'},
    {"pe-x86-64", zuk_family_coff, L, L, 64, 0, zuk_arch_i386, 0},
    {"pe-arm-little", zuk_family_coff, L, L, 32, 0, zuk_arch_arm, 0},
    {"pe-aarch64-little", zuk_family_coff, L, L, 64, 0, zuk_arch_aarch64, 0},
    {"ieee", zuk_family_unknown, B, B, 32, 0, zuk_arch_unknown, 0},
    {"a.out-little", zuk_family_unknown, L, L, 32, 0, zuk_arch_unknown, 0},
    {"a.out-big", zuk_family_unknown, B, B, 32, 0, zuk_arch_unknown, 0},
};

// One row per machine; the architecture's default machine is marked.
const Zuk_arch_info architectures[] = {
    {zuk_arch_m68k, 0, "m68k", "m68k", 32, true},
    {zuk_arch_sparc, 0, "sparc", "sparc", 32, true},
    {zuk_arch_sparc, zuk_mach_sparc_v9, "sparc", "sparc:v9", 64, false},
    {zuk_arch_mips, 0, "mips", "mips", 32, true},
    {zuk_arch_mips, zuk_mach_mips_isa64, "mips", "mips:isa64", 64, false},
    {zuk_arch_i386, zuk_mach_i386_i386, "i386", "i386", 32, true},
    {zuk_arch_i386, zuk_mach_x86_64, "i386", "i386:x86-64", 64, false},
    {zuk_arch_i386, zuk_mach_x64_32, "i386", "i386:x64-32", 32, false},
    {zuk_arch_iamcu, 0, "iamcu", "iamcu", 32, true},
    {zuk_arch_powerpc, 0, "powerpc", "powerpc:common", 32, true},
    {zuk_arch_powerpc, zuk_mach_ppc64, "powerpc", "powerpc:common64", 64, false},
    {zuk_arch_arm, 0, "arm", "arm", 32, true},
    {zuk_arch_s390, zuk_mach_s390_31, "s390", "s390:31-bit", 32, true},
    {zuk_arch_s390, zuk_mach_s390_64, "s390", "s390:64-bit", 64, false},
    {zuk_arch_ia64, 0, "ia64", "ia64-elf64", 64, true},
    {zuk_arch_alpha, 0, "alpha", "alpha", 64, true},
    {zuk_arch_tilegx, 0, "tilegx", "tilegx", 64, true},
    {zuk_arch_aarch64, 0, "aarch64", "aarch64", 64, true},
    {zuk_arch_aarch64, zuk_mach_aarch64_ilp32, "aarch64", "aarch64:ilp32", 32, false},
    {zuk_arch_riscv, 0, "riscv", "riscv", 64, true},
    {zuk_arch_riscv, zuk_mach_riscv32, "riscv", "riscv:rv32", 32, false},
    {zuk_arch_riscv, zuk_mach_riscv64, "riscv", "riscv:rv64", 64, false},
    {zuk_arch_loongarch, 0, "loongarch", "loongarch64", 64, true},
};

// First word of a configuration triple and the target it means.
const struct {
  // Compared with the text before the first dash. Row order matters for "arm", which matches by
  // prefix: "armeb" has to stand above it, or "armeb-elf" would select the little-endian target.
  const char* cpu;
  // Must be spelled exactly as a name in targets. zuk_set_default_target stores the result of this
  // lookup without testing it, so a misspelt entry would leave a null default.
  const char* target;
} triple_cpus[] = {
    {"aarch64_be", "elf64-bigaarch64"},
    {"aarch64", "elf64-littleaarch64"},
    {"x86_64", "elf64-x86-64"},
    {"i386", "elf32-i386"},
    {"i486", "elf32-i386"},
    {"i586", "elf32-i386"},
    {"i686", "elf32-i386"},
    {"armeb", "elf32-bigarm"},
    {"arm", "elf32-littlearm"},
    {"powerpc64le", "elf64-powerpcle"},
    {"powerpc64", "elf64-powerpc"},
    {"powerpcle", "elf32-powerpcle"},
    {"powerpc", "elf32-powerpc"},
    {"mips64el", "elf64-tradlittlemips"},
    {"mips64", "elf64-tradbigmips"},
    {"mipsel", "elf32-tradlittlemips"},
    {"mips", "elf32-tradbigmips"},
    {"s390x", "elf64-s390"},
    {"s390", "elf32-s390"},
    {"sparc64", "elf64-sparc"},
    {"sparc", "elf32-sparc"},
    {"riscv64", "elf64-littleriscv"},
    {"riscv32", "elf32-littleriscv"},
    {"m68k", "elf32-m68k"},
    {"loongarch64", "elf64-loongarch"},
};

// Starts at the first row, elf64-littleaarch64, so placing another row at the top of targets also
// changes the initial default.
const Zuk_target* default_target = &targets[0];

}  // namespace

namespace zuk {

// elf_class is the word size in bits, 32 or 64, as in the table. Class 64, little-endian,
// EM_X86_64 gives elf64-x86-64. EM_386 with class 64 has no row of its own and ends at
// elf64-little.
const Zuk_target* target_for_elf(unsigned elf_class, bool big, unsigned machine) {
  zuk_endian order = big ? B : L;
  // Older machine numbers that name the same processor family.
  if (machine == EM_SPARC32PLUS) machine = EM_SPARC;
  // Without this step such files would fall through to a generic target. Only the machine is
  // replaced; the byte order still comes from big.
  if (machine == EM_MIPS_RS3_LE) machine = EM_MIPS;
  for (const Zuk_target& t : targets)
    if (t.family == zuk_family_elf && t.elf_class == elf_class && t.data_byte_order == order &&
        t.elf_machine == machine)
      return &t;
  // Generic rows carry machine 0. The COFF rows carry 0 too, so the family test is what keeps a PE
  // target from being returned for an ELF file.
  for (const Zuk_target& t : targets)
    if (t.family == zuk_family_elf && t.elf_class == elf_class && t.data_byte_order == order && t.elf_machine == 0)
      return &t;
  // The four generic rows cover both byte orders of both classes, so this is reached only when
  // elf_class is neither 32 nor 64.
  return nullptr;
}

// The machine number picks the architecture, and for some machines the class then picks between a
// 64-bit and a 32-bit variant. Each result comes from zuk_lookup_arch, so a machine value used
// here needs a row in architectures or the answer is null.
const Zuk_arch_info* arch_for_elf(unsigned machine, unsigned elf_class, uint32_t flags) {
  bool wide = elf_class == 64;
  switch (machine) {
    case EM_AARCH64:
      // Machine 0 selects the default row, the 64-bit "aarch64"; a 32-bit file gets
      // "aarch64:ilp32".
      return zuk_lookup_arch(zuk_arch_aarch64, wide ? 0 : zuk_mach_aarch64_ilp32);
    case EM_X86_64:
      // A 32-bit class does not mean i386 here: it is the x86-64 instruction set with 32-bit
      // pointers, printed as "i386:x64-32".
      return zuk_lookup_arch(zuk_arch_i386, wide ? zuk_mach_x86_64 : zuk_mach_x64_32);
    case EM_386:
      return zuk_lookup_arch(zuk_arch_i386, zuk_mach_i386_i386);
    case EM_IAMCU:
      return zuk_lookup_arch(zuk_arch_iamcu, 0);
    case EM_ARM:
      return zuk_lookup_arch(zuk_arch_arm, 0);
    case EM_PPC:
      return zuk_lookup_arch(zuk_arch_powerpc, 0);
    case EM_PPC64:
      // The class is not consulted, since 32-bit PowerPC has its own machine number, EM_PPC.
      return zuk_lookup_arch(zuk_arch_powerpc, zuk_mach_ppc64);
    case EM_MIPS:
    case EM_MIPS_RS3_LE:
      return zuk_lookup_arch(zuk_arch_mips, wide ? zuk_mach_mips_isa64 : 0);
    case EM_S390:
      return zuk_lookup_arch(zuk_arch_s390, wide ? zuk_mach_s390_64 : zuk_mach_s390_31);
    case EM_SPARC:
    case EM_SPARC32PLUS:
      // Both numbers give the plain 32-bit "sparc" row, in step with target_for_elf, which folds
      // EM_SPARC32PLUS into EM_SPARC.
      return zuk_lookup_arch(zuk_arch_sparc, 0);
    case EM_SPARCV9:
      return zuk_lookup_arch(zuk_arch_sparc, zuk_mach_sparc_v9);
    case EM_RISCV:
      return zuk_lookup_arch(zuk_arch_riscv, wide ? zuk_mach_riscv64 : zuk_mach_riscv32);
    case EM_TILEGX:
      return zuk_lookup_arch(zuk_arch_tilegx, 0);
    case EM_68K:
      return zuk_lookup_arch(zuk_arch_m68k, 0);
    case EM_IA_64:
      return zuk_lookup_arch(zuk_arch_ia64, 0);
    case EM_ALPHA:
      return zuk_lookup_arch(zuk_arch_alpha, 0);
    case EM_LOONGARCH:
      return zuk_lookup_arch(zuk_arch_loongarch, 0);
    default:
      // Callers have to expect null even for a file whose target was found.
      return nullptr;
  }
  (void)flags;
}

}  // namespace zuk

// The caller releases the returned array with free, but not the strings, which belong to the
// table. The result is null when memory runs out.
const char** zuk_target_list() {
  size_t n = sizeof targets / sizeof targets[0];
  // The extra element stays zero from calloc and is the null that ends the list.
  auto** list = static_cast<const char**>(calloc(n + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) list[i] = targets[i].name;
  return list;
}

// Lists printable names, so one architecture can appear several times, as with "sparc" and
// "sparc:v9". Each listed name leads zuk_scan_arch back to the same row. Ownership is as for
// zuk_target_list.
const char** zuk_arch_list() {
  size_t n = sizeof architectures / sizeof architectures[0];
  auto** list = static_cast<const char**>(calloc(n + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) list[i] = architectures[i].printable_name;
  return list;
}

// Calls fn in table order and stops at the first nonzero answer, returning that target, or null if
// fn declines them all. The generic, "plugin" and non-ELF rows are offered too, so fn has to cope
// with an elf_class of 0.
const Zuk_target* zuk_iterate_over_targets(int (*fn)(const Zuk_target*, void*), void* data) {
  for (const Zuk_target& t : targets)
    if (fn(&t, data)) return &t;
  return nullptr;
}

// Names are matched whole and with case. A null name finds nothing.
const Zuk_target* zuk_find_target(const char* name) {
  if (!name) return nullptr;
  // No row has this name; it stands for whatever zuk_set_default_target last stored.
  if (strcmp(name, "default") == 0) return default_target;
  for (const Zuk_target& t : targets)
    if (strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

// Tries the text as a target name first, then as a triple. On failure, a null name included, the
// previous default stays in force and the error is set.
bool zuk_set_default_target(const char* name) {
  if (const Zuk_target* t = zuk_find_target(name)) {
    default_target = t;
    return true;
  }
  // A configuration triple: its processor word names the target.
  if (name) {
    // Without a dash this is the whole string, so a bare "i686" works as well as
    // "i686-pc-linux-gnu".
    size_t cpu_length = strcspn(name, "-");
    for (const auto& row : triple_cpus) {
      // For "x86_64-linux-gnu" the word has 6 characters and so has the row "x86_64", which
      // matches. For "powerpc64le-linux" the word has 11, so the 9 characters of "powerpc64" are
      // not enough. "armv7l-linux" reaches the "arm" row through the prefix exception and selects
      // elf32-littlearm.
      size_t n = strlen(row.cpu);
      // "i686" and "armv7" must match their whole word; "arm" matches any
      // "arm..." word except the big-endian one listed before it.
      bool prefix_ok = strncmp(name, row.cpu, n) == 0 && (n == cpu_length || strcmp(row.cpu, "arm") == 0);
      if (prefix_ok) {
        default_target = zuk_find_target(row.target);
        return true;
      }
    }
  }
  zuk::set_error(zuk_error_invalid_target);
  return false;
}

// A machine of 0 asks for the architecture's default, even where that row has a machine number of
// its own: zuk_arch_s390 with 0 gives "s390:31-bit". A nonzero machine has to match exactly, with
// no fallback to the default.
const Zuk_arch_info* zuk_lookup_arch(zuk_architecture arch, unsigned long mach) {
  for (const Zuk_arch_info& a : architectures)
    if (a.arch == arch && (a.mach == mach || (mach == 0 && a.is_default))) return &a;
  return nullptr;
}

// Never returns null, so the result can go straight into a message. The string is static.
const char* zuk_printable_arch_mach(zuk_architecture arch, unsigned long mach) {
  const Zuk_arch_info* info = zuk_lookup_arch(arch, mach);
  return info ? info->printable_name : "UNKNOWN!";
}

// Full printable names are tried before bare architecture names, so "sparc:v9" reaches its own
// row. "powerpc" is no printable name and is settled by the second pass, which yields
// "powerpc:common". Case is ignored in both.
const Zuk_arch_info* zuk_scan_arch(const char* text) {
  if (!text) return nullptr;
  for (const Zuk_arch_info& a : architectures)
    if (strcasecmp(text, a.printable_name) == 0) return &a;
  // Several rows share an arch_name; asking for the default one keeps the answer independent of
  // row order.
  for (const Zuk_arch_info& a : architectures)
    if (a.is_default && strcasecmp(text, a.arch_name) == 0) return &a;
  return nullptr;
}

// Follows strtoull: base 0 takes the radix from the prefix, so "0x10" gives 16 and "010" gives 8.
// Text without digits gives 0 and leaves *end at text, which is how a caller tells it from a real
// zero. Overflow shows only in errno.
zuk_vma zuk_scan_vma(const char* text, const char** end, int base) {
  char* stop = nullptr;
  zuk_vma value = strtoull(text, &stop, base);
  // end may be null when the caller does not care where the number stops.
  if (end) *end = stop;
  return value;
}
