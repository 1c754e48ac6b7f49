// Tests of the demangling entry: the style table and the current style, the
// choice of scheme by option word, the legacy Rust rewrite and Ada names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/demangle/demangle.h"

namespace {

std::string show(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// Restores the process-wide style after each test.
class DemangleEntry : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = current_demangling_style; }
  void TearDown() override { current_demangling_style = saved_; }
  std::string demangle(const char* name, int options) {
    char* r = cplus_demangle(name, options);
    std::string s = show(r);
    free(r);
    return s;
  }

 private:
  int saved_ = DEMANGLE_STYLE_AUTO;
};

TEST_F(DemangleEntry, StyleTable) {
  const char* names[] = {"none", "auto",      "corvid", "lucid", "arm",   "hp",
                         "edg",  "corvid-v3", "java",   "havik", "dlang", "rust"};
  const int codes[] = {-1, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x4, 0x8000, 0x10000, 0x20000};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(demangle_style_table[i].name, names[i]);
    EXPECT_EQ(demangle_style_table[i].code, codes[i]);
    EXPECT_EQ(cplus_demangle_name_to_style(names[i]), codes[i]);
  }
  EXPECT_EQ(demangle_style_table[12].name, nullptr);
  EXPECT_STREQ(demangle_style_table[7].description, "CORVID (orx++) V3 ABI-style demangling");
  EXPECT_EQ(cplus_demangle_name_to_style("None"), 0);
  EXPECT_EQ(cplus_demangle_name_to_style("pascal"), 0);

  EXPECT_EQ(cplus_demangle_set_style(DEMANGLE_STYLE_DLANG), DEMANGLE_STYLE_DLANG);
  EXPECT_EQ(current_demangling_style, DEMANGLE_STYLE_DLANG);
  EXPECT_EQ(cplus_demangle_set_style(0), 0);
  EXPECT_EQ(cplus_demangle_set_style(0x40000), 0);
  EXPECT_EQ(current_demangling_style, DEMANGLE_STYLE_DLANG);
  EXPECT_EQ(cplus_demangle_set_style(DEMANGLE_STYLE_NONE), DEMANGLE_STYLE_NONE);
}

TEST_F(DemangleEntry, SchemeByOptionsAndStyle) {
  struct {
    int style;  // the current style
    const char* mangled;
    int options;
    const char* expected;
  } cases[] = {
      {DEMANGLE_STYLE_AUTO, "_ZN3foo3barEv", 3, "foo::bar()"},
      {DEMANGLE_JAVA, "_ZN3foo3barEv", 3, "foo.bar()"},
      {DEMANGLE_STYLE_AUTO, "foo__3Bar", 3, "Bar::foo(void)"},
      {DEMANGLE_STYLE_AUTO, "foo__3Bar", 0x4003, nullptr},
      {DEMANGLE_STYLE_AUTO, "main", 3, nullptr},
      {DEMANGLE_STYLE_AUTO, "_ZN4core3fmt5Write9write_fmt17h1a2b3c4d5e6f7a8bE", 3, "core::fmt::Write::write_fmt"},
      {DEMANGLE_STYLE_AUTO, "_ZN3foo3barEv", 0x20003, nullptr},
      {DEMANGLE_STYLE_AUTO, "_ZN4core3fmt5Write9write_fmt17h1a2b3c4d5e6f7a8bE", 0x20003, "core::fmt::Write::write_fmt"},
      // corvid-v3 returns the Itanium text as it is, Rust hash included.
      {DEMANGLE_STYLE_AUTO, "_ZN4core3fmt5Write9write_fmt17h1a2b3c4d5e6f7a8bE", 0x4003,
       "core::fmt::Write::write_fmt::h1a2b3c4d5e6f7a8b"},
      {DEMANGLE_STYLE_AUTO, "_D3foo3barFiZv", 0x10003, "foo.bar(int)"},
      {DEMANGLE_STYLE_DLANG, "_D3foo3barFiZv", 3, "foo.bar(int)"},
      // The old scheme adds "(void)" only under "auto" and "corvid".
      {DEMANGLE_STYLE_DLANG, "foo__3Bar", 3, "Bar::foo"},
      {DEMANGLE_STYLE_AUTO, "pkg__proc", 0x8000, "pkg.proc"},
      {DEMANGLE_STYLE_HAVIK, "Main", 0, "<Main>"},
      // A style bit in the options wins over the current style.
      {DEMANGLE_STYLE_HAVIK, "_ZN3foo3barEv", 0x4001, "foo::bar()"},
      {DEMANGLE_JAVA, "_ZN3foo3barEv", 0x101, "foo::bar()"},
      {DEMANGLE_STYLE_AUTO, "_ZN3foo3barEv", DEMANGLE_JAVA, "foo.bar()"},
  };
  for (const auto& c : cases) {
    current_demangling_style = c.style;
    EXPECT_EQ(demangle(c.mangled, c.options), show(c.expected))
        << c.mangled << " options " << std::hex << c.options << " style " << c.style;
  }
}

TEST_F(DemangleEntry, StyleNoneCopiesTheName) {
  current_demangling_style = DEMANGLE_STYLE_NONE;
  const char* names[] = {"_ZN3foo3barEv", "main", ""};
  for (const char* name : names) {
    char* r = cplus_demangle(name, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, name);
    EXPECT_NE(r, name);
    free(r);
  }
}

TEST_F(DemangleEntry, RustEntry) {
  char* r = demangle_rust_symbol("_ZN4core3fmt5Write9write_fmt17h1a2b3c4d5e6f7a8bE", 3);
  EXPECT_EQ(show(r), "core::fmt::Write::write_fmt");
  free(r);
  r = demangle_rust_symbol("_ZN3foo3barEv", 3);
  EXPECT_EQ(r, nullptr);
  r = demangle_rust_symbol("main", 3);
  EXPECT_EQ(r, nullptr);
}

TEST(LegacyRust, Recognition) {
  struct {
    const char* text;
    int expected;
  } cases[] = {
      {"core::fmt::Write::write_fmt::h1a2b3c4d5e6f7a8b", 1},
      {"a::h1111111111111111", 0},
      {"a::h0123456789abcdef", 0},
      {"a::h1A2B3C4D5E6F7A8B", 0},
      {"a::h1234500000000000", 1},
      {"a::h1231000000000000", 0},
      {"::h1a2b3c4d5e6f7a8b", 0},
      {"a.b::h1a2b3c4d5e6f7a8b", 1},
      {"a...b::h1a2b3c4d5e6f7a8b", 0},
      {"a$XX$b::h1a2b3c4d5e6f7a8b", 0},
      {"a b::h1a2b3c4d5e6f7a8b", 0},
      {"a::g1a2b3c4d5e6f7a8b", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_legacy_rust_symbol(c.text), c.expected) << c.text;
  EXPECT_EQ(is_legacy_rust_symbol(nullptr), 0);
}

TEST(LegacyRust, Rewrite) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"core::fmt::Write::write_fmt::h1a2b3c4d5e6f7a8b", "core::fmt::Write::write_fmt"},
      {"_$LT$impl$u20$core..fmt..Debug$u20$for$u20$bool$GT$::fmt::h1a2b3c4d5e6f7a8b",
       "<impl core::fmt::Debug for bool>::fmt"},
      {"a.b::h1a2b3c4d5e6f7a8b", "a-b"},
      {"a::_$RF$b::h1a2b3c4d5e6f7a8b", "a::&b"},
      {"a_b::h1a2b3c4d5e6f7a8b", "a_b"},
      {"$C$$SP$$BP$$LP$$RP$$u22$$u27$$u2b$$u3b$$u5b$$u5d$$u7b$$u7d$$u7e$::h1a2b3c4d5e6f7a8b", ",@*()\"'+;[]{}~"},
      {"a$ZZ$b::h1a2b3c4d5e6f7a8b", "a?"},
      {"a#b::h1a2b3c4d5e6f7a8b", "a?"},
  };
  for (const auto& c : cases) {
    std::string buf = c.text;
    rewrite_legacy_rust_symbol(buf.data());
    EXPECT_STREQ(buf.c_str(), c.expected) << c.text;
  }
  rewrite_legacy_rust_symbol(nullptr);
}

TEST(Ada, Names) {
  struct {
    const char* mangled;
    const char* expected;
  } cases[] = {
      {"_ada_main", "main"},
      {"pkg__proc", "pkg.proc"},
      {"pkg__Oadd", "pkg.\"+\""},
      {"pkg__Osubtract", "pkg.\"-\""},
      {"pkg__Oexpon", "pkg.\"**\""},
      {"pkg__proc__2", "pkg.proc"},
      {"pkg__proc__2_3", "pkg.proc"},
      {"pkg__procX", "pkg.proc"},
      {"pkg__procXnb", "pkg.proc"},
      {"pkg__t___elabb", "pkg.t'Elab_Body"},
      {"pkg__t___assign", "pkg.t.\":=\""},
      {"pkg__typeSR", "pkg.type'Read"},
      {"pkg__typeSW__typeSO", "pkg.type'Write.type'Output"},
      {"pkg__typeSQ", "<pkg__typeSQ>"},
      {"pkg__typeDF", "pkg.type.Finalize"},
      {"pkg__typeDA", "pkg.type.Adjust"},
      {"pkg__taskTKB", "pkg.task"},
      {"pkg__taskTK__proc", "pkg.task.proc"},
      {"pkg__taskT", "<pkg__taskT>"},
      {"pkg__protN", "pkg.prot"},
      {"pkg__protS", "<pkg__protS>"},
      {"pkg__entry_E12s", "pkg.entry"},
      {"pkg__proc.3", "pkg.proc"},
      {"pkg__proc.3x", "<pkg__proc.3x>"},
      {"pkg__errE", "<pkg__errE>"},
      {"Pkg", "<Pkg>"},
      {"_ada_", "<>"},
      {"<already>", "<already>"},
      {"pkg__proc__2_", "<pkg__proc__2_>"},
      {"a_b", "a_b"},
      {"a__", "<a__>"},
  };
  for (const auto& c : cases) {
    char* r = demangle_ada_name(c.mangled, 0);
    EXPECT_EQ(show(r), c.expected) << c.mangled;
    free(r);
  }
  // Attributes make the text longer than the name by more than a few bytes.
  std::string name = "p";
  std::string want = "p";
  for (int i = 0; i < 50; ++i) {
    name += "__tSO";
    want += ".t'Output";
  }
  char* r = demangle_ada_name(name.c_str(), 0);
  EXPECT_EQ(show(r), want);
  free(r);
}

}  // namespace
