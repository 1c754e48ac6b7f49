// The incremental sections of a previous output as bytes: checked once
// when attached (every entry, block and table must lie inside its section),
// then read in place in the file's byte order.
#ifndef LINKER_INCREMENTAL_READER_H
#define LINKER_INCREMENTAL_READER_H

#include <cstdint>
#include <cstring>
#include <string>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/incremental/incremental.h"
#include "utility/align.h"

namespace quarry {

struct Incremental_image_views {
  const unsigned char* inputs = nullptr;
  uint64_t inputs_size = 0;
  const unsigned char* symtab = nullptr;
  uint64_t symtab_size = 0;
  const unsigned char* relocs = nullptr;
  uint64_t relocs_size = 0;
  const unsigned char* got_plt = nullptr;
  uint64_t got_plt_size = 0;
  const unsigned char* strtab = nullptr;
  uint64_t strtab_size = 0;
};

// Puts fields one after another into a view of LENGTH bytes; a field past
// the end is an inconsistency of the writer. With ONLY_CHANGES a field is
// stored only where the view holds another value (an update's image).
template <int size, bool big_endian>
struct Incremental_record_writer {
  unsigned char* view;
  uint64_t length;
  uint64_t pos;
  bool only_changes = false;
  void put16(uint16_t v) { put<uint16_t>(v); }
  void put32(uint32_t v) { put<uint32_t>(v); }
  void put64(uint64_t v) { put<uint64_t>(v); }
  // An address or size: a word of the ELF class.
  void put_address(uint64_t v) {
    if constexpr (size == 32)
      put32(static_cast<uint32_t>(v));
    else
      put64(v);
  }
  template <typename T>
  void put(T v) {
    internal_assert(pos <= length && length - pos >= sizeof(T));
    store_value<big_endian, T>(view + pos, v, only_changes);
    pos += sizeof(T);
  }
  // Every info block starts at a multiple of 8.
  void pad_to_8() {
    if (pos % 8 != 0) put32(0);
  }
  void put_entry(uint32_t name, uint32_t info, int64_t seconds, int32_t nanoseconds, uint16_t flags, uint16_t serial) {
    put32(name);
    put32(info);
    put64(static_cast<uint64_t>(seconds));
    put32(static_cast<uint32_t>(nanoseconds));
    put16(flags);
    put16(serial);
  }
};

// The GOT and PLT description: counts, type bytes (0xff for an entry no
// symbol claims), descriptors, PLT owners. Padding and the descriptors of
// unclaimed entries are zeros: an update writes over the previous output.
template <bool big_endian>
class Got_plt_writer {
 public:
  Got_plt_writer(unsigned char* view, uint32_t got_count, uint32_t plt_count)
      : view_(view), got_count_(got_count), plt_count_(plt_count) {
    memset(view, 0, incremental_format::got_plt_size(got_count, plt_count));
    elf::write_value<big_endian, uint32_t>(view, got_count);
    elf::write_value<big_endian, uint32_t>(view + 4, plt_count);
    memset(view + 8, incremental_format::unclaimed_got_entry, got_count);
  }
  void claim_got(uint64_t position, uint32_t got_type, bool local, uint32_t first, uint32_t second) {
    internal_assert(position < got_count_ && got_type <= 126);
    view_[8 + position] = static_cast<unsigned char>(got_type | (local ? 0x80 : 0));
    unsigned char* descriptor = descriptors() + 8 * position;
    elf::write_value<big_endian, uint32_t>(descriptor, first);
    elf::write_value<big_endian, uint32_t>(descriptor + 4, second);
  }
  void claim_plt(uint64_t position, uint32_t symtab_index) {
    internal_assert(position < plt_count_ && symtab_index != 0);
    elf::write_value<big_endian, uint32_t>(descriptors() + 8 * uint64_t{got_count_} + 4 * position, symtab_index);
  }

 private:
  unsigned char* descriptors() const { return view_ + 8 + trove::align_to(got_count_, 4); }
  unsigned char* view_;
  uint32_t got_count_;
  uint32_t plt_count_;
};

template <bool big_endian>
class Incremental_image {
 public:
  struct Symbol_record {
    uint32_t symtab_index, section, next, reloc_count, reloc_offset;
  };
  struct Section_record {
    uint32_t name, out_shndx;
    uint64_t offset, size;
  };

  // False, with the reason in *PROBLEM, when the records do not fit.
  bool attach(const Incremental_image_views& views, int elf_size, std::string* problem) {
    views_ = views;
    section_record_size_ = incremental_format::section_record_size(elf_size);
    // Bytes after the last NUL of the string table are never read.
    strtab_usable_ = views.strtab_size;
    while (strtab_usable_ > 0 && views.strtab[strtab_usable_ - 1] != '\0') --strtab_usable_;
    if (views.inputs_size < incremental_format::header_size) return fail(problem, "short header");
    // Another version's records are not read at all; the caller reports
    // the version.
    if (version() != incremental_format::version) return true;
    count_ = word(views.inputs, 4);
    if ((views.inputs_size - incremental_format::header_size) / incremental_format::entry_size < count_)
      return fail(problem, "input entries outside their section");
    for (uint32_t i = 0; i < count_; ++i)
      if (!check_entry(i, problem)) return false;
    if (views.got_plt_size < 8) return fail(problem, "short GOT and PLT record");
    uint64_t got = word(views.got_plt, 0);
    uint64_t plt = word(views.got_plt, 4);
    if (incremental_format::got_plt_size(got, plt) > views.got_plt_size)
      return fail(problem, "GOT and PLT record outside its section");
    return true;
  }

  uint32_t version() const { return word(views_.inputs, 0); }
  uint32_t input_count() const { return count_; }
  uint32_t command_line_offset() const { return word(views_.inputs, 8); }
  // Null for an offset at or past the last NUL of the table.
  const char* string(uint32_t offset) const {
    return offset < strtab_usable_ ? reinterpret_cast<const char*>(views_.strtab + offset) : nullptr;
  }
  const char* input_name(uint32_t i) const { return string(word(entry(i), 0)); }
  uint32_t info_offset(uint32_t i) const { return word(entry(i), 4); }
  void input_mtime(uint32_t i, int64_t* seconds, int32_t* nanoseconds) const {
    *seconds = static_cast<int64_t>(elf::read_value<big_endian, uint64_t>(entry(i) + 8));
    *nanoseconds = static_cast<int32_t>(word(entry(i), 16));
  }
  uint16_t input_flags(uint32_t i) const { return elf::read_value<big_endian, uint16_t>(entry(i) + 20); }
  unsigned int input_kind(uint32_t i) const { return input_flags(i) & 0xff; }
  unsigned int input_arg_serial(uint32_t i) const { return elf::read_value<big_endian, uint16_t>(entry(i) + 22); }
  // Archive members or script inputs: their count and their input indexes.
  uint32_t member_count(uint32_t i) const { return block_word(i, 0); }
  uint32_t member_index(uint32_t i, uint32_t m) const {
    uint32_t at = input_kind(i) == INCREMENTAL_INPUT_ARCHIVE ? 8 + 4 * m : 4 + 4 * m;
    return (block_word(i, at) - incremental_format::header_size) / incremental_format::entry_size;
  }
  // The word AT bytes into the block of input I.
  uint32_t block_word(uint32_t i, uint64_t at) const { return word(views_.inputs, uint64_t{info_offset(i)} + at); }
  // Archives: the names of the symbols whose members the link left out.
  uint32_t unused_symbol_count(uint32_t i) const { return block_word(i, 4); }
  const char* unused_symbol(uint32_t i, uint32_t u) const {
    return string(block_word(i, 8 + 4 * uint64_t{member_count(i)} + 4 * u));
  }
  // Objects: header words, section records, symbol records, groups.
  Section_record section_record(uint32_t i, uint32_t p) const {
    uint64_t at = incremental_format::object_header_size + uint64_t{section_record_size_} * p;
    Section_record r;
    r.name = block_word(i, at);
    r.out_shndx = block_word(i, at + 4);
    if (section_record_size_ == 16) {
      r.offset = block_word(i, at + 8);
      r.size = block_word(i, at + 12);
    } else {
      r.offset = block_quad(i, at + 8);
      r.size = block_quad(i, at + 16);
    }
    return r;
  }
  Symbol_record symbol_record(uint32_t i, uint32_t k) const {
    uint64_t at = symbols_start(i) + uint64_t{incremental_format::symbol_record_size} * k;
    return Symbol_record{block_word(i, at), block_word(i, at + 4), block_word(i, at + 8), block_word(i, at + 12),
                         block_word(i, at + 16)};
  }
  uint32_t comdat_signature(uint32_t i, uint32_t q) const {
    return block_word(
        i, symbols_start(i) + uint64_t{incremental_format::symbol_record_size} * block_word(i, 4) + 4 * uint64_t{q});
  }
  // The chain head of global symbol G (0 when none or out of the table).
  uint32_t chain_head(uint32_t g) const {
    return uint64_t{g} * 4 + 4 <= views_.symtab_size ? word(views_.symtab, 4 * uint64_t{g}) : 0;
  }
  uint32_t got_count() const { return word(views_.got_plt, 0); }
  uint32_t plt_count() const { return word(views_.got_plt, 4); }
  unsigned char got_type(uint32_t j) const { return views_.got_plt[8 + j]; }
  uint32_t got_descriptor(uint32_t j, int half) const {
    return word(views_.got_plt, descriptors_start() + 8 * uint64_t{j} + 4 * half);
  }
  uint32_t plt_symbol(uint32_t j) const {
    return word(views_.got_plt, descriptors_start() + 8 * uint64_t{got_count()} + 4 * uint64_t{j});
  }
  const Incremental_image_views& views() const { return views_; }

 private:
  static bool fail(std::string* problem, const char* what) {
    *problem = what;
    return false;
  }
  static uint32_t word(const unsigned char* p, uint64_t at) { return elf::read_value<big_endian, uint32_t>(p + at); }
  uint64_t block_quad(uint32_t i, uint64_t at) const {
    return elf::read_value<big_endian, uint64_t>(views_.inputs + info_offset(i) + at);
  }
  const unsigned char* entry(uint32_t i) const { return views_.inputs + incremental_format::entry_offset(i); }
  uint64_t symbols_start(uint32_t i) const {
    return incremental_format::object_header_size + uint64_t{section_record_size_} * block_word(i, 0);
  }
  uint64_t descriptors_start() const { return 8 + trove::align_to(got_count(), 4); }
  // Whether BYTES bytes from the block of input I lie inside the section.
  bool block_fits(uint32_t i, uint64_t bytes) const {
    uint64_t start = info_offset(i);
    return start <= views_.inputs_size && bytes <= views_.inputs_size - start;
  }
  // An entry offset that names an input of KIND (any when 0).
  bool names_input(uint32_t offset, unsigned int kind) const {
    if (offset < incremental_format::header_size) return false;
    uint32_t relative = offset - incremental_format::header_size;
    if (relative % incremental_format::entry_size != 0) return false;
    uint32_t index = relative / incremental_format::entry_size;
    return index < count_ && (kind == 0 || input_kind(index) == kind);
  }
  bool check_entry(uint32_t i, std::string* problem) {
    const unsigned int kind = input_kind(i);
    switch (kind) {
      case INCREMENTAL_INPUT_OBJECT:
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
        if (!block_fits(i, incremental_format::object_header_size))
          return fail(problem, "object record outside its section");
        uint64_t need = symbols_start(i) + uint64_t{incremental_format::symbol_record_size} * block_word(i, 4) +
                        4 * uint64_t{block_word(i, 24)};
        if (!block_fits(i, need)) return fail(problem, "object record outside its section");
        return true;
      }
      case INCREMENTAL_INPUT_ARCHIVE:
      case INCREMENTAL_INPUT_SCRIPT: {
        const bool archive = kind == INCREMENTAL_INPUT_ARCHIVE;
        if (!block_fits(i, archive ? 8 : 4)) return fail(problem, "input list outside its section");
        uint64_t need =
            (archive ? 8 : 4) + 4 * uint64_t{member_count(i)} + (archive ? 4 * uint64_t{unused_symbol_count(i)} : 0);
        if (!block_fits(i, need)) return fail(problem, "input list outside its section");
        for (uint32_t m = 0; m < member_count(i); ++m)
          if (!names_input(block_word(i, (archive ? 8 : 4) + 4 * uint64_t{m}),
                           archive ? INCREMENTAL_INPUT_ARCHIVE_MEMBER : 0))
            return fail(problem, "bad input offset");
        return true;
      }
      case INCREMENTAL_INPUT_SHARED_LIBRARY:
        if (!block_fits(i, 8) || !block_fits(i, 8 + 4 * uint64_t{block_word(i, 4)}))
          return fail(problem, "shared library record outside its section");
        return true;
      default:
        return fail(problem, "unknown input kind");
    }
  }

  Incremental_image_views views_;
  uint32_t section_record_size_ = 24;
  uint64_t strtab_usable_ = 0;
  uint32_t count_ = 0;
};

}  // namespace quarry

#endif
