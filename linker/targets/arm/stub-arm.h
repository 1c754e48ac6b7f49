// ARM stubs and the stub tables that hold them. A branch that cannot reach
// its destination, or that must change between ARM and Thumb state where
// the instruction itself cannot, goes to a stub: a short sequence placed
// behind the last sections of the branch's stub group (relax-arm.cc). The
// 17 kinds are fixed instruction templates; the Cortex-A8 stubs repeat a
// Thumb-2 branch that the erratum would send astray, and the ARMv4 BX
// veneers return through MOV PC or BX depending on bit 0 of the register.
#ifndef LINKER_TARGETS_ARM_STUB_ARM_H
#define LINKER_TARGETS_ARM_STUB_ARM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol;
class Relobj;

namespace arm {

enum Arm_stub_kind : uint32_t {
  stub_none = 0,
  abs_from_arm = 1,
  abs_bx_from_arm = 2,
  abs_thumb_only = 3,
  abs_thumb_to_thumb_v4t = 4,
  abs_thumb_to_arm_v4t = 5,
  short_thumb_to_arm_v4t = 6,
  pic_from_arm = 7,
  pic_bx_from_arm = 8,
  pic_thumb_to_thumb_v4t = 9,
  pic_bx_from_arm_v4t = 10,
  pic_thumb_to_arm_v4t = 11,
  pic_thumb_only = 12,
  cortex_a8_cond_branch = 13,
  cortex_a8_branch = 14,
  cortex_a8_bl = 15,
  cortex_a8_blx = 16,
  v4bx_bx = 17,
};
constexpr uint32_t stub_kind_count = 18;

enum Stub_insn_type : uint8_t {
  thumb16 = 1,
  thumb16_special = 2,  // computed when the stub is written
  thumb32 = 3,          // first halfword in bits 16-31
  arm_insn = 4,
  data_word = 5,
};

struct Stub_insn {
  uint32_t bits;
  Stub_insn_type type;
  uint32_t r_type;  // 0: no relocation
  int32_t addend;
};

struct Stub_reloc_point {
  uint32_t insn_index;
  uint32_t offset;
};

struct Stub_template {
  Arm_stub_kind kind;
  const Stub_insn* insns;
  uint32_t insn_count;
  uint32_t byte_size;
  uint32_t alignment;
  // A branch to the stub enters it in Thumb state.
  bool thumb_entry;
  std::vector<Stub_reloc_point> reloc_points;
};

// The template of KIND; built once, read-only afterwards, so any thread
// may read it.
const Stub_template& stub_template(Arm_stub_kind kind);

// The tests of the merged architecture that the choices of stubs and
// branch forms depend on.
bool arch_allows_blx(uint32_t arch, bool fix_arm1176);
bool arch_has_thumb2(uint32_t arch);
bool arch_is_thumb_only(uint32_t arch, uint32_t profile);

// The stub a branch of TYPE at LOCATION needs to reach DESTINATION (THUMB:
// in Thumb state); stub_none when it reaches by itself. The scan and the
// relocation both ask here, so they agree.
struct Branch_arch {
  uint32_t arch;
  uint32_t profile;
  bool fix_arm1176;
  bool pic;
};
Arm_stub_kind branch_stub_kind_for_reloc(unsigned int type, uint32_t location, uint32_t destination, bool thumb,
                                         const Branch_arch& arch);

class Stub {
 public:
  explicit Stub(Arm_stub_kind kind) : template_(&stub_template(kind)) {}
  virtual ~Stub() {}
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  const Stub_template& stub_template_of() const { return *template_; }
  Arm_stub_kind kind() const { return template_->kind; }
  int64_t offset() const;
  void set_offset(int64_t offset) { offset_ = offset; }
  bool has_offset() const { return offset_ >= 0; }

  // The target address of relocation point I.
  virtual uint32_t do_reloc_target(uint32_t i) const = 0;
  virtual uint16_t do_thumb16_special(uint32_t i) const;
  // Writes the stub's SIZE bytes at VIEW in the given byte order.
  virtual void do_write(unsigned char* view, uint64_t size, bool big_endian) const;

 private:
  const Stub_template* template_;
  int64_t offset_ = -1;
};

class Reloc_stub : public Stub {
 public:
  static constexpr uint32_t invalid_address = 0xffffffffu;
  explicit Reloc_stub(Arm_stub_kind kind);
  uint32_t destination_address() const { return destination_; }
  void set_destination_address(uint32_t address);
  uint32_t do_reloc_target(uint32_t i) const override;

  // Which stub of a table a branch shares: the kind, the symbol (a global,
  // or an object and local index) and the addend.
  struct Key {
    static constexpr uint32_t global_index = 0xffffffffu;
    uint32_t kind;
    uint32_t symndx;
    const void* target;  // the global symbol, or the object of a local
    int32_t addend;
    bool operator==(const Key& other) const {
      return kind == other.kind && symndx == other.symndx && target == other.target && addend == other.addend;
    }
  };
  static Key global_key(Arm_stub_kind kind, const Global_symbol* symbol, int32_t addend);
  static Key local_key(Arm_stub_kind kind, const Relobj* object, unsigned int symndx, int32_t addend);
  // The name hash of the key, so that equal names of different objects
  // collide and equality tells them apart.
  struct Key_hash {
    size_t operator()(const Key& key) const;
  };

 private:
  uint32_t destination_ = invalid_address;
};

class Cortex_a8_stub : public Stub {
 public:
  Cortex_a8_stub(Arm_stub_kind kind, Relobj* object, unsigned int shndx, uint32_t source, uint32_t destination,
                 uint32_t original_insn);
  Relobj* relobj() const { return object_; }
  unsigned int shndx() const { return shndx_; }
  uint32_t source_address() const { return source_; }
  uint32_t destination_address() const { return destination_; }
  uint32_t original_insn() const { return original_insn_; }
  uint32_t do_reloc_target(uint32_t i) const override;
  uint16_t do_thumb16_special(uint32_t i) const override;
  // The stub lies out of the reach of its branch or of the branch's
  // destination: the branch stays as it is and the stub unused.
  bool left_unfixed() const { return left_unfixed_; }
  void set_left_unfixed() { left_unfixed_ = true; }

 private:
  Relobj* object_;
  unsigned int shndx_;
  uint32_t source_;       // the branch's address | 1
  uint32_t destination_;  // with the Thumb bit for Thumb code
  uint32_t original_insn_;
  bool left_unfixed_ = false;
};

class Arm_v4bx_stub : public Stub {
 public:
  explicit Arm_v4bx_stub(uint32_t reg);
  uint32_t reg() const { return reg_; }
  uint32_t do_reloc_target(uint32_t i) const override;
  void do_write(unsigned char* view, uint64_t size, bool big_endian) const override;

 private:
  uint32_t reg_;
};

// The stub table of one group: the relocation stubs at the offsets they
// got when added, then the Cortex-A8 stubs by address, then the BX veneers
// by register. OWNER is the section the table is laid out behind.
template <bool big_endian>
class Stub_table : public Output_data {
 public:
  explicit Stub_table(Output_section_data* owner);
  ~Stub_table() override;

  Output_section_data* owner_section() const { return owner_; }

  Reloc_stub* lookup_reloc_stub(const Reloc_stub::Key& key) const;
  // Takes STUB, whose key must be absent, and gives it the next offset of
  // the relocation-stub area.
  void add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key);
  size_t reloc_stub_count() const { return reloc_stubs_.size(); }
  uint64_t reloc_area_size() const { return reloc_area_size_; }

  // Takes STUB unless a stub for its branch address is there already.
  void add_cortex_a8_stub(uint32_t address, std::unique_ptr<Cortex_a8_stub> stub);
  void remove_all_cortex_a8_stubs() { cortex_a8_stubs_.clear(); }
  const std::map<uint32_t, std::unique_ptr<Cortex_a8_stub>>& cortex_a8_stubs() const { return cortex_a8_stubs_; }

  Arm_v4bx_stub* arm_v4bx_stub(uint32_t reg) const;
  void add_arm_v4bx_stub(std::unique_ptr<Arm_v4bx_stub> stub);

  bool empty() const;
  // The address of STUB, which is in this table.
  uint32_t stub_address(const Stub* stub) const;

  // Measures the table as the stubs now stand; whether its size or
  // alignment changed since the last measurement. With ONLY_GROW a smaller
  // size keeps the last one.
  bool measure(bool only_grow = false);
  uint64_t measured_size() const { return measured_size_; }
  // After the last pass: the Cortex-A8 stubs and veneers get their offsets.
  void finalize_stubs();
  // Once the table has its final address and its stubs their offsets:
  // whether the branch STUB repeats reaches it and the stub reaches where
  // the branch goes (and returns to).
  bool cortex_a8_stub_in_reach(const Cortex_a8_stub& stub) const;

  // Applies the stubs' own relocations in VIEW, the table's bytes at
  // ADDRESS, after the table was written.
  void relocate_stubs(unsigned char* view, uint32_t address, uint64_t view_size) const;
  // A BE8 image keeps its instructions little-endian and its data
  // big-endian: reverses the stubs' instruction units in VIEW, once they
  // are relocated.
  void swap_code_for_be8(unsigned char* view, uint64_t view_size) const;

  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override { return measured_alignment_; }
  void set_final_data_size() override;
  void do_clear_address_and_offset() override;
  void do_print_to_mapfile(Map_file_writer*) const override {}

 private:
  void relocate_stub(const Stub* stub, unsigned char* view, uint32_t address) const;
  // Applies STUB's relocations to its bytes at VIEW, placed at ADDRESS;
  // false, with the place of the first that does not reach left as it
  // was, when one does not.
  static bool apply_stub_relocations(const Stub* stub, unsigned char* view, uint32_t address);

  Output_section_data* owner_;
  std::unordered_map<Reloc_stub::Key, Reloc_stub*, Reloc_stub::Key_hash> reloc_stubs_;
  // In the order added, which is the order of their offsets.
  std::vector<std::unique_ptr<Reloc_stub>> reloc_stub_list_;
  uint64_t reloc_area_size_ = 0;
  uint64_t reloc_area_alignment_ = 1;
  std::map<uint32_t, std::unique_ptr<Cortex_a8_stub>> cortex_a8_stubs_;
  std::array<std::unique_ptr<Arm_v4bx_stub>, 15> v4bx_stubs_;
  uint64_t measured_size_ = 0;
  uint64_t measured_alignment_ = 1;
};

}  // namespace arm
}  // namespace quarry

#endif
