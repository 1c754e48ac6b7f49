// The defaults that the target base classes supply to every back end, and
// with them the classes' type information. They stay with the interface in
// the base and read nothing of the subsystems above it, so every subsystem
// that calls through a Target (and a sanitizer build checks each such call
// against the type information) links the base alone; what a default would
// need of an object, a symbol or an output section its caller passes in.
#include "linker/base/target.h"

#include <atomic>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"

namespace quarry {

// The range is half-open, so offset may equal view_size when length is 0. With a 16-byte view,
// offset 12 and length 4 pass, since 4 <= 16 - 12, while length 5 trips the assertion.
void Target::set_view_to_nop(unsigned char* view, size_t view_size, off_t offset, size_t length) {
  // The order of the tests matters: a negative offset must be ruled out before the cast to
  // unsigned, and an offset past the end before the subtraction, which would otherwise wrap to a
  // huge value and let any length through.
  internal_assert(offset >= 0 && static_cast<uint64_t>(offset) <= view_size && length <= view_size - offset);
  if (has_code_fill()) {
    // The default do_code_fill is an internal error, so a back end that sets has_code_fill must
    // override it and return exactly length bytes; the copy below reads that many from the string.
    std::string fill = do_code_fill(length);
    internal_assert(fill.size() == length);
    memcpy(view + offset, fill.data(), length);
  } else {
    memset(view + offset, 0, length);
  }
}

// Applies the same range rule as set_view_to_nop, but a range outside the view is an ordinary
// mismatch here, so a caller may probe near either end. A zero length at a valid offset matches.
// The bytes are compared by count, so they may include NULs.
bool Target::view_matches_bytes(const unsigned char* view, size_t view_size, off_t offset, const char* bytes,
                                size_t length) const {
  if (offset < 0 || static_cast<uint64_t>(offset) > view_size || length > view_size - offset) return false;
  return memcmp(view + offset, bytes, length) == 0;
}

uint64_t Target::do_dynsym_value(const Global_symbol*) const { internal_unreachable(); }
// A back end that sets has_make_symbol must override this one, as it must override resolve when it
// sets has_resolve.
Global_symbol* Target::make_symbol(const char*, unsigned int, Object*, unsigned int, uint64_t) {
  internal_unreachable();
}
bool Target::resolve(Global_symbol*, const void*, Object*, const char*) { internal_unreachable(); }
std::string Target::do_code_fill(size_t) const { internal_unreachable(); }
uint64_t Target::do_plt_address_for_global(const Global_symbol*) const { internal_unreachable(); }
uint64_t Target::do_plt_address_for_local(const Relobj*, unsigned int) const { internal_unreachable(); }
int64_t Target::do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const { internal_unreachable(); }
int64_t Target::do_tls_offset_for_global(Global_symbol*, unsigned int) const { internal_unreachable(); }
unsigned int Target::do_reloc_symbol_index(void*, unsigned int) const { internal_unreachable(); }
uint64_t Target::do_reloc_addend(void*, unsigned int, uint64_t) const { internal_unreachable(); }
uint64_t Target::do_ehframe_datarel_base() const { internal_unreachable(); }

// A linker-made unwind record covers the whole PLT, as the caller gave it.
void Target::do_plt_fde_location(const Output_data*, unsigned char*, uint64_t*, uint64_t*) const {}
int Target::do_attribute_arg_type(int) const { internal_unreachable(); }
int64_t Target::do_dynamic_tag_custom_value(int64_t) const { internal_unreachable(); }
unsigned int Target::do_set_dynsym_indexes(const std::vector<Global_symbol*>&, unsigned int,
                                           std::vector<Global_symbol*>*, Strtab_pool<char>*, Version_registry*,
                                           Global_symbol_table*) {
  internal_unreachable();
}

// Assembler-local labels: ".L...", "..." and "_.L_...".
bool Target::do_local_label_check(const char* name) const {
  // An empty name fails on its first character, and for a one-character name the second read finds
  // the terminator, so nothing past the string is read.
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) return true;
  return strncmp(name, "_.L_", 4) == 0;
}

// Virtual tables, construction tables and unwind data hold code addresses
// that folding must not treat as ordinary data.
bool Target::do_section_may_hold_code_pointers(const char* name) const {
  // These are matched as prefixes, so the mangled class name may follow: ".rodata._ZTV3Foo"
  // answers false, and so does ".eh_frame_hdr". A name that matches none of them, such as
  // ".rodata.str1.1", answers true.
  static const char* const prefixes[] = {".rodata._ZTV", ".data.rel.ro._ZTV", ".rodata._ZTC", ".data.rel.ro._ZTC",
                                         ".eh_frame"};
  for (const char* prefix : prefixes)
    if (strncmp(name, prefix, strlen(prefix)) == 0) return false;
  return true;
}

// Reads the link's settings at the time of the call, so link_params must be set up before anything
// asks.
bool Target::do_relaxation_wanted() const { return link_params->settings().relax; }

// Without decoding the relocation, every function reference counts as a call. A back end that can
// tell a call from taking an address overrides this to narrow the answer.
bool Target::do_is_call_to_unsplit(const Global_symbol*, const unsigned char*, const unsigned char*, size_t) const {
  return true;
}

// Returning false leaves the view and both names untouched.
bool Target::do_adjust_call_to_unsplit(const Relobj*, unsigned int, off_t, size_t, const unsigned char*, size_t,
                                       unsigned char*, size_t, std::string*, std::string*) {
  return false;
}

uint64_t Target::do_absolute_plt_offset(const Global_symbol*, uint64_t entry_offset) const { return entry_offset; }
unsigned int Target::got_entry_count() const { internal_unreachable(); }
unsigned int Target::plt_entry_count() const { internal_unreachable(); }
unsigned int Target::first_plt_entry_offset() const { internal_unreachable(); }
unsigned int Target::plt_entry_size() const { internal_unreachable(); }
void Target::init_got_plt_for_update(Global_symbol_table*, Output_layout*, unsigned int, unsigned int) {
  internal_unreachable();
}
void Target::reserve_local_got_entry(unsigned int, Relobj*, unsigned int, unsigned int) { internal_unreachable(); }
void Target::reserve_global_got_entry(unsigned int, Global_symbol*, unsigned int) { internal_unreachable(); }
void Target::register_global_plt_entry(Global_symbol_table*, Output_layout*, unsigned int, Global_symbol*) {
  internal_unreachable();
}
void Target::emit_copy_reloc(Global_symbol_table*, Global_symbol*, Output_section*, uint64_t) {
  internal_unreachable();
}
void Target::emit_recorded_dynamic_reloc(Output_layout*, Global_symbol*, unsigned int, Relobj*, unsigned int, uint64_t,
                                         int64_t) {
  internal_unreachable();
}

void Target::reserve_got_slot(unsigned int) { internal_unreachable(); }

void Target::report_missing_split_stack_support(const char* object_name) {
  // One flag serves all targets and threads. The exchange sets it and yields the old value in a
  // single step, so of several threads arriving together just one sees false and reports; the
  // message names that caller's object alone.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  report_error(_("linker does not include stack split support required by %s"), object_name);
}

// The code of this class works from the template arguments, while get_size() and is_big_endian()
// read the table, so the two must agree. The base keeps the pointer without copying the table,
// which must therefore outlive the target.
template <int size, bool big_endian>
Sized_target<size, big_endian>::Sized_target(const Target_properties* properties) : Target(properties) {
  internal_assert(properties->size == size && properties->big_endian == big_endian);
}

// Expects the complete ELF header already written in VIEW, since it patches a single byte of it.
// An OS ABI of 0 leaves that byte as the caller wrote it.
template <int size, bool big_endian>
void Sized_target<size, big_endian>::do_adjust_elf_header(unsigned char* view, int length) {
  if (osabi() == 0) return;
  // The sizes of the ELF32 and ELF64 file headers.
  internal_assert(length == (size == 32 ? 52 : 64));
  // Byte 7 of e_ident is EI_OSABI; the value is cut to eight bits.
  view[7] = static_cast<unsigned char>(osabi());
}

// REL and RELA records both begin with r_offset and r_info, so the same read serves either.
template <int size, bool big_endian>
unsigned int Sized_target<size, big_endian>::do_reloc_info_symbol(const unsigned char* reloc) const {
  // r_info follows r_offset, which is as wide as an address.
  const unsigned char* p = reloc + size / 8;
  uint64_t info = 0;
  // Assembles r_info from its most significant byte down, whatever the host's byte order or the
  // record's alignment. For 32-bit little-endian bytes 02 05 00 00, i = 2 takes p[1] and adds
  // 0x500, i = 3 takes p[0] and adds 2, giving 0x502. Widening to 64 bits comes before the shift,
  // which reaches 56 in ELF64.
  for (int i = 0; i < size / 8; ++i) info |= uint64_t{p[big_endian ? i : size / 8 - 1 - i]} << (8 * (size / 8 - 1 - i));
  // For the ELF32 value 0x502 this gives symbol 5.
  return static_cast<unsigned int>(size == 32 ? info >> 8 : info >> 32);
}

// Must split r_info at the same point as do_reloc_info_symbol, so a change to one needs its match
// in the other.
template <int size, bool big_endian>
unsigned int Sized_target<size, big_endian>::do_reloc_info_type(const unsigned char* reloc) const {
  const unsigned char* p = reloc + size / 8;
  uint64_t info = 0;
  for (int i = 0; i < size / 8; ++i) info |= uint64_t{p[big_endian ? i : size / 8 - 1 - i]} << (8 * (size / 8 - 1 - i));
  // The ELF32 value 0x502 gives type 2; in ELF64, 0x0000000500000002 gives type 2 with symbol 5.
  return static_cast<unsigned int>(size == 32 ? info & 0xff : info & 0xffffffff);
}

// This pass and those below are not pure virtual, so a back end can be instantiated without
// implementing each one; a missing pass shows up only when a link calls it.
template <int size, bool big_endian>
void Sized_target<size, big_endian>::gc_process_relocs(const Scan_request<size, big_endian>&) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::scan_relocs(const Scan_request<size, big_endian>&) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::relocate_section(const Relocate_request<size, big_endian>&) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::scan_relocatable_relocs(const Scan_request<size, big_endian>&,
                                                             Reloc_strategy_record*) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::emit_relocs_scan(const Scan_request<size, big_endian>&, Reloc_strategy_record*) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::relocate_relocs(const Relocate_relocs_request<size, big_endian>&) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::relocate_special_relocatable(const Relocate_info<size, big_endian>*, unsigned int,
                                                                  const unsigned char*, size_t, Output_section*,
                                                                  Address, unsigned char*, Address, uint64_t,
                                                                  unsigned char*) {
  internal_unreachable();
}

template <int size, bool big_endian>
void Sized_target<size, big_endian>::apply_relocation(const Relocate_info<size, big_endian>*, uint64_t, unsigned int,
                                                      int64_t, Global_symbol*, unsigned char*, Address, uint64_t) {
  internal_unreachable();
}

// The member definitions are in this source file rather than the header, so other files link
// against these four instantiations. A further combination of class and byte order would need its
// own line here.
template class Sized_target<32, false>;
template class Sized_target<32, true>;
template class Sized_target<64, false>;
template class Sized_target<64, true>;

}  // namespace quarry
