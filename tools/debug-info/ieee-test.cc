// The IEEE-695 debugging reader driven on byte buffers spelt as readable
// text: the encodings, every block kind and type code, attributes, and the
// messages of damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"
#include "tools/debug-info/ieee-reader.h"
#include "tools/debug-info/ieee-test-text.h"

namespace dumper {
namespace {

// Renders the model to a string by letting the printer write to an in-memory stream. A failed
// print still returns the partial output, behind "print failed: ", so that it shows up in the
// message of the test that compares it.
std::string print_c(debug_info_model* model) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  bool ok = print_debug_model(f, model, nullptr, nullptr, nullptr, false);
  // open_memstream settles buffer and size only on a flush or close, so the stream is closed
  // before they are read. The buffer is malloc memory that belongs to the caller, hence the free
  // once the string has its copy.
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return ok ? text : "print failed: " + text;
}

// The outcome of one read. Text stays empty unless ok is true, while errors holds whatever reached
// stderr during the read, on success too, since some messages do not make the read fail.
struct Read {
  bool ok = false;
  std::string text, errors;
};

// Static storage, because the object returned by test_object holds only a pointer to this array
// and must stay usable after that function returns.
Zuk_section test_sections[2] = {};

// Describes a file with two sections. Their index fields are the numbers used after SEC in the
// test texts: SEC 1 stands for 0x1000 and SEC 2 for 0x8000, while SEC 7 or SEC 9 matches neither.
// Each call writes the same values again, so earlier objects that share the array are not
// disturbed.
ieee_object test_object(zuk_architecture arch = zuk_arch_unknown) {
  test_sections[0].name = ".text";
  test_sections[0].index = 1;
  test_sections[0].vma = 0x1000;
  test_sections[1].name = ".data";
  test_sections[1].index = 2;
  test_sections[1].vma = 0x8000;
  ieee_object o;
  o.filename = "t.o";
  o.arch = arch;
  o.sections = test_sections;
  o.section_count = 2;
  return o;
}

// Reads the bytes spelt by TEXT (copied to a buffer of exactly their size,
// so that a read past the end shows under the address sanitizer) and prints
// the model.
Read read_text(const std::string& text, zuk_architecture arch = zuk_arch_unknown) {
  std::vector<uint8_t> bytes = ieee_text(text);
  // malloc(0) may return null, so an empty input gets one byte of memory. The reader is still told
  // the true size of 0.
  uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
  std::copy(bytes.begin(), bytes.end(), copy);
  debug_info_model* model = debug_create_model();
  Read r;
  // Google Test allows one stderr capture at a time, so each capture has to be ended before the
  // next begins. It is ended here before printing, which keeps errors to the messages of the read
  // alone.
  testing::internal::CaptureStderr();
  r.ok = ieee_read_debug_info(model, test_object(arch), copy, bytes.size());
  r.errors = testing::internal::GetCapturedStderr();
  // Printing comes before the model and the byte copy are released, so the text does not depend on
  // whether the model keeps pointers into the bytes.
  if (r.ok) r.text = print_c(model);
  debug_free_model(model);
  free(copy);
  return r;
}

// One module whose types block holds DEFS and a global x of type 256 (and
// y of type 257 when the definitions make one).
std::string module_with(const std::string& defs) {
  // The names x and y take the indexes 40 and 41, so DEFS must number its own names from 32 and
  // stay clear of these two. The record for y names type 257 even when DEFS defines only 256;
  // TypeCodes expects such a module to read successfully as well.
  return "BB 1 0 \"m.c\" " + defs +
         " BE BB 3 0 \"m.c\" NN 40 \"x\" ATN 40 256 8 ASN 40 0x2000 NN 41 \"y\" ATN 41 257 8 ASN 41 0x2004 BE";
}

// Calls the two lowest-level readers directly on a hand-made state, where p is the cursor and
// start and end bound the bytes. Failure is seen in the return value, without any blocks or
// records around it.
TEST(IeeeReader, Encodings) {
  // Value is compared only when ok is true. A byte up to 0x7f is the number itself; 0x80 + n
  // announces n bytes, highest first, so 82 12 34 gives 0x1234 and a bare 80 gives 0. The failing
  // rows are a number cut short (82 12), a length of nine bytes (89) and no input at all.
  struct Case {
    const char* bytes;
    uint64_t value;
    bool ok;
  } numbers[] = {
      {"#00", 0, true},
      {"#7f", 127, true},
      {"#80", 0, true},
      {"#81 #ff", 255, true},
      {"#82 #12 #34", 0x1234, true},
      {"#88 #01 #02 #03 #04 #05 #06 #07 #08", 0x0102030405060708, true},
      {"#82 #12", 0, false},
      {"#89", 0, false},
      {"", 0, false},
  };
  for (const Case& c : numbers) {
    std::vector<uint8_t> b = ieee_text(c.bytes);
    ieee_reader_state s;
    s.model = debug_create_model();
    // The state only points into b, so b has to outlive it. For the empty case all three pointers
    // are equal, and the reader must notice the end before it fetches a byte.
    s.start = s.p = b.data();
    s.end = b.data() + b.size();
    uint64_t v = 0;
    // The messages of the failing rows are expected, so they are captured and dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ieee_get_number(&s, &v, nullptr), c.ok) << c.bytes;
    testing::internal::GetCapturedStderr();
    if (c.ok) EXPECT_EQ(v, c.value) << c.bytes;
    // With a present flag, a missing number is no error and keeps the cursor.
    if (!b.empty() && b[0] == 0x89) {
      // The failed call above may have moved the cursor, so it is put back on the 0x89 byte.
      // Present starts out true so that the false checked below can only come from the call.
      s.p = s.start;
      bool present = true;
      EXPECT_TRUE(ieee_get_number(&s, &v, &present));
      EXPECT_FALSE(present);
      EXPECT_EQ(s.p, s.start);
    }
    debug_free_model(s.model);
  }
  // Given as raw bytes because ieee_text picks the length form by size: it would spell "hi" with a
  // plain length 2, never with the 0xde or 0xdf prefixes that are tried here on short names. A
  // null text marks a row that must fail: too few characters, a cut-off two-byte length, or an
  // unknown prefix.
  struct IdCase {
    std::vector<uint8_t> bytes;
    const char* text;
  } ids[] = {
      {{3, 'a', 'b', 'c'}, "abc"}, {{0}, ""},
      {{0xde, 2, 'h', 'i'}, "hi"}, {{0xdf, 0, 1, 'z'}, "z"},
      {{4, 'a', 'b'}, nullptr},    {{0xdf, 0}, nullptr},
      {{0xe0}, nullptr},
  };
  for (const IdCase& c : ids) {
    ieee_reader_state s;
    s.model = debug_create_model();
    s.start = s.p = c.bytes.data();
    s.end = c.bytes.data() + c.bytes.size();
    const char* t = nullptr;
    size_t n = 0;
    testing::internal::CaptureStderr();
    bool ok = ieee_get_id(&s, &t, &n, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.text != nullptr);
    // EXPECT_STREQ needs a terminated string, yet the input has no zero after the name: 3 'a' 'b'
    // 'c' ends at the 'c'. So this also checks that the reader hands out a terminated string. It
    // is compared before the model is freed.
    if (c.text)
      EXPECT_STREQ(t, c.text);
    else
      EXPECT_NE(err, "");
    debug_free_model(s.model);
  }
}

// Evaluates expressions on a bare state. The object is set here, unlike in Encodings, because SEC
// looks up the section address in it: SEC 1 0x10 PLUS is 0x1000 + 0x10 = 0x1010, and SEC 2 8 MINUS
// is 0x8000 - 8 = 0x7ff8.
TEST(IeeeReader, Expressions) {
  // Error and value together select the outcome. No error means success with that value; an error
  // with value 0 means failure; an error with a nonzero value means a message is written but
  // evaluation still succeeds, as for the unsupported operator after 4. Exactly one operand must
  // be left at the end: "1 2 END" leaves two and "END" none, and both are a mismatch.
  struct Case {
    const char* bytes;
    uint64_t value;
    const char* error;
  } cases[] = {
      {"5 END", 5, nullptr},
      {"0x1234 #f9", 0x1234, nullptr},  // a record byte ends the expression
      {"SEC 1 0x10 PLUS END", 0x1010, nullptr},
      {"SEC 2 8 MINUS", 0x7ff8, nullptr},
      {"SEC 7", 0, "unknown section"},
      {"1 PLUS", 0, "expression stack underflow"},
      {"1 2 END", 0, "expression stack mismatch"},
      {"END", 0, "expression stack mismatch"},
      {"1 2 3 4 5 6 7 8 9 10 11", 0, "expression stack overflow"},
      {"4 #c0 END", 4, "unsupported IEEE expression operator"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = ieee_text(c.bytes);
    ieee_reader_state s;
    s.model = debug_create_model();
    s.object = test_object();
    s.start = s.p = b.data();
    s.end = b.data() + b.size();
    uint64_t v = 0;
    testing::internal::CaptureStderr();
    bool ok = ieee_eval_expression(&s, &v);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.error) EXPECT_NE(err.find(c.error), std::string::npos) << c.bytes << ": " << err;
    // Without the second half of this condition, the row that gives a message and still yields 4
    // would be expected to fail.
    if (!c.error || c.value) {
      EXPECT_TRUE(ok) << c.bytes;
      EXPECT_EQ(v, c.value) << c.bytes;
    } else {
      EXPECT_FALSE(ok) << c.bytes;
    }
    debug_free_model(s.model);
  }
}

// Runs each type definition through the whole reader and printer. The type under test is 256, the
// type of x, except where the row also defines 257 and so gives y a type.
TEST(IeeeReader, TypeCodes) {
  // Numbers in the rows, traced to the text: @Z holds the highest index, so 3 prints as x[4],
  // while @A holds both bounds. Members of @S and @U are placed in bytes, so offset 4 prints as
  // bitpos 32; @G gives position and size in bits, so 3 5 is bitpos 3, bitsize 5. A member whose
  // type is a @g bit-field is also placed in bits, hence bitpos 2. In @x the count comes before
  // the argument types, a last argument of 33 prints as "...", and a count of 0xffffffff means the
  // arguments are unknown.
  struct Case {
    const char* defs;
    const char* expected;  // the declaration of x (or of y) in the C-like text
  } cases[] = {
      {"NN 32 \"\" TY 256 CE 32 @! 2", "int16 x /* 0x2000 */;"},
      {"NN 32 \"\" TY 256 CE 32 @A 19 1 9", "char x[1:9] /* 0x2000 */;"},
      {"NN 32 \"\" TY 256 CE 32 @Z 16 3", "int x[4] /* 0x2000 */;"},
      {"NN 32 \"col\" TY 256 CE 32 @E 4 \"red\" \"green\"", "enum col { red, green };\nenum col x /* 0x2000 */;"},
      {"NN 32 \"col\" TY 256 CE 32 @N \"\" 4 \"a\" 3 \"b\" 7", "enum col { a = 3, b = 7 };\nenum col x"},
      {"NN 32 \"\" TY 256 CE 32 @P 16", "int *x /* 0x2000 */;"},
      {"NN 32 \"\" TY 256 CE 32 @O 48", "int **x /* 0x2000 */;"},
      {"NN 32 \"\" TY 256 CE 32 @R 2 9 1 4", "range (int32):2:9 x"},
      {"NN 32 \"pt\" TY 256 CE 32 @S 8 \"a\" 16 0 \"b\" 10 4",
       "  int a; /* bitpos 0 */\n  float b; /* bitpos 32 */\n};\nstruct pt /* id 1 */ x"},
      {"NN 32 \"u\" TY 256 CE 32 @U 4 \"i\" 16 0 \"f\" 10 0",
       "union u { /* size 4 id 1 */\n  int i; /* bitpos 0 */\n  float f; /* bitpos 0 */"},
      {"NN 32 \"bits\" TY 256 CE 32 @G 4 \"lo\" 16 0 3 \"hi\" 16 3 5",
       "  int lo; /* bitsize 3, bitpos 0 */\n  int hi; /* bitsize 5, bitpos 3 */"},
      {"NN 32 \"myint\" TY 256 CE 32 @T 16", "typedef int myint;\nmyint x"},
      {"NN 32 \"\" TY 256 CE 32 @V", "void x /* 0x2000 */;"},
      {"NN 32 \"\" TY 256 CE 32 @c \"cx\"", "complex float x"},
      {"NN 32 \"\" TY 256 CE 32 @n 1 16", "int const x"},
      {"NN 32 \"\" TY 256 CE 32 @n 2 16", "int volatile x"},
      {"NN 32 \"\" TY 256 CE 32 @s 4 19", "set { char } x"},
      {"NN 32 \"\" TY 256 CE 32 @x 0 0 0 16 2 16 51 0", "int (x) (int, char *)"},
      {"NN 32 \"\" TY 256 CE 32 @x 0 0 0 16 2 16 33 0", "int (x) (int, ...)"},
      {"NN 32 \"\" TY 256 CE 32 @x 0 0 0 16 0xffffffff 0", "int (x) (/* unknown */)"},
      {"NN 32 \"f\" TY 256 CE 32 @X 0 16 0 \"p\"", "int (x) (/* unknown */)"},
      // A forward reference to 257 filled by its later definition.
      {"NN 32 \"\" TY 256 CE 32 @P 257 NN 33 \"\" TY 257 CE 33 @V", "void *x /* 0x2000 */;\nvoid y"},
      // A bit-field type gives its size to a struct member.
      {"NN 32 \"\" TY 256 CE 32 @g 0 3 NN 33 \"s\" TY 257 CE 33 @S 4 \"f\" 256 2",
       "  uint32 f; /* bitsize 3, bitpos 2 */"},
  };
  for (const Case& c : cases) {
    Read r = read_text(module_with(c.defs));
    EXPECT_TRUE(r.ok) << c.defs << ": " << r.errors;
    // A substring search, so a row may start in the middle of a declaration and leave out the
    // parts it does not test.
    EXPECT_NE(r.text.find(c.expected), std::string::npos) << c.defs << ":\n" << r.text << r.errors;
  }
}

TEST(IeeeReader, BuiltinTypes) {
  struct Case {
    int index;
    const char* expected;
  } cases[] = {
      {1, "void x /*"},
      {2, "signed char x /*"},
      {9, "unsigned long long x /*"},
      {13, "long long double x /*"},
      {14, "QUOTED STRING x /*"},
      {15, "instruction address x /*"},
      {18, "unsigned int x /*"},
      {24, "signed short x /*"},
      {48, "int *x /*"},
      {51, "char *x /*"},
      {33, "void *x /*"},
  };
  for (const Case& c : cases) {
    Read r = read_text("BB 1 0 \"m\" BE BB 3 0 \"m\" NN 40 \"x\" ATN 40 " + std::to_string(c.index) + " 8 ASN 40 0 BE");
    EXPECT_TRUE(r.ok) << c.index << r.errors;
    EXPECT_NE(r.text.find(c.expected), std::string::npos) << c.index << ":\n" << r.text;
  }
  // Numbers without a builtin behind them must fail the read. This includes pointer forms such as
  // 60, which is 32 + 28; only 25 has a message of its own.
  for (int bad : {25, 26, 31, 60, 63, 200}) {
    Read r = read_text("BB 1 0 \"m\" BE BB 3 0 \"m\" NN 40 \"x\" ATN 40 " + std::to_string(bad) + " 8 ASN 40 0 BE");
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.errors.find(bad == 25 ? "BCD float type not supported" : "unknown builtin type"), std::string::npos)
        << bad << r.errors;
  }
}

// Reads one file that uses the block kinds together. The global block BB 2 defines gint as type
// 256, and the function type 257 in the module's own BB 1 returns it, so "gint main ()" shows that
// types carry over between the blocks.
TEST(IeeeReader, ModuleWithFunctionsBlocksAndLines) {
  // What a block means depends on where it stands: the unnamed BB 6 inside main is a nested scope,
  // while the named one after main's end is a static function. Closing addresses are those of the
  // last byte, so 0x100b and 0x103f print as 0x100c and 0x1040. The address of counter is SEC 2
  // plus 4, 0x8004. Register 20 prints as 0x16, that is 22, because the architecture is m68k.
  Read r = read_text(
      "BB 2 0 \"\" NN 32 \"gint\" TY 256 CE 32 @T 16 BE "
      "BB 1 0 \"prog.c\" NN 33 \"\" TY 257 CE 33 @x 0 0 0 256 1 16 0 BE "
      "BB 3 0 \"prog.c\" "
      "NN 34 \"counter\" ATN 34 16 8 ASN 34 SEC 2 4 PLUS END "
      "NN 35 \"file_local\" ATN 35 19 3 ASN 35 0x8010 "
      "BB 4 0 \"main\" 0 257 SEC 1 "
      "NN 36 \"i\" ATN 36 16 1 8 "
      "NN 37 \"r\" ATN 37 16 2 20 "
      "NN 38 \"keep\" ATN 38 16 3 ASN 38 0x8020 "
      "BB 6 0 \"\" 0 0 0x1004 NN 39 \"inner\" ATN 39 10 1 12 BE 0x100b "
      "BE 0x103f "
      "BB 6 0 \"helper\" 0 16 0x1040 BE 0x104f "
      "BB 5 0 \"prog.c\" ATN 0 0 7 10 0 ASN 0 0x1000 ATN 0 0 7 11 0 ASN 0 0x1008 BE "
      "BE "
      "BB 10 0 \"prog.c\" \"tool\" 1 \"v1\" 1997 BE "
      "BB 11 0 \"\" 1 1 0x1000 BE 0x40",
      zuk_arch_m68k);
  // ASSERT rather than EXPECT: after a failed read the text is empty, and every search below would
  // fail as well and bury the real message.
  ASSERT_TRUE(r.ok) << r.errors;
  const char* expected[] = {
      "typedef int gint;",
      "  } /* 0x100c */\n} /* 0x1040 */",
      "int counter /* 0x8004 */;",
      "static char file_local /* 0x8010 */;",
      "gint main ()",
      "int i /* 0x8 */;",
      "register int r /* 0x16 */;",  // m68k registers from 16 are raised by 2
      "static int keep /* 0x8020 */;",
      "float inner /* 0xc */;",
      "static int helper ()",
      "/* file prog.c line 10 addr 0x1000 */",
  };
  // Each text is searched on its own, so the order of the declarations is not checked, apart from
  // the two closing braces that share one string.
  for (const char* e : expected) EXPECT_NE(r.text.find(e), std::string::npos) << e << "\n" << r.text;
}

// Each row breaks one rule and names part of the resulting message. Rows that test later records
// start with an empty BB 1 and an open BB 3, so that the damaged record is reached in a valid
// place.
TEST(IeeeReader, DamagedInputGivesItsMessage) {
  // Several rows sit right at a limit: NN 31 and TY 255 are one below 32 and 256, the lowest
  // indexes used by the valid modules. The long row opens 17 blocks without closing any and must
  // overflow the block stack.
  struct Case {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"5", "0x0: unexpected number (0x5)"},
      {"#fa", "unexpected record type"},
      {"#f1", "unexpected end of debugging information"},
      {"#f1 #cf", "unexpected record type"},
      {"BB 3 0 \"m\"", "blocks left on stack at end"},
      {"BE", "stack underflow"},
      {"BB 7 0 \"m\" BE", "unknown BB type"},
      {"BB 3 0 #e0", "invalid string length"},
      {"BB 3 #8f", "invalid number"},
      {"BB 3 0 #8f", "invalid string length"},
      {"BB 3 0 \"m\" NN 31 \"a\" BE", "illegal variable index"},
      {"BB 3 0 \"m\" NN 0x7fffffff \"a\" BE", "Excessively large slot index"},
      {"BB 1 0 \"m\" TY 255 CE 32 @V BE", "illegal type index"},
      {"BB 1 0 \"m\" TY 0x8000000 CE 32 @V BE", "Excessively large slot index"},
      {"BB 1 0 \"m\" NN 32 \"\" TY 256 #cd 32 @V BE", "unknown TY code"},
      {"BB 1 0 \"m\" TY 256 CE 32 @V BE", "undefined variable in TY"},
      {"BB 1 0 \"m\" NN 32 \"\" TY 256 CE 32 @q BE", "unknown TY code"},
      {"BB 1 0 \"m\" NN 32 \"\" TY 256 CE 32 @f BE", "Pascal file name not supported"},
      {"BB 1 0 \"m\" NN 32 \"\" TY 256 CE 32 @n 3 16 BE", "unsupported qualifier"},
      {"BB 1 0 \"m\" NN 32 \"\" TY 256 CE 32 @x 0 0 0 16 0x7fffffff", "unexpected end of debugging information"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 40 16 1 0 BE", "undefined variable in ATN"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 5 16 1 0 BE", "illegal variable index"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" NN 40 \"x\" ATN 40 16 6 BE", "unknown ATN type"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" NN 40 \"x\" ATN 40 16 8 #e2 #cd 40 0 BE", "missing required ASN"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 0 0 64 1 1 #e3 BE", "bad misc record"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 0 0 64 1 1 ATN 0 1 65 \"x\" BE", "bad ATN65 record"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 0 0 62 80 1 \"s\" BE", "unexpected string in C++ misc"},
      {"BB 1 0 \"m\" BE BB 3 0 \"m\" ATN 0 0 11 BE", "unsupported ATN11"},
      {"BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" "
       "BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" BB 3 0 \"\" "
       "BB 3 0 \"\"",
       "t.o: stack overflow\n"},
      {"BB 4 0 \"f\" 0 16 SEC 9 BE 0", "unknown section"},
  };
  for (const Case& c : cases) {
    Read r = read_text(c.bytes);
    // The read has to fail, except in rows whose message contains "unsupported ATN": there the
    // reader may report the record and still succeed, so only the message is checked.
    EXPECT_FALSE(r.ok && std::string(c.message).find("unsupported ATN") == std::string::npos) << c.bytes;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.bytes << ": " << r.errors;
  }
}

// Every prefix of a well-formed module, and every one-byte change of it,
// reads without a crash or a read past the buffer.
TEST(IeeeReader, TruncatedAndMutatedInput) {
  std::vector<uint8_t> whole = ieee_text(module_with(
      "NN 32 \"pt\" TY 256 CE 32 @S 8 \"a\" 16 0 \"b\" 10 4 NN 33 \"\" TY 257 CE 33 @x 0 0 0 16 2 16 35 0"));
  // Runs up to and including the full size, so the last round covers the complete module and the
  // first an empty input. Each length n is read n + 1 times, so the time grows with the square of
  // the module's size; keep the module short.
  for (size_t n = 0; n <= whole.size(); ++n) {
    // -1 stands for the unchanged prefix, and the other values pick the byte to change. The cast
    // is needed: compared with an unsigned n, -1 would turn into a huge number and the loop would
    // never run.
    for (int flip = -1; flip < static_cast<int>(n); ++flip) {
      std::vector<uint8_t> b(whole.begin(), whole.begin() + n);
      // XOR with a nonzero mask changes the byte whatever its value, so no round repeats the
      // unchanged prefix.
      if (flip >= 0) b[flip] ^= 0x5a;
      // Allocated at exactly n bytes, so that the address sanitizer catches a read even one byte
      // past the end.
      uint8_t* copy = static_cast<uint8_t*>(malloc(n ? n : 1));
      std::copy(b.begin(), b.end(), copy);
      debug_info_model* model = debug_create_model();
      testing::internal::CaptureStderr();
      bool ok = ieee_read_debug_info(model, test_object(), copy, n);
      (void)ok;
      testing::internal::GetCapturedStderr();
      // Only the complete, unchanged module has a required result. Damaged input may be accepted
      // or refused, as long as the reader returns.
      if (flip < 0 && n == whole.size()) EXPECT_TRUE(ok);
      debug_free_model(model);
      free(copy);
    }
  }
}

}  // namespace
}  // namespace dumper

namespace dumper {
namespace {

// The C++ records: a struct "C" (and a base "B") in the types block, then
// one miscellaneous record of COUNT records RECORDS, and a global of type C.
std::string asn(int v) { return "ASN 0 " + std::to_string(v) + " "; }
// S must hold no blank, since ieee_text splits its input there. The blank at the end lets the
// pieces be joined with a plain +.
std::string atn65(const std::string& s) { return "ATN 0 0 65 \"" + s + "\" "; }
// COUNT is written as given, so it has to match the records by hand: each asn and each atn65
// counts as one. For example asn('R') + asn(0) + atn65("ref") is 3, and the letter goes out as its
// character code, 'R' as 82. Too high a count makes the reader look for records that are not
// there, which one damaged row does on purpose.
std::string misc(int count, const std::string& records) {
  return "ATN 0 0 62 80 " + std::to_string(count) + " " + records;
}
// RECORDS follow everything they may refer to: the structs, the functions _f1 and _f2, and the
// pointer ref. IN_FUNCTION lands inside the block of fn, after its parameter a. The types are
// chosen to match: a and ref are pointers, so they can become references, and fn shares type 258
// with _f2. C places its base field at 0, p at 4 and n at 8, for a size of 12.
std::string cxx_module(const std::string& records, const std::string& in_function = "") {
  return "BB 1 0 \"m.cc\" "
         "NN 32 \"B\" TY 256 CE 32 @S 4 \"k\" 16 0 "
         "NN 33 \"C\" TY 257 CE 33 @S 12 \"_b$B\" 256 0 \"p\" 51 4 \"n\" 16 8 "
         "NN 34 \"\" TY 258 CE 34 @x 0 0 0 16 1 51 0 "
         "NN 35 \"\" TY 259 CE 35 @x 0 0 0 16 0 0 "
         "BE BB 3 0 \"m.cc\" "
         "NN 40 \"_f1\" ATN 40 259 8 ASN 40 0x1000 "
         "NN 41 \"_f2\" ATN 41 258 8 ASN 41 0x1010 "
         "NN 42 \"ref\" ATN 42 48 8 ASN 42 0x8010 "
         "BB 4 0 \"fn\" 0 258 0x1100 NN 43 \"a\" ATN 43 51 1 8 " +
         in_function + "BE 0x110f " + records + "NN 44 \"obj\" ATN 44 257 8 ASN 44 0x8000 BE";
}

// In the first row the class record comes before the 'R' record, which turns the member p of that
// class into a reference. The number after 'd' or 'm' holds flags: 1 makes n private and 0x20
// makes the second get const. In the last row the record names fn, but the changed parameter is
// looked for on _f2, because both have type 258.
TEST(IeeeCxxRecords, ClassesReferencesAndDefaults) {
  struct Case {
    std::string records, in_function;
    std::vector<const char*> expected;
  } cases[] = {
      // Data members; a pointer member turned into a reference.
      {misc(11, asn('T') + asn('s') + atn65("C") + asn('d') + asn(0) + atn65("p") + atn65("p") + asn('d') + asn(1) +
                    atn65("n") + atn65("n")) +
           misc(4, asn('R') + asn(3) + atn65("C") + atn65("p")),
       "",
       {"class C", "char &p;", "private:", "int n;"}},
      // A base class at the position of its field; two variants of one
      // method; a class that owns its virtual table.
      {misc(23, asn('T') + asn('s') + atn65("C") + asn('b') + asn(0) + atn65("B") + asn(1) + atn65("_b$B") + asn('m') +
                    asn(0) + atn65("get") + atn65("_f1") + asn(0) + asn('m') + asn(0x20) + atn65("get") + atn65("_f2") +
                    asn(0) + asn('z') + atn65("") + asn(1) + atn65("") + asn(0)),
       "",
       {"class C : public struct B /* id 1 */ { /* size 12 vtable self ", "::get () /* _f1  */;",
        "::get (char *) const /* _f2  */;"}},
      // A reference global and a reference parameter.
      {misc(3, asn('R') + asn(0) + atn65("ref")),
       misc(4, asn('B') + atn65("fn") + asn(0) + asn(1)),
       {"int &ref", "int (_f2) (char &)"}},
  };
  for (const Case& c : cases) {
    Read r = read_text(cxx_module(c.records, c.in_function));
    EXPECT_TRUE(r.ok) << r.errors;
    for (const char* e : c.expected) EXPECT_NE(r.text.find(e), std::string::npos) << e << "\n" << r.text;
  }
}

// Starts from the same module as the good records, so a failure comes from the records given here.
// Place and order count: the 'B' record that works inside fn is refused outside it, and the 'R'
// record for the member p is not found when no class record for C came before.
TEST(IeeeCxxRecords, DamagedRecordsGiveTheirMessage) {
  struct Case {
    std::string records, in_function;
    const char* message;
  } cases[] = {
      {misc(3, asn('T') + asn('s') + atn65("Nope")), "", "undefined C++ object"},
      {misc(4, asn('B') + atn65("fn") + asn(0) + asn(1)), "", "C++ default values not in a function"},
      {"", misc(4, asn('B') + atn65("fn") + asn(0) + asn(2)), "reference parameter is not a pointer"},
      {"", misc(4, asn('B') + atn65("fn") + asn(1) + asn(9)), "unrecognized C++ default type"},
      {misc(1, asn('Q')), "", "unrecognized C++ misc record"},
      {misc(4, asn('T') + asn('s') + atn65("C") + asn('q')), "", "unrecognized C++ object spec"},
      {misc(7, asn('T') + asn('s') + atn65("C") + asn('d') + asn(0) + atn65("x") + atn65("x")), "",
       "C++ data member not found in container"},
      {misc(7, asn('T') + asn('s') + atn65("C") + asn('b') + asn(0) + atn65("Z") + asn(0) + atn65("")), "",
       "C++ base class not defined"},
      {misc(7, asn('T') + asn('s') + atn65("C") + asn('b') + asn(0) + atn65("B") + asn(0) + atn65("_b$B")), "",
       "unsupported C++ object type"},
      {misc(8, asn('T') + asn('s') + atn65("C") + asn('v') + asn(4) + atn65("f") + atn65("f") + asn(1) + asn(0)), "",
       "C++ static virtual method"},
      {misc(8, asn('T') + asn('s') + atn65("C") + asn('m') + asn(0) + atn65("f") + atn65("ref") + asn(0)), "",
       "bad type for C++ method function"},
      {misc(7, asn('T') + asn('s') + atn65("C") + asn('z') + atn65("") + asn(1) + atn65("Q") + asn(0)), "",
       "undefined C++ vtable"},
      {misc(5, asn('T') + asn('s') + atn65("C") + asn('o') + asn(1)), "", "unrecognized C++ object overhead spec"},
      {misc(3, asn('R') + asn(0) + atn65("nothing")), "", "C++ reference not found"},
      {misc(3, asn('R') + asn(7) + atn65("ref")), "", "unrecognized C++ reference type"},
      {misc(4, asn('R') + asn(3) + atn65("C") + atn65("p")), "", "C++ reference not found"},
      {misc(9, asn('T')), "", "missing required ASN"},
  };
  for (const Case& c : cases) {
    Read r = read_text(cxx_module(c.records, c.in_function));
    // Unlike in the test of damaged blocks, no message is exempt here: each of these rows must
    // make the read fail.
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.message << ": " << r.errors;
  }
}

}  // namespace
}  // namespace dumper
