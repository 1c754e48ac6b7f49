// The disassembler library's set-up calls and the A64 decoding function:
// it takes the four octets at the address from the caller's buffer (bounded
// by the buffer and the caller's stop address) in the code's byte order and
// hands them to the decoder.
#include "platform/disassembler/disassembler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// AArch64 mapping symbols ("$x", "$d" and their "$x.name" forms) mark code
// and data; they never name a place in the listing.
bool is_mapping_symbol(const Zuk_symbol* symbol) {
  const char* n = symbol->name;
  if (!n || n[0] != '$' || (n[1] != 'x' && n[1] != 'd')) return false;
  return n[2] == '\0' || n[2] == '.';
}

bool aarch64_symbol_is_valid(Zuk_symbol* symbol, disassemble_info*) { return symbol && !is_mapping_symbol(symbol); }

bool any_symbol_is_valid(Zuk_symbol* symbol, disassemble_info*) { return symbol != nullptr; }

void default_print_address(uint64_t address, disassemble_info* info) {
  info->fprintf_func(info->stream, "0x%llx", static_cast<unsigned long long>(address));
}

bool no_symbol_at_address(uint64_t, disassemble_info*) { return false; }

// The mapping symbols of one section, by address: true where a data run
// starts. Rebuilt when the caller's table or section changes.
struct Mapping_cache {
  Zuk_symbol** table = nullptr;
  int size = -1;
  const Zuk_section* section = nullptr;
  std::vector<std::pair<uint64_t, bool>> runs;
};
Mapping_cache mapping_cache;

// Is ADDRESS inside a data run of its section: the closest mapping symbol at
// or before it is "$d"?
bool in_data_run(uint64_t address, const disassemble_info* info) {
  Mapping_cache& c = mapping_cache;
  if (c.table != info->symtab || c.size != info->symtab_size || c.section != info->section) {
    c.table = info->symtab;
    c.size = info->symtab_size;
    c.section = info->section;
    c.runs.clear();
    for (int i = 0; i < info->symtab_size; ++i) {
      const Zuk_symbol* s = info->symtab[i];
      if (s && s->section == info->section && is_mapping_symbol(s))
        c.runs.emplace_back(zuk_symbol_address(s), s->name[1] == 'd');
    }
    std::stable_sort(c.runs.begin(), c.runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  auto it = std::upper_bound(c.runs.begin(), c.runs.end(), address,
                             [](uint64_t a, const auto& run) { return a < run.first; });
  if (it == c.runs.begin()) return false;
  return std::prev(it)->second;
}

int decode_aarch64(uint64_t address, disassemble_info* info, bool big_endian) {
  if (address < info->buffer_vma) return -1;
  uint64_t offset = address - info->buffer_vma;
  if (offset >= info->buffer_length) return -1;
  uint64_t available = info->buffer_length - offset;
  if (info->stop_vma > address && info->stop_vma - address < available) available = info->stop_vma - address;
  const unsigned char* p = info->buffer + offset;
  info->bytes_per_chunk = 4;
  info->insn_info_valid = false;
  info->branch_delay_insns = 0;
  bool data = in_data_run(address, info) && !(info->flags & MNEMO_DISASSEMBLE_DATA);
  if (available < 4 || (data && (address & 3) != 0)) {
    // A tail shorter than a word, or data that is not word aligned.
    unsigned n = available < 4 ? unsigned(available) : unsigned(4 - (address & 3));
    if (n > available) n = unsigned(available);
    info->bytes_per_chunk = 1;
    info->fprintf_func(info->stream, ".byte\t");
    for (unsigned i = 0; i < n; ++i) info->fprintf_func(info->stream, "%s0x%02x", i ? ", " : "", p[i]);
    return int(n);
  }
  // A64 instructions are little-endian words in either kind of object; data
  // words follow the object's byte order.
  uint32_t little = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  if (data) {
    uint32_t big = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    info->fprintf_func(info->stream, ".word\t0x%08x", big_endian ? big : little);
    info->display_endian = big_endian ? 0 : 1;
    return 4;
  }
  info->display_endian = 1;
  print_aarch64_instruction(little, address, info);
  return 4;
}

int decode_aarch64_le(uint64_t address, disassemble_info* info) { return decode_aarch64(address, info, false); }
int decode_aarch64_be(uint64_t address, disassemble_info* info) { return decode_aarch64(address, info, true); }

}  // namespace

void init_disassemble_info(disassemble_info* info, void* stream, mnemo_fprintf_ftype fprintf_func) {
  *info = disassemble_info{};
  info->fprintf_func = fprintf_func;
  info->stream = stream;
  info->endian = 2;
  info->display_endian = 2;
  info->octets_per_byte = 1;
  info->print_address_func = default_print_address;
  info->symbol_at_address_func = no_symbol_at_address;
  info->symbol_is_valid = any_symbol_is_valid;
  info->bytes_per_chunk = 0;
}

disassembler_ftype disassembler(zuk_architecture arch, bool big_endian, unsigned long, Zuk_file*) {
  if (arch == zuk_arch_aarch64) return big_endian ? decode_aarch64_be : decode_aarch64_le;
  return nullptr;
}

void disassemble_init_for_target(disassemble_info* info) {
  if (info->arch != zuk_arch_aarch64) return;
  info->symbol_is_valid = aarch64_symbol_is_valid;
  info->bytes_per_chunk = 4;
  // Instruction words show as the numbers they are.
  info->display_endian = 1;
  mapping_cache = Mapping_cache{};
}

void disassembler_usage(FILE* stream) {
  // The A64 decoder takes no options.
  (void)stream;
}

char* remove_whitespace_and_extra_commas(char* text) {
  char* out = text;
  bool pending_comma = false;
  for (char* in = text; *in; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (isspace(c)) continue;
    if (c == ',') {
      pending_comma = out != text;
      continue;
    }
    if (pending_comma) *out++ = ',';
    pending_comma = false;
    *out++ = char(c);
  }
  *out = '\0';
  return text;
}
