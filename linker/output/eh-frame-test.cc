// Unwind frames: .eh_frame sections of clang-assembled objects laid out
// through the layout's unwind-frame merger, a table of malformed sections
// that must be kept whole with nothing of them merged, CIEs shared across
// objects, the records as written, and the header's search table.
#include "linker/output/eh-frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/output/output-test-support.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Lang;
using testing::Read_object;
using testing::Test_task;

// A CIE as clang writes it for AArch64 ("zR", pc-relative signed 4-byte
// FDE pointers), 12 content bytes; CIE_BODY may replace its fields.
std::string cie(const std::string& label, const std::string& body = "") {
  std::string fields = body.empty() ? "  .byte 1\n  .asciz \"zR\"\n  .byte 1, 0x78, 30, 1, 0x1b\n"
                                      "  .byte 0x0c, 0x1f, 0x00\n"
                                    : body;
  return label + ":\n  .word " + label + "_end - " + label + "_start\n" + label + "_start:\n  .word 0\n" + fields +
         label + "_end:\n";
}

// An FDE for FUNCTION (a start field relocated against it unless START is
// given), of RANGE bytes, using the CIE at CIE_LABEL.
std::string fde(const std::string& label, const std::string& cie_label, const std::string& start = "func - .",
                const std::string& range = "16", const std::string& pointer = "") {
  std::string p = pointer.empty() ? label + "_start - " + cie_label : pointer;
  return label + ":\n  .word " + label + "_end - " + label + "_start\n" + label + "_start:\n  .word " + p +
         "\n  .word " + start + "\n  .word " + range + "\n  .byte 0, 0, 0, 0\n" + label + "_end:\n";
}

std::string object_source(const std::string& eh_frame) {
  return ".text\n.globl func\n.type func,%function\nfunc: ret\n"
         ".section .text.other,\"ax\",%progbits\nother: ret\n"
         ".section .eh_frame,\"a\",%progbits\n.p2align 2\n" +
         eh_frame;
}

// One object laid out, with the index of its .eh_frame section.
struct Laid_out : testing::Laid_out_object {
  explicit Laid_out(const std::string& path) : Laid_out_object(path) {
    if (read.object != nullptr) shndx = read.section(".eh_frame");
  }
  // Whether the merger took the section over: it then has no fixed offset.
  bool merged() const { return read.relobj()->do_output_offset_is_invalid(shndx); }
  unsigned int shndx = 0;
};

// Two objects laid out in turn into one layout, as the add-symbols task
// lays them out; kept for the link like a layout of one.
struct Two_laid_out {
  Two_laid_out(const std::string& first, const std::string& second) : a(first, &task), b(second, &task) {
    if (a.object == nullptr || b.object == nullptr) return;
    a.object->do_layout(&symtab, &layout, &a.data);
    b.object->do_layout(&symtab, &layout, &b.data);
  }
  Test_task task;
  Read_object a, b;
  Output_layout layout{1, nullptr};
  Version_script_data version_script;
  Global_symbol_table symtab{1024, &version_script};
};

std::string compile(test_support::Temp_dir& dir, const std::string& eh_frame, const std::string& name) {
  return test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, object_source(eh_frame), name);
}

uint32_t word(const std::string& bytes, size_t at) {
  uint32_t v;
  memcpy(&v, bytes.data() + at, 4);
  return v;
}

std::string written(Eh_frame* data) {
  data->finalize_data_size();
  std::string bytes(data->data_size(), '\0');
  data->do_write_to_buffer(reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

TEST(EhFrame, SectionsTheMergerTakesAndThoseItKeepsWhole) {
  struct Case {
    const char* name;
    std::string eh_frame;
    bool merged;
    size_t fdes;
    // A damaged record (one no unwinder could read), unlike a form the
    // merger leaves alone, is an error.
    int errors = 0;
  };
  const std::string good_cie = cie("c");
  const std::vector<Case> cases = {
      {"one CIE and its FDE", good_cie + fde("f", "c"), true, 1},
      {"terminated", good_cie + fde("f", "c") + ".word 0\n", true, 1},
      {"FDE of code with no bytes", good_cie + fde("f", "c", "func - .", "0"), true, 0},
      {"FDE of code that is gone", good_cie + fde("f", "c", "0"), true, 0},
      {"old eh augmentation",
       cie("c", "  .byte 1\n  .asciz \"eh\"\n  .quad 0\n  .byte 1, 0x78, 30\n  .byte 0\n") + ".p2align 2\n", true, 0},
      {"zero word before the last", good_cie + ".word 0\n" + fde("f", "c"), false, 0},
      {"64-bit length form", ".word 0xffffffff\n.quad 12\n.word 0\n.word 0\n", false, 0},
      {"length past the end", ".word 100\n.word 0\n", false, 0, 1},
      {"length without room for an identifier", ".word 2\n.short 0\n", false, 0, 1},
      {"bytes after the last record", good_cie + ".byte 0, 0\n", false, 0, 1},
      {"version 2", cie("c", "  .byte 2\n  .asciz \"zR\"\n  .byte 1, 0x78, 30, 1, 0x1b, 0\n"), false, 0, 1},
      {"unknown augmentation letter", cie("c", "  .byte 1\n  .asciz \"zQ\"\n  .byte 1, 0x78, 30, 1, 0x1b, 0\n"), false,
       0, 1},
      {"z after the first letter", cie("c", "  .byte 1\n  .asciz \"Rz\"\n  .byte 1, 0x78, 30, 0x1b, 0, 0\n"), false, 0,
       1},
      {"pointer-authentication frames", cie("c", "  .byte 1\n  .asciz \"zRB\"\n  .byte 1, 0x78, 30, 1, 0x1b, 0\n"),
       false, 0},
      {"FDE encoding of size class 1", cie("c", "  .byte 1\n  .asciz \"zR\"\n  .byte 1, 0x78, 30, 1, 0x11, 0\n"), false,
       0},
      {"FDE encoding the header cannot read", cie("c", "  .byte 1\n  .asciz \"zR\"\n  .byte 1, 0x78, 30, 1, 0x3b, 0\n"),
       false, 0},
      {"augmentation string without its NUL", cie("c", "  .byte 1\n  .ascii \"zRzR\"\n"), false, 0, 1},
      {"CIE ends inside its alignment factors", cie("c", "  .byte 1\n  .asciz \"\"\n  .byte 0x81, 0x81\n"), false, 0,
       1},
      {"personality without its relocation",
       cie("c",
           "  .byte 1\n  .asciz \"zPR\"\n  .byte 1, 0x78, 30, 6, 0x9b\n  .word 0\n"
           "  .byte 0x1b\n  .byte 0\n"),
       false, 0},
      {"relocation inside a CIE",
       cie("c",
           "  .byte 1\n  .asciz \"\"\n  .byte 1, 0x78, 30\n"
           "  .word func - .\n"),
       false, 0},
      {"relocation on a length field", good_cie + ".word func - .\n", false, 0},
      {"relocation on a CIE pointer", good_cie + fde("f", "c", "func - .", "16", "func - ."), false, 0},
      {"non-zero start without a relocation", good_cie + fde("f", "c", "0x1234"), false, 0},
      {"CIE pointer before the section", good_cie + fde("f", "c", "func - .", "16", "0x100"), false, 0, 1},
      {"CIE pointer into the middle of a CIE", good_cie + fde("f", "c", "func - .", "16", "f_start - c - 4"), false, 0,
       1},
      {"CIE pointer to a later CIE", fde("f", "c") + good_cie, false, 0, 1},
      {"FDE too short for its range", good_cie + "f:\n  .word 8\n  .word f - c + 4\n  .word func - .\n", false, 0, 1},
      // Two records: the second one fails after the first FDE was read.
      {"FDE staged before a later failure", good_cie + fde("f", "c") + fde("g", "c", "0x1234"), false, 0},
  };
  test_support::Temp_dir dir;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string path = compile(dir, c.eh_frame, "case" + std::to_string(i));
    testing::Link_environment env({"--eh-frame-hdr"});
    Laid_out& l = *testing::kept_for_the_link(new Laid_out(path));
    ASSERT_NE(l.read.object, nullptr);
    ASSERT_NE(l.shndx, 0u);
    ASSERT_NE(l.layout.eh_frame_data(), nullptr);
    EXPECT_EQ(l.merged(), c.merged);
    EXPECT_EQ(l.layout.eh_frame_data()->count_fdes(), c.fdes);
    // The header learns of a section kept whole: it will have no table.
    Output_section* hdr = l.layout.eh_frame_hdr_section();
    ASSERT_NE(hdr, nullptr);
    ASSERT_EQ(hdr->input_sections().size(), 1u);
    auto* header = static_cast<Eh_frame_hdr*>(hdr->input_sections()[0].output_section_data());
    EXPECT_EQ(header->saw_unparsed_section(), !c.merged);
    // A section kept whole is an ordinary member at a fixed offset, and
    // nothing of it stays in the object's map.
    if (!c.merged) {
      EXPECT_FALSE(l.read.relobj()->do_output_offset_is_invalid(l.shndx));
      Merged_offset_map* map = l.read.relobj()->merged_offset_map();
      EXPECT_TRUE(map == nullptr || map->get_input_merge_map(l.shndx) == nullptr);
    }
    EXPECT_EQ(env.errors().error_count(), c.errors);
  }
}

TEST(EhFrame, EndMarkerAndEmptySections) {
  test_support::Temp_dir dir;
  testing::Link_environment env;
  Laid_out& marker = *testing::kept_for_the_link(new Laid_out(compile(dir, ".word 0\n", "marker")));
  ASSERT_NE(marker.read.object, nullptr);
  EXPECT_FALSE(marker.merged());
  // The terminator comes after the merged records: the data was attached
  // before it.
  Output_section* os = marker.layout.eh_frame_section();
  ASSERT_NE(os, nullptr);
  ASSERT_EQ(os->input_sections().size(), 2u);
  EXPECT_EQ(os->input_sections()[0].output_section_data(), marker.layout.eh_frame_data());
  EXPECT_TRUE(os->input_sections()[1].is_input_section());
}

// Unwind tables that the dynamic linker must write (a writable input
// section) make .eh_frame a RELRO section.
TEST(EhFrame, WritableInputMakesTheSectionRelro) {
  test_support::Temp_dir dir;
  std::string bytes = test_support::read_file(compile(dir, cie("c") + fde("f", "c"), "plain"));
  // The assembler keeps .eh_frame read-only: SHF_WRITE is set in the
  // object's section header afterwards.
  auto get = [&](size_t at, int n) {
    uint64_t v = 0;
    memcpy(&v, bytes.data() + at, n);
    return v;
  };
  uint64_t shoff = get(0x28, 8), shnum = get(0x3c, 2), shstrndx = get(0x3e, 2);
  uint64_t names = get(shoff + shstrndx * 64 + 0x18, 8);
  bool patched = false;
  for (uint64_t i = 1; i < shnum; ++i) {
    uint64_t header = shoff + i * 64;
    if (std::string(bytes.c_str() + names + get(header, 4)) != ".eh_frame") continue;
    bytes[header + 8] |= elf::SHF_WRITE;
    patched = true;
  }
  ASSERT_TRUE(patched);
  std::string path = dir.write("writable.o", bytes);
  testing::Link_environment env;
  Laid_out& l = *testing::kept_for_the_link(new Laid_out(path));
  ASSERT_NE(l.read.object, nullptr);
  EXPECT_TRUE(l.merged());
  Output_section* os = l.layout.eh_frame_section();
  ASSERT_NE(os, nullptr);
  EXPECT_NE(os->flags() & elf::SHF_WRITE, 0u);
  EXPECT_TRUE(os->is_relro());
  EXPECT_EQ(os->order(), PLACE_RELRO);
}

// Two objects with byte-identical CIEs: one CIE in the output, the second
// object's CIE dropped and its FDE pointing back to the first one.
TEST(EhFrame, IdenticalCiesOfTwoObjectsAreWrittenOnce) {
  test_support::Temp_dir dir;
  std::string path = compile(dir, cie("c") + fde("f", "c"), "shared");
  testing::Link_environment env;
  Two_laid_out& two = *testing::kept_for_the_link(new Two_laid_out(path, path));
  Read_object &a = two.a, &b = two.b;
  ASSERT_NE(a.object, nullptr);
  ASSERT_NE(b.object, nullptr);
  Output_layout& layout = two.layout;
  Eh_frame* data = layout.eh_frame_data();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->count_fdes(), 2u);
  // Relocation scanning asks before any size is final (the data is
  // attached by then): the dropped CIE of the second object has no place,
  // its FDE has.
  attach_pending_eh_frame_data(&layout);
  Output_section* os = layout.eh_frame_section();
  unsigned int eh = b.section(".eh_frame");
  EXPECT_FALSE(os->input_offset_is_mapped(b.relobj(), eh, 8));
  EXPECT_TRUE(os->input_offset_is_mapped(b.relobj(), eh, 28));
  std::string bytes = written(data);
  // CIE (12 content bytes, padded to 24 at alignment 8), two FDEs of 16
  // content bytes (24 each).
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(word(bytes, 0), 20u);
  EXPECT_EQ(word(bytes, 4), 0u);
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x01zR\0", 4));
  EXPECT_EQ(bytes.substr(20, 4), std::string(4, '\0'));  // padding
  EXPECT_EQ(word(bytes, 24), 20u);
  EXPECT_EQ(word(bytes, 28), 28u);  // back to the CIE at 0
  EXPECT_EQ(word(bytes, 48), 20u);
  EXPECT_EQ(word(bytes, 52), 52u);

  // Where each object's bytes went: the first object's CIE at 0, the
  // second's dropped; their FDEs at 24 and 48, fields moved with them.
  unsigned int shndx = a.section(".eh_frame");
  int64_t out = 0;
  ASSERT_TRUE(lookup_merged_offset(a.relobj(), shndx, 0, &out));
  EXPECT_EQ(out, 0);
  ASSERT_TRUE(lookup_merged_offset(b.relobj(), shndx, 0, &out));
  EXPECT_EQ(out, -1);
  ASSERT_TRUE(lookup_merged_offset(a.relobj(), shndx, 24, &out));
  EXPECT_EQ(out, 24 + 4);  // the start field of the first FDE
  ASSERT_TRUE(lookup_merged_offset(b.relobj(), shndx, 24, &out));
  EXPECT_EQ(out, 48 + 4);
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Every byte of a clang C++ object's .eh_frame replaced in turn: each
// section either merges or is kept whole (with an error for a CIE pointer
// that leads nowhere), and nothing is read outside it
// (the sanitizer builds check that part).
TEST(EhFrame, EveryDamagedByteGivesAnOutcome) {
  test_support::Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx,
                                    "int thrower(int x) { if (x) throw x; return 0; }\n"
                                    "int caller(int x) { try { return thrower(x); } catch (int) { return 1; } }\n",
                                    "sweep");
  std::string bytes = test_support::read_file(path);
  auto get = [&](size_t at, int n) {
    uint64_t v = 0;
    memcpy(&v, bytes.data() + at, n);
    return v;
  };
  uint64_t shoff = get(0x28, 8), shnum = get(0x3c, 2), shstrndx = get(0x3e, 2);
  uint64_t names = get(shoff + shstrndx * 64 + 0x18, 8);
  uint64_t start = 0, size = 0;
  for (uint64_t i = 1; i < shnum; ++i) {
    uint64_t header = shoff + i * 64;
    if (std::string(bytes.c_str() + names + get(header, 4)) != ".eh_frame") continue;
    start = get(header + 0x18, 8);
    size = get(header + 0x20, 8);
  }
  ASSERT_GT(size, 0u);
  int merged = 0, whole = 0;
  for (uint64_t at = 0; at < size; ++at) {
    for (unsigned char value : {0x00, 0xff}) {
      std::string damaged = bytes;
      if (static_cast<unsigned char>(damaged[start + at]) == value) continue;
      damaged[start + at] = static_cast<char>(value);
      std::string file = dir.write("d" + std::to_string(at) + "-" + std::to_string(value) + ".o", damaged);
      testing::Link_environment env({"--eh-frame-hdr"});
      Laid_out& l = *testing::kept_for_the_link(new Laid_out(file));
      ASSERT_NE(l.read.object, nullptr);
      (l.merged() ? merged : whole)++;
      if (l.merged()) written(l.layout.eh_frame_data());
      // Only a CIE pointer that leads nowhere is reported, once, and its
      // section is kept whole.
      EXPECT_LE(env.errors().error_count(), 1) << at;
      if (env.errors().error_count() != 0) EXPECT_FALSE(l.merged()) << at;
    }
  }
  EXPECT_GT(merged, 0);
  EXPECT_GT(whole, 0);
}

// A section rejected after one of its FDEs was read for a CIE kept from an
// earlier object: that FDE is not attached, and nothing of the section is
// in the object's map.
TEST(EhFrame, RejectedSectionLeavesEarlierCiesUntouched) {
  test_support::Temp_dir dir;
  std::string good = compile(dir, cie("c") + fde("f", "c"), "good");
  std::string bad = compile(dir, cie("c") + fde("f", "c") + fde("g", "c", "0x1234"), "bad");
  testing::Link_environment env;
  Two_laid_out& two = *testing::kept_for_the_link(new Two_laid_out(good, bad));
  Read_object &a = two.a, &b = two.b;
  ASSERT_NE(a.object, nullptr);
  ASSERT_NE(b.object, nullptr);
  Output_layout& layout = two.layout;
  ASSERT_NE(layout.eh_frame_data(), nullptr);
  EXPECT_EQ(layout.eh_frame_data()->count_fdes(), 1u);
  unsigned int shndx = b.section(".eh_frame");
  EXPECT_FALSE(b.relobj()->do_output_offset_is_invalid(shndx));
  EXPECT_EQ(b.relobj()->merged_offset_map(), nullptr);
  EXPECT_EQ(written(layout.eh_frame_data()).size(), 48u);
}

// CIEs that may not be shared (a local personality, the "eh" form) are
// kept once per occurrence, ahead of every shared one.
TEST(EhFrame, UnmergeableCiesComeFirstOncePerOccurrence) {
  const std::string local_personality =
      "  .byte 1\n  .asciz \"zPR\"\n  .byte 1, 0x78, 30, 6, 0x1b\n  .word other - .\n"
      "  .byte 0x1b\n  .byte 0\n";
  test_support::Temp_dir dir;
  std::string path = compile(dir, cie("s") + fde("f", "s") + cie("p", local_personality) + fde("g", "p"), "pers");
  testing::Link_environment env;
  Two_laid_out& two = *testing::kept_for_the_link(new Two_laid_out(path, path));
  Read_object& a = two.a;
  ASSERT_NE(a.object, nullptr);
  Output_layout& layout = two.layout;
  Eh_frame* data = layout.eh_frame_data();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->count_fdes(), 4u);
  std::string bytes = written(data);
  // Two personality CIEs with an FDE each, then the shared CIE with two.
  std::vector<std::string> augmentations;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint32_t length = word(bytes, at);
    ASSERT_GT(length, 0u);
    if (word(bytes, at + 4) == 0) augmentations.push_back(bytes.c_str() + at + 9);
    at += 4 + length;
  }
  EXPECT_EQ(augmentations, (std::vector<std::string>{"zPR", "zPR", "zR"}));
}

// Objects laid out in turn into one layout, their .eh_frame sections read
// ahead (as the reading of the inputs does) or, without those reads, in
// order as each is added; a PLT CIE (of AArch64's form) may come first.
struct Laid_out_in_turn {
  Laid_out_in_turn(const std::vector<std::string>& paths, bool ahead, const std::string& plt_cie) {
    for (const std::string& path : paths) objects.push_back(std::make_unique<Read_object>(path, &task));
    for (auto& read : objects)
      if (read->object == nullptr) return;
    // The objects' reading chose the target.
    if (!plt_cie.empty()) {
      plt = std::make_unique<Output_data_space>(0x40, 16, "plt");
      const unsigned char fde_bytes[16] = {};
      layout.register_plt_unwind_info(plt.get(), reinterpret_cast<const unsigned char*>(plt_cie.data()), plt_cie.size(),
                                      fde_bytes, sizeof fde_bytes);
    }
    for (auto& read : objects) {
      if (!ahead) read->relobj()->set_eh_frame_reads(nullptr);
      read->object->do_layout(&symtab, &layout, &read->data);
    }
    laid_out = true;
  }
  // Where each 4-byte field of each object's .eh_frame went.
  std::vector<int64_t> places() const {
    std::vector<int64_t> out;
    for (const auto& read : objects) {
      unsigned int shndx = read->section(".eh_frame");
      uint64_t size = read->object->section_size(shndx);
      for (uint64_t at = 0; at < size; at += 4) {
        int64_t place = -2;
        if (!lookup_merged_offset(read->relobj(), shndx, at, &place)) place = -3;
        out.push_back(place);
      }
    }
    return out;
  }
  Test_task task;
  std::vector<std::unique_ptr<Read_object>> objects;
  std::unique_ptr<Output_data_space> plt;
  Output_layout layout{1, nullptr};
  Version_script_data version_script;
  Global_symbol_table symtab{1024, &version_script};
  bool laid_out = false;
};

// A section read ahead of the walk becomes what the same section read in
// order becomes: the CIEs shared across objects and within one, the FDEs of
// code a COMDAT group took out of the second object dropped, an FDE of no
// bytes and one of code that is gone dropped, a CIE with a local
// personality kept per occurrence. A CIE that a PLT's CIE of the same bytes
// but another FDE pointer encoding stands for (its FDEs read otherwise) is
// read again in order.
TEST(EhFrame, ReadAheadAndReadInOrderAgree) {
  const std::string local_personality =
      "  .byte 1\n  .asciz \"zPR\"\n  .byte 1, 0x78, 30, 6, 0x1b\n  .word other - .\n"
      "  .byte 0x1b\n  .byte 0\n";
  const std::string absolute =
      "  .byte 1\n  .asciz \"zR\"\n  .byte 1, 0x78, 30, 1, 0x00\n"
      "  .byte 0x0c, 0x1f, 0x00\n";
  const std::string comdat =
      ".section .text.inl,\"axG\",%progbits,inl,comdat\ninl: ret\n"
      ".section .eh_frame,\"a\",%progbits\n";
  test_support::Temp_dir dir;
  const std::string mixed = compile(dir,
                                    comdat + cie("c") + fde("f", "c") + fde("g", "c", "inl - .") +
                                        fde("h", "c", "func - .", "0") + fde("z", "c", "0") + cie("d") + fde("i", "c") +
                                        fde("j", "d", "other - .") + cie("p", local_personality) + fde("k", "p"),
                                    "mixed");
  const std::string other = compile(dir, cie("c") + fde("f", "c", "other - ."), "other");
  // Read with 8-byte starts its range is 16; read as the PLT CIE's 4-byte
  // form, the start's upper half makes it a record of no bytes.
  const std::string wide = compile(dir,
                                   cie("a", absolute) +
                                       "f:\n  .word f_end - f_start\nf_start:\n  .word f_start - a\n"
                                       "  .quad func\n  .quad 16\n  .byte 0, 0, 0, 0\nf_end:\n",
                                   "wide");
  const std::string plain_cie("\x01zR\0\x01\x78\x1e\x01\x1b\x0c\x1f\x00", 12);
  const std::string absolute_cie("\x01zR\0\x01\x78\x1e\x01\x00\x0c\x1f\x00", 12);
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string plt_cie;
    size_t fdes;
  };
  for (const Case& c :
       {Case{"objects", {mixed, mixed, other}, "", 10}, Case{"after a PLT CIE", {other, mixed}, plain_cie, 7},
        Case{"a PLT CIE of another encoding", {wide}, absolute_cie, 1}}) {
    SCOPED_TRACE(c.name);
    testing::Link_environment env;
    auto& ahead = *testing::kept_for_the_link(new Laid_out_in_turn(c.paths, true, c.plt_cie));
    auto& in_order = *testing::kept_for_the_link(new Laid_out_in_turn(c.paths, false, c.plt_cie));
    ASSERT_TRUE(ahead.laid_out);
    ASSERT_TRUE(in_order.laid_out);
    Eh_frame* a = ahead.layout.eh_frame_data();
    Eh_frame* b = in_order.layout.eh_frame_data();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->count_fdes(), c.fdes);
    EXPECT_EQ(a->count_fdes(), b->count_fdes());
    // The PLT's FDE is written with the place of a real PLT.
    if (c.plt_cie.empty()) EXPECT_EQ(written(a), written(b));
    a->finalize_data_size();
    b->finalize_data_size();
    EXPECT_EQ(a->data_size(), b->data_size());
    EXPECT_EQ(ahead.places(), in_order.places());
    EXPECT_EQ(env.errors().error_count(), 0);
  }
}

// The header's bytes from a finished .eh_frame: the table sorted by start
// address (unsigned), duplicates kept, pc-relative and absolute starts
// read alike, a negative .eh_frame pointer, and the form without a table.
uint32_t get32(const std::string& bytes, size_t at) { return word(bytes, at); }

template <int size>
std::string header_bytes(Eh_frame_hdr* header, uint64_t view_size, uint64_t hdr, uint64_t eh,
                         const std::string& eh_bytes) {
  std::string out(view_size, '\x55');
  header->write_header<size, false>(reinterpret_cast<unsigned char*>(out.data()), view_size, hdr, eh,
                                    reinterpret_cast<const unsigned char*>(eh_bytes.data()), eh_bytes.size());
  return out;
}

// A PLT's unwind information: its CIE shared with an equal input CIE or
// added, its FDE written with the place the target gives for the PLT (the
// 32-bit test target leaves out a 16-byte header of its PLT), and the
// overflow warning for a PLT out of reach of a 32-bit distance.
TEST(EhFrame, PltUnwindInformation) {
  const unsigned char cie_bytes[] = {1, 'z', 'R', 0, 1, 0x78, 30, 1, 0x1b, 0x0c, 0x1f, 0};
  const unsigned char fde_bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* format;
    uint64_t plt_address;
    uint64_t header;
    bool overflow;
  };
  for (const Case& c : {Case{"elf64-littletest", 0x401000, 0, false}, Case{"elf64-littletest", 0x300400000ULL, 0, true},
                        Case{"elf32-littletest", 0x401000, 16, false}}) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.plt_address));
    testing::Link_environment env;
    install_target(find_target_by_format_name(c.format));
    Output_data_space* plt = testing::kept_for_the_link(new Output_data_space(0x40, 16, "plt"));
    plt->assign_address_and_offset(c.plt_address, 0x1000);
    Eh_frame* frames = testing::kept_for_the_link(new Eh_frame);
    frames->add_ehframe_for_plt(plt, cie_bytes, sizeof cie_bytes, fde_bytes, sizeof fde_bytes);
    EXPECT_EQ(frames->count_fdes(), 1u);
    ::testing::internal::CaptureStderr();
    frames->assign_address_and_offset(0x400800, 0x800);
    std::string bytes(frames->data_size(), '\0');
    frames->do_write_to_buffer(reinterpret_cast<unsigned char*>(bytes.data()));
    std::string err = ::testing::internal::GetCapturedStderr();
    // The CIE is padded to the address size, the FDE is 24 bytes either way.
    ASSERT_EQ(bytes.size(), (c.header == 0 ? 24u : 20u) + 24u);
    const uint64_t fde = bytes.size() - 24;
    EXPECT_EQ(word(bytes, fde + 4), fde + 4);  // back to the CIE
    EXPECT_EQ(static_cast<uint32_t>(word(bytes, fde + 8)),
              static_cast<uint32_t>(c.plt_address + c.header - (0x400800 + fde + 8)));
    EXPECT_EQ(word(bytes, fde + 12), 0x40u - c.header);
    EXPECT_EQ(err.find("overflow in PLT unwind data; unwinding through PLT may fail") != std::string::npos, c.overflow)
        << err;
  }
}

// The header classes on their own need only a target for the alignment.
struct Header_environment {
  Header_environment() { install_target(find_target_by_format_name("elf64-littletest")); }
  testing::Link_environment env;
};

TEST(EhFrameHdr, SearchTableFromTheWrittenRecords) {
  Header_environment environment;
  Eh_frame frames;
  const uint64_t eh = 0x3000, hdr = 0x2000;  // .eh_frame above the header
  std::string bytes(4 * 24, '\0');
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); };
  auto put64 = [&](size_t at, uint64_t v) { memcpy(&bytes[at], &v, 8); };
  Eh_frame_hdr header(nullptr, &frames);
  put32(0 + 8, static_cast<uint32_t>(0x5000 - (eh + 0 + 8)));
  header.record_fde_offset(0, 0x1b);  // pc-relative, signed 4 bytes
  put64(24 + 8, 0x4000);
  header.record_fde_offset(24, 0x00);  // absolute
  put64(48 + 8, 0x5000);
  header.record_fde_offset(48, 0x04);  // the same start, absolute 8 bytes
  put32(72 + 8, 0x1234);
  header.record_fde_offset(72, 0x03);
  std::string out = header_bytes<64>(&header, 12 + 4 * 8, hdr, eh, bytes);
  EXPECT_EQ(out.substr(0, 4), std::string("\x01\x1b\x03\x3b", 4));
  EXPECT_EQ(get32(out, 4), eh - (hdr + 4));
  EXPECT_EQ(get32(out, 8), 4u);
  const uint32_t expected[][2] = {{0x1234 - 0x2000u, 0x3000 + 72 - 0x2000},
                                  {0x4000 - 0x2000, 0x3000 + 24 - 0x2000},
                                  {0x5000 - 0x2000, 0},
                                  {0x5000 - 0x2000, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(get32(out, 12 + 8 * i), expected[i][0]) << i;
    if (expected[i][1] != 0) EXPECT_EQ(get32(out, 16 + 8 * i), expected[i][1]) << i;
  }
  // Both FDEs of 0x5000 are in, whichever comes first.
  uint32_t a = get32(out, 12 + 8 * 2 + 4), b = get32(out, 12 + 8 * 3 + 4);
  EXPECT_EQ(std::min(a, b), 0x1000u);
  EXPECT_EQ(std::max(a, b), 0x1000u + 48);

  // .eh_frame below the header: a negative pointer. Without an FDE the
  // table is empty, with a count of 0 that readers can take.
  Eh_frame_hdr below(nullptr, &frames);
  std::string empty = header_bytes<64>(&below, 12, 0x9000, 0x1000, bytes);
  EXPECT_EQ(empty, std::string("\x01\x1b\x03\x3b", 4) + empty.substr(4, 4) + std::string(4, '\0'));
  EXPECT_EQ(static_cast<int32_t>(get32(empty, 4)), 0x1000 - (0x9000 + 4));

  // A section kept whole: no table, whatever was recorded.
  Eh_frame_hdr unparsed(nullptr, &frames);
  unparsed.record_fde_offset(0, 0x1b);
  unparsed.note_unparsed_section();
  EXPECT_EQ(header_bytes<64>(&unparsed, 8, hdr, eh, bytes).substr(0, 4), std::string("\x01\x1b\xff\xff", 4));
}

// In 32-bit output start addresses compare unsigned.
// A header rebuilt from the written .eh_frame of an incremental link walks
// past terminators and filler CIEs, leaves out the frames of discarded code
// and keeps its unused room as zeros; a record that runs past the section
// leaves no table.
TEST(EhFrameHdr, RebuiltFromTheWrittenSection) {
  Header_environment environment;
  Eh_frame frames;
  const uint64_t eh = 0x3000, hdr = 0x2000;
  std::string bytes;
  auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  // CIE "zR", pointers pc-relative signed 4 bytes: 20 bytes.
  put32(16);
  put32(0);
  bytes += std::string("\x01zR\0\x01\x78\x10\x01\x1b\0\0\0", 12);
  auto fde = [&](uint64_t start) {
    const size_t at = bytes.size();
    put32(20);
    put32(static_cast<uint32_t>(at + 4));  // back to the CIE at 0
    // Relocated against nothing, a discarded copy's start reads as 0.
    put32(static_cast<uint32_t>(start - (eh + at + 8)));
    put32(0x10);
    bytes += std::string(8, '\0');
  };
  fde(0x5000);
  put32(0);   // an input's terminator
  put32(12);  // a filler CIE
  put32(0);
  bytes += std::string("\x01\0\x01\x78\x10\0\0\0", 8);
  fde(0);  // discarded code
  fde(0x4000);
  std::string out(12 + 8 * 4, '\x55');
  Eh_frame_hdr header(nullptr, &frames);
  header.set_rebuilt_from_output();
  header.write_rebuilt_header<64, false>(reinterpret_cast<unsigned char*>(out.data()), out.size(), hdr, eh,
                                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_EQ(out.substr(0, 4), std::string("\x01\x1b\x03\x3b", 4));
  EXPECT_EQ(get32(out, 8), 2u);
  EXPECT_EQ(get32(out, 12), 0x4000u - 0x2000);
  EXPECT_EQ(get32(out, 20), 0x5000u - 0x2000);
  EXPECT_EQ(get32(out, 16), eh + bytes.size() - 24 - hdr);
  EXPECT_EQ(get32(out, 24), eh + 20 - hdr);
  EXPECT_EQ(out.substr(28), std::string(16, '\0'));

  bytes[bytes.size() - 24] = '\x7f';  // the last FDE runs past the end
  header.write_rebuilt_header<64, false>(reinterpret_cast<unsigned char*>(out.data()), out.size(), hdr, eh,
                                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_EQ(out.substr(0, 4), std::string("\x01\x1b\xff\xff", 4));
  EXPECT_EQ(get32(out, 4), eh - (hdr + 4));
}

TEST(EhFrameHdr, ThirtyTwoBitStartsSortUnsigned) {
  Header_environment environment;
  Eh_frame frames;
  std::string bytes(2 * 16, '\0');
  uint32_t high = 0x80000000u, low = 0x7fffffffu;
  memcpy(&bytes[8], &high, 4);
  memcpy(&bytes[16 + 8], &low, 4);
  Eh_frame_hdr header(nullptr, &frames);
  header.record_fde_offset(0, 0x03);
  header.record_fde_offset(16, 0x03);
  std::string out = header_bytes<32>(&header, 12 + 16, 0x10000, 0x20000, bytes);
  EXPECT_EQ(get32(out, 12), low - 0x10000u);
  EXPECT_EQ(get32(out, 20), high - 0x10000u);
}

// A difference that does not fit 32 bits would send an unwinder to the
// wrong FDE: the header is written without a table, with a warning.
TEST(EhFrameHdr, DistanceBeyondThirtyTwoBitsDropsTheTable) {
  Header_environment environment;
  Eh_frame frames;
  std::string bytes(16, '\0');
  uint64_t far = 0x300000000ULL;
  memcpy(&bytes[8], &far, 8);
  Eh_frame_hdr header(nullptr, &frames);
  header.record_fde_offset(0, 0x00);
  ::testing::internal::CaptureStderr();
  std::string out = header_bytes<64>(&header, 20, 0x10000, 0x20000, bytes);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.substr(0, 4), std::string("\x01\x1b\xff\xff", 4));
  EXPECT_NE(err.find("without a search table"), std::string::npos) << err;
  EXPECT_EQ(environment.env.errors().warning_count(), 1);
}

}  // namespace
}  // namespace quarry
