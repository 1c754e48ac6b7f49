// The i386 back end's pure pieces: code fill, the selectors' names and
// ELF-header choice, the TLS relaxation choice and the byte rewrites of the
// TLS sequences, tried on plain byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/targets/i386/target-i386.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::hex;

TEST(I386Target, CodeFill) {
  EXPECT_EQ(i386_code_fill(0), "");
  EXPECT_EQ(hex(i386_code_fill(1)), "90");
  EXPECT_EQ(hex(i386_code_fill(3)), "8d7600");
  EXPECT_EQ(hex(i386_code_fill(9)), "89f68dbc2700000000");
  EXPECT_EQ(hex(i386_code_fill(14)), "8db426000000008dbc2700000000");
  EXPECT_EQ(hex(i386_code_fill(15)), "eb0d" + hex(std::string(13, '\x90')));
  EXPECT_EQ(hex(i386_code_fill(16)), "e90b000000" + hex(std::string(11, '\x90')));
  for (size_t n = 0; n < 40; ++n) EXPECT_EQ(i386_code_fill(n).size(), n) << n;
  Target_i386_nacl nacl;
  EXPECT_EQ(nacl.do_code_fill(16), std::string(16, '\x90'));
}

std::string names_of(Target* target) {
  std::string name;
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next())
    if (const char* n = p->target_format_name(target)) name = n;
  return name;
}

TEST(I386Target, SelectorsByHeaderNameAndEmulation) {
  Target* i386 = find_target(nullptr, 0, elf::EM_386, 32, false, 0, 0);
  Target* iamcu = find_target(nullptr, 0, elf::EM_IAMCU, 32, false, 0, 0);
  ASSERT_NE(i386, nullptr);
  ASSERT_NE(iamcu, nullptr);
  EXPECT_NE(dynamic_cast<Target_i386*>(i386), nullptr);
  EXPECT_EQ(dynamic_cast<Target_i386_nacl*>(i386), nullptr);
  EXPECT_NE(dynamic_cast<Target_iamcu*>(iamcu), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, elf::EM_386, 64, false, 0, 0), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, elf::EM_386, 32, true, 0, 0), nullptr);
  EXPECT_EQ(i386->machine_code(), elf::EM_386);
  EXPECT_EQ(iamcu->machine_code(), elf::EM_IAMCU);
  EXPECT_EQ(i386->dynamic_linker(), std::string("/usr/lib/libc.so.1"));
  EXPECT_EQ(i386->default_text_segment_address(), uint64_t{0x08048000});
  EXPECT_EQ(iamcu->default_text_segment_address(), uint64_t{0x08048000});
  EXPECT_EQ(i386->abi_pagesize(), uint64_t{0x1000});

  // The target, once made, answers every later recognition.
  EXPECT_EQ(find_target_by_emulation("elf_i386"), i386);
  EXPECT_EQ(find_target_by_emulation("elf_iamcu"), iamcu);
  EXPECT_EQ(find_target_by_emulation("elf_i386_nacl"), nullptr);
  EXPECT_EQ(find_target_by_format_name("elf32-i386"), i386);
  EXPECT_EQ(find_target_by_format_name("elf32-iamcu"), iamcu);
  EXPECT_EQ(find_target_by_format_name("elf32-i386-nacl"), i386);
  EXPECT_EQ(find_target_by_format_name("elf32-i386-bogus"), nullptr);
  EXPECT_EQ(names_of(i386), "elf32-i386");
  EXPECT_EQ(names_of(iamcu), "elf32-iamcu");
  // The FreeBSD name, or the OS ABI of an input, sets the header's OS ABI,
  // and the name follows it.
  EXPECT_EQ(find_target_by_format_name("elf32-i386-freebsd"), i386);
  EXPECT_EQ(i386->osabi(), elf::ELFOSABI_FREEBSD);
  EXPECT_EQ(names_of(i386), "elf32-i386-freebsd");
  i386->set_osabi(0);
  EXPECT_EQ(find_target(nullptr, 0, elf::EM_386, 32, false, elf::ELFOSABI_FREEBSD, 0), i386);
  EXPECT_EQ(i386->osabi(), elf::ELFOSABI_FREEBSD);
  i386->set_osabi(0);

  std::vector<const char*> formats, emulations;
  list_supported_format_names(&formats);
  list_supported_emulations(&emulations);
  std::vector<std::string> f(formats.begin(), formats.end()), e(emulations.begin(), emulations.end());
  auto at = [](const std::vector<std::string>& v, const std::string& s) {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == s) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at(f, "elf32-i386"), 0);
  EXPECT_EQ(at(f, "elf32-i386-freebsd"), at(f, "elf32-i386") + 1);
  EXPECT_EQ(at(f, "elf32-i386-nacl"), at(f, "elf32-i386") + 2);
  EXPECT_GE(at(f, "elf32-iamcu"), 0);
  ASSERT_GE(at(e, "elf_i386"), 0);
  EXPECT_EQ(at(e, "elf_i386_nacl"), at(e, "elf_i386") + 1);
  EXPECT_GE(at(e, "elf_iamcu"), 0);
}

TEST(I386Target, NaclTargetProperties) {
  Target_i386_nacl nacl;
  EXPECT_EQ(nacl.dynamic_linker(), std::string("/lib/ld-nacl-x86-32.so.1"));
  EXPECT_EQ(nacl.default_text_segment_address(), uint64_t{0x20000});
  EXPECT_EQ(nacl.abi_pagesize(), uint64_t{0x10000});
  EXPECT_TRUE(nacl.isolate_execinstr());
  EXPECT_EQ(nacl.rosegment_gap(), uint64_t{0x10000000});
}

TEST(I386Target, TlsRelaxationChoice) {
  using ia32::optimize_tls_reloc;
  struct Case {
    unsigned int type;
    bool shared, final;
    Tls_relaxation_kind kind;
  } cases[] = {
      {elf::R_386_TLS_GD, true, true, tls_no_relaxation},
      {elf::R_386_TLS_GD, false, true, tls_to_local_exec},
      {elf::R_386_TLS_GD, false, false, tls_to_initial_exec},
      {elf::R_386_TLS_GOTDESC, false, false, tls_to_initial_exec},
      {elf::R_386_TLS_DESC_CALL, false, true, tls_to_local_exec},
      {elf::R_386_TLS_LDM, false, false, tls_to_local_exec},
      {elf::R_386_TLS_LDO_32, false, false, tls_to_local_exec},
      {elf::R_386_TLS_IE, false, true, tls_to_local_exec},
      {elf::R_386_TLS_GOTIE, false, false, tls_no_relaxation},
      {elf::R_386_TLS_IE_32, false, true, tls_to_local_exec},
      {elf::R_386_TLS_LE, false, true, tls_no_relaxation},
      {elf::R_386_TLS_LE_32, false, true, tls_no_relaxation},
  };
  for (const Case& c : cases)
    EXPECT_EQ(optimize_tls_reloc(c.shared, c.final, c.type), c.kind)
        << ia32::reloc_name(c.type) << " shared " << c.shared << " final " << c.final;
  EXPECT_EQ(ia32::reference_kinds(elf::R_386_PLT32), ia32::ref_relative | ia32::ref_call);
  EXPECT_EQ(ia32::reference_kinds(elf::R_386_GOTPC), 0);
  EXPECT_EQ(ia32::reference_kinds(250), 0);
  bool unexpected, unknown;
  EXPECT_EQ(ia32::field_size(elf::R_386_PC8, &unexpected, &unknown), 1u);
  EXPECT_EQ(ia32::field_size(elf::R_386_16, &unexpected, &unknown), 2u);
  EXPECT_EQ(ia32::field_size(elf::R_386_GOT32X, &unexpected, &unknown), 4u);
  EXPECT_EQ(ia32::field_size(elf::R_386_TLS_GD, &unexpected, &unknown), 0u);
  EXPECT_FALSE(unexpected || unknown);
  ia32::field_size(elf::R_386_IRELATIVE, &unexpected, &unknown);
  EXPECT_TRUE(unexpected);
  ia32::field_size(12, &unexpected, &unknown);
  EXPECT_TRUE(unknown);
}

// BYTES with PADDING bytes of 0xcc on either side.
std::vector<unsigned char> view_of(const std::string& bytes, size_t padding = 3) {
  std::vector<unsigned char> v(padding, 0xcc);
  v.insert(v.end(), bytes.begin(), bytes.end());
  v.insert(v.end(), padding, 0xcc);
  return v;
}

TEST(I386Target, TlsRewrites) {
  using namespace ia32;
  // General dynamic to local exec: the short form after a direct call, the
  // long one with a nop after it or after an indirect call; to initial
  // exec through the lea's base register.
  auto v = view_of(std::string("\x8d\x83\0\0\0\0\xe8\0\0\0\0", 11));
  auto r = rewrite_gd(v.data(), v.size(), 5, false, 0x10);
  EXPECT_TRUE(r.in_range && r.matched);
  EXPECT_EQ(hex(v),
            "cccccc"
            "65a1000000002d10000000"
            "cccccc");
  v = view_of(std::string("\x8d\x83\0\0\0\0\xe8\0\0\0\0\x90", 12));
  EXPECT_TRUE(rewrite_gd(v.data(), v.size(), 5, false, 0x10).matched);
  EXPECT_EQ(hex(v),
            "cccccc"
            "65a10000000081e810000000"
            "cccccc");
  v = view_of(std::string("\x8d\x81\0\0\0\0\xff\x91\0\0\0\0", 12));
  EXPECT_TRUE(rewrite_gd(v.data(), v.size(), 5, true, 0x20).matched);
  EXPECT_EQ(hex(std::vector<unsigned char>(v.begin() + 3, v.end() - 3)), "65a100000000038120000000");
  // The indirect call's base must be the lea's.
  v = view_of(std::string("\x8d\x81\0\0\0\0\xff\x93\0\0\0\0", 12));
  auto before = v;
  EXPECT_FALSE(rewrite_gd(v.data(), v.size(), 5, false, 0).matched);
  EXPECT_EQ(v, before);
  // Initial exec needs the twelve bytes of the long form.
  v = view_of(std::string("\x8d\x83\0\0\0\0\xe8\0\0\0\0\xc3", 12));
  EXPECT_FALSE(rewrite_gd(v.data(), v.size(), 5, true, 0).matched);
  // The SIB form without a base.
  v = view_of(std::string("\x8d\x04\x1d\0\0\0\0\xe8\0\0\0\0", 12));
  EXPECT_TRUE(rewrite_gd(v.data(), v.size(), 6, false, 0x8).matched);
  EXPECT_EQ(hex(v),
            "cccccc"
            "65a10000000081e808000000"
            "cccccc");
  // A field one byte into the view: the lea would start before it.
  std::vector<unsigned char> cut = {0x83, 0, 0, 0, 0, 0xe8, 0, 0, 0, 0};
  before = cut;
  EXPECT_FALSE(rewrite_gd(cut.data(), cut.size(), 1, false, 0).in_range);
  EXPECT_EQ(cut, before);
  // The call cut off by the view's end.
  cut = {0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0, 0, 0};
  before = cut;
  EXPECT_FALSE(rewrite_gd(cut.data(), cut.size(), 2, false, 0).in_range);
  EXPECT_EQ(cut, before);

  // Local dynamic, both call forms; the indirect one is a byte longer.
  v = view_of(std::string("\x8d\x83\0\0\0\0\xe8\0\0\0\0", 11));
  EXPECT_TRUE(rewrite_ld_to_le(v.data(), v.size(), 5).matched);
  EXPECT_EQ(hex(v),
            "cccccc"
            "65a100000000908d742600"
            "cccccc");
  v = view_of(std::string("\x8d\x83\0\0\0\0\xff\x93\0\0\0\0", 12));
  EXPECT_TRUE(rewrite_ld_to_le(v.data(), v.size(), 5).matched);
  EXPECT_EQ(hex(v),
            "cccccc"
            "65a1000000008db600000000"
            "cccccc");
  cut = {0x8d, 0x83, 0, 0, 0, 0, 0xff, 0x93, 0, 0, 0};
  before = cut;
  EXPECT_FALSE(rewrite_ld_to_le(cut.data(), cut.size(), 2).in_range);
  EXPECT_EQ(cut, before);

  // Initial exec to local exec.
  struct Ie_case {
    std::string in;
    bool got_relative;
    const char* out;
  } ie_cases[] = {
      {std::string("\xa1", 1), false, "b8"},        // movl x,%eax
      {std::string("\x8b\x0d", 2), false, "c7c1"},  // movl x,%ecx
      {std::string("\x03\x15", 2), false, "81c2"},  // addl x,%edx
      {std::string("\x8b\x83", 2), true, "c7c0"},   // movl x(%ebx),%eax
      {std::string("\x2b\x8b", 2), true, "81e9"},   // subl x(%ebx),%ecx
      {std::string("\x03\x93", 2), true, "81c2"},   // addl x(%ebx),%edx
  };
  for (const Ie_case& c : ie_cases) {
    v = view_of(c.in + std::string(4, '\0'));
    const size_t field = 3 + c.in.size();
    r = c.got_relative ? rewrite_gotie_to_le(v.data(), v.size(), field, 0x12345678)
                       : rewrite_ie_to_le(v.data(), v.size(), field, 0x12345678);
    EXPECT_TRUE(r.in_range && r.matched) << c.out;
    EXPECT_EQ(hex(v), "cccccc" + std::string(c.out) + "78563412cccccc");
  }
  v = view_of(std::string("\x8b\x04\x24\0\0\0\0", 7));  // a SIB byte: not the sequence
  EXPECT_FALSE(rewrite_gotie_to_le(v.data(), v.size(), 6, 0).matched);

  // Descriptors.
  v = view_of(std::string("\x8d\x83\0\0\0\0", 6));
  EXPECT_TRUE(rewrite_desc_lea(v.data(), v.size(), 5, false, 0xfffffffc).matched);
  EXPECT_EQ(hex(v), "cccccc8d05fcffffffcccccc");
  v = view_of(std::string("\x8d\x83\0\0\0\0", 6));
  EXPECT_TRUE(rewrite_desc_lea(v.data(), v.size(), 5, true, 0x10).matched);
  EXPECT_EQ(hex(v), "cccccc8b8310000000cccccc");
  v = view_of(std::string("\xff\x10", 2));
  EXPECT_TRUE(rewrite_desc_call(v.data(), v.size(), 3).matched);
  EXPECT_EQ(hex(v), "cccccc6690cccccc");
  cut = {0xff};
  EXPECT_FALSE(rewrite_desc_call(cut.data(), cut.size(), 0).in_range);
  EXPECT_EQ(cut[0], 0xff);
}

}  // namespace
}  // namespace quarry
