// Split-stack code calling code without split stacks, in whole links.
//
// The test back end (quarry-test-target, which takes AArch64 objects but
// applies no relocation) shows what the generic pass asked of it: it adds
// one to the first word of every function it is asked to adjust, names
// "__morestack" -> "__morestack_non_split" for a function that starts with a
// no-op, and writes a redirected call's new callee address over the call.
// The AArch64 back end has no split-stack support and says so once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace quarry {
namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Lang;

constexpr uint32_t nop = 0xd503201f;
constexpr uint32_t bl_unrelocated = 0x94000000;
const char* const triple = "aarch64-linux-gnu";

const char split_note[] = "  .section .note.GNU-split-stack,\"\",@progbits\n";

// Functions of a split-stack object, one per case.
const char split_source[] = R"(
  .text
  .globl _start
  .type _start,%function
_start:                     // two calls to unsplit code: adjusted once
  nop
  bl __morestack
  bl unsplit_fn
  bl unsplit_fn
  ret
  .size _start, .-_start
  .type local_only,%function
local_only:                 // calls only a local and split code
  nop
  bl helper
  bl __morestack
  bl split_fn
  ret
  .size local_only, .-local_only
  .type helper,%function
helper:
  ret
  .size helper, .-helper
  .type no_redirect,%function
no_redirect:                // adjusted, but the target names no callee
  mov x0, x1
  bl unsplit_fn
  bl __morestack
  ret
  .size no_redirect, .-no_redirect
  .type not_calls,%function
not_calls:                  // data and an undefined weak symbol are not calls
  nop
  bl unsplit_data
  bl missing_fn
  ret
  .size not_calls, .-not_calls
  .weak missing_fn

  .section .text.early,"ax",@progbits
  bl unsplit_fn             // before the section's first function
  .type early_fn,%function
early_fn:
  nop
  ret
  .size early_fn, .-early_fn

  .section .text.unsized,"ax",@progbits
  .type unsized_fn,%function
unsized_fn:                 // no size: not a function
  nop
  bl unsplit_fn

  .section .text.tail,"ax",@progbits
  .type tail_fn,%function
tail_fn:
  nop
  ret
  .size tail_fn, .-tail_fn
  bl unsplit_fn             // past tail_fn's end, still tail_fn's

  .data
  .quad unsplit_fn          // not code: never adjusted
)";

const char unsplit_source[] = R"(
  .text
  .globl unsplit_fn
  .type unsplit_fn,%function
unsplit_fn:
  ret
  .size unsplit_fn, .-unsplit_fn
  .data
  .globl unsplit_data
  .type unsplit_data,%object
unsplit_data:
  .quad 0
  .size unsplit_data, 8
)";

const char runtime_source[] = R"(
  .text
  .globl __morestack, split_fn
  .type __morestack,%function
__morestack:
  ret
  .size __morestack, 4
  .type split_fn,%function
split_fn:
  ret
  .size split_fn, 4
)";

const char non_split_source[] = R"(
  .text
  .globl __morestack_non_split
  .type __morestack_non_split,%function
__morestack_non_split:
  ret
  .size __morestack_non_split, 4
)";

std::string object(const test_support::Temp_dir& dir, const std::string& source, const std::string& name) {
  return test_support::compile_fixture(dir, triple, Lang::assembler, source, name);
}

struct Linked {
  Elf_file elf;
  uint64_t symbol(const std::string& name) const {
    for (const auto& sym : elf.symbols())
      if (sym.name == name) return sym.value;
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  // The 32-bit word at ADDRESS of the output.
  uint32_t word(uint64_t address) const {
    for (const auto& section : elf.sections())
      if (section.type == SHT_PROGBITS && address >= section.addr && address + 4 <= section.addr + section.size)
        return static_cast<uint32_t>(elf.read(section.offset + (address - section.addr), 4));
    ADD_FAILURE() << "no contents at " << address;
    return 0;
  }
  uint32_t word_of(const std::string& name, uint64_t offset = 0) const { return word(symbol(name) + offset); }
};

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SplitStack, CallersOfUnsplitCodeAreAdjustedAndRedirected) {
  test_support::Temp_dir dir;
  std::string split = object(dir, split_note + std::string(split_source), "split");
  std::string unsplit = object(dir, unsplit_source, "unsplit");
  std::string runtime = object(dir, split_note + std::string(runtime_source), "runtime");
  std::string non_split = object(dir, split_note + std::string(non_split_source), "nonsplit");
  std::string out = dir.file("out");
  Command_result r = test_support::run(
      {test_support::program_path("quarry-test-target"), "-o", out, split, unsplit, runtime, non_split});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  EXPECT_EQ(r.err, "");
  Linked linked{Elf_file::load(out)};

  // Adjusted once for its two calls; its call to __morestack now reaches
  // the other routine, its calls to unsplit_fn keep their symbol.
  EXPECT_EQ(linked.word_of("_start"), nop + 1);
  EXPECT_EQ(linked.word_of("_start", 4), static_cast<uint32_t>(linked.symbol("__morestack_non_split")));
  EXPECT_EQ(linked.word_of("_start", 8), bl_unrelocated);
  EXPECT_EQ(linked.word_of("_start", 12), bl_unrelocated);
  // Adjusted without a redirection: its bytes change, its calls do not.
  EXPECT_EQ(linked.word_of("no_redirect"), 0xaa0103e0u + 1);
  EXPECT_EQ(linked.word_of("no_redirect", 8), bl_unrelocated);
  // Never adjusted.
  for (const char* name : {"local_only", "not_calls", "early_fn", "unsized_fn"})
    EXPECT_EQ(linked.word_of(name), nop) << name;
  // The call after tail_fn's end belongs to tail_fn.
  EXPECT_EQ(linked.word_of("tail_fn"), nop + 1);
}

// A callee name the target asks for that no input defines: one error per
// function, and that function's calls keep their symbols.
TEST(SplitStack, MissingReplacementIsReportedPerFunction) {
  test_support::Temp_dir dir;
  std::string split = object(dir, split_note + std::string(R"(
  .text
  .globl _start
  .type _start,%function
_start:
  nop
  bl __morestack
  bl unsplit_fn
  bl __morestack
  ret
  .size _start, .-_start
  .type second,%function
second:
  nop
  bl unsplit_fn
  bl __morestack
  ret
  .size second, .-second
)"),
                             "split");
  std::string unsplit = object(dir, unsplit_source, "unsplit");
  std::string runtime = object(dir, split_note + std::string(runtime_source), "runtime");
  Command_result r = test_support::run(
      {test_support::program_path("quarry-test-target"), "-o", dir.file("out"), split, unsplit, runtime});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count(r.err,
                  "split.o: could not convert call to '__morestack' to "
                  "'__morestack_non_split'"),
            2)
      << r.err;
}

// The AArch64 back end cannot adjust: one error for the whole link, and
// none for split-stack code that never reaches unsplit code.
TEST(SplitStack, BackEndWithoutSupportReportsOnce) {
  test_support::Temp_dir dir;
  const std::string caller = R"(
  .text
  .globl NAME
  .type NAME,%function
NAME:
  bl unsplit_fn
  ret
  .size NAME, .-NAME
)";
  auto named = [&](const std::string& name) {
    std::string text = caller;
    for (size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
    return text;
  };
  std::string one = object(dir, split_note + named("_start"), "one");
  std::string two = object(dir, split_note + named("other"), "two");
  std::string unsplit = object(dir, unsplit_source, "unsplit");
  std::string runtime = object(dir, split_note + std::string(runtime_source), "runtime");
  std::string quarry = test_support::program_path("quarry");

  Command_result r = test_support::run({quarry, "-o", dir.file("a"), one, two, unsplit});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(count(r.err, "linker does not include stack split support required by"), 1) << r.err;

  std::string local = object(dir, split_note + std::string(R"(
  .text
  .globl _start
  .type _start,%function
_start:
  bl helper
  bl split_fn
  ret
  .size _start, .-_start
  .type helper,%function
helper:
  ret
  .size helper, .-helper
)"),
                             "local");
  Command_result clean = test_support::run({quarry, "-o", dir.file("b"), local, runtime});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

}  // namespace
}  // namespace quarry
