// Expressions as --defsym texts parse them (precedence, unsigned wrap-around,
// shifts, division by zero, constants, missing sections), ALIGN against a
// given dot, the section-dot rule, printing, and the script state's
// assignment bookkeeping and dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"
#include "linker/output/output-data.h"
#include "linker/script/script-test-support.h"

namespace quarry {
namespace {

// A link environment with the 64-bit little-endian test target chosen.
class ExpressionTest : public ::testing::Test {
 protected:
  // The member env_ is constructed before this body runs, so the target is installed into a link
  // environment that already exists. Evaluation reads link_params for the target's size and page
  // sizes, which is why even tests without a script need this fixture.
  ExpressionTest() { install_target(find_target_by_format_name("elf64-littletest")); }
  testing::Link_environment env_;
};

// Returns what the expression's print writes. open_memstream sets buffer and size reliably once
// the stream is flushed or closed, so fclose has to come before the string is built; the buffer is
// malloc memory that the caller must free.
std::string printed(const Expression* expression) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  expression->print(stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Each definition goes through the --defsym parser and is then evaluated without symbols, layout
// or dot. The values pin down grouping as well as arithmetic: 10-4-3 is 3 because minus groups to
// the left (to the right it would be 9), and 7&3^1 is 2 because & binds tighter than ^, giving
// 3^1. -1>0 is 1 since the comparison is unsigned, and 1<<65 is 2 since the shift count is taken
// modulo 64.
TEST_F(ExpressionTest, ValuesOfDefsymExpressions) {
  struct Case {
    const char* definition;
    uint64_t value;
    const char* messages;
  } cases[] = {
      {"x=1+2*3", 7, ""},
      {"x=(1+2)*3", 9, ""},
      {"x=10-4-3", 3, ""},
      {"x=1<<4|1", 17, ""},
      {"x=7&3^1", 2, ""},
      {"x=1==1&&2!=2||3>=3", 1, ""},
      {"x=0?1:2", 2, ""},
      {"x=5?1:2", 1, ""},
      {"x=1?2:0?3:4", 2, ""},
      {"x=-1>0", 1, ""},
      {"x=-1", UINT64_MAX, ""},
      {"x=~0", UINT64_MAX, ""},
      {"x=!5", 0, ""},
      {"x=+5", 5, ""},
      {"x=0x8000000000000000>>63", 1, ""},
      {"x=1<<65", 2, ""},
      {"x=0xffffffffffffffff+2", 1, ""},
      {"x=17%5", 2, ""},
      {"x=17/5", 3, ""},
      {"x=1/0", 0, "quarry: error: div by zero\n"},
      {"x=1%0", 0, "quarry: error: mod by zero\n"},
      {"x=10K+1M", 10240 + 1048576, ""},
      {"x=3<2", 0, ""},
      {"x=2<=2", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    // A fresh state for each case keeps assignments() at one entry, so index 0 is the definition
    // just parsed.
    Script_state state;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(define_symbol(&state, c.definition));
    ASSERT_EQ(state.assignments().size(), 1u);
    EXPECT_TRUE(state.assignments()[0]->is_defsym());
    // The capture has to span this call: division by zero is reported while evaluating, not while
    // parsing.
    uint64_t value = state.assignments()[0]->expression()->eval(nullptr, nullptr, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(value, c.value);
  }
}

// Checks the aligned value and the alignment handed back to the caller. For alignment 0x30 and dot
// 0x31 the value is the next multiple, 0x60, while the reported alignment is 0x20, the highest bit
// set in 0x30. Alignments 0 and 1 leave both the value and the caller's alignment untouched.
TEST_F(ExpressionTest, AlignToDot) {
  Expression_pool pool;
  struct Case {
    uint64_t alignment, dot, value, result_alignment;
  } cases[] = {
      {0x1000, 0x1001, 0x2000, 0x1000},
      {0x1000, 0x1000, 0x1000, 0x1000},
      {0, 0x1001, 0x1001, 0},
      {1, 0x1001, 0x1001, 0},
      // Not a power of two: the result needs the largest power below it.
      {0x30, 0x31, 0x60, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    Expression* align = pool.keep(
        new Align_expression(pool.keep(new Dot_expression()), pool.keep(new Integer_expression(c.alignment))));
    uint64_t alignment = 0;
    // Starts as a non-null dummy so that the check below proves the evaluation overwrote it. Dot
    // is given without a section here, so the result must come back absolute, that is null.
    Output_section* section = reinterpret_cast<Output_section*>(8);
    EXPECT_EQ(align->eval_with_dot(nullptr, nullptr, true, c.dot, nullptr, &section, &alignment, false), c.value);
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(alignment, c.result_alignment);
  }
}

// Which operators keep a value relative to its section, with dot inside a
// section standing for a section-relative operand. The warnings about
// relative operands appear only when the output is relocatable.
TEST(ExpressionSections, RelativeValuesAndTheirWarnings) {
  // Dot is 0x1000 in every case, so each value can be worked out by hand: ". - 0x10" is 0xff0 and
  // ". >> 4" is 0x100. The field relative tells whether the result must carry dot's section or
  // none.
  struct Case {
    const char* expression;
    uint64_t value;
    bool relative;
    const char* warning;  // in a relocatable link; null for none
  } cases[] = {
      {". + 4", 0x1004, true, nullptr},
      {"4 + .", 0x1004, true, nullptr},
      {". | 1", 0x1001, true, nullptr},
      {". + .", 0x2000, false, "binary add applied to section relative value"},
      {". - 0x10", 0xff0, true, nullptr},
      {". - .", 0, false, nullptr},
      {"0x2000 - .", 0x1000, false, "binary sub applied to section relative value"},
      {". * 2", 0x2000, false, "binary mult applied to section relative value"},
      {". / 2", 0x800, false, "binary div applied to section relative value"},
      {". >> 4", 0x100, false, "binary rshift applied to section relative value"},
      {". && 1", 1, false, "binary logical_and applied to section relative value"},
      {"-.", uint64_t(0) - 0x1000, false, "unary minus applied to section relative value"},
      {"~.", ~uint64_t(0x1000), false, "unary bitwise_not applied to section relative value"},
      {". == 0x1000", 1, false, "binary eq applied to section relative value"},
      {". >= .", 1, false, nullptr},
      {"MAX(., 0x10)", 0x1000, false, "max applied to section relative value"},
      {"MIN(., .)", 0x1000, true, nullptr},
      {"ALIGN(., 0x100)", 0x1000, true, nullptr},
      {"ALIGN(0x11, .)", 0x1000, false, "aligning to section relative value"},
      {"ABSOLUTE(. + 4)", 0x1004, false, nullptr},
      {"1 ? . : 0", 0x1000, true, nullptr},
      {"0 ? . : 8", 8, false, nullptr},
      {"SEGMENT_START(\"x\", .)", 0x1000, false, nullptr},
  };
  // Dot's section is only compared, never looked into.
  Output_section* section = reinterpret_cast<Output_section*>(16);
  // Values and sections must be the same in both rounds; what -r changes is whether the warning is
  // printed. A case with a null warning must stay silent in both.
  for (bool relocatable : {false, true}) {
    // The environment has to outlive the inner loop, because each evaluation looks up the
    // relocatable option through link_params. The target is installed again for each new
    // environment.
    testing::Link_environment env = relocatable ? testing::Link_environment({"-r"}) : testing::Link_environment({});
    install_target(find_target_by_format_name("elf64-littletest"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + (relocatable ? " (-r)" : ""));
      Script_state state;
      // The script text is parsed outside the capture and must give no messages of its own, so
      // whatever is captured below comes from the evaluation.
      ASSERT_EQ(testing::parse_linker_script(std::string("x = ") + c.expression + ";", &state).messages, "");
      Output_section* result = nullptr;
      ::testing::internal::CaptureStderr();
      uint64_t value = state.assignments()[0]->expression()->eval_with_dot(nullptr, nullptr, true, 0x1000, section,
                                                                           &result, nullptr, false);
      std::string messages = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(value, c.value);
      // A relative result must carry the very pointer passed as dot's section; an absolute one
      // must be null.
      EXPECT_EQ(result, c.relative ? section : nullptr);
      std::string expected =
          relocatable && c.warning != nullptr ? std::string("quarry: warning: ") + c.warning + "\n" : std::string();
      EXPECT_EQ(messages, expected);
    }
  }
}

// Inside an output section description an absolute value assigned to dot
// is an offset from the section's start; a relative one is an address.
TEST_F(ExpressionTest, SectionDotAssignmentCountsFromTheSection) {
  // A real section object is needed here, unlike in the test above: the evaluation reads the
  // section's address to add it to an absolute result.
  Output_section section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
  section.set_address(0x1000);
  Expression_pool pool;
  // With the section at 0x1000 and dot at 0x1004, the plain number 0x10 becomes 0x1000 + 0x10 =
  // 0x1010. Dot plus 0x10 is already an address and stays 0x1014. ABSOLUTE(.) strips the section
  // from 0x1004, so the start is added again, giving 0x2004.
  struct Case {
    Expression* expression;
    uint64_t value;
  } cases[] = {
      {pool.keep(new Integer_expression(0x10)), 0x1010},
      {pool.keep(new Binary_add(pool.keep(new Dot_expression()), pool.keep(new Integer_expression(0x10)))), 0x1014},
      {pool.keep(new Absolute_expression(pool.keep(new Dot_expression()))), 0x2004},
  };
  for (const Case& c : cases) {
    Output_section* result = nullptr;
    EXPECT_EQ(c.expression->eval_with_dot(nullptr, nullptr, true, 0x1004, &section, &result, nullptr, true), c.value);
    // Whichever way the value was reached, the new dot belongs to the section being described.
    EXPECT_EQ(result, &section);
  }
}

// One capture spans all the evaluations, so the expected text also checks that each error is
// reported once and in order. Symbol table and layout are null throughout, which is why the
// section lookups find nothing.
TEST_F(ExpressionTest, ErrorsYieldZero) {
  Expression_pool pool;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pool.keep(new Dot_expression())->eval(nullptr, nullptr, true), 0u);
  // Neither an output section nor a SECTIONS description.
  EXPECT_EQ(pool.keep(new Sizeof_expression(".missing"))->eval(nullptr, nullptr, true), 0u);
  EXPECT_EQ(pool.keep(new Addr_expression(".gone"))->eval(nullptr, nullptr, true), 0u);
  // An assertion reports only when asked to check.
  Expression* assertion = pool.keep(new Assert_expression(pool.keep(new Integer_expression(0)), "it broke"));
  // This evaluation must add no line to the captured text; the single "it broke" comes from the
  // next one, which asks for the check.
  EXPECT_EQ(assertion->eval(nullptr, nullptr, false), 0u);
  EXPECT_EQ(assertion->eval(nullptr, nullptr, true), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: invalid reference to dot symbol outside of SECTIONS clause\n"
            "quarry: error: SIZEOF called on nonexistent output section '.missing'\n"
            "quarry: error: ADDR called on nonexistent output section '.gone'\n"
            "quarry: error: it broke\n");
}

// The name is checked when the node is built, so the error appears before any evaluation. An
// unknown name then acts as MAXPAGESIZE, both in its value and when printed.
TEST_F(ExpressionTest, ConstantsFollowTheTargetAndOptions) {
  ::testing::internal::CaptureStderr();
  Constant_expression max("MAXPAGESIZE", 11);
  Constant_expression common("COMMONPAGESIZE", 14);
  Constant_expression unknown("PAGE", 4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: error: unknown constant PAGE\n");
  const Target& target = link_params->target();
  EXPECT_EQ(max.eval(nullptr, nullptr, true), target.abi_pagesize());
  EXPECT_EQ(unknown.eval(nullptr, nullptr, true), target.abi_pagesize());
  // The common page size is capped at the maximum one, hence the minimum of the two.
  EXPECT_EQ(common.eval(nullptr, nullptr, true), std::min(target.common_pagesize(), target.abi_pagesize()));
  EXPECT_EQ(printed(&unknown), "CONSTANT(MAXPAGESIZE)");
}

// No option sets a segment address in this environment, so the second argument is the value.
// Printing still shows the whole call with its segment name.
TEST_F(ExpressionTest, SegmentStartTakesTheDefaultWithoutOptions) {
  Expression_pool pool;
  Segment_start_expression start("text-segment", pool.keep(new Integer_expression(0x400000)));
  EXPECT_EQ(start.eval(nullptr, nullptr, true), 0x400000u);
  EXPECT_EQ(printed(&start), "SEGMENT_START(\"text-segment\", 0x400000)");
}

// Printing adds parentheses around each operator node, so the expected texts show how the parser
// grouped the operators: a+1*2 prints as (a + (0x1 * 0x2)). Numbers come out in hexadecimal
// however they were written.
TEST_F(ExpressionTest, Printing) {
  struct Case {
    const char* definition;
    const char* text;
  } cases[] = {
      {"x=a+1*2", "(a + (0x1 * 0x2))"},
      {"x=-a", "(- a)"},
      {"x=!~a", "(! (~ a))"},
      {"x=a?b:c", "(a ? b : c)"},
      {"x=a>>2<=b", "((a >> 0x2) <= b)"},
      {"x=a&&b||c", "((a && b) || c)"},
      {"x=a%b^c", "((a % b) ^ c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    Script_state state;
    ASSERT_TRUE(define_symbol(&state, c.definition));
    EXPECT_EQ(printed(state.assignments()[0]->expression()), c.text);
  }
  Script_state state;
  // One long sum covers the function-like forms and, by its nesting, the left grouping of +.
  // ALIGN(8) prints as ALIGN(., 0x8) because the form with one argument aligns dot, and the
  // message of ASSERT prints without its quotes.
  ASSERT_EQ(testing::parse_linker_script("x = MAX(1, 2) + MIN(a, b) + ALIGN(8) + ALIGN(a, 4) + ABSOLUTE(a) + "
                                         "DEFINED(d) + SIZEOF(.t) + ADDR(.t) + LOADADDR(.t) + ALIGNOF(.t) + "
                                         "SIZEOF_HEADERS + CONSTANT(COMMONPAGESIZE) + ASSERT(a, \"m\");",
                                         &state)
                .messages,
            "");
  EXPECT_EQ(printed(state.assignments()[0]->expression()),
            "((((((((((((MAX(0x1, 0x2) + MIN(a, b)) + ALIGN(., 0x8)) + ALIGN(a, 0x4)) + "
            "ABSOLUTE(a)) + DEFINED(d)) + SIZEOF(.t)) + ADDR(.t)) + LOADADDR(.t)) + "
            "ALIGNOF(.t)) + SIZEOF_HEADERS) + CONSTANT(COMMONPAGESIZE)) + ASSERT(a, m))");
}

// Follows how the order of statements moves names between the two sets: "y = x" makes x a
// reference, and the later "x = 1" takes it out again and makes it a definition.
TEST_F(ExpressionTest, ReferencesAndDefinitions) {
  Script_state state;
  ASSERT_EQ(testing::parse_linker_script("y = x; x = 1; z = DEFINED(q) + w; PROVIDE(foo = 1); EXTERN(e1 e2, e3) "
                                         "c += 1;",
                                         &state)
                .messages,
            "");
  // x was a reference until its assignment; DEFINED names no reference; the
  // left operand of a compound assignment is not one either.
  EXPECT_EQ(state.symbol_references(), (std::unordered_set<std::string>{"w", "e1", "e2", "e3"}));
  EXPECT_EQ(state.symbol_definitions(), (std::unordered_set<std::string>{"x", "y", "z", "c"}));
  // A provided symbol is missing from symbol_definitions() above, yet it counts as assigned by the
  // script here and in the collected names.
  EXPECT_TRUE(state.is_script_assigned_symbol("foo"));
  EXPECT_FALSE(state.is_script_assigned_symbol("w"));
  std::unordered_set<std::string> names;
  state.collect_script_assigned_names(&names);
  EXPECT_EQ(names, (std::unordered_set<std::string>{"x", "y", "z", "foo", "c"}));
}

// Wrapping a dot assignment in HIDDEN reports an error, worded for PROVIDE, but the parse carries
// on and ends with PARSE_OK.
TEST_F(ExpressionTest, DotAssignmentsAndProvideOfDot) {
  Script_state state;
  testing::Parse_result result = testing::parse_linker_script(". = 0x1000; HIDDEN(. = 0x2000);", &state);
  EXPECT_EQ(result.messages, "quarry: error: invalid use of PROVIDE for dot symbol\n");
  EXPECT_EQ(result.status, PARSE_OK);
  // Both still assign dot.
  EXPECT_EQ(state.sections_plan().elements().size(), 2u);
  EXPECT_TRUE(state.assignments().empty());
}

// Compares the dump byte by byte, spacing included, so a change in how any of these statements
// prints shows up here. Names in a version node without a label, such as h in V2, are listed under
// global, and a quoted C++ name keeps its quotes while a pattern has none.
TEST_F(ExpressionTest, DumpOfTheScriptState) {
  Script_state state;
  ASSERT_EQ(testing::parse_linker_script("PROVIDE(a = b + 1); PROVIDE_HIDDEN(c = 2); HIDDEN(d = 3); e = 4; "
                                         "ASSERT(e, \"e is zero\"); VERSION { V1 { global: f; EXTERN \"C++\" { ns::*; "
                                         "\"ns::g()\"; }; local: *; }; V2 { h; } V1; V3 { i; } V1 V2; }",
                                         &state)
                .messages,
            "");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  dump_linker_script(&state, stream);
  // Closing the stream completes buffer and size; the string below must not be built earlier.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text,
            "quarry: Dumping linker script\n"
            "PROVIDE(a = (b + 0x1))\n"
            "PROVIDE_HIDDEN(c = 0x2)\n"
            "HIDDEN(d = 0x3)\n"
            "e = 0x4\n"
            "ASSERT(e, \"e is zero\")\n"
            "VERSION {  V1 {\n"
            "    global :\n"
            "      f\n"
            "      extern \"C++\" {\n"
            "        ns::*\n"
            "        \"ns::g()\"\n"
            "      }\n"
            "    local :\n"
            "      *\n"
            "  };\n"
            "  V2 {\n"
            "    global :\n"
            "      h\n"
            "  }    V1;\n"
            "  V3 {\n"
            "    global :\n"
            "      i\n"
            "  }\n"
            "    V1    V2;\n"
            "}\n");
}

}  // namespace
}  // namespace quarry
