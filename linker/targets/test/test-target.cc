// The test-only back end that stands in for a real one until the AArch64
// target exists: enough to select targets by header, name and emulation.
#include "linker/targets/test/test-target.h"

#include <atomic>

#include "linker/base/target-select.h"

namespace quarry::testing {

namespace {

template <int size, bool big_endian>
const Target_properties* test_properties() {
  static const Target_properties properties = {
      size, big_endian, size == 64 ? 183 : TEST_MACHINE_32,
      false, false, false, true, size == 64, 0, "/lib/ld.so.1", 0x400000, 0x10000, 0x1000,
      false, 0, 0, 0, 0, 0, nullptr, nullptr, "_start", 32};
  return &properties;
}

template <int size, bool big_endian>
class Target_test : public Sized_target<size, big_endian> {
 public:
  Target_test() : Sized_target<size, big_endian>(test_properties<size, big_endian>()) {}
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
  Target* do_match_elf_header(Input_file* file, off_t offset, int machine, int osabi,
                              int abiversion) override {
    ++declining_asks;
    if (osabi != 97) return nullptr;
    return obtain_target();
  }
};

Target_selector_test<32, false> selector_32_little("elf32-littletest", "test32_le");
Target_selector_test<64, true> selector_64_big("elf64-bigtest", "test_be");
Target_selector_test<64, false> selector_64_little("elf64-littletest", "test_le");
Target_selector_test_variant selector_64_little_variant;

}  // namespace

Target* test_target_64_little() { return selector_64_little.instantiated_target(); }
Target* test_target_64_big() { return selector_64_big.instantiated_target(); }
Target* test_target_32_little() { return selector_32_little.instantiated_target(); }
int declining_variant_asks() { return declining_asks; }

}  // namespace quarry::testing
