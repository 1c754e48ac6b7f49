// The grammar: what the productions hand over (SECTIONS contents, sort
// kinds, PHDRS flags, version nodes) and the exact syntax-error texts the
// generated tables give.
#include <gtest/gtest.h>

#include "linker/options/test-environment.h"
#include "linker/script/script-test-support.h"
#include "utility/elf-numbers.h"

namespace quarry {
namespace {

using testing::parse_linker_script;
using testing::parse_text;
using testing::parse_version_script;
using Element = Script_sections_plan::Element;

// Each row is parsed on its own and its whole diagnostic text compared, so a changed token name,
// column or order of expected tokens fails here even if the parse still stops at the right place.
TEST(ScriptGrammar, SyntaxErrorMessages) {
  testing::Link_environment env;
  struct Case {
    const char* text;
    // Selects the grammar's entry point and has to agree with the mode: the mode decides which
    // words are keywords, the start token which productions may use them.
    int start;
    Lex_mode mode;
    const char* file;
    // Complete expected output, newlines included; an empty string demands a silent parse.
    const char* messages;
  } cases[] = {
      // "*=" lexes as a name in a script; after a statement's first name
      // nine assignment tokens could follow.
      {"x *= 2;", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:3: syntax error, unexpected STRING\n"},
      {"x += 2;", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld", ""},
      // No keyword is known in --defsym text: ALIGN is a symbol name.
      {"a=ALIGN(4)", PARSING_DEFSYM_TOKEN, LEX_EXPRESSION, "command line",
       "quarry: error: command line:1:8: syntax error, unexpected '(', expecting $end\n"},
      {"a=b+1", PARSING_DEFSYM_TOKEN, LEX_EXPRESSION, "command line", ""},
      // Default reductions close the script before the error is seen.
      {"NOCROSSREFS(a b)", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:1: syntax error, unexpected NOCROSSREFS, expecting $end\n"},
      {"SECTIONS { NOCROSSREFS }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:12: syntax error, unexpected NOCROSSREFS\n"},
      {"INPUT(a.o", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:10: syntax error, unexpected $end, expecting '-' or STRING or "
       "QUOTED_STRING or AS_NEEDED\n"},
      {"ENTRY(_start", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:13: syntax error, unexpected $end, expecting ')'\n"},
      // In a dynamic list only extern is a keyword.
      {"{ global: foo; };", PARSING_DYNAMIC_LIST_TOKEN, LEX_DYNAMIC_LIST, "d.list",
       "quarry: error: d.list:1:9: syntax error, unexpected ':', expecting ';'\n"},
      {"x = 1 @", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:7: invalid character\n"
       "quarry: error: a.ld:1:7: syntax error, unexpected $end, expecting ',' or ';'\n"},
      {"/* open", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld", "quarry: error: a.ld:1:1: invalid character\n"},
      {"SECTIONS { .t : { *(.t) } > nowhere }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:29: MEMORY region 'nowhere' not declared\n"},
      {"SECTIONS { .t (DSECT) : { } }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:16: DSECT section type is unsupported\n"},
      {"PHDRS { text PT_BOGUS; }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:14: unknown PHDR type (try integer)\n"},
      {"x = DATA_SEGMENT_ALIGN(1, 2);", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:28: DATA_SEGMENT_ALIGN not in SECTIONS clause\n"},
      // "!" inverts a MEMORY attribute list only at its start, "(!w)": inside
      // it ends the name and the list is a syntax error.
      {"MEMORY { r (rw!x) : ORIGIN = 0, LENGTH = 1 }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:15: syntax error, unexpected '!', expecting ')'\n"},
      {"V1 { extern \"Go\" { x; }; };", PARSING_VERSION_SCRIPT_TOKEN, LEX_VERSION_SCRIPT, "v.map",
       "quarry: error: v.map:1:18: unrecognized version script language 'Go'\n"},
      // Lower-case extern is no keyword in a linker script's VERSION block.
      {"VERSION { V1 { extern \"C\" { x; }; }; }", PARSING_LINKER_SCRIPT_TOKEN, LEX_SCRIPT, "a.ld",
       "quarry: error: a.ld:1:23: syntax error, unexpected QUOTED_STRING, expecting ';'\n"},
  };
  for (const Case& c : cases) {
    // The EXPECT checks do not stop the loop, so the trace is what tells which script a failure
    // belongs to.
    SCOPED_TRACE(c.text);
    // A new state for each row keeps sections, regions and symbols of one script from affecting
    // the next.
    Script_state state;
    testing::Parse_result result = parse_text(c.text, c.start, c.mode, &state, c.file);
    EXPECT_EQ(result.messages, c.messages);
    // An invalid character ends the text; only a syntax error aborts.
    bool syntax_error = std::string(c.messages).find("syntax error") != std::string::npos;
    // A message alone does not mean failure: the unknown PHDR type and the undeclared region are
    // reported, yet both parses end with PARSE_OK. The "x = 1 @" row yields both kinds of message
    // and counts as aborted.
    EXPECT_EQ(result.status, syntax_error ? PARSE_ABORTED : PARSE_OK);
  }
}

TEST(ScriptGrammar, SectionsContents) {
  testing::Link_environment env;
  Script_state state;
  // ASSERT, not EXPECT: after a failed parse the element read below might not exist.
  ASSERT_EQ(parse_linker_script("SECTIONS { .text : { *(.text) } }", &state).messages, "");
  const Script_sections_plan& plan = state.sections_plan();
  EXPECT_TRUE(plan.saw_sections_clause());
  // The first flag stays set after the clause; this one must be cleared at the closing brace,
  // since it describes the current position.
  EXPECT_FALSE(plan.in_sections_clause());
  ASSERT_EQ(plan.elements().size(), 1u);
  const Element& text = *plan.elements().front();
  EXPECT_EQ(text.kind, Element::OUTPUT_SECTION);
  EXPECT_EQ(text.name, ".text");
  // A null expression means that no address was written, which differs from an address that
  // evaluates to 0.
  EXPECT_EQ(text.address, nullptr);
  EXPECT_EQ(text.section_type, 0);
  ASSERT_EQ(text.commands.size(), 1u);
  const auto& input = *text.commands[0].input;
  // "*" takes every file, the linker's own sections too: kept as no pattern.
  EXPECT_EQ(input.file_pattern, "");
  EXPECT_EQ(input.file_sort, 0);
  ASSERT_EQ(input.section_patterns.size(), 1u);
  // Each pattern is paired with its sort number; 0 is no sorting.
  EXPECT_EQ(input.section_patterns[0], (std::pair<std::string, int>(".text", 0)));
}

// One output section uses nearly every optional part, so the checks also show that header fields,
// input patterns and data commands do not disturb one another.
TEST(ScriptGrammar, SortKindsNest) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_linker_script("SECTIONS { .o 0x1000 (NOLOAD) : AT(0x2000) ALIGN(16) { "
                                "*(SORT_BY_NAME(SORT_BY_ALIGNMENT(.text.*))) "
                                "*(SORT_BY_ALIGNMENT(SORT_BY_NAME(.data*)) EXCLUDE_FILE(a.o b.o) .x) "
                                "SORT(x)(.t) KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) "
                                "LONG(1) QUAD(2) FILL(0x90) . = 0x10; s = .; } =0 }",
                                &state)
                .messages,
            "");
  const Element& o = *state.sections_plan().elements().front();
  EXPECT_NE(o.address, nullptr);
  // NOLOAD gives 1, where a section with no type in parentheses has 0.
  EXPECT_EQ(o.section_type, 1);
  EXPECT_NE(o.load_address, nullptr);
  EXPECT_NE(o.alignment, nullptr);
  // The script ends with "=0", and the fill is still non-null: the field holds an expression, so a
  // zero fill can be told from none. FILL(0x90) does not land here but becomes a command of its
  // own.
  EXPECT_NE(o.fill, nullptr);
  // Four input specifications counting the KEEP one, then LONG, QUAD, FILL, the dot assignment and
  // the one to s, in script order. The indexes below rely on that order.
  ASSERT_EQ(o.commands.size(), 9u);
  // Nesting order matters: name outside alignment is 3, while the reverse on the next line is 4.
  EXPECT_EQ(o.commands[0].input->section_patterns[0].second, 3);
  EXPECT_EQ(o.commands[1].input->section_patterns[0].second, 4);
  EXPECT_EQ(o.commands[1].input->section_patterns[1].first, ".x");
  // EXCLUDE_FILE is written just before .x, but the list is stored on the input specification as a
  // whole, not on that pattern.
  EXPECT_EQ(o.commands[1].input->excluded_files, (std::vector<std::string>{"a.o", "b.o"}));
  EXPECT_EQ(o.commands[2].input->file_pattern, "x");
  EXPECT_EQ(o.commands[2].input->file_sort, 1);
  // KEEP sets a flag on the ordinary input command rather than wrapping it in another kind.
  EXPECT_TRUE(o.commands[3].input->keep);
  EXPECT_EQ(o.commands[3].input->section_patterns[0].second, 5);
  EXPECT_EQ(o.commands[4].data_size, 4);
  EXPECT_EQ(o.commands[5].data_size, 8);
  EXPECT_FALSE(o.commands[5].data_signed);
  EXPECT_EQ(o.commands[6].kind, Element::FILL);
  EXPECT_EQ(o.commands[7].kind, Element::DOT_ASSIGNMENT);
  EXPECT_EQ(o.commands[8].kind, Element::ASSIGNMENT);
  // An assignment inside SECTIONS is the plan's, not a top-level one.
  EXPECT_TRUE(state.assignments().empty());
  // Although s is not a top-level assignment, it must still be recorded as defined by the script.
  EXPECT_EQ(state.symbol_definitions().count("s"), 1u);
}

TEST(ScriptGrammar, PhdrsAndMemory) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_linker_script("PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5); tls PT_TLS; "
                                "n 7 AT(0x100); }\n"
                                "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K\n"
                                "ram (!w) : org = 0x2000, l = 0x100 }",
                                &state)
                .messages,
            "");
  const auto& phdrs = state.sections_plan().phdrs();
  ASSERT_EQ(phdrs.size(), 3u);
  EXPECT_EQ(phdrs[0].type, PT_LOAD);
  EXPECT_TRUE(phdrs[0].includes_filehdr);
  EXPECT_TRUE(phdrs[0].includes_phdrs);
  // A separate flag is needed because FLAGS(0) is a valid request; a zero in flags alone would not
  // show whether anything was given.
  EXPECT_TRUE(phdrs[0].flags_given);
  EXPECT_EQ(phdrs[0].flags, 5u);
  EXPECT_EQ(phdrs[1].type, PT_TLS);
  EXPECT_FALSE(phdrs[1].flags_given);
  // The third entry writes its type as a number instead of a PT_ name, which the grammar accepts
  // too.
  EXPECT_NE(phdrs[2].load_address, nullptr);
  const auto& regions = state.sections_plan().memory_regions();
  ASSERT_EQ(regions.size(), 2u);
  // The letters of "rx" combine as bits, 4 | 1 = 5.
  EXPECT_EQ(regions[0]->attributes, 4 | 1);
  // "w" stands for 6, and "!" flips it within the five attribute bits: 6 ^ 0x1f = 25. The region
  // also uses the short spellings org and l.
  EXPECT_EQ(regions[1]->attributes, 6 ^ 0x1f);
}

TEST(ScriptGrammar, MemoryAttributeLetters) {
  testing::Link_environment env;
  Script_state state;
  std::string text = "rw!x";
  // The lexer gets empty text because the function is called directly and no token is read; hence
  // the position 0:0 in the message below.
  Script_lexer lexer("", 0, LEX_SCRIPT, 0);
  Script_parse_context context("a.ld", &lexer, LEX_SCRIPT, nullptr, &state, Position_options());
  ::testing::internal::CaptureStderr();
  // "!" inverts only at the start, "(!...)"; inside the list it is an
  // unknown letter and the others still count.
  EXPECT_EQ(memory_attribute_bits(&context, text.data(), text.size(), false), 7);
  // Fetching the text also ends the capture, so it covers only the call above.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: error: a.ld:0:0: unknown MEMORY attribute\n");
  EXPECT_EQ(memory_attribute_bits(&context, "w", 1, true), 25);
  // Three letters yield just two bits, so the letters overlap; the bits are combined with OR and
  // an overlap does no harm.
  EXPECT_EQ(memory_attribute_bits(&context, "AIl", 3, false), 8 | 16);
}

TEST(ScriptGrammar, VersionNodes) {
  testing::Link_environment env;
  Script_state state;
  ASSERT_EQ(parse_version_script("{ global: foo; local: *; };", &state).messages, "");
  Version_script_data* data = state.version_script_info();
  // Lookups come after finalize(), once the parse has added all its patterns.
  data->finalize();
  // Starts as a value no lookup should return, so the empty version checked below proves that the
  // call wrote to it.
  std::string version = "x";
  bool global = false;
  EXPECT_TRUE(data->get_symbol_version("foo", &version, &global));
  EXPECT_EQ(version, "");
  EXPECT_TRUE(global);
  // bar is matched only by the local "*". The lookup still returns true, as it reports a match;
  // the global flag, left true by foo, must be turned to false.
  EXPECT_TRUE(data->get_symbol_version("bar", &version, &global));
  EXPECT_FALSE(global);
  EXPECT_TRUE(data->version_names().empty());
}

// Deep nesting fills the parser's stack; the parse must stop with its
// message, not overflow.
TEST(ScriptGrammar, StackExhaustionIsReported) {
  testing::Link_environment env;
  Script_state state;
  // The parentheses balance, so the text is valid and only its depth can stop the parse.
  std::string text = "x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + ";";
  testing::Parse_result result = parse_linker_script(text, &state);
  // Exhaustion has its own status, distinct from the PARSE_ABORTED of a syntax error.
  EXPECT_EQ(result.status, PARSE_MEMORY_EXHAUSTED);
  EXPECT_NE(result.messages.find("memory exhausted"), std::string::npos);
}

// Every byte of a script replaced in turn by characters that matter to the
// lexer: whatever the text, a parse ends with a status, never a crash.
TEST(ScriptGrammar, MutatedScriptsEndCleanly) {
  testing::Link_environment env;
  const std::string sample =
      "ENTRY(_start) SEARCH_DIR(\"/x\") INPUT(a.o -lm AS_NEEDED(b.so))\n"
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 4K }\n"
      "PHDRS { text PT_LOAD FILEHDR FLAGS(5); }\n"
      "SECTIONS { . = SEGMENT_START(\"text\", 0x400000); .text ALIGN(16) : "
      "{ KEEP(*(SORT(.init*))) *(EXCLUDE_FILE(x.o) .text) } > rom :text =0x90\n"
      "PROVIDE(end = .); x = DEFINED(y) ? ADDR(.text) : SIZEOF(.data) / 2; }\n"
      "VERSION { V1 { global: f; EXTERN \"C++\" { ns::*; }; local: *; }; }\n";
  // Includes a NUL, which std::string carries inside the text, so it can fall in the middle of a
  // token. A replacement may equal the original byte; that run simply parses the sample unchanged.
  const char replacements[] = {'\0', '(', ')', '{', '}', '"', '*', ';', '/', '#', '\n'};
  for (size_t i = 0; i < sample.size(); ++i) {
    for (char c : replacements) {
      std::string text = sample;
      text[i] = c;
      // Created inside the inner loop, so half-built trees from an aborted parse are freed before
      // the next text.
      Script_state state;
      testing::Parse_result result = testing::parse_linker_script(text, &state);
      // Messages are not checked, as they vary with the position. PARSE_MEMORY_EXHAUSTED would
      // fail: one changed byte cannot make this short sample nest deeply.
      EXPECT_TRUE(result.status == PARSE_OK || result.status == PARSE_ABORTED) << text;
    }
  }
}

TEST(ScriptGrammar, UnquoteSymbolName) {
  EXPECT_EQ(unquote_symbol_name("STRING"), "STRING");
  EXPECT_EQ(unquote_symbol_name("'('"), "'('");
  // Only a name in double quotes is unwrapped; the single-quoted '(' above keeps its quotes.
  EXPECT_EQ(unquote_symbol_name("\"end of text\""), "end of text");
  // Without the C++ escaping the input is "a\\b" in quotes: a doubled backslash becomes one.
  EXPECT_EQ(unquote_symbol_name("\"a\\\\b\""), "a\\b");
  // A comma inside the quotes leaves the whole name as it was, quotes included; so does a
  // backslash not followed by another, as in the next check.
  EXPECT_EQ(unquote_symbol_name("\"a,b\""), "\"a,b\"");
  EXPECT_EQ(unquote_symbol_name("\"a\\nb\""), "\"a\\nb\"");
  const char* four[] = {"A", "B", "C", "D"};
  EXPECT_EQ(format_syntax_error("X", four, 4), "syntax error, unexpected X, expecting A or B or C or D");
  // The count decides, not the array: with 0 the names are ignored and the "expecting" part is
  // dropped.
  EXPECT_EQ(format_syntax_error("X", four, 0), "syntax error, unexpected X");
  // With no unexpected token there is nothing to name, so only the bare text remains.
  EXPECT_EQ(format_syntax_error(nullptr, four, 0), "syntax error");
}

}  // namespace
}  // namespace quarry
