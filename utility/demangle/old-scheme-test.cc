// Tests of the old-scheme C++ demangler, one table per style, and of the
// old operator table's two conversions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/demangle/demangle.h"

namespace {

// A failed demangling comes back as null, and building a std::string from null is undefined, so
// both sides of a comparison pass through here. A null expectation and a null result then meet as
// the same text "(null)".
std::string show(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// One row of a style's table: a name and the text it must give.
struct Case {
  const char* mangled;
  // Null means that the name must be rejected.
  const char* expected;
};

// Runs each row under one option word, which carries the style bit as well as the output bits. The
// result is a malloc'd string that belongs to the caller, so each one is freed; free accepts the
// null of a rejected name.
void check_style(int options, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    char* r = cplus_demangle(c.mangled, options);
    // Hex shows the option word as the bits it is made of.
    EXPECT_EQ(show(r), show(c.expected)) << c.mangled << " with options " << std::hex << options;
    free(r);
  }
}

// In this style types are numbered from zero, so in "foo__FiT0" T0 is the int just read, while
// "foo__FiT1" points past the single remembered type and fails. A class without an argument list
// still gets one: "foo__3Bar" ends after its class and reads as "(void)". A template count of
// zero, a bool value of 2 and a return type after a plain function ("foo__Fi_i") are rejected.
TEST(OldScheme, CorvidStyle) {
  check_style(DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_ANSI,
              {
                  {"foo__3Bar", "Bar::foo(void)"},
                  {"foo__3Bari", "Bar::foo(int)"},
                  {"__3Bar", "Bar::Bar(void)"},
                  {"_$_3Bar", "Bar::~Bar(void)"},
                  {"_._3Bar", "Bar::~Bar(void)"},
                  {"__ls__3BarRC3Bar", "Bar::operator<<(Bar const &)"},
                  {"foo__FiPCc", "foo(int, char const *)"},
                  {"foo__Fie", "foo(int,...)"},
                  {"foo__Fv", "foo(void)"},
                  {"_vt$3Bar", "Bar virtual table"},
                  {"__vt_3Bar", "Bar virtual table"},
                  {"_vt$3Bar$3Baz", "Bar::Baz virtual table"},
                  {"__thunk_8_foo__3Bar", "virtual function thunk (delta:-8) for Bar::foo(void)"},
                  {"__thunk_8foo__3Bar", nullptr},
                  {"_GLOBAL_$I$foo", "global constructors keyed to foo"},
                  {"_GLOBAL_$D$foo__3Bar", "global destructors keyed to Bar::foo(void)"},
                  {"__ti3Bar", "Bar type_info node"},
                  {"__tf3Bar", "Bar type_info function"},
                  {"foo__Q23Baz3Bar", "Baz::Bar::foo(void)"},
                  {"foo__Q_2_3Baz3Bar", "Baz::Bar::foo(void)"},
                  {"foo__t3Bar1Zi", "Bar<int>::foo(void)"},
                  {"foo__t3Bar1Zt3Baz1Zi", "Bar<Baz<int> >::foo(void)"},
                  {"foo__t3Bar0", nullptr},
                  {"foo__Fin2", "foo(int, int, int)"},
                  {"foo__FiT0", "foo(int, int)"},
                  {"foo__FiN20", "foo(int, int, int)"},
                  {"foo__FiT1", nullptr},
                  {"foo__FPM3BarFi_i", "foo(int (Bar::*)(int))"},
                  {"foo__FPM3BarCFi_i", "foo(int (Bar::*)(int) const)"},
                  {"foo__FPA10_i", "foo(int (*)[10])"},
                  {"foo__FiPFi_v", "foo(int, void (*)(int))"},
                  {"foo__C3Bar", "Bar::foo(void) const"},
                  {"foo__S3Bar", "Bar::foo(void) static"},
                  {"foo__t3Bar1i5", "Bar<5>::foo(void)"},
                  {"foo__t3Bar1im5", "Bar<-5>::foo(void)"},
                  {"foo__t3Bar1b1", "Bar<true>::foo(void)"},
                  {"foo__t3Bar1b2", nullptr},
                  {"foo__t3Bar1c65", "Bar<'A'>::foo(void)"},
                  {"foo__t3Bar1Pi3abc", "Bar<&abc>::foo(void)"},
                  {"foo__t3Bar1Pi0", "Bar<0>::foo(void)"},
                  {"foo__t3Bar1Pi9foo__3Baz", "Bar<&Baz::foo(void)>::foo(void)"},
                  {"foo__t3Bar1d1.5e3", "Bar<1.5e3>::foo(void)"},
                  {"foo__t3Bar1iE1pl2W", "Bar<(1 + 2)>::foo(void)"},
                  {"foo__t3Bar1z1Z3Baz", "Bar<template <class> class Baz>::foo(void)"},
                  {"foo__t3Bar1z2Zi3Baz", "Bar<template <class, int> class Baz>::foo(void)"},
                  {"foo__t3Bar1z1i3Baz", "Bar<template <int> class Baz>::foo(void)"},
                  {"foo__FI20", "foo(int32_t)"},
                  {"foo__FI_40_", "foo(int64_t)"},
                  {"foo__FUlSc", "foo(unsigned long, signed char)"},
                  {"foo__FJd", "foo(__complex double)"},
                  {"foo__FRCi", "foo(int const &)"},
                  {"__opi__3Bar", "Bar::operator int(void)"},
                  {"__aml__3BarRC3Bar", "Bar::operator*=(Bar const &)"},
                  {"__nw__3BarUl", "Bar::operator new(unsigned long)"},
                  {"op$assign_pl__3Bar", "Bar::operator+=(void)"},
                  {"_3Bar$foo", "Bar::foo"},
                  {"_imp__foo__3Bar", "import stub for Bar::foo(void)"},
                  {"foo__H1Zi_X01_v", "void foo<int>(int)"},
                  {"foo__H1Zi_X11_v", nullptr},
                  {"foo__Fi_i", nullptr},
                  {"foo__FT0", nullptr},
                  {"foo__FPT0", nullptr},
                  {"foo", nullptr},
                  {"", nullptr},
              });
}

// Each option bit changes only the writing. Without DEMANGLE_ANSI the 'C' in "RCi" is consumed
// silently and the text is "int &". With DEMANGLE_JAVA the separator is "." and the 'P' in "Pi"
// leaves no star.
TEST(OldScheme, OptionWords) {
  check_style(DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS, {{"foo__FRCi", "foo(int &)"}});
  check_style(DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_JAVA, {{"foo__3BarPi", "Bar.foo(int)"}});
  // Without the parameter bit the arguments are read but not written.
  check_style(DEMANGLE_STYLE_CORVID, {{"foo__3Bari", "Bar::foo"}, {"foo__C3Bar", "Bar::foo"}});
}

// Here types are numbered from one, so "foo__FiT1" succeeds where the corvid style fails. No
// argument list is implied either: "foo__3Bar" stays "Bar::foo". In "12Bar__pt__2_i" the inner 2
// counts the "_i" that closes the 12 characters. In the "_iq" row the 'q' is no type, so reading
// stops after "int," and the comma stays in "Bar<int,>".
TEST(OldScheme, ArmStyle) {
  check_style(DEMANGLE_STYLE_ARM | DEMANGLE_PARAMS | DEMANGLE_ANSI,
              {
                  {"__vtbl__3Bar__3Baz", "Baz::Bar virtual table"},
                  {"__vtbl__3Bar", "Bar virtual table"},
                  // A name that ends one byte after its last class name.
                  {"__vtbl__2bl__2twt", nullptr},
                  {"__sti__foo", "global constructors keyed to foo"},
                  {"__std__foo", "global destructors keyed to foo"},
                  {"foo__3Bar", "Bar::foo"},
                  {"foo__FiT1", "foo(int, int)"},
                  {"__ct__3BarFi", "Bar::Bar(int)"},
                  {"__dt__3BarFv", "Bar::~Bar(void)"},
                  {"foo__3BarSFi", "Bar::foo(int) static"},
                  {"__1foo", "foo"},
                  {"foo__12Bar__pt__2_iFi", "Bar<int>::foo(int)"},
                  {"foo__16Bar__pt__6_iXiL5Fi", "Bar<int,(int)5>::foo(int)"},
                  {"foo__13Bar__pt__3_iqFi", "Bar<int,>::foo(int)"},
                  {"foo__3BarFi_12", nullptr},
              });
}

// HP puts template arguments after an 'X' behind the class name, outside its count, while EDG
// packs them inside the count. "XA0_" reads no usable argument yet consumes its digits, so the
// rest still reads and gives "Bar<>". "XQ_" leaves the 'Q' for the signature, which fails on it.
// The trailing "_12" that ARM refuses is skipped here.
TEST(OldScheme, HpAndEdgStyles) {
  check_style(DEMANGLE_STYLE_HP | DEMANGLE_PARAMS | DEMANGLE_ANSI,
              {
                  {"foo__3BarXTi_Fi", "Bar<int>::foo(int)"},
                  {"foo__3BarXTiTc_Fi", "Bar<int,char>::foo(int)"},
                  {"foo__3BarXUN5_Fi", "Bar<-5U>::foo(int)"},
                  {"foo__3BarXSP7_Fi", "Bar<7>::foo(int)"},
                  {"foo__3BarXSM_Fi", "Bar<-2147483648>::foo(int)"},
                  {"foo__3BarXA3abc_Fi", "Bar<&abc>::foo(int)"},
                  {"foo__3BarXA0_Fi", "Bar<>::foo(int)"},
                  {"foo__3BarXQ_Fi", nullptr},
                  {"foo__3BarFi_12", "Bar::foo(int)"},
                  {"foo__3BarLxyz_Fi", "Bar::foo(int)"},
              });
  check_style(DEMANGLE_STYLE_EDG | DEMANGLE_PARAMS | DEMANGLE_ANSI,
              {
                  {"foo__9Bar__S2_iFi", "Bar<int>::foo(int)"},
                  {"foo__14Bar__tm__4_iicFi", "Bar<int,int,char>::foo(int)"},
                  {"foo__14Bar__tm__4_ZiZFi", "Bar<>::foo(int)"},
                  {"foo__Q23Baz3BarFi", "Baz::Bar::foo(int)"},
              });
  check_style(DEMANGLE_STYLE_LUCID | DEMANGLE_PARAMS | DEMANGLE_ANSI, {
                                                                          {"__1foo", "foo"},
                                                                          {"foo__3BarFi", "Bar::foo(int)"},
                                                                      });
}

// With '#' set the accepted markers are '#', '.' and the '$' of the third slot, so '%' is the one
// row that fails.
TEST(OldScheme, Markers) {
  // The first of the three markers is replaced; '.' and the last '$' stay.
  set_demangler_marker('#');
  check_style(DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_ANSI, {{"_vt#3Bar", "Bar virtual table"},
                                                                        {"_vt$3Bar", "Bar virtual table"},
                                                                        {"_vt.3Bar", "Bar virtual table"},
                                                                        {"_vt%3Bar", nullptr}});
  // The marker array is shared by the whole process; without this the '#' would still count as a
  // marker in later tests.
  set_demangler_marker('$');
}

// These names must end in a bounded time with a bounded text; the loop accepts null as well as a
// result. The names aim at different limits: a template count larger than the name, repeat counts,
// 3000 pointer levels, deep template nesting, and a text of 120001 characters, which is over the
// accepted length.
TEST(OldScheme, HostileNamesFailCleanly) {
  const int options = DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_ANSI;
  std::string names[] = {
      "foo__t3Bar999999999Zi",
      "foo__Fi" + std::string("N99_0"),
      "foo__Fin999999999_",
      "foo__F" + std::string(3000, 'P') + "i",
      "foo__t3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Z"
      "t3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Z"
      "t3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Z"
      "t3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zt3Bar1Zi",
      "f" +
          [] {
            std::string s;
            for (int i = 0; i < 40000; ++i) s += "__i";
            return s;
          }(),
  };
  for (const std::string& name : names) {
    char* r = cplus_demangle(name.c_str(), options);
    // The demangler checks its limit of 1u << 20 before each argument it adds, so a finished text
    // may pass that limit somewhat; the test allows twice as much.
    if (r) EXPECT_LT(strlen(r), 1u << 21) << name.substr(0, 40);
    free(r);
  }
  // The repeat count is above the limit of 1024, so this name must give null and not merely a
  // short text.
  char* r = cplus_demangle("foo__Fin999999999_", options);
  EXPECT_EQ(r, nullptr);
  free(r);

  // Each parameter refers back twice to the one before: the text (and the
  // reading) would double forty times.
  auto doubling = [](int levels) {
    std::string s = "foo__Fi";
    for (int k = 0; k < levels; ++k) {
      // A number of one digit stands alone, but from ten on it needs a closing underscore: "T10_"
      // is type ten, while "T10" would be read as T1 followed by a 0.
      std::string t = k < 10 ? "T" + std::to_string(k) : "T" + std::to_string(k) + "_";
      s += "PF" + t + t + "_v";
    }
    return s;
  };
  // Two levels give "foo__FiPFT0T0_vPFT1T1_v". Type 0 is the int and type 1 the first function
  // pointer, because types inside a nested argument list get no number of their own. This checks
  // that the generator builds readable names before the long one is tried.
  r = cplus_demangle(doubling(2).c_str(), options);
  EXPECT_EQ(show(r), "foo(int, void (*)(int, int), void (*)(void (*)(int, int), void (*)(int, int)))");
  free(r);
  // Forty levels make a name of only 447 characters, which is allowed 20000 + 64 * 447 = 48608
  // units of work; the full expansion would need about 2 to the 40th.
  r = cplus_demangle(doubling(40).c_str(), options);
  EXPECT_EQ(r, nullptr);
  free(r);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang is asked through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call within the same
// condition.
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

// Counts read from a name (qualifiers, template arguments, repeats,
// remembered types) must not size memory or work beyond what the rest of the
// name can hold: a child process reads such names with its address space
// limited to little more than it already uses, and must come back.
TEST(OldScheme, CountsStayWithinWhatTheNameHolds) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's shadow memory needs the whole address space";
#else
  // Most of these counts exceed what follows them. The 4000 qualifiers are really present: each
  // step remembers the whole prefix so far, 3 characters longer each time, which would add up to
  // about 24 million bytes if the copies were not charged to the work allowance.
  std::vector<std::string> names = {
      "a__Q_77777_",
      "a__Q_4000_" +
          [] {
            std::string s;
            for (int i = 0; i < 4000; ++i) s += "1a";
            return s;
          }(),
      "foo__FQ_999999_3Bar",
      "foo__t3Bar999999999Zi",
      "foo__FiN1024_0",
      "foo__Fin1024_",
      "foo__FiT999999999_",
      "foo__FiB999999999_",
      "__Q_77777_3Foo",
  };
  const int styles[] = {DEMANGLE_STYLE_AUTO, DEMANGLE_STYLE_CORVID, DEMANGLE_STYLE_LUCID,
                        DEMANGLE_STYLE_ARM,  DEMANGLE_STYLE_HP,     DEMANGLE_STYLE_EDG};
  // Flushing before the fork leaves no buffered output that both processes hold and could print
  // twice.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first number in statm is the total size of the process in pages, the same quantity that
    // RLIMIT_AS limits.
    long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
      if (fscanf(f, "%ld", &pages) != 1) pages = 0;
      fclose(f);
    }
    // Setup failures leave with their own codes. The message prints the raw wait status, so on
    // Linux code 3 appears as 768 and code 4 as 1024, unlike death by a signal.
    if (pages <= 0) _exit(3);
    // The present size plus 64 MiB: enough for ordinary work, but not for a table sized by a count
    // such as 999999999.
    rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
    struct rlimit rl = {limit, limit};
    // Set in the child only, since a lowered hard limit could not be raised again for the tests
    // that follow.
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(4);
    // Only coming back matters here, so the results are freed without being compared.
    for (const std::string& name : names)
      for (int style : styles) free(cplus_demangle(name.c_str(), style | DEMANGLE_PARAMS | DEMANGLE_ANSI));
    // _exit skips the exit handlers and the test framework's own ending, which belong to the
    // parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // A count that the rest of the name cannot hold is no name; neither is a
  // qualifier that reads nothing.
  for (const char* name : {"a__Q_77777_", "a__Q2_", "a__Q3_1A1B"}) {
    // "a__Q2_" has nothing left for two parts and is refused by the length check. "a__Q3_1A1B"
    // passes that check with four characters left for three parts, but its third part reads
    // nothing and fails there.
    char* r = cplus_demangle(name, DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_ANSI);
    EXPECT_EQ(show(r), "(null)") << name;
    free(r);
  }
  // The same form with a true count must still work.
  char* r = cplus_demangle("a__Q_3_1A1B1C", DEMANGLE_STYLE_CORVID | DEMANGLE_PARAMS | DEMANGLE_ANSI);
  EXPECT_EQ(show(r), "A::B::C::a(void)");
  free(r);
#endif
}

// The lookup goes from source text to code, and DEMANGLE_ANSI selects the short code or the older
// word. " new" keeps the leading blank it has in the table. "sizeof " has only a short code, so
// without the bit there is no answer.
TEST(OldScheme, MangleOpname) {
  struct {
    const char* text;
    int options;
    const char* code;
  } cases[] = {
      {"+", DEMANGLE_ANSI, "pl"},  {"+", 0, "plus"},
      {"->", DEMANGLE_ANSI, "pt"}, {"", 0, "nop"},
      {"xx", 0, nullptr},          {" new", DEMANGLE_ANSI, "nw"},
      {" new", 0, "new"},          {"sizeof ", 0, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(show(cplus_mangle_opname(c.text, c.options)), show(c.code)) << c.text;
}

// Covers the "__" codes, the "op" and "type" forms with a marker, and conversions, whose target is
// read as a type.
TEST(OldScheme, OperatorName) {
  struct {
    const char* mangled;
    const char* expected;  // empty: not an operator
  } cases[] = {
      {"__pl", "operator+"},
      {"op$pl", "operator+"},
      {"op.pl", "operator+"},
      {"__apl", "operator+="},
      {"op$assign_pl", "operator+="},
      {"type$i", "operator int"},
      {"__opi", "operator int"},
      {"__opPCc", "operator char const *"},
      {"__nw", "operator new"},
      {"__xx", ""},
      {"foo", ""},
      {"op$zz", ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    // The filler shows whether the function itself terminates the buffer, and on failure whether
    // it leaves an empty string.
    memset(buf, 'x', sizeof buf);
    int r = old_scheme_operator_name(c.mangled, buf, sizeof buf, DEMANGLE_ANSI);
    EXPECT_EQ(r, *c.expected ? 1 : 0) << c.mangled;
    EXPECT_STREQ(buf, c.expected) << c.mangled;
  }
  // The text never overruns the buffer: too small a buffer gets nothing.
  char small[8];
  // "operator char const *" has 21 characters and cannot fit in 8 bytes.
  EXPECT_EQ(old_scheme_operator_name("__opPCc", small, sizeof small, DEMANGLE_ANSI), 0);
  EXPECT_STREQ(small, "");
  // "operator+=" has 10 characters, so 11 bytes with the terminator are just enough and the 10
  // offered below are not.
  char exact[11];
  EXPECT_EQ(old_scheme_operator_name("__apl", exact, sizeof exact, 0), 1);
  EXPECT_STREQ(exact, "operator+=");
  EXPECT_EQ(old_scheme_operator_name("__apl", exact, sizeof exact - 1, 0), 0);
  EXPECT_STREQ(exact, "");
}

}  // namespace
