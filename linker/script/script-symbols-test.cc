// Script assignments entered in a real symbol table and finalised: plain,
// --defsym, PROVIDE (made only when referenced), HIDDEN and PROVIDE_HIDDEN
// (kept hidden), symbol and DEFINED expressions, top-level ASSERT, and the
// version-script check of undefined names.
#include <gtest/gtest.h>

#include <string>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"
#include "linker/script/script-test-support.h"
#include "linker/symbols/symtab.h"

namespace quarry {
namespace {

// Takes script text through parsing, entry in the symbol table and finalising, then reads the
// values back. link() drives those steps on a state and a table that belong to one test, and
// value() looks up a result as a 64-bit symbol. A --defsym has to go in through define_symbol
// before link() is called. The layout passed is null, so the expressions use no addresses or
// sections.
class ScriptSymbols : public ::testing::Test {
 protected:
  ScriptSymbols() {
    install_target(find_target_by_format_name("elf64-littletest"));
    version_script_.finalize();
  }

  // Parses SCRIPT into the state, enters its symbols and finalises them;
  // returns what that reported.
  std::string link(const std::string& script, const std::vector<const char*>& referenced = {}) {
    // Parse messages are checked apart, so the returned text comes from the later steps.
    // REFERENCED names are entered before the script's symbols, because PROVIDE makes a symbol
    // only for a name the table already wants.
    testing::Parse_result result = testing::parse_linker_script(script, &state_);
    EXPECT_EQ(result.messages, "");
    ::testing::internal::CaptureStderr();
    for (const char* name : referenced) symtab_.add_undefined_symbol_from_command_line(name);
    add_script_symbols_to_table(&state_, &symtab_);
    finalize_script_symbols(&state_, &symtab_, nullptr);
    return ::testing::internal::GetCapturedStderr();
  }

  uint64_t value(const char* name) {
    Global_symbol* symbol = find_symbol_by_name(&symtab_, name, nullptr);
    EXPECT_NE(symbol, nullptr) << name;
    // The expectation has already failed for a missing symbol; the all-ones value lets the test go
    // on without reading through null.
    return symbol != nullptr ? get_sized_symbol<64>(symbol)->value() : ~uint64_t(0);
  }

  testing::Link_environment env_;
  Version_script_data version_script_;
  // Takes the address of version_script_, so it has to be declared after it.
  Global_symbol_table symtab_{1024, &version_script_};
  Script_state state_;
};

// DEFINED gives 1 or 0, so c is 1 + 0 * 2 = 1, and e shifts the --defsym value 0x40 to 0x400.
TEST_F(ScriptSymbols, AssignmentsTakeTheirValues) {
  ASSERT_TRUE(define_symbol(&state_, "d=0x40"));
  EXPECT_EQ(link("a = 0x1000; b = a + 0x10; c = DEFINED(a) + DEFINED(nope) * 2; e = d << 4;"), "");
  EXPECT_EQ(value("a"), 0x1000u);
  EXPECT_EQ(value("b"), 0x1010u);
  EXPECT_EQ(value("c"), 1u);
  EXPECT_EQ(value("d"), 0x40u);
  EXPECT_EQ(value("e"), 0x400u);
  EXPECT_TRUE(find_symbol_by_name(&symtab_, "a", nullptr)->is_defined());
}

// An unreferenced PROVIDE keeps a null symbol, which finalising passes over, and its name is not
// recorded as defined.
TEST_F(ScriptSymbols, ProvideOnlyWhenReferenced) {
  EXPECT_EQ(link("PROVIDE(unused = 1); PROVIDE(used = 2);", {"used"}), "");
  EXPECT_EQ(find_symbol_by_name(&symtab_, "unused", nullptr), nullptr);
  EXPECT_EQ(state_.assignments()[0]->symbol(), nullptr);
  EXPECT_EQ(state_.symbol_definitions().count("unused"), 0u);
  EXPECT_EQ(value("used"), 2u);
}

TEST_F(ScriptSymbols, HiddenAssignmentsStayHidden) {
  EXPECT_EQ(link("base = 0x2000; PROVIDE_HIDDEN(ph = base + 1); HIDDEN(h = base); "
                 "plain = base;",
                 {"ph"}),
            "");
  for (const char* name : {"ph", "h"}) {
    SCOPED_TRACE(name);
    Global_symbol* symbol = find_symbol_by_name(&symtab_, name, nullptr);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->visibility(), elf::STV_HIDDEN);
  }
  EXPECT_EQ(value("ph"), 0x2001u);
  EXPECT_EQ(value("h"), 0x2000u);
  EXPECT_EQ(find_symbol_by_name(&symtab_, "plain", nullptr)->visibility(), elf::STV_DEFAULT);
}

TEST_F(ScriptSymbols, ErrorsWhileFinalising) {
  // The undefined name counts as zero, so x becomes 1 and the first ASSERT fails. Its error comes
  // second because assertions are checked after the assignments.
  EXPECT_EQ(link("x = missing + 1; ASSERT(x == 0, \"x is set\"); ASSERT(1, \"never\");"),
            "quarry: error: undefined symbol 'missing' referenced in expression\n"
            "quarry: error: x is set\n");
  EXPECT_EQ(value("x"), 1u);
}

TEST_F(ScriptSymbols, ReferencedSymbolsAreMarked) {
  EXPECT_EQ(link("t = 1; w = 2; u = t + t + DEFINED(w);"), "");
  // Marking walks the expressions: t is used in one, while u is only assigned.
  state_.mark_script_symbol_references(&symtab_);
  EXPECT_TRUE(find_symbol_by_name(&symtab_, "t", nullptr)->is_referenced_from_script());
  EXPECT_FALSE(find_symbol_by_name(&symtab_, "u", nullptr)->is_referenced_from_script());
  // DEFINED asks about a symbol without referring to it.
  EXPECT_FALSE(find_symbol_by_name(&symtab_, "w", nullptr)->is_referenced_from_script());
}

}  // namespace
}  // namespace quarry
