// The one access every MIPS loop over relocation records goes through. An
// ELF32 record is the generic one; an ELF64 record of the MIPS64 ABI holds
// up to three types and a special symbol: r_sym is a 32-bit word at byte 8,
// then r_ssym, r_type3, r_type2 and r_type, one byte each, in this order
// in both byte orders, so r_type is always byte 15.
#ifndef LINKER_TARGETS_MIPS_RELOC_RECORD_MIPS_H
#define LINKER_TARGETS_MIPS_RELOC_RECORD_MIPS_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "linker/base/elf.h"
#include "linker/base/errors.h"

namespace quarry {

template <unsigned int sh_type, int size, bool big_endian>
class Mips_reloc_record {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  static constexpr bool has_addend = sh_type == elf::SHT_RELA;
  static constexpr unsigned int record_size = (size / 8) * (has_addend ? 3 : 2);

  explicit Mips_reloc_record(const unsigned char* p) : p_(p) {}

  Address r_offset() const { return elf::read_value<big_endian, Address>(p_); }
  uint32_t r_sym() const {
    if constexpr (size == 32)
      return elf::read_value<big_endian, uint32_t>(p_ + 4) >> 8;
    else
      return elf::read_value<big_endian, uint32_t>(p_ + 8);
  }
  unsigned int r_type() const {
    if constexpr (size == 32)
      return elf::read_value<big_endian, uint32_t>(p_ + 4) & 0xff;
    else
      return p_[15];
  }
  unsigned int r_type2() const { return size == 32 ? 0 : p_[14]; }
  unsigned int r_type3() const { return size == 32 ? 0 : p_[13]; }
  unsigned int r_ssym() const { return size == 32 ? 0 : p_[12]; }
  int64_t r_addend() const {
    if constexpr (!has_addend) internal_unreachable();
    if constexpr (size == 32)
      return elf::read_value<big_endian, int32_t>(p_ + 8);
    else
      return elf::read_value<big_endian, int64_t>(p_ + 16);
  }

 private:
  const unsigned char* p_;
};

// Writes an output record at OUT from the input record at IN with a new
// offset and symbol index: the type bytes (and r_ssym) stay the input's.
template <unsigned int sh_type, int size, bool big_endian>
class Mips_reloc_record_write {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  Mips_reloc_record_write(unsigned char* out, const unsigned char* in) : out_(out), in_(in) {}

  void put_r_offset(Address offset) { elf::write_value<big_endian>(out_, offset); }
  void put_r_sym(uint32_t symndx) {
    if constexpr (size == 32) {
      const uint32_t info = elf::read_value<big_endian, uint32_t>(in_ + 4);
      elf::write_value<big_endian>(out_ + 4, (symndx << 8) | (info & 0xff));
    } else {
      elf::write_value<big_endian>(out_ + 8, symndx);
      std::memcpy(out_ + 12, in_ + 12, 4);
    }
  }
  // The plain r_info form of the class, as the generic loops make it.
  void put_r_info(uint64_t info) {
    if constexpr (size == 32)
      put_r_sym(static_cast<uint32_t>(info >> 8));
    else
      put_r_sym(static_cast<uint32_t>(info >> 32));
  }
  void put_r_addend(int64_t addend) {
    if constexpr (sh_type != elf::SHT_RELA) {
      // A REL record has no room for one: asking is the caller's fault.
      (void)addend;
      internal_unreachable();
    } else if constexpr (size == 32) {
      elf::write_value<big_endian>(out_ + 8, static_cast<int32_t>(addend));
    } else {
      elf::write_value<big_endian>(out_ + 16, addend);
    }
  }

 private:
  unsigned char* out_;
  const unsigned char* in_;
};

// The record access of the generic relocation loops: info() gives the
// symbol index and the first type in the plain ELF form of the class, so
// the loops find the symbol of a MIPS64 record as of any other.
template <int sh_type, int size, bool big_endian>
struct Mips_reloc_types {
  using Record = Mips_reloc_record<static_cast<unsigned int>(sh_type), size, big_endian>;
  using Address = typename Record::Address;
  using Write = Mips_reloc_record_write<static_cast<unsigned int>(sh_type), size, big_endian>;
  static constexpr int reloc_size = static_cast<int>(Record::record_size);
  static constexpr bool has_addend = Record::has_addend;
  static Address offset(const unsigned char* p) { return Record(p).r_offset(); }
  static uint64_t info(const unsigned char* p) {
    const Record r(p);
    if constexpr (size == 32)
      return (uint64_t{r.r_sym()} << 8) | r.r_type();
    else
      return (uint64_t{r.r_sym()} << 32) | r.r_type();
  }
  static int64_t addend(const unsigned char* p) {
    if constexpr (has_addend)
      return Record(p).r_addend();
    else
      return 0;
  }
};

}  // namespace quarry

#endif
