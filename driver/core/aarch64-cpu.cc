// AArch64 CPU detection and -mcpu rewriting. The assembler takes an
// architecture with extensions rather than a CPU name, so -mcpu=X+ext
// becomes X's architecture and the extensions by which X (and the list)
// differ from that architecture's defaults.
#include "driver/core/aarch64-cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "utility/check.h"

namespace driver_core {

namespace {

// Detection reads only the bit and the cpuinfo words; the added and removed bits count when a list
// such as "+crypto" is parsed. Table order is also the order of the extensions in the output.
struct extension_row {
  const char* name;
  uint64_t bit;
  uint64_t adds;     // turned on with it
  uint64_t removes;  // turned off with it
  const char* cpuinfo_words;
};

// Removing fp takes simd, crypto and fp16 with it; adding crypto brings
// simd and fp.
const extension_row extensions[] = {
    {"fp", 0x2, 0, 0x205, "fp"}, {"simd", 0x1, 0x2, 0x4, "asimd"}, {"crypto", 0x4, 0x3, 0, "aes pmull sha1 sha2"},
    {"crc", 0x8, 0, 0, "crc32"}, {"lse", 0x10, 0, 0, "atomics"},   {"fp16", 0x200, 0x2, 0, "fphp asimdhp"},
};

struct architecture_row {
  const char* id;
  const char* name;
  uint64_t bits;
};

// rewrite_at refers to the first two rows by position, so they must stay first. Bits without an
// extension row, such as 0x100, never reach the output.
const architecture_row architectures[] = {
    {"8A", "armv8-a", 0x3},
    {"8_1A", "armv8.1-a", 0x3b},
    {"8_2A", "armv8.2-a", 0x13b},
    {"8_3A", "armv8.3-a", 0x53b},
};

struct cpu_row {
  const char* name;
  const char* arch;
  unsigned implementer;
  unsigned part;  // a big.LITTLE pair: big << 12 | little
  int variant;    // -1: any
  uint64_t bits;
};

// The first match wins, so order counts: thunderxt88p1 (variant 0) must stand before thunderxt88
// (any variant). falkor and qdf24xx have the same numbers, so detection gives falkor, while the
// rewriting, which goes by name, finds either.
const cpu_row cpus[] = {
    {"cortex-a35", "8A", 0x41, 0xd04, -1, 0xb},
    {"cortex-a53", "8A", 0x41, 0xd03, -1, 0xb},
    {"cortex-a57", "8A", 0x41, 0xd07, -1, 0xb},
    {"cortex-a72", "8A", 0x41, 0xd08, -1, 0xb},
    {"cortex-a73", "8A", 0x41, 0xd09, -1, 0xb},
    {"exynos-m1", "8A", 0x53, 0x001, -1, 0xf},
    {"falkor", "8A", 0x51, 0xc00, -1, 0xf},
    {"qdf24xx", "8A", 0x51, 0xc00, -1, 0xf},
    {"thunderx", "8A", 0x43, 0x0a0, -1, 0xf},
    {"thunderxt88p1", "8A", 0x43, 0x0a1, 0, 0xf},
    {"thunderxt88", "8A", 0x43, 0x0a1, -1, 0xf},
    {"thunderxt81", "8A", 0x43, 0x0a2, -1, 0xf},
    {"thunderxt83", "8A", 0x43, 0x0a3, -1, 0xf},
    {"thunderx2t99", "8_1A", 0x43, 0x0af, -1, 0x3f},
    {"xgene1", "8A", 0x50, 0x000, -1, 0x3},
    {"thunderx2t99p1", "8_1A", 0x42, 0x516, -1, 0x3f},
    {"vulcan", "8_1A", 0x42, 0x516, -1, 0x3f},
    {"cortex-a57.cortex-a53", "8A", 0x41, 0xd07d03, -1, 0xb},
    {"cortex-a72.cortex-a53", "8A", 0x41, 0xd08d03, -1, 0xb},
    {"cortex-a73.cortex-a35", "8A", 0x41, 0xd09d04, -1, 0xb},
    {"cortex-a73.cortex-a53", "8A", 0x41, 0xd09d03, -1, 0xb},
};

// The rewriting's table: the detection names, then "generic".
struct rewrite_row {
  const char* name;
  int arch_index;
  uint64_t bits;
};

// The row with an empty name ends the walk of both callers. Every architecture but "8_1A" maps to
// index 0, so a CPU row with another one needs a case here.
rewrite_row rewrite_at(size_t i) {
  constexpr size_t n = sizeof cpus / sizeof cpus[0];
  if (i < n) return {cpus[i].name, strcmp(cpus[i].arch, "8_1A") == 0 ? 1 : 0, cpus[i].bits};
  if (i == n) return {"generic", 0, 0x3};
  return {"", 4, 0};
}

const architecture_row* architecture(const char* id) {
  for (const architecture_row& a : architectures)
    if (!strcmp(a.id, id)) return &a;
  return nullptr;
}

// The number after the line's first ':', read as hexadecimal; -1 without
// digits.
long line_number(const char* line) {
  const char* colon = strchr(line, ':');
  if (!colon) return -1;
  char* end;
  // Base 16 accepts a "0x" prefix, so a part line with 0xd08 gives 0xd08.
  long value = strtol(colon + 1, &end, 16);
  return end == colon + 1 ? -1 : value;
}

// strtok writes into its argument, hence the copy. For crypto the line must have all of aes,
// pmull, sha1 and sha2.
bool every_word_in(const char* line, const char* words) {
  char copy[64];
  snprintf(copy, sizeof copy, "%s", words);
  for (char* word = strtok(copy, " "); word; word = strtok(nullptr, " "))
    if (!strstr(line, word)) return false;
  return true;
}

// Up to LIMIT distinct values: false when a further one arrives.
bool keep_distinct(long value, long* kept, int* count, int limit) {
  // A known value passes even when the table is full: with a limit of 2, the values 0xd03, 0xd07,
  // 0xd03 are accepted and a following 0xd08 is not.
  for (int i = 0; i < *count; ++i)
    if (kept[i] == value) return true;
  if (*count == limit) return false;
  kept[(*count)++] = value;
  return true;
}

}  // namespace

std::string extension_string_for_flags(uint64_t bits, uint64_t default_bits) {
  std::string out;
  for (const extension_row& e : extensions)
    if ((bits & e.bit) && !(default_bits & e.bit)) out += std::string("+") + e.name;
  for (const extension_row& e : extensions)
    if ((default_bits & e.bit) && !(bits & e.bit)) out += std::string("+no") + e.name;
  return out;
}

// TEXT must be empty or begin with '+', as the first character is skipped unread. Items take
// effect from left to right, and those before a bad item stay applied in *BITS.
int parse_extension_list(const char* text, uint64_t* bits) {
  while (*text) {
    const char* start = text + 1;
    const char* end = strchr(start, '+');
    if (!end) end = start + strlen(start);
    std::string item(start, end - start);
    if (item.empty()) return 1;
    // No extension's name begins with "no", so the prefix can only mean removal.
    bool remove = item.size() >= 2 && item.compare(0, 2, "no") == 0;
    std::string name = remove ? item.substr(2) : item;
    if (remove && name.empty()) return 1;
    const extension_row* found = nullptr;
    for (const extension_row& e : extensions)
      if (name == e.name) found = &e;
    if (!found) return 2;
    // "+nofp" on 0x3 clears 0x207 and leaves 0; a "+simd" after it sets 0x1 and the 0x2 it adds,
    // giving 0x3 again.
    if (remove)
      *bits &= ~(found->bit | found->removes);
    else
      *bits |= found->bit | found->adds;
    text = end;
  }
  return 0;
}

std::string rewrite_cpu_name(const char* value) {
  const char* plus = strchr(value, '+');
  std::string name = plus ? std::string(value, plus - value) : std::string(value);
  std::string extension_list = plus ? plus : "";
  for (size_t i = 0;; ++i) {
    rewrite_row row = rewrite_at(i);
    if (!*row.name) break;
    if (name != row.name) continue;
    if (row.arch_index >= 4) break;
    const architecture_row& arch = architectures[row.arch_index];
    uint64_t bits = row.bits;
    // The result is not looked at, so a bad item ends the list without a message. For
    // cortex-a53+crypto, 0xb becomes 0xf, which against armv8-a's 0x3 is written "+crypto+crc".
    parse_extension_list(extension_list.c_str(), &bits);
    return arch.name + extension_string_for_flags(bits, arch.bits);
  }
  // Reached when no row has the name. No value is returned after it, so the call must end the run.
  fatal_error(0, "unknown value %qs for -mcpu", value);
}

// The same walk as in rewrite_cpu_name, but an unknown name is an answer here rather than the end
// of the run; the extension list is not checked.
bool known_cpu_name(const char* value) {
  const char* plus = strchr(value, '+');
  std::string name = plus ? std::string(value, plus - value) : std::string(value);
  for (size_t i = 0;; ++i) {
    rewrite_row row = rewrite_at(i);
    if (!*row.name) return false;
    if (name == row.name) return row.arch_index < 4;
  }
}

std::string aarch64_rewrite_mcpu(int argc, const char* const* argv) {
  internal_assert(argc > 0);
  return rewrite_cpu_name(argv[argc - 1]);
}

std::string host_detect_local_cpu(int argc, const char* const* argv, const char* cpuinfo) {
  internal_assert(argc > 0);
  const char* kind = argv[0];
  bool arch = !strcmp(kind, "arch"), cpu = !strcmp(kind, "cpu"), tune = !strcmp(kind, "tune");
  if (!arch && !cpu && !tune) return "";
  FILE* f = fopen(cpuinfo, "r");
  if (!f) return "";
  long implementer = -1, variants[2], parts[2];
  int variant_count = 0, part_count = 0;
  bool have_features = false, doubt = false;
  uint64_t bits = 0;
  char line[128];
  while (!doubt && fgets(line, sizeof line, f)) {
    if (strstr(line, "implementer")) {
      long value = line_number(line);
      // A line without digits gives -1, which is kept as 0xff; no CPU row has that implementer, so
      // the look-up fails later.
      if (value == 255 || (implementer != -1 && (value & 0xff) != implementer))
        doubt = true;
      else if (implementer == -1)
        implementer = value & 0xff;
    } else if (strstr(line, "variant")) {
      if (!keep_distinct(line_number(line), variants, &variant_count, 2)) doubt = true;
    } else if (strstr(line, "part")) {
      if (!keep_distinct(line_number(line), parts, &part_count, 2)) doubt = true;
    } else if (!tune && !have_features && strstr(line, "Features")) {
      have_features = true;
      for (const extension_row& e : extensions)
        if (every_word_in(line, e.cpuinfo_words)) bits |= e.bit;
    }
  }
  fclose(f);
  // A lone part needs exactly one variant, since the variant may decide the row. Two parts may
  // come with differing variants, as the pair rows take any.
  if (doubt || implementer == -1 || part_count == 0 || (part_count == 1 && variant_count != 1)) return "";

  const cpu_row* found = nullptr;
  // For "arch" two parts go to the other branch, where the first part's row is enough to name the
  // architecture.
  if (!arch && part_count == 2) {
    // Twelve bits for each part keep the halves apart: 0xd07 << 12 | 0xd03 is 0xd07d03. Both
    // orders are tried, as either cluster may be listed first.
    unsigned a = unsigned(parts[0]) & 0xfff, b = unsigned(parts[1]) & 0xfff;
    for (const cpu_row& row : cpus)
      if (row.implementer == unsigned(implementer) && (row.part == (a << 12 | b) || row.part == (b << 12 | a))) {
        found = &row;
        break;
      }
  } else {
    for (const cpu_row& row : cpus)
      if (row.implementer == unsigned(implementer) && row.part == unsigned(parts[0]) &&
          (row.variant == -1 || (variant_count && row.variant == variants[0]))) {
        found = &row;
        break;
      }
  }
  if (!found) return "";
  std::string result;
  // Extensions are written as differences from what the option already implies: the CPU's own bits
  // for -mcpu, the architecture's for -march.
  uint64_t default_bits = found->bits;
  if (arch) {
    const architecture_row* a = architecture(found->arch);
    if (!a) return "";
    result = std::string("-march=") + a->name;
    default_bits = a->bits;
  } else {
    result = std::string(cpu ? "-mcpu=" : "-mtune=") + found->name;
  }
  if (tune) return result;
  return result + extension_string_for_flags(bits, default_bits);
}

}  // namespace driver_core
