// The IEEE-695 writer checked through the reader: models read from
// readable records are written, read back and printed again, and the
// layout of the written records is checked where it matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"
#include "tools/debug-info/ieee-reader.h"
#include "tools/debug-info/ieee-test-text.h"
#include "tools/debug-info/ieee-writer.h"

namespace dumper {
namespace {

std::string print_c(debug_info_model* model) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  bool ok = print_debug_model(f, model, nullptr, nullptr, nullptr, false);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return ok ? text : "print failed: " + text;
}

Zuk_section sections[2];

ieee_object object() {
  sections[0] = Zuk_section{};
  sections[0].index = 0;
  sections[0].vma = 0x1000;
  sections[0].size = 0x3000;
  sections[0].flags = ZUK_SEC_CODE;
  sections[1] = Zuk_section{};
  sections[1].index = 1;
  sections[1].vma = 0x8000;
  sections[1].size = 0x100;
  ieee_object o;
  o.filename = "out.o";
  o.sections = sections;
  o.section_count = 2;
  return o;
}

struct RoundTrip {
  std::string first, second, third, errors;
  std::vector<uint8_t> written;
  bool ok = false;
};

bool read_bytes(debug_info_model* m, const std::vector<uint8_t>& bytes) {
  return ieee_read_debug_info(m, object(), bytes.data(), bytes.size());
}

// The model read from TEXT (first), from its written records (second), and
// from the records written from that again (third).
RoundTrip round_trip(const std::string& text) {
  RoundTrip r;
  debug_info_model* a = debug_create_model();
  debug_info_model* b = debug_create_model();
  debug_info_model* c = debug_create_model();
  std::vector<uint8_t> again;
  testing::internal::CaptureStderr();
  r.ok = read_bytes(a, ieee_text(text)) && ieee_write_debug_bytes(object(), a, &r.written) &&
         read_bytes(b, r.written) && ieee_write_debug_bytes(object(), b, &again) && read_bytes(c, again);
  r.errors = testing::internal::GetCapturedStderr();
  if (r.ok) {
    r.first = print_c(a);
    r.second = print_c(b);
    r.third = print_c(c);
  }
  debug_free_model(a);
  debug_free_model(b);
  debug_free_model(c);
  return r;
}

// The printed declarations without the file headings (the format puts
// shared types into a global block and names a unit after its module) and
// without the printer's struct ids, in sorted order.
std::vector<std::string> declarations(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The format's closing record of the global types is a pointer to void.
    if ((!line.empty() && line.back() == ':') || line == "typedef void void;") continue;
    size_t id = line.find(" id ");
    if (id != std::string::npos) {
      size_t stop = line.find_first_not_of("0123456789", id + 4);
      line.erase(id, stop - id);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A model with its types, a function with parameters, a nested block,
// variables of every kind and line numbers in two files.
const char* const full_module =
    "BB 1 0 \"prog.c\" "
    "NN 32 \"pt\" TY 256 CE 32 @S 8 \"a\" 16 0 \"b\" 10 4 "
    "NN 33 \"col\" TY 257 CE 33 @N \"a\" 3 \"b\" 7 "
    "NN 34 \"seq\" TY 258 CE 34 @E 4 \"x\" \"y\" \"z\" "
    "NN 35 \"\" TY 259 CE 35 @Z 19 15 "
    "NN 36 \"\" TY 260 CE 36 @A 16 2 9 "
    "NN 37 \"\" TY 261 CE 37 @n 1 11 "
    "NN 38 \"\" TY 262 CE 38 @R 0 99 0 2 "
    "NN 39 \"\" TY 263 CE 39 @s 4 19 "
    "NN 40 \"\" TY 264 CE 40 @x 0 0 0 16 2 16 33 0 "
    "NN 41 \"word\" TY 265 CE 41 @T 7 "
    "NN 42 \"\" TY 266 CE 42 @g 0 3 7 "
    "NN 43 \"bits\" TY 267 CE 43 @S 4 \"lo\" 266 0 \"whole\" 16 0 "
    "NN 44 \"\" TY 268 CE 44 @P 256 "
    "NN 45 \"\" TY 269 CE 45 @c \"\" "
    "NN 46 \"\" TY 270 CE 46 @x 0 0 0 16 2 16 51 0 "
    "BE "
    "BB 3 0 \"prog.c\" "
    "NN 50 \"g_pt\" ATN 50 256 8 ASN 50 0x8000 "
    "NN 51 \"g_col\" ATN 51 257 8 ASN 51 0x8008 "
    "NN 52 \"g_seq\" ATN 52 258 3 ASN 52 0x800c "
    "NN 53 \"name\" ATN 53 259 8 ASN 53 0x8010 "
    "NN 54 \"arr\" ATN 54 260 8 ASN 54 0x8020 "
    "NN 55 \"cd\" ATN 55 261 8 ASN 55 0x8050 "
    "NN 56 \"rng\" ATN 56 262 8 ASN 56 0x8058 "
    "NN 57 \"chars\" ATN 57 263 8 ASN 57 0x805c "
    "NN 58 \"fp\" ATN 58 264 8 ASN 58 0x8060 "
    "NN 59 \"w\" ATN 59 265 8 ASN 59 0x8064 "
    "NN 60 \"b\" ATN 60 267 8 ASN 60 0x8068 "
    "NN 61 \"ptp\" ATN 61 268 8 ASN 61 0x806c "
    "NN 62 \"cx\" ATN 62 269 8 ASN 62 0x8070 "
    "BB 4 0 \"main\" 0 270 0x1000 "
    "NN 63 \"argc\" ATN 63 16 1 8 "
    "NN 64 \"argv\" ATN 64 51 1 12 "
    "NN 65 \"i\" ATN 65 16 1 0x20 "
    "NN 66 \"keep\" ATN 66 16 3 ASN 66 0x8080 "
    "BB 6 0 \"\" 0 0 0x1010 NN 67 \"inner\" ATN 67 10 2 3 BE 0x101f "
    "BE 0x103f "
    "BB 6 0 \"helper\" 0 1 0x1040 BE 0x104f "
    "BB 5 0 \"prog.c\" ATN 0 0 7 10 0 ASN 0 0x1000 ATN 0 0 7 12 0 ASN 0 0x1010 "
    "BB 5 0 \"inc.h\" ATN 0 0 7 3 0 ASN 0 0x1020 BE "
    "ATN 0 0 7 14 0 ASN 0 0x1030 BE "
    "BE";

TEST(IeeeWriter, RoundTripGivesTheSameModel) {
  RoundTrip r = round_trip(full_module);
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(declarations(r.first), declarations(r.second)) << r.first << "\n----\n" << r.second;
  EXPECT_EQ(declarations(r.second), declarations(r.third));
  // The model read back holds what was written, not just an empty print.
  for (const char* e :
       {"struct pt { /* size 8", "enum col { a = 3, b = 7 };", "int (fp) (int, ...)", "char name[16]", "int arr[2:9]",
        "set { char } chars", "typedef unsigned long word;", "/* file inc.h line 3 addr 0x1020 */",
        "static int keep /* 0x8080 */;", "static void helper ()", "float inner"})
    EXPECT_NE(r.second.find(e), std::string::npos) << e << "\n" << r.second;
}

bool contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(IeeeWriter, RecordLayout) {
  {
    // One unit without types: BB 1 and BB 3, the module's BB 10 and the
    // BB 10 of the sections; no global types.
    RoundTrip r = round_trip("BB 1 0 \"dir/u.c\" BE BB 3 0 \"u.c\" BE");
    ASSERT_TRUE(r.ok) << r.errors;
    std::vector<uint8_t> expected = ieee_text(
        "BB 1 0 \"u\" BE BB 3 0 \"u\" BE BB 10 0 \"u\" \"\" 0 \"CORVID~kelvane\" BE "
        "BB 10 0 \"out\" \"\" 0 \"CORVID~kelvane\" "
        "BB 11 0 \"\" 1 1 0x1000 BE 0x3000 BB 11 0 \"\" 2 2 0x8000 BE 0x100 BE");
    EXPECT_EQ(r.written, expected);
  }
  {
    // Two typedefs "int" of builtin 16 write nothing; a pointer to it is 48.
    RoundTrip r = round_trip(
        "BB 1 0 \"u.c\" BE BB 3 0 \"u.c\" NN 40 \"p\" ATN 40 48 8 ASN 40 0x8000 NN 41 \"q\" ATN 41 16 8 ASN 41 "
        "0x8010 BE");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_TRUE(contains(r.written, ieee_text("ATN 33 48 8 ASN 33 0x8000"))) << r.errors;
    EXPECT_FALSE(contains(r.written, {0xf2})) << "no TY record expected";
  }
  {
    // A varargs function of two arguments: count 3 and 33 last.
    RoundTrip r = round_trip(
        "BB 1 0 \"u.c\" NN 32 \"\" TY 256 CE 32 @x 0 0 0 16 3 16 19 33 0 BE "
        "BB 3 0 \"u.c\" NN 40 \"f\" ATN 40 256 8 ASN 40 0x8000 BE");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_TRUE(contains(r.written, ieee_text("@x 0x41 0 0 16 3 16 19 33 0"))) << r.errors;
    EXPECT_EQ(declarations(r.first), declarations(r.second));
  }
  {
    // Two functions 0x1000 bytes apart in one section make one BB 11.
    RoundTrip r = round_trip(
        "BB 1 0 \"u.c\" BE BB 3 0 \"u.c\" BB 4 0 \"f\" 0 16 0x1000 BE 0x100f "
        "BB 4 0 \"g\" 0 16 0x2010 BE 0x201f BE");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_TRUE(contains(r.written, ieee_text("BB 11 0 \"\" 1 1 0x1000 BE 0x1020"))) << r.errors;
    EXPECT_FALSE(contains(r.written, ieee_text("BB 11 0 \"\" 1 1 0x2010")));
  }
}

std::string asn(int v) { return "ASN 0 " + std::to_string(v) + " "; }
std::string atn65(const std::string& s) { return "ATN 0 0 65 \"" + s + "\" "; }

// A class with a base, a reference member, a private member, two variants
// of one method and its own virtual table is written as C++ records that
// read back into the same class.
TEST(IeeeWriter, ClassesRoundTrip) {
  std::string records = asn('T') + asn('s') + atn65("C") + asn('b') + asn(0) + atn65("B") + asn(1) + atn65("_b$B") +
                        asn('d') + asn(0) + atn65("p") + atn65("p") + asn('d') + asn(1) + atn65("n") + atn65("n") +
                        asn('m') + asn(0) + atn65("get") + atn65("_f1") + asn(0) + asn('m') + asn(0x20) + atn65("get") +
                        atn65("_f2") + asn(0) + asn('z') + atn65("") + asn(0) + atn65("") + asn(0);
  RoundTrip r = round_trip(
      "BB 1 0 \"m.cc\" "
      "NN 32 \"B\" TY 256 CE 32 @S 4 \"k\" 16 0 "
      "NN 33 \"C\" TY 257 CE 33 @S 12 \"_b$B\" 256 0 \"p\" 51 4 \"n\" 16 8 "
      "NN 34 \"\" TY 258 CE 34 @x 0 0 0 16 1 51 0 "
      "NN 35 \"\" TY 259 CE 35 @x 0 0 0 16 0 0 "
      "BE BB 3 0 \"m.cc\" "
      "NN 40 \"_f1\" ATN 40 259 8 ASN 40 0x1000 "
      "NN 41 \"_f2\" ATN 41 258 8 ASN 41 0x1010 "
      "ATN 0 0 62 80 31 " +
      records + "ATN 0 0 62 80 4 " + asn('R') + asn(3) + atn65("C") + atn65("p") +
      "NN 44 \"obj\" ATN 44 257 8 ASN 44 0x8000 BE");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(declarations(r.first), declarations(r.second)) << r.first << "\n----\n" << r.second;
  for (const char* e : {"class C : public struct B", "vtable self", "char &p;", " private:", "::get (char *) const"})
    EXPECT_NE(r.second.find(e), std::string::npos) << e << "\n" << r.second;
}

}  // namespace
}  // namespace dumper
