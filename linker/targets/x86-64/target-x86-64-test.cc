// The x86-64 back end's pure pieces: code fill, the selectors' names and
// ELF-header choice, the TLS relaxation choice and the byte rewrites of the
// TLS sequences, tried on plain byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-64/target-x86-64.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::hex;

TEST(X86_64Target, CodeFill) {
  EXPECT_EQ(x86_64_code_fill(0), "");
  EXPECT_EQ(hex(x86_64_code_fill(1)), "90");
  EXPECT_EQ(hex(x86_64_code_fill(2)), "6690");
  EXPECT_EQ(hex(x86_64_code_fill(8)), "0f1f840000000000");
  EXPECT_EQ(hex(x86_64_code_fill(15)),
            "666666666666"
            "2e0f1f840000000000");
  // Beyond 15 bytes a jump over nops.
  EXPECT_EQ(hex(x86_64_code_fill(16)), "e90b000000" + hex(std::string(11, '\x90')));
  for (size_t n = 0; n < 40; ++n) EXPECT_EQ(x86_64_code_fill(n).size(), n) << n;
  Target_x86_64_nacl<64> nacl;
  EXPECT_EQ(nacl.do_code_fill(16), std::string(16, '\x90'));
}

TEST(X86_64Target, SelectorsByHeaderNameAndEmulation) {
  Target* x86_64 = find_target(nullptr, 0, elf::EM_X86_64, 64, false, 0, 0);
  Target* x32 = find_target(nullptr, 0, elf::EM_X86_64, 32, false, 0, 0);
  ASSERT_NE(x86_64, nullptr);
  ASSERT_NE(x32, nullptr);
  EXPECT_NE(dynamic_cast<Target_x86_64<64>*>(x86_64), nullptr);
  EXPECT_NE(dynamic_cast<Target_x86_64<32>*>(x32), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, elf::EM_X86_64, 64, true, 0, 0), nullptr);
  EXPECT_EQ(x86_64->dynamic_linker(), std::string("/lib/ld64.so.1"));
  EXPECT_EQ(x32->dynamic_linker(), std::string("/libx32/ldx32.so.1"));
  EXPECT_EQ(x86_64->large_common_shndx(), 0xff02);
  EXPECT_EQ(x86_64->large_common_section_flags(), uint64_t{0x10000000});

  // The target, once made, answers every later recognition.
  EXPECT_EQ(find_target_by_emulation("elf_x86_64"), x86_64);
  EXPECT_EQ(find_target_by_emulation("elf32_x86_64"), x32);
  EXPECT_EQ(find_target_by_emulation("elf_x86_64_nacl"), nullptr);
  EXPECT_EQ(find_target_by_format_name("elf32-x86-64"), x32);
  EXPECT_EQ(find_target_by_format_name("elf64-x86-64-nacl"), x86_64);
  EXPECT_EQ(find_target_by_format_name("elf64-x86-64-bogus"), nullptr);

  const char* name = nullptr;
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next())
    if (const char* n = p->target_format_name(x86_64)) name = n;
  EXPECT_EQ(std::string(name), "elf64-x86-64");
  // The FreeBSD name sets the header's OS ABI, and the name follows it.
  EXPECT_EQ(find_target_by_format_name("elf64-x86-64-freebsd"), x86_64);
  EXPECT_EQ(x86_64->osabi(), elf::ELFOSABI_FREEBSD);
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next())
    if (const char* n = p->target_format_name(x86_64)) name = n;
  EXPECT_EQ(std::string(name), "elf64-x86-64-freebsd");
  x86_64->set_osabi(0);

  std::vector<const char*> formats, emulations;
  list_supported_format_names(&formats);
  list_supported_emulations(&emulations);
  std::vector<std::string> f(formats.begin(), formats.end()), e(emulations.begin(), emulations.end());
  auto at = [](const std::vector<std::string>& v, const std::string& s) {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == s) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at(f, "elf64-x86-64"), 0);
  EXPECT_EQ(at(f, "elf64-x86-64-freebsd"), at(f, "elf64-x86-64") + 1);
  EXPECT_EQ(at(f, "elf64-x86-64-nacl"), at(f, "elf64-x86-64") + 2);
  EXPECT_EQ(at(e, "elf32_x86_64_nacl"), at(e, "elf32_x86_64") + 1);
}

TEST(X86_64Target, TlsRelaxationChoice) {
  using x86_64::optimize_tls_reloc;
  struct Case {
    unsigned int type;
    bool shared, final;
    Tls_relaxation_kind kind;
  } cases[] = {
      {elf::R_X86_64_TLSGD, true, true, tls_no_relaxation},
      {elf::R_X86_64_TLSGD, false, true, tls_to_local_exec},
      {elf::R_X86_64_TLSGD, false, false, tls_to_initial_exec},
      {elf::R_X86_64_GOTPC32_TLSDESC, false, false, tls_to_initial_exec},
      {elf::R_X86_64_TLSDESC_CALL, false, true, tls_to_local_exec},
      {elf::R_X86_64_TLSLD, false, false, tls_to_local_exec},
      {elf::R_X86_64_DTPOFF32, false, false, tls_to_local_exec},
      {elf::R_X86_64_GOTTPOFF, false, true, tls_to_local_exec},
      {elf::R_X86_64_GOTTPOFF, false, false, tls_no_relaxation},
      {elf::R_X86_64_TPOFF32, false, true, tls_no_relaxation},
  };
  for (const Case& c : cases)
    EXPECT_EQ(optimize_tls_reloc(c.shared, c.final, c.type), c.kind)
        << x86_64::reloc_name(c.type) << " shared " << c.shared << " final " << c.final;
  EXPECT_EQ(x86_64::reference_kinds(elf::R_X86_64_PLT32), x86_64::ref_relative | x86_64::ref_call);
  EXPECT_EQ(x86_64::reference_kinds(elf::R_X86_64_SIZE32), 0);
  EXPECT_EQ(x86_64::reference_kinds(250), 0);
}

// BYTES with PADDING bytes of 0xcc on either side.
std::vector<unsigned char> view_of(const std::string& bytes, size_t padding = 2) {
  std::vector<unsigned char> v(padding, 0xcc);
  v.insert(v.end(), bytes.begin(), bytes.end());
  v.insert(v.end(), padding, 0xcc);
  return v;
}

TEST(X86_64Target, TlsRewrites) {
  using namespace x86_64;
  // General dynamic to local exec, with the direct call form.
  auto v = view_of(std::string("\x66\x48\x8d\x3d\0\0\0\0\x66\x66\x48\xe8\0\0\0\0", 16));
  auto r = rewrite_gd(v.data(), v.size(), 2 + 4, false, false, 0xfffffff8);
  EXPECT_TRUE(r.in_range && r.matched);
  EXPECT_EQ(hex(v),
            "cccc"
            "64488b042500000000488d80f8ffffff"
            "cccc");
  // The indirect call form, to initial exec.
  v = view_of(std::string("\x66\x48\x8d\x3d\0\0\0\0\x66\x48\xff\x15\0\0\0\0", 16));
  r = rewrite_gd(v.data(), v.size(), 6, false, true, 0x100);
  EXPECT_TRUE(r.in_range && r.matched);
  EXPECT_EQ(hex(v),
            "cccc"
            "64488b04250000000048030500010000"
            "cccc");
  // x32 has no data16 prefix before its leaq.
  v = view_of(std::string("\x48\x8d\x3d\0\0\0\0\x66\x66\x48\xe8\0\0\0\0", 15));
  r = rewrite_gd(v.data(), v.size(), 5, true, false, 0xfffffff0);
  EXPECT_TRUE(r.in_range && r.matched);
  EXPECT_EQ(hex(v),
            "cccc"
            "648b042500000000488d80f0ffffff"
            "cccc");
  // A field two bytes into the view: the leaq would start before it.
  // Nothing is written.
  const std::string cut("\x48\x8d\0\0\0\0\x66\x66\x48\xe8\0\0\0\0", 14);
  std::vector<unsigned char> short_view(cut.begin(), cut.end());
  auto before = short_view;
  r = rewrite_gd(short_view.data(), short_view.size(), 2, false, false, 0);
  EXPECT_FALSE(r.in_range);
  EXPECT_EQ(short_view, before);
  // The call cut off by the view's end.
  v = std::vector<unsigned char>{0x66, 0x48, 0x8d, 0x3d, 0, 0, 0, 0, 0x66, 0x66, 0x48, 0xe8, 0};
  before = v;
  EXPECT_FALSE(rewrite_gd(v.data(), v.size(), 4, false, false, 0).in_range);
  EXPECT_EQ(v, before);
  // Other bytes are reported and still rewritten.
  v = view_of(std::string("\x90\x48\x8d\x3d\0\0\0\0\x66\x66\x48\xe8\0\0\0\0", 16));
  r = rewrite_gd(v.data(), v.size(), 6, false, false, 0);
  EXPECT_TRUE(r.in_range);
  EXPECT_FALSE(r.matched);

  // Local dynamic, both call forms and x32.
  struct Ld_case {
    std::string in;
    bool x32;
    const char* out;
  } ld_cases[] = {
      {std::string("\x48\x8d\x3d\0\0\0\0\xe8\0\0\0\0", 12), false, "66666664488b042500000000"},
      {std::string("\x48\x8d\x3d\0\0\0\0\xff\x15\0\0\0\0", 13), false, "6666666664488b042500000000"},
      {std::string("\x48\x8d\x3d\0\0\0\0\xe8\0\0\0\0", 12), true, "0f1f4000648b042500000000"},
      {std::string("\x48\x8d\x3d\0\0\0\0\xff\x15\0\0\0\0", 13), true, "660f1f4000648b042500000000"},
  };
  for (const Ld_case& c : ld_cases) {
    v = view_of(c.in);
    r = rewrite_ld_to_le(v.data(), v.size(), 5, c.x32);
    EXPECT_TRUE(r.in_range && r.matched) << c.out;
    EXPECT_EQ(hex(v), "cccc" + std::string(c.out) + "cccc");
  }
  // The indirect form is a byte longer than the direct one: a view that
  // ends after the direct form's bytes is too short for it.
  v = std::vector<unsigned char>{0x48, 0x8d, 0x3d, 0, 0, 0, 0, 0xff, 0x15, 0, 0, 0};
  before = v;
  EXPECT_FALSE(rewrite_ld_to_le(v.data(), v.size(), 3, false).in_range);
  EXPECT_EQ(v, before);

  // Initial exec to local exec, by register and instruction.
  struct Ie_case {
    std::string in;
    bool x32;
    const char* out;
  } ie_cases[] = {
      {std::string("\x48\x8b\x05", 3), false, "48c7c0"},  // movq -> movq $imm,%rax
      {std::string("\x4c\x8b\x25", 3), false, "49c7c4"},  // %r12
      {std::string("\x4c\x03\x25", 3), false, "4981c4"},  // addq to %r12 -> addq $imm
      {std::string("\x48\x03\x0d", 3), false, "488d89"},  // addq to %rcx -> leaq
      {std::string("\x4c\x03\x0d", 3), false, "4d8d89"},  // %r9
      {std::string("\x44\x8b\x05", 3), true, "41c7c0"},   // x32 %r8d
  };
  for (const Ie_case& c : ie_cases) {
    v = view_of(c.in + std::string(4, '\0'));
    r = rewrite_ie_to_le(v.data(), v.size(), 5, c.x32, 0x12345678);
    EXPECT_TRUE(r.in_range) << c.out;
    EXPECT_EQ(hex(v), "cccc" + std::string(c.out) + "78563412cccc");
  }

  // Descriptors.
  v = view_of(std::string("\x48\x8d\x05\0\0\0\0", 7));
  EXPECT_TRUE(rewrite_desc_lea(v.data(), v.size(), 5, false, 0xfffffffc).matched);
  EXPECT_EQ(hex(v), "cccc48c7c0fcffffffcccc");
  v = view_of(std::string("\x48\x8d\x05\0\0\0\0", 7));
  EXPECT_TRUE(rewrite_desc_lea(v.data(), v.size(), 5, true, 0x10).matched);
  EXPECT_EQ(hex(v), "cccc488b0510000000cccc");
  v = view_of(std::string("\xff\x10", 2));
  EXPECT_TRUE(rewrite_desc_call(v.data(), v.size(), 2).matched);
  EXPECT_EQ(hex(v), "cccc6690cccc");
  v = std::vector<unsigned char>{0xff};
  EXPECT_FALSE(rewrite_desc_call(v.data(), v.size(), 0).in_range);
  EXPECT_EQ(v[0], 0xff);
}

}  // namespace
}  // namespace quarry
