// Long-branch and erratum stubs and the stub tables that hold them. B and
// BL reach +-128 MiB; a branch beyond that goes to a stub that jumps
// through x16/x17, the registers the ABI leaves to the linker between a
// call and its callee. A table follows the last input section of its stub
// group (relax-aarch64.cc), so every branch of the group reaches it, and it
// also holds the two-word stubs of the Cortex-A53 erratum fixes.
#ifndef LINKER_TARGETS_AARCH64_STUB_AARCH64_H
#define LINKER_TARGETS_AARCH64_STUB_AARCH64_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/output-data.h"
#include "utility/align.h"

namespace quarry {

class Global_symbol;
class Relobj;

enum AArch64_stub_kind : uint32_t {
  stub_none = 0,
  stub_page_branch = 1,      // ADRP/ADD/BR: +-4 GiB from the stub
  stub_absolute_branch = 2,  // LDR literal/BR: anywhere, position-dependent output
  stub_relative_branch = 3,  // LDR/ADR/ADD/BR: anywhere, PIE and shared output
  stub_erratum_843419 = 4,
  stub_erratum_835769 = 5,
};
constexpr int stub_kind_count = 6;

struct Stub_template {
  const uint32_t* insns;
  uint32_t insn_count;
};
// The instruction words of each kind; constant data, so any thread may
// read it.
const Stub_template& stub_template(AArch64_stub_kind kind);
inline uint64_t stub_size(AArch64_stub_kind kind) { return stub_template(kind).insn_count * 4u; }

// The kind of stub a branch of CODE (JUMP26 or CALL26) at LOCATION needs
// to reach DESTINATION; SHARED_OR_PIE picks the position-independent long
// form. The scan and the relocation both ask here, so they agree on it.
AArch64_stub_kind stub_type_for_reloc(uint32_t code, uint64_t location, uint64_t destination, bool shared_or_pie);

// B from PLACE to TARGET, and whether it reaches.
uint32_t branch_insn(uint64_t place, uint64_t target);
bool branch_in_range(uint64_t place, uint64_t target);

template <int size, bool big_endian>
class Stub_base {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  static constexpr Address invalid_address = static_cast<Address>(-1);

  explicit Stub_base(AArch64_stub_kind kind) : kind_(kind) {}
  virtual ~Stub_base() {}
  Stub_base(const Stub_base&) = delete;
  Stub_base& operator=(const Stub_base&) = delete;

  Address destination_address() const;
  void set_destination_address(Address address);
  int64_t offset() const;
  void set_offset(int64_t offset) { offset_ = offset; }
  AArch64_stub_kind kind() const { return kind_; }
  const uint32_t* insns() const { return stub_template(kind_).insns; }
  uint32_t insn_count() const { return stub_template(kind_).insn_count; }
  uint64_t stub_bytes() const { return stub_size(kind_); }

  // Writes the stub's words at VIEW.
  virtual void do_write(unsigned char* view, uint64_t view_size) = 0;

 private:
  Address destination_ = invalid_address;
  int64_t offset_ = -1;
  AArch64_stub_kind kind_;
};

template <int size, bool big_endian>
class Reloc_stub : public Stub_base<size, big_endian> {
 public:
  explicit Reloc_stub(AArch64_stub_kind kind) : Stub_base<size, big_endian>(kind) {}
  void do_write(unsigned char* view, uint64_t view_size) override;
};

template <int size, bool big_endian>
class AArch64_relobj;

// The instruction of an erratum site, moved into the stub and followed by
// a branch back to the word after the site.
template <int size, bool big_endian>
class Erratum_stub : public Stub_base<size, big_endian> {
 public:
  using Address = typename Stub_base<size, big_endian>::Address;
  static constexpr uint32_t no_insn = 0xffffffffu;

  Erratum_stub(AArch64_relobj<size, big_endian>* object, AArch64_stub_kind kind, unsigned int shndx,
               uint32_t insn_offset)
      : Stub_base<size, big_endian>(kind), object_(object), shndx_(shndx), insn_offset_(insn_offset) {}

  AArch64_relobj<size, big_endian>* object() const { return object_; }
  unsigned int shndx() const { return shndx_; }
  uint32_t insn_offset() const { return insn_offset_; }
  uint32_t erratum_insn() const;
  void set_erratum_insn(uint32_t insn) { erratum_insn_ = insn; }
  Address erratum_address() const;
  void set_erratum_address(Address address) { erratum_address_ = address; }
  // The site's word after the object's relocations: it replaces the saved
  // one, whose offset fields were not yet final. False when the word is no
  // longer the instruction the scan found (a TLS relaxation rewrote it):
  // the sequence is gone and the site needs no fix.
  bool update_erratum_insn(uint32_t relocated);
  // The stub's words are final once written by the fix.
  void invalidate_erratum_stub();
  void do_write(unsigned char* view, uint64_t view_size) override;

 private:
  AArch64_relobj<size, big_endian>* object_;
  unsigned int shndx_;
  uint32_t insn_offset_;
  uint32_t erratum_insn_ = no_insn;
  Address erratum_address_ = Stub_base<size, big_endian>::invalid_address;
};

template <int size, bool big_endian>
class E843419_stub : public Erratum_stub<size, big_endian> {
 public:
  E843419_stub(AArch64_relobj<size, big_endian>* object, unsigned int shndx, uint32_t insn_offset,
               uint32_t adrp_insn_offset)
      : Erratum_stub<size, big_endian>(object, stub_erratum_843419, shndx, insn_offset),
        adrp_insn_offset_(adrp_insn_offset) {}
  uint32_t adrp_insn_offset() const { return adrp_insn_offset_; }

 private:
  uint32_t adrp_insn_offset_;
};

// Which long-branch stub of a table a branch shares: the kind, the symbol
// (a global, or an object and local index) and the whole addend; two
// addends that differ above bit 31 name different places.
struct Reloc_stub_key {
  static constexpr uint32_t global_index = 0xffffffffu;
  uint32_t kind;
  uint32_t symndx;
  const void* target;
  int64_t addend;
  bool operator==(const Reloc_stub_key& other) const {
    return kind == other.kind && symndx == other.symndx && target == other.target && addend == other.addend;
  }
};
Reloc_stub_key global_stub_key(AArch64_stub_kind kind, const Global_symbol* symbol, int64_t addend);
Reloc_stub_key local_stub_key(AArch64_stub_kind kind, const Relobj* object, unsigned int symndx, int64_t addend);

struct Reloc_stub_key_hash {
  size_t operator()(const Reloc_stub_key& key) const {
    uint64_t h = reinterpret_cast<uintptr_t>(key.target) * 0x9e3779b97f4a7c15ull;
    h ^= static_cast<uint64_t>(key.addend) * 0xff51afd7ed558ccdull;
    h ^= (static_cast<uint64_t>(key.symndx) << 3) | key.kind;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

template <int size, bool big_endian>
class AArch64_input_section;

template <int size, bool big_endian>
class Stub_table : public Output_data {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Reloc_stub_type = Reloc_stub<size, big_endian>;
  using Erratum_stub_type = Erratum_stub<size, big_endian>;
  struct Erratum_order {
    bool operator()(const Erratum_stub_type* a, const Erratum_stub_type* b) const { return key(a) < key(b); }
    static std::tuple<uintptr_t, unsigned int, uint32_t> key(const Erratum_stub_type* s) {
      return {reinterpret_cast<uintptr_t>(s->object()), s->shndx(), s->insn_offset()};
    }
  };
  using Erratum_set = std::set<Erratum_stub_type*, Erratum_order>;

  explicit Stub_table(AArch64_input_section<size, big_endian>* owner);
  ~Stub_table() override;

  AArch64_input_section<size, big_endian>* owner_section() const { return owner_; }

  Reloc_stub_type* lookup_reloc_stub(const Reloc_stub_key& key) const;
  // Takes ownership of STUB, whose key must be absent.
  void add_reloc_stub(Reloc_stub_type* stub, const Reloc_stub_key& key);
  size_t reloc_stub_count() const { return reloc_stubs_.size(); }
  // Where the next long-branch stub would go.
  uint64_t next_reloc_stub_offset() const { return trove::align_to(reloc_part_size_, 4); }

  Erratum_stub_type* find_erratum_stub(const AArch64_relobj<size, big_endian>* object, unsigned int shndx,
                                       uint32_t insn_offset) const;
  // Takes ownership of STUB.
  void add_erratum_stub(Erratum_stub_type* stub);
  // The stubs of one section, in the set's order.
  std::pair<typename Erratum_set::const_iterator, typename Erratum_set::const_iterator> erratum_stubs_of_section(
      const AArch64_relobj<size, big_endian>* object, unsigned int shndx) const;
  size_t erratum_stub_count() const { return erratum_stubs_.size(); }

  bool empty() const { return reloc_stubs_.empty() && erratum_stubs_.empty(); }
  // Where the erratum part starts inside the table.
  uint64_t erratum_part_start() const { return trove::align_to(reloc_part_size_, 4); }
  Address stub_address(const Reloc_stub_type* stub) const {
    return static_cast<Address>(address() + static_cast<uint64_t>(stub->offset()));
  }
  Address erratum_stub_address(const Erratum_stub_type* stub) const {
    return static_cast<Address>(address() + erratum_part_start() + static_cast<uint64_t>(stub->offset()));
  }
  // The size the stubs need now; whether it differs from the last one.
  bool recompute_size();
  uint64_t last_size() const { return last_size_; }

  // Patches the long-branch stubs' destinations into VIEW, the table's
  // bytes at VIEW_ADDRESS, after the table was written.
  void relocate_reloc_stubs(unsigned char* view, Address view_address, uint64_t view_size);
  // Writes the final words of an erratum stub into TABLE_VIEW, the table's
  // bytes; false when its branch back does not reach the site.
  bool relocate_erratum_stub(Erratum_stub_type* stub, unsigned char* table_view);

  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override { return 4; }
  void set_final_data_size() override;
  void do_clear_address_and_offset() override;
  void do_print_to_mapfile(Map_file_writer*) const override {}

 private:
  void relocate_reloc_stub(Reloc_stub_type* stub, unsigned char* view, Address view_address, uint64_t view_size);

  AArch64_input_section<size, big_endian>* owner_;
  std::unordered_map<Reloc_stub_key, Reloc_stub_type*, Reloc_stub_key_hash> reloc_stubs_;
  // In insertion order, which is the order of their offsets.
  std::vector<std::unique_ptr<Reloc_stub_type>> reloc_stub_list_;
  Erratum_set erratum_stubs_;
  std::vector<std::unique_ptr<Erratum_stub_type>> erratum_stub_list_;
  uint64_t reloc_part_size_ = 0;
  uint64_t erratum_part_size_ = 0;
  uint64_t last_size_ = 0;
};

}  // namespace quarry

#endif
