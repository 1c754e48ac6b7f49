// UCN validation, identifier characters and normalisation levels.
#include <gtest/gtest.h>

#include "preprocessor/reader-internal.h"
#include "preprocessor/test-reader.h"

namespace {

using test_reader::Reader;

// consumed counts from the backslash, so it is 2 when the call took nothing beyond the prefix.
struct Ucn {
  bool ok;
  uint32_t value;
  size_t consumed;
  std::string diag;
};

// TEXT starts at the backslash.
Ucn check(Reader& t, const std::string& text, int position, normalization_state* nst = nullptr) {
  normalization_state local{};
  // Callers that test normalisation pass their own state to carry it across several calls; the
  // others get a zeroed one that is dropped.
  if (!nst) nst = &local;
  const auto* base = reinterpret_cast<const unsigned char*>(text.c_str());
  // valid_ucn expects the cursor just past the u or U and looks back one byte to see which it was.
  const unsigned char* cursor = base + 2;
  uint32_t value = 0;
  bool ok = prepx::valid_ucn(t.r, &cursor, base + text.size(), position, nst, &value, nullptr, nullptr);
  Ucn u{ok, value, size_t(cursor - base), t.diag_text()};
  // Cleared after the text is saved, so a second check on the same reader reports only its own
  // diagnostics.
  t.diags.clear();
  return u;
}

// Position 0 means outside an identifier, 1 its first character, 2 a later one. All cases expect
// ok, since an error still counts as a UCN read; a value of 1 stands in for one that was rejected.
TEST(Ucns, ValidityByLanguage) {
  struct Case {
    const char* text;
    int language;
    int position;
    uint32_t value;
    const char* diag;
  } cases[] = {
      {"\\u0041", lang_gnuc11, 0, 1, "error[0]: \\u0041 is not a valid universal character\n"},
      {"\\u0041", lang_gnucxx11, 0, 0x41, ""},
      {"\\u0024", lang_gnuc11, 2, 0x24, "pedantic[0]: '$' in identifier or number\n"},
      {"\\u00e9", lang_gnuc89, 0, 0xE9, "warning[0]: universal character names are only valid in C++ and C99\n"},
      {"\\uD800", lang_gnuc11, 0, 1, "error[0]: \\uD800 is not a valid universal character\n"},
      {"\\U00110000", lang_gnuc11, 2, 0x110000,
       "error[0]: universal character \\U00110000 is not valid in an identifier\n"},
      {"\\u0300", lang_gnuc11, 1, 0x300,
       "error[0]: universal character \\u0300 is not valid at the start of an identifier\n"},
      {"\\u0300", lang_gnuc11, 2, 0x300, ""},
      {"\\u0660", lang_gnuc99, 1, 0x660,
       "error[0]: universal character \\u0660 is not valid at the start of an identifier\n"},
      {"\\u00A8", lang_gnuc99, 2, 0xA8, ""},
      {"\\u2000", lang_gnuc11, 2, 0x2000, "error[0]: universal character \\u2000 is not valid in an identifier\n"},
      {"\\u12", lang_gnuc11, 0, 1, "error[0]: incomplete universal character name \\u12\n"},
  };
  for (const Case& c : cases) {
    // A new reader for each case: the language is set at construction, and the '$' diagnostic
    // turns itself off after its first use.
    Reader t(c.language);
    Ucn u = check(t, c.text, c.position);
    EXPECT_TRUE(u.ok) << c.text;
    EXPECT_EQ(u.value, c.value) << c.text;
    EXPECT_EQ(u.diag, c.diag) << c.text;
  }
}

// Without pedantic, U+00A8 passes in gnuc99 because a flag from any one standard is enough;
// pedantic narrows the test to the selected standard.
TEST(Ucns, PedanticC99RefusesWhatOnlyC11Allows) {
  Reader t(lang_stdc99);
  t.o().pedantic = 1;
  EXPECT_EQ(check(t, "\\u00A8", 2).diag, "error[0]: universal character \\u00A8 is not valid in an identifier\n");
  Reader c11(lang_stdc11);
  c11.o().pedantic = 1;
  EXPECT_EQ(check(c11, "\\u00A8", 2).diag, "");
}

// The x stops the digit loop after two of four digits. Inside an identifier that is a quiet
// refusal, with the cursor still after the prefix.
TEST(Ucns, IncompleteInsideAnIdentifierLeavesTheCursor) {
  Reader t;
  Ucn u = check(t, "\\u12x", 2);
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.consumed, 2u);
  EXPECT_EQ(u.diag, "");
}

TEST(Ucns, NormalisationLevels) {
  struct Case {
    std::vector<const char*> ucns;
    uint32_t previous;
    int level;
  } cases[] = {
      {{"\\u0301"}, 'e', level_unnormalized},             // e + acute composes to U+00E9
      {{"\\u00A8"}, 'x', level_nfc},                      // compatibility form only
      {{"\\u1100", "\\u1161"}, 0, level_identifier_nfc},  // Hangul L + V
      {{"\\uAC00", "\\u11A8"}, 0, level_identifier_nfc},  // LV syllable + T
      {{"\\u00E9"}, 0, level_nfkc},
      {{"\\u0958"}, 0, level_unnormalized},               // excluded from composition
      {{"\\u0301", "\\u0323"}, 'x', level_unnormalized},  // classes out of order
  };
  for (const Case& c : cases) {
    Reader t;
    // Starts at level_nfkc with previous as the last starter, so any other final level comes from
    // the UCNs. Sharing nst lets the second UCN see the first.
    normalization_state nst{c.previous, 0, level_nfkc};
    for (const char* u : c.ucns) check(t, u, 2, &nst);
    EXPECT_EQ(nst.level, c.level) << c.ucns[0];
  }
}

TEST(Ucns, InterpretIdentifier) {
  Reader t;
  const char spelled[] = "caf\\u00e9\\u0024";
  prepx_identifier* id =
      prepx::interpret_identifier(t.r, reinterpret_cast<const unsigned char*>(spelled), sizeof spelled - 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(id->text), "caf\xC3\xA9$");
  // Six bytes: three letters, two for U+00E9 and one for '$'. Equal pointers show that both
  // spellings reach the same table entry.
  EXPECT_EQ(id, prepx_intern(t.r, "caf\xC3\xA9$", 6));
}

}  // namespace
