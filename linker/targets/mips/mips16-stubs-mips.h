// MIPS16 stub sections. Compilers put the small functions that join MIPS16
// and standard-ISA code in sections of their own: ".mips16.fn<name>" through
// which standard code reaches a MIPS16 function, ".mips16.call.<name>" (and
// its floating-point form ".mips16.call.fp.<name>") through which MIPS16 code
// calls a standard one. A stub is wanted only when that kind of call occurs
// in the link. The scan records which symbol each stub serves and who refers
// to what from outside MIPS16 code; as sections are finalised the stubs
// nobody needs leave the output and the others are attached to their
// symbols, where relocation finds them.
#ifndef LINKER_TARGETS_MIPS_MIPS16_STUBS_MIPS_H
#define LINKER_TARGETS_MIPS_MIPS16_STUBS_MIPS_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Relobj;
template <int size, bool big_endian>
class Mips_relobj;
template <int size>
class Mips_global_symbol;

// One stub section of an object and the symbol it serves: a local symbol
// index, or a global symbol, or (a section whose relocations name no
// symbol) neither.
class Mips16_stub_section {
 public:
  Mips16_stub_section(Relobj* object, unsigned int shndx) : object_(object), shndx_(shndx) {}

  Relobj* object() const { return object_; }
  unsigned int shndx() const { return shndx_; }
  unsigned int target_local() const { return target_local_; }
  Global_symbol* target_global() const { return target_global_; }
  bool has_target() const { return target_local_ != 0 || target_global_ != nullptr; }

  // One relocation of the section against local R_SYM or global GSYM: the
  // first R_MIPS_NONE names the stub's symbol, over whatever another type
  // named before; without one the first relocation names it. False when
  // the relocation's scan ends here (every R_MIPS_NONE: it reserves
  // nothing).
  bool note_reloc(unsigned int r_type, unsigned int r_sym, Global_symbol* gsym);

  // Where the stub's bytes are in the output, once addresses are assigned.
  uint64_t output_address() const;

 private:
  Relobj* object_;
  unsigned int shndx_;
  unsigned int target_local_ = 0;
  Global_symbol* target_global_ = nullptr;
  bool target_from_none_ = false;
};

// What an object with stub sections keeps of them: the records by section
// index, the local symbols referred to outside MIPS16 code and those MIPS16
// code calls (a bit per local symbol), and the local stubs kept.
class Mips16_stubs {
 public:
  explicit Mips16_stubs(unsigned int local_count) : locals_outside_(local_count), locals_called_(local_count) {}

  // The record of stub section SHNDX of OBJECT, made on its first use.
  Mips16_stub_section* record(Relobj* object, unsigned int shndx);
  const std::map<unsigned int, std::unique_ptr<Mips16_stub_section>>& records() const { return records_; }
  void note_local_outside(unsigned int r_sym) { set(&locals_outside_, r_sym); }
  void note_local_called(unsigned int r_sym) { set(&locals_called_, r_sym); }
  bool local_outside(unsigned int r_sym) const { return test(locals_outside_, r_sym); }
  bool local_called(unsigned int r_sym) const { return test(locals_called_, r_sym); }

  // The kept stubs of local symbols; the first one kept for a symbol stays.
  void keep_local_fn_stub(unsigned int r_sym, Mips16_stub_section* stub) { local_fn_stubs_.emplace(r_sym, stub); }
  void keep_local_call_stub(unsigned int r_sym, Mips16_stub_section* stub) { local_call_stubs_.emplace(r_sym, stub); }
  const Mips16_stub_section* local_fn_stub(unsigned int r_sym) const { return find(local_fn_stubs_, r_sym); }
  const Mips16_stub_section* local_call_stub(unsigned int r_sym) const { return find(local_call_stubs_, r_sym); }

 private:
  static void set(std::vector<bool>* bits, unsigned int index) {
    if (index < bits->size()) (*bits)[index] = true;
  }
  static bool test(const std::vector<bool>& bits, unsigned int index) { return index < bits.size() && bits[index]; }
  static const Mips16_stub_section* find(const std::map<unsigned int, Mips16_stub_section*>& stubs,
                                         unsigned int r_sym) {
    auto found = stubs.find(r_sym);
    return found == stubs.end() ? nullptr : found->second;
  }

  std::map<unsigned int, std::unique_ptr<Mips16_stub_section>> records_;
  std::vector<bool> locals_outside_;
  std::vector<bool> locals_called_;
  std::map<unsigned int, Mips16_stub_section*> local_fn_stubs_;
  std::map<unsigned int, Mips16_stub_section*> local_call_stubs_;
};

// The MIPS16 steps that begin the scan of a relocation of type R_TYPE in
// section DATA_SHNDX of OBJECT against local R_SYM (GSYM null) or global
// GSYM: the stub record of a stub section, and who is referred to from
// outside MIPS16 code. False when the relocation's scan ends here. The
// scan of one object runs on one thread; the global symbol's flag is set
// by many.
template <int size, bool big_endian>
bool scan_mips16_reloc(Mips_relobj<size, big_endian>* object, unsigned int data_shndx, unsigned int r_type,
                       unsigned int r_sym, Mips_global_symbol<size>* gsym);

// The keep-or-drop pass over OBJECT's stub sections, once every relocation
// is scanned and before addresses are assigned (not for -r, which keeps
// them all).
template <int size, bool big_endian>
void discard_mips16_stub_sections(Mips_relobj<size, big_endian>* object, Global_symbol_table* symtab);

}  // namespace quarry

#endif
