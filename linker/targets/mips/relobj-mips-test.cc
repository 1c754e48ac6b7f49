// What the MIPS back end reads of its inputs without a whole link: the
// relocation records of both classes and byte orders, the gp of an
// options section, the ISA mode in st_other, and a fresh MIPS symbol with
// the question of where its references bind.
#include "linker/targets/mips/relobj-mips.h"

#include <gtest/gtest.h>

#include <string>

#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/sections-mips.h"
#include "linker/targets/mips/symbol-mips.h"
#include "tests/support/object-writer.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

// Checks the MIPS input code from raw bytes up to whole objects. The first tests hand literal
// records and option sections to the readers and writers, with this helper giving a pointer into a
// string that must outlive its use. The symbol tests then make fresh symbols in a link environment
// and ask where references to them bind, for an executable and for a shared output. The last ones
// write a small object with stub_object, read it back through Read_object and query the resulting
// Mips_relobj.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(MipsObjects, Elf64RecordsInBothByteOrders) {
  // r_offset 0x10, r_sym 0x0102, r_ssym 1, r_type3 0x18, r_type2 0x12,
  // r_type 0x05, r_addend -4.
  const std::string le = std::string("\x10\0\0\0\0\0\0\0", 8) + std::string("\x02\x01\0\0", 4) + "\x01\x18\x12\x05" +
                         std::string("\xfc\xff\xff\xff\xff\xff\xff\xff", 8);
  // The lengths are passed explicitly because the literals hold zero bytes, at which a plain C
  // string would end. The four bytes of r_ssym and the types are the same in both orders; only the
  // offset, symbol and addend are swapped.
  const std::string be = std::string("\0\0\0\0\0\0\0\x10", 8) + std::string("\0\0\x01\x02", 4) + "\x01\x18\x12\x05" +
                         std::string("\xff\xff\xff\xff\xff\xff\xff\xfc", 8);
  // The parameter is generic because records of the two byte orders are different types.
  auto check = [](const auto& r) {
    EXPECT_EQ(r.r_offset(), 0x10u);
    EXPECT_EQ(r.r_sym(), 0x102u);
    EXPECT_EQ(r.r_type(), 5u);
    EXPECT_EQ(r.r_type2(), 0x12u);
    EXPECT_EQ(r.r_type3(), 0x18u);
    EXPECT_EQ(r.r_ssym(), 1u);
    EXPECT_EQ(r.r_addend(), -4);
  };
  check(Mips_reloc_record<elf::SHT_RELA, 64, false>(bytes(le)));
  check(Mips_reloc_record<elf::SHT_RELA, 64, true>(bytes(be)));
  // An ELF64 REL record is an 8-byte offset and 8 bytes of info; an ELF32 RELA record is three
  // 4-byte words.
  static_assert(Mips_reloc_record<elf::SHT_REL, 64, true>::record_size == 16);
  static_assert(Mips_reloc_record<elf::SHT_RELA, 32, false>::record_size == 12);

  // A new symbol index leaves the four type bytes as they were.
  std::string out(24, '\0');
  // The writer gets the old record as well as the output, which is where the type bytes it keeps
  // come from.
  Mips_reloc_record_write<elf::SHT_RELA, 64, true> w(reinterpret_cast<unsigned char*>(out.data()), bytes(be));
  w.put_r_offset(0x20);
  w.put_r_sym(7);
  w.put_r_addend(8);
  // Bytes 8 to 15 hold the big-endian symbol index 7, then r_ssym, r_type3, r_type2 and r_type
  // unchanged.
  EXPECT_EQ(out.substr(8, 8), std::string("\0\0\0\x07\x01\x18\x12\x05", 8));
  // ELF32 keeps the type in r_info's low byte.
  const std::string rel32 = std::string("\x04\0\0\0\x05\x03\0\0", 8);
  std::string out32(8, '\0');
  Mips_reloc_record_write<elf::SHT_REL, 32, false>(reinterpret_cast<unsigned char*>(out32.data()), bytes(rel32))
      .put_r_sym(9);
  // The input's r_info is 0x305, symbol 3 and type 5; with the new index it must read 0x905.
  Mips_reloc_record<elf::SHT_REL, 32, false> r32(bytes(out32));
  EXPECT_EQ(r32.r_sym(), 9u);
  EXPECT_EQ(r32.r_type(), 5u);
}

TEST(MipsObjects, OptionsGp) {
  quarry::testing::Bare_link_environment env;
  // ELF32 ODK_REGINFO (32 bytes, gp at 28), then an option of size 0.
  const std::string reginfo =
      std::string("\x01\x20\0\0\0\0\0\0", 8) + std::string(20, '\0') + std::string("\xf0\x7f\0\0", 4);
  // Eight zero bytes form a complete option header whose size is 0. A walk that trusted this size
  // would never move on.
  const std::string options = reginfo + std::string(8, '\0');
  uint64_t gp = 0;
  ::testing::internal::CaptureStderr();
  // The walk fails at the second option, but the gp of the first was already stored, so the value
  // is still checked below.
  EXPECT_FALSE((read_mips_options_gp<32, false>(bytes(options), options.size(), "a.o", ".options", &gp)));
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gp, 0x7ff0u);
  EXPECT_NE(messages.find("a.o: Warning: bad `.options' option size 0 smaller than its header"), std::string::npos)
      << messages;
  // Searching again past the first match proves that the warning came only once.
  EXPECT_EQ(messages.find("bad", messages.find("bad") + 1), std::string::npos) << messages;

  // An ELF64 record is 40 bytes with gp at 32; the output walk rewrites it.
  std::string out64 = std::string("\x01\x28\0\0\0\0\0\0", 8) + std::string(32, '\x11');
  rewrite_mips_options_gp<64, true>(reinterpret_cast<unsigned char*>(out64.data()), out64.size(), ".MIPS.options",
                                    0x1234);
  // The new gp fills bytes 32 to 39 in big-endian order, while the 24 bytes between the option
  // header and gp keep their filler.
  EXPECT_EQ(out64.substr(32), std::string("\0\0\0\0\0\0\x12\x34", 8));
  EXPECT_EQ(out64.substr(8, 24), std::string(24, '\x11'));
}

// MIPS16 needs all of 0xf0, and microMIPS needs exactly 0x80 in the bits of 0xc0. Testing the 0x80
// bit alone would take 0xf0 and 0xc0 for microMIPS too.
TEST(MipsObjects, IsaModeOfSymbols) {
  EXPECT_TRUE(is_mips16_other(0xf0));
  EXPECT_FALSE(is_micromips_other(0xf0));
  EXPECT_TRUE(is_micromips_other(0x80));
  EXPECT_FALSE(is_mips16_other(0x80));
  EXPECT_FALSE(is_mips16_other(0xc0));
  EXPECT_FALSE(is_micromips_other(0xc0));
}

TEST(MipsObjects, FreshSymbolAndWhereItBinds) {
  quarry::testing::Link_environment env;
  Mips_symbol_storage<32> storage;
  Mips_global_symbol<32>* s = storage.make();
  EXPECT_FALSE(s->referenced_outside_mips16 || s->branched_from_nonpic || s->static_reloc_seen ||
               s->noncall_reference_seen || s->address_taken || s->in_lazy_stubs || s->wants_standard_plt ||
               s->wants_compressed_plt);
  EXPECT_TRUE(s->got_only_for_calls);
  EXPECT_EQ(s->global_got_area, 2u);
  // All ones stands for no offset, because 0 is a real one: the first PLT entry of a group gets
  // it.
  EXPECT_EQ(s->la25_stub_offset, 0xffffffffu);
  EXPECT_EQ(s->plt_entry_offset, 0xffffffffu);
  EXPECT_EQ(s->comp_plt_entry_offset, 0xffffffffu);
  EXPECT_EQ(s->min_got_offset, 0xffffffffu);
  EXPECT_EQ(s->lazy_stub_offset, 0u);
  EXPECT_EQ(s->fn_stub, nullptr);
  EXPECT_EQ(s->call_stub, nullptr);

  // A null symbol counts as bound locally.
  EXPECT_TRUE(mips_resolves_locally(nullptr, true, false));
  s->init_constant("d", nullptr, 4, 0, elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false);
  // An executable binds its own definitions.
  EXPECT_TRUE(mips_resolves_locally(s, true, false));
  Mips_global_symbol<32>* u = storage.make();
  u->init_undefined("u", nullptr, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0);
  // An undefined symbol of default visibility may be defined by a shared object, so it cannot be
  // taken as local.
  EXPECT_FALSE(mips_resolves_locally(u, true, false));
  Mips_global_symbol<32>* h = storage.make();
  h->init_undefined("h", nullptr, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0);
  // Hidden visibility keeps the symbol inside the output, so it is local even while undefined.
  EXPECT_TRUE(mips_resolves_locally(h, true, false));
}

TEST(MipsObjects, SharedOutputBindsDefaultSymbolsLate) {
  quarry::testing::Link_environment env({"-shared"});
  Mips_symbol_storage<64> storage;
  Mips_global_symbol<64>* d = storage.make();
  d->init_constant("d", nullptr, 4, 0, elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false);
  // Another module may preempt a default symbol of a shared output, though it is defined here.
  // With the second argument false, the same symbol counts as local.
  EXPECT_FALSE(mips_resolves_locally(d, true, false));
  EXPECT_TRUE(mips_resolves_locally(d, false, false));
  Mips_global_symbol<64>* f = storage.make();
  f->init_constant("f", nullptr, 4, 0, elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_PROTECTED, 0, false);
  // For a protected function the third argument alone turns the answer.
  EXPECT_FALSE(mips_resolves_locally(f, true, false));
  EXPECT_TRUE(mips_resolves_locally(f, true, true));
}

// A little-endian o32 object of the given sections with local symbols
// of st_other 0xf0, 0x80 and 0xc0 at its .text.
std::string stub_object(const test_support::Temp_dir& dir, const std::string& name,
                        const std::vector<test_support::Elf_builder::Section>& sections) {
  test_support::Elf_builder b(false, false, 8);
  b.flags = 0x70001006;
  // The .text section is added first, as the symbols below need its index.
  const uint32_t text = b.add({".text", 1, std::string(16, '\0'), 0x6});
  for (const auto& section : sections) b.add(section);
  // The three locals precede the global, so after the null symbol they have the indices 1, 2 and 3
  // by which the tests ask for them.
  b.add_symbols({{"m16", 0, 0, 2, 0, text, 0xf0},
                 {"umips", 4, 0, 2, 0, text, 0x80},
                 {"neither", 8, 0, 2, 0, text, 0xc0},
                 {"__start", 0, 0, 2, 1, text}});
  return dir.write(name, b.bytes());
}

TEST(MipsObjects, StubSectionsAndLocalModes) {
  quarry::testing::Link_environment env;
  test_support::Temp_dir dir;
  quarry::testing::Test_task task;
  // The names probe the prefixes: ".mips16.fnx" has no dot after "fn" and still counts, while
  // ".mips16.fo" has the same length as the prefix ".mips16.fn" and differs in its last letter.
  const std::string path = stub_object(dir, "stubs.o",
                                       {{".mips16.fn.f", 1, "x"},
                                        {".mips16.fnx", 1, "x"},
                                        {".mips16.call.g", 1, "x"},
                                        {".mips16.call.fp.h", 1, "x"},
                                        {".mips16.fo", 1, "x"}});
  quarry::testing::Read_object read(path, &task);
  // The cast gives null unless the reader made an object of exactly this size and byte order.
  auto* object = dynamic_cast<Mips_relobj<32, false>*>(read.object);
  ASSERT_NE(object, nullptr);
  const unsigned int fn = read.section(".mips16.fn.f"), fnx = read.section(".mips16.fnx"),
                     call = read.section(".mips16.call.g"), fp = read.section(".mips16.call.fp.h"),
                     other = read.section(".mips16.fo");
  EXPECT_TRUE(object->is_mips16_fn_stub_section(fn));
  EXPECT_TRUE(object->is_mips16_fn_stub_section(fnx));
  EXPECT_TRUE(object->is_mips16_call_stub_section(call));
  EXPECT_FALSE(object->is_mips16_call_fp_stub_section(call));
  // A floating-point call stub is a call stub too.
  EXPECT_TRUE(object->is_mips16_call_stub_section(fp));
  EXPECT_TRUE(object->is_mips16_call_fp_stub_section(fp));
  EXPECT_FALSE(object->is_mips16_stub_section(other));
  // Locals 1 to 3: MIPS16, microMIPS, neither.
  EXPECT_TRUE(object->local_symbol_is_mips16(1));
  EXPECT_FALSE(object->local_symbol_is_micromips(1));
  EXPECT_TRUE(object->local_symbol_is_micromips(2));
  EXPECT_FALSE(object->local_symbol_is_mips16(2));
  EXPECT_FALSE(object->local_symbol_is_mips16(3));
  EXPECT_FALSE(object->local_symbol_is_micromips(3));
  // The object has sections other than string and symbol tables, so its flags take part in the
  // merge.
  EXPECT_TRUE(object->merge_processor_specific_data());
  // Both answers come from the e_flags that stub_object sets.
  EXPECT_TRUE(object->is_pic());
  EXPECT_FALSE(object->is_n32());
}

TEST(MipsObjects, AbiflagsOfAnotherVersionEndTheWalk) {
  quarry::testing::Link_environment env;
  test_support::Temp_dir dir;
  quarry::testing::Test_task task;
  // The 24 zero bytes are a full-size record, so the version is what stops the reader and not the
  // length.
  std::string abiflags(24, '\0');
  abiflags[0] = 1;  // version 1
  ::testing::internal::CaptureStderr();
  // The flags section must come before the stub section, or the stub would be marked before the
  // walk ends. Capturing starts earlier because the message is issued while the object is read.
  const std::string path =
      stub_object(dir, "v1.o", {{".MIPS.abiflags", 0x7000002a, abiflags, 0x2}, {".mips16.fn.f", 1, "x"}});
  quarry::testing::Read_object read(path, &task);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  auto* object = dynamic_cast<Mips_relobj<32, false>*>(read.object);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(messages.find("v1.o: .MIPS.abiflags section has unsupported version 1"), std::string::npos) << messages;
  // The stub section after it is not looked at.
  EXPECT_FALSE(object->is_mips16_fn_stub_section(read.section(".mips16.fn.f")));
  // The record exists even so, with its version filled in and the other fields left at their
  // initial values.
  ASSERT_NE(object->abiflags(), nullptr);
  EXPECT_EQ(object->abiflags()->version, 1);
  EXPECT_EQ(object->abiflags()->isa_level, 0);
}

}  // namespace
}  // namespace quarry
