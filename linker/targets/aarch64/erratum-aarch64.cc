// Detection of the Cortex-A53 erratum 843419 and 835769 sequences in A64
// code, and the ADRP-to-ADR rewrite that removes an 843419 sequence in
// place. Words are read little-endian in every instance.
#include "linker/targets/aarch64/erratum-aarch64.h"

#include "linker/targets/aarch64/insn-aarch64.h"

namespace quarry::aarch64 {

namespace {

uint32_t bits(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1); }
bool bit(uint32_t word, int n) { return ((word >> n) & 1) != 0; }

// V:opc of the single-register classes says which forms load: 1, 2 and 3
// are the general-register loads (LDR, LDRSW, LDRS*), 5 and 7 the SIMD and
// floating-point ones.
bool single_register_is_load(uint32_t word) {
  const uint32_t v_opc = (bit(word, 26) ? 4u : 0u) | bits(word, 22, 2);
  return v_opc == 1 || v_opc == 2 || v_opc == 3 || v_opc == 5 || v_opc == 7;
}

}  // namespace

Memory_access decode_memory_access(uint32_t word) {
  Memory_access m;
  if ((word & 0x0a000000) != 0x08000000) return m;
  const uint32_t rt = bits(word, 0, 5);
  if ((word & 0x3f000000) == 0x08000000) {  // load/store exclusive
    m = {true, rt, bit(word, 21) ? bits(word, 10, 5) : rt, bit(word, 22), bit(word, 21)};
  } else if ((word & 0x3a000000) == 0x28000000) {  // load/store pair
    m = {true, rt, bits(word, 10, 5), bit(word, 22), true};
  } else if ((word & 0x3b000000) == 0x18000000 ||  // load literal
             (word & 0x3b200c00) == 0x38200800 ||  // register offset
             (word & 0x3b200000) == 0x38000000 ||  // unscaled, indexed, unprivileged
             (word & 0x3b000000) == 0x39000000) {  // unsigned offset
    m = {true, rt, rt, single_register_is_load(word), false};
  } else if ((word & 0xbfbf0000) == 0x0c000000 || (word & 0xbfa00000) == 0x0c800000) {
    uint32_t n;
    switch (bits(word, 12, 4)) {
      case 0:
      case 2:
        n = 4;
        break;
      case 4:
      case 6:
        n = 3;
        break;
      case 7:
        n = 1;
        break;
      case 8:
      case 10:
        n = 2;
        break;
      default:
        return m;
    }
    m = {true, rt, rt + n - 1, bit(word, 22), false};
  } else if ((word & 0xbf9f0000) == 0x0d000000 || (word & 0xbf800000) == 0x0d800000) {
    const uint32_t rt2 = rt + (bit(word, 21) ? 1 : 0) + (bit(word, 13) ? 2 : 0);
    m = {true, rt, rt2, bit(word, 22), false};
  }
  return m;
}

bool is_erratum_843419_sequence(uint32_t adrp, uint32_t second, uint32_t last) {
  if (!decode_memory_access(second).is_access) return false;
  // A load of two registers does not take part.
  if ((second & 0x3a000000) == 0x28000000 && bit(second, 22)) return false;
  if ((second & 0x3f000000) == 0x08000000 && bit(second, 21) && bit(second, 22)) return false;
  if ((last & 0x3b000000) != 0x39000000) return false;
  return rn_of(last) == rd_of(adrp);
}

bool is_erratum_835769_pair(uint32_t first, uint32_t second) {
  // The multiply-accumulate test is one compare: it goes first.
  if ((second & 0xff000000) != 0x9b000000) return false;
  const uint32_t op31 = bits(second, 21, 3);
  if (op31 != 0 && op31 != 1 && op31 != 5) return false;
  const uint32_t ra = bits(second, 10, 5);
  if (ra == 31) return false;
  const Memory_access access = decode_memory_access(first);
  if (!access.is_access) return false;
  // A SIMD or floating-point transfer, and any store, always count.
  if (bit(first, 26) || !access.is_load) return true;
  const uint32_t rn = bits(second, 5, 5), rm = bits(second, 16, 5);
  // A multiply that consumes the loaded value waits for it.
  auto consumed = [&](uint32_t r) { return r == rn || r == rm || r == ra; };
  if (consumed(access.rt)) return false;
  if (access.is_pair && consumed(access.rt2)) return false;
  return true;
}

void scan_erratum_span(const unsigned char* contents, uint64_t start, uint64_t end, uint64_t section_address,
                       bool fix_843419, bool fix_835769, std::vector<Erratum_hit>* hits) {
  if (end <= start) return;
  const uint64_t span = end - start;
  const uint64_t a = section_address + start;
  auto word_at = [&](uint64_t off) { return read_insn(contents + start + off); };
  if (fix_843419 && (a & 3) == 0) {
    // Only the words at page offsets 0xff8 and 0xffc can start a sequence.
    uint64_t idx = (a & 0xfff) < 0xff8 ? 0xff8 - (a & 0xfff) : 0;
    while (span >= idx + 12) {
      const uint32_t w0 = word_at(idx);
      if (is_adrp(w0)) {
        const uint32_t w1 = word_at(idx + 4), w2 = word_at(idx + 8);
        const uint32_t adrp_offset = static_cast<uint32_t>(start + idx);
        if (is_erratum_843419_sequence(w0, w1, w2)) {
          hits->push_back({static_cast<uint32_t>(start + idx + 8), w2, 4, adrp_offset});
        } else if (span >= idx + 16 && (w2 & 0x7c000000) != 0x14000000 && (w2 & 0xffdffc1f) != 0xd61f0000) {
          const uint32_t w3 = word_at(idx + 12);
          if (is_erratum_843419_sequence(w0, w1, w3))
            hits->push_back({static_cast<uint32_t>(start + idx + 12), w3, 4, adrp_offset});
        }
      }
      idx += ((a + idx) & 0xfff) == 0xff8 ? 4 : 0xffc;
    }
  }
  if (fix_835769 && span > 4) {
    for (uint64_t off = 0;;) {
      if (off + 8 > span) break;
      if (is_erratum_835769_pair(word_at(off), word_at(off + 4))) {
        hits->push_back(
            {static_cast<uint32_t>(start + off + 4), word_at(off + 4), 5, static_cast<uint32_t>(start + off)});
        off += 4;
      }
      if (off + 8 >= span) break;
      off += 4;
    }
  }
}

bool adrp_to_adr(uint32_t adrp, uint64_t place, uint32_t* adr) {
  const uint64_t imm = (static_cast<uint64_t>(bits(adrp, 5, 19)) << 2) | bits(adrp, 29, 2);
  // The 21-bit immediate counts pages, signed.
  const int64_t pages = static_cast<int64_t>(imm << 43) >> 43;
  const uint64_t target_page = page_of(place) + static_cast<uint64_t>(pages * 4096);
  const int64_t d = static_cast<int64_t>(target_page - place);
  if (d < -0x100000 || d > 0xfffff) return false;
  *adr = (adrp & 0x1f00001f) | static_cast<uint32_t>((d & 3) << 29) | static_cast<uint32_t>(((d >> 2) & 0x7ffff) << 5);
  return true;
}

}  // namespace quarry::aarch64
