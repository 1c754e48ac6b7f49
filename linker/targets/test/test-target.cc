// The test-only back end: enough to select targets by header, name and
// emulation, and to run the generic relocation pass over real objects of its
// machine without a processor's relocation rules. It applies no relocation;
// what it does instead is visible in the output bytes, so that tests can see
// which hooks the generic code called: the split-stack rewrite marks the
// functions it was asked to adjust, a redirected call gets its new callee's
// address written over it, and the 32-bit target's PLT unwind record leaves
// out a PLT header of its own.
#include "linker/targets/test/test-target.h"

#include <atomic>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/output/output-data.h"
#include "linker/relocs/relocs.h"
#include "linker/symbols/symtab.h"

namespace quarry::testing {

namespace {

template <int size, bool big_endian>
const Target_properties* test_properties() {
  static const Target_properties properties = {
      .size = size,
      .big_endian = big_endian,
      .machine = size == 64 ? 183 : TEST_MACHINE_32,
      .default_stack_executable = true,
      .may_fold_merge_sections = size == 64,
      .dynamic_linker = "/lib/ld.so.1",
      .text_segment_address = 0x400000,
      .abi_page_size = 0x10000,
      .common_page_size = 0x1000,
      .entry_symbol_name = "_start",
      .hash_entry_size = 32,
  };
  return &properties;
}

constexpr uint32_t nop_word = 0xd503201f;
constexpr uint64_t plt_header_size = 16;

template <int size, bool big_endian>
class Target_test : public Sized_target<size, big_endian> {
 public:
  using Address = typename Sized_target<size, big_endian>::Address;

  Target_test() : Sized_target<size, big_endian>(test_properties<size, big_endian>()) {}

  // Nothing to reserve: the test back end makes no GOT, PLT or dynamic
  // relocations.
  void scan_relocs(const Scan_request<size, big_endian>&) override {}

  // Writes the address of each redirected relocation's new symbol over its
  // place, and checks that the object's published view of the section is the
  // one it was handed.
  void relocate_section(const Relocate_request<size, big_endian>& request) override {
    const Relocate_info<size, big_endian>* relinfo = request.relinfo;
    if (!request.needs_special_offset_handling) {
      size_t length = 0;
      const unsigned char* published = relinfo->relocated_object->do_get_output_view(relinfo->data_index, &length);
      if (published != request.view || length != request.view_size)
        report_error("test target: the published view of section %u is not the one relocated", relinfo->data_index);
    }
    if (request.overrides == nullptr) return;
    const size_t entry_size =
        request.sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size : elf::Elf_sizes<size>::rela_size;
    for (size_t i = 0; i < request.reloc_count; ++i) {
      Global_symbol* symbol = request.overrides->get(i);
      if (symbol == nullptr) continue;
      elf::Rel<size, big_endian> rel(request.prelocs + i * entry_size);
      uint64_t offset = rel.get_r_offset();
      if (offset > request.view_size || request.view_size - offset < 4) continue;
      auto value = static_cast<const Sized_global_symbol<size>*>(symbol)->value();
      elf::write_value<big_endian, uint32_t>(request.view + offset, static_cast<uint32_t>(value));
    }
  }

  // Adds one to the function's first word, so a test sees how often it was
  // asked; a function that starts with a no-op has its calls to
  // "__morestack" go to "__morestack_non_split".
  bool do_adjust_call_to_unsplit(const Relobj*, unsigned int, off_t function_offset, size_t, const unsigned char*,
                                 size_t, unsigned char* view, size_t view_size, std::string* from,
                                 std::string* to) override {
    if (function_offset < 0 || static_cast<uint64_t>(function_offset) > view_size ||
        view_size - static_cast<uint64_t>(function_offset) < 4)
      return true;
    unsigned char* first = view + function_offset;
    uint32_t word = elf::read_value<big_endian, uint32_t>(first);
    elf::write_value<big_endian, uint32_t>(first, word + 1);
    if (word != nop_word) return true;
    *from = "__morestack";
    *to = "__morestack_non_split";
    return true;
  }

  // The 32-bit test PLT starts with a header that unwinds on its own.
  void do_plt_fde_location(const Output_data*, unsigned char*, uint64_t* address, uint64_t* length) const override {
    if (size != 32 || *length < plt_header_size) return;
    *address += plt_header_size;
    *length -= plt_header_size;
  }
};

template <int size, bool big_endian>
class Target_selector_test : public Target_selector {
 public:
  Target_selector_test(const char* format, const char* emulation)
      : Target_selector(size == 64 ? 183 : TEST_MACHINE_32, size, big_endian, format, emulation) {}

 protected:
  Target* do_create_target() override { return new Target_test<size, big_endian>; }
};

// Registered after the generic little-endian selector, so it is asked first
// for every little-endian 64-bit input; its recognition declines inputs with
// an OS ABI other than 97, like an OS-specific variant would.
std::atomic<int> declining_asks{0};

class Target_selector_test_variant : public Target_selector_test<64, false> {
 public:
  Target_selector_test_variant() : Target_selector_test<64, false>("elf64-littletest-os", "test_le_os") {}

 protected:
  Target* do_match_elf_header(Input_file* file, off_t offset, int machine, int osabi, int abiversion) override {
    ++declining_asks;
    if (osabi != 97) return nullptr;
    return obtain_target();
  }
};

Target_selector_test<32, false> selector_32_little("elf32-littletest", "test32_le");
Target_selector_test<64, true> selector_64_big("elf64-bigtest", "test_be");
Target_selector_test<64, false> selector_64_little("elf64-littletest", "test_le");
Target_selector_test_variant selector_64_little_variant;
// Links that no input chose a target for come here, as they would to the
// native back end.
Native_machine_registration native(183);

}  // namespace

Target* test_target_64_little() { return selector_64_little.instantiated_target(); }
Target* test_target_64_big() { return selector_64_big.instantiated_target(); }
Target* test_target_32_little() { return selector_32_little.instantiated_target(); }
int declining_variant_asks() { return declining_asks; }

}  // namespace quarry::testing
