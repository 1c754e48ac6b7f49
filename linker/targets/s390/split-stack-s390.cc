// s390 split stacks: which relocations of split-stack code are calls, and
// the rewrite of a caller's prologue when the callee was built without
// split-stack support. A split-stack prologue may save %r14 and call a
// helper first, then compares the stack pointer with the guard in the
// thread control block (plus the frame size) and, when the stack is short,
// calls the morestack routine with a parameter block whose first word is
// the frame size. The rewrite asks for split_stack_adjust_size more: in the
// block always, in the comparison's immediate where it has room, or else by
// removing the check so that the function always goes through the routine,
// which reads the larger size from the block.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/s390/target-s390.h"

namespace quarry {

namespace {

using namespace elf;

// The bytes of one function's section, asked whether patterns lie at an
// offset. A pattern matches only where it lies wholly inside the view.
class Prologue {
 public:
  Prologue(const unsigned char* view, size_t view_size) : view_(view), size_(view_size) {}

  bool has(size_t at, const unsigned char* bytes, size_t length) const {
    return at <= size_ && length <= size_ - at && std::memcmp(view_ + at, bytes, length) == 0;
  }
  template <size_t n>
  bool has(size_t at, const unsigned char (&bytes)[n]) const {
    return has(at, bytes, n);
  }
  bool inside(size_t at, size_t length) const { return at <= size_ && length <= size_ - at; }
  unsigned char at(size_t offset) const { return view_[offset]; }
  uint64_t be(size_t offset, unsigned int width) const {
    uint64_t v = 0;
    for (unsigned int i = 0; i < width; ++i) v = (v << 8) | view_[offset + i];
    return v;
  }

 private:
  const unsigned char* view_;
  size_t size_;
};

const unsigned char save64[] = {0xe3, 0xe0, 0xf0, 0x08, 0x00, 0x24};
const unsigned char restore64[] = {0xe3, 0xe0, 0xf0, 0x08, 0x00, 0x04};
const unsigned char save32[] = {0x50, 0xe0, 0xf0, 0x04};
const unsigned char restore32[] = {0x58, 0xe0, 0xf0, 0x04};
const unsigned char larl1[] = {0xc0, 0x10};
const unsigned char brasl14[] = {0xc0, 0xe5};
const unsigned char bras1[] = {0xa7, 0x15, 0x00, 0x06};
const unsigned char call32a[] = {0x58, 0xe0, 0x10, 0x00, 0x58, 0x10, 0x10, 0x04, 0x0d, 0xee};
const unsigned char call32b[] = {0x18, 0xe1, 0x5a, 0xe0, 0x10, 0x00, 0x5a, 0x10, 0x10, 0x04, 0x0d, 0xee};
const unsigned char tp64[] = {0xb2, 0x4f, 0x00, 0x10, 0xeb, 0x11, 0x00, 0x20, 0x00, 0x0d, 0xb2, 0x4f, 0x00, 0x11};
const unsigned char tp32[] = {0xb2, 0x4f, 0x00, 0x10};
const unsigned char cmp64[] = {0xe3, 0xf0, 0x10, 0x38, 0x00, 0x20};
const unsigned char cmp32[] = {0x59, 0xf0, 0x10, 0x20};
const unsigned char jlow[] = {0xc0, 0x44};
const unsigned char jalways[] = {0xc0, 0xf4};

// The check that loads the guard into a register X, adds the frame size to
// it and compares: its end H, the constant K and where K's immediate lies.
struct Stack_check {
  bool present = false;
  bool has_constant = false;
  bool immediate32 = false;  // algfi or alfi, whose immediate may be rewritten
  uint64_t constant = 0;
  size_t immediate_at = 0;
  size_t end = 0;
};

template <int size>
bool match_check(const Prologue& code, size_t e, Stack_check* check) {
  const bool is64 = size == 64;
  const size_t tp_length = is64 ? sizeof tp64 : sizeof tp32;
  if (!(is64 ? code.has(e, tp64) : code.has(e, tp32))) {
    check->end = e;
    return true;
  }
  check->present = true;
  const size_t g = e + tp_length;
  if (is64 ? code.has(g, cmp64) : code.has(g, cmp32)) {
    check->end = g + (is64 ? sizeof cmp64 : sizeof cmp32);
    return true;
  }
  // lg %rX,56(%r1) or l %rX,32(%r1): the guard into X.
  const size_t guard_length = is64 ? 6 : 4;
  if (!code.inside(g, guard_length)) return false;
  const unsigned int x = code.at(g + 1) >> 4;
  const bool guard =
      is64 ? code.at(g) == 0xe3 && (code.at(g + 1) & 0x0f) == 0 && code.at(g + 2) == 0x10 && code.at(g + 3) == 0x38 &&
                 code.at(g + 4) == 0x00 && code.at(g + 5) == 0x04
           : code.at(g) == 0x58 && (code.at(g + 1) & 0x0f) == 0 && code.at(g + 2) == 0x10 && code.at(g + 3) == 0x20;
  if (!guard) return false;
  const size_t a = g + guard_length;
  const auto reg = static_cast<unsigned char>(x << 4);
  // aghi/ahi %rX,imm16 (a positive one), or algfi/alfi %rX,imm32.
  const unsigned char add16 = static_cast<unsigned char>(reg | (is64 ? 0x0b : 0x0a));
  const unsigned char add32 = static_cast<unsigned char>(reg | (is64 ? 0x0a : 0x0b));
  size_t c;
  if (code.inside(a, 4) && code.at(a) == 0xa7 && code.at(a + 1) == add16 && (code.at(a + 2) & 0x80) == 0) {
    check->constant = code.be(a + 2, 2);
    c = a + 4;
  } else if (code.inside(a, 6) && code.at(a) == 0xc2 && code.at(a + 1) == add32) {
    check->constant = code.be(a + 2, 4);
    check->immediate32 = true;
    c = a + 6;
  } else {
    return false;
  }
  check->has_constant = true;
  check->immediate_at = a + 2;
  // cgr %r15,%rX or cr %r15,%rX.
  const unsigned char cmpreg64[] = {0xb9, 0x20, 0x00, static_cast<unsigned char>(0xf0 | x)};
  const unsigned char cmpreg32[] = {0x19, static_cast<unsigned char>(0xf0 | x)};
  if (is64 ? !code.has(c, cmpreg64) : !code.has(c, cmpreg32)) return false;
  check->end = c + (is64 ? sizeof cmpreg64 : sizeof cmpreg32);
  return true;
}

// Where the stack check starts: after the optional save of %r14 and the
// call of a helper.
template <int size>
size_t check_start(const Prologue& code, size_t f) {
  if constexpr (size == 64) {
    if (code.has(f, save64) && code.has(f + 6, larl1) && code.has(f + 12, brasl14) && code.has(f + 18, restore64))
      return f + 24;
  } else {
    if (code.has(f, save32)) {
      if (code.has(f + 4, larl1) && code.has(f + 10, brasl14) && code.has(f + 16, restore32)) return f + 20;
      if (code.has(f + 4, bras1) && code.has(f + 16, call32a) && code.has(f + 26, restore32)) return f + 30;
      if (code.has(f + 4, bras1) && code.has(f + 16, call32b) && code.has(f + 28, restore32)) return f + 32;
    }
  }
  return f;
}

}  // namespace

template <int size>
bool Target_s390<size>::do_is_call_to_unsplit(const Global_symbol* symbol, const unsigned char* reloc,
                                              const unsigned char* view, size_t view_size) const {
  const elf::Rela<size, true> rela(reloc);
  const unsigned int r_type = reloc_type<size>(rela.get_r_info());
  const uint64_t r_offset = rela.get_r_offset();
  // Calls through the PLT, PLT offsets and the 16-bit relative branches
  // (bras, brc) reach the function's code.
  if (s390::group_of(r_type) == s390::Group::plt_call || r_type == R_390_PC16DBL || r_type == R_390_PLTOFF16 ||
      r_type == R_390_PLTOFF32 || r_type == R_390_PLTOFF64)
    return true;
  if (r_type != R_390_PC32DBL) return false;
  if (r_offset < 2 || r_offset + 3 >= view_size) {
    report_error(_("instruction with PC32DBL not wholly within section"));
    return false;
  }
  // larl only takes the address; any other instruction (brasl, brcl)
  // branches to it.
  return !(view[r_offset - 2] == 0xc0 && (view[r_offset - 1] & 0x0f) == 0);
}

template <int size>
bool Target_s390<size>::do_adjust_call_to_unsplit(const Relobj* relobj, unsigned int shndx, off_t function_offset,
                                                  size_t, const unsigned char* relocs, size_t reloc_count,
                                                  unsigned char* view, size_t view_size, std::string*, std::string*) {
  constexpr unsigned int word = size / 8;
  const Prologue code(view, view_size);
  auto* object = const_cast<Sized_relobj_file<size, true>*>(dynamic_cast<const Sized_relobj_file<size, true>*>(relobj));
  internal_assert(object != nullptr);
  const size_t f = static_cast<size_t>(function_offset);

  // Nothing is written until every part has matched.
  auto rewrite = [&]() -> bool {
    const size_t e = check_start<size>(code, f);
    Stack_check check;
    if (!match_check<size>(code, e, &check)) return false;
    const size_t h = check.end;
    if (!code.has(h, larl1)) return false;

    // The larl's relocation names the parameter block.
    const unsigned char* block_reloc = nullptr;
    for (size_t i = 0; i < reloc_count; ++i) {
      const unsigned char* r = relocs + i * elf::Elf_sizes<size>::rela_size;
      if (elf::Rela<size, true>(r).get_r_offset() == h + 2) {
        block_reloc = r;
        break;
      }
    }
    if (block_reloc == nullptr) return false;
    const elf::Rela<size, true> rela(block_reloc);
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    if (reloc_type<size>(rela.get_r_info()) != R_390_PC32DBL || r_sym >= object->local_symbol_count() ||
        r_sym >= object->local_values().size())
      return false;
    const auto& local = object->local_values()[r_sym];
    if (!local.is_ordinary || local.input_shndx == 0 || local.input_shndx >= object->shnum()) return false;
    if (!code.has(h + 6, check.present ? jlow : jalways)) return false;

    const unsigned int block_shndx = local.input_shndx;
    Output_section* os = object->do_output_section(block_shndx);
    if (os == nullptr) return false;
    size_t block_view_size = 0;
    unsigned char* block_view = object->do_get_output_view(block_shndx, &block_view_size);
    if (block_view == nullptr) return false;
    const uint64_t block = object->do_local_symbol_value(r_sym, static_cast<uint64_t>(rela.get_r_addend())) - 2 -
                           os->address() - object->do_output_section_offset(block_shndx);
    if (block > block_view_size || word > block_view_size - block) return false;
    uint64_t w = 0;
    for (unsigned int i = 0; i < word; ++i) w = (w << 8) | block_view[block + i];
    if (check.has_constant && w != check.constant) return false;

    const int32_t adjust = static_cast<int32_t>(reloc_settings().split_stack_adjust_size);
    uint64_t adjusted = w + static_cast<uint64_t>(static_cast<int64_t>(adjust));
    if constexpr (size == 32) adjusted &= 0xffffffffu;
    for (unsigned int i = 0; i < word; ++i)
      block_view[block + i] = static_cast<unsigned char>(adjusted >> (8 * (word - 1 - i)));
    if (!check.present) return true;
    if (check.immediate32 && adjusted <= 0xffffffffu) {
      elf::write_value<true>(view + check.immediate_at, static_cast<uint32_t>(adjusted));
      return true;
    }
    // The size does not fit the check: without it the routine always
    // runs, brcl 4 becoming brcl 15.
    this->set_view_to_nop(view, view_size, static_cast<off_t>(e), h - e);
    view[h + 7] = 0xf4;
    return true;
  };
  if (!rewrite() && !object->has_no_split_stack())
    object->error(_("failed to match split-stack sequence at section %u offset %0zx"), shndx, f);
  return true;
}

#define QUARRY_INSTANTIATE_SPLIT_STACK(size)                                                                       \
  template bool Target_s390<size>::do_is_call_to_unsplit(const Global_symbol*, const unsigned char*,               \
                                                         const unsigned char*, size_t) const;                      \
  template bool Target_s390<size>::do_adjust_call_to_unsplit(const Relobj*, unsigned int, off_t, size_t,           \
                                                             const unsigned char*, size_t, unsigned char*, size_t, \
                                                             std::string*, std::string*);

QUARRY_INSTANTIATE_SPLIT_STACK(32)
QUARRY_INSTANTIATE_SPLIT_STACK(64)

}  // namespace quarry
