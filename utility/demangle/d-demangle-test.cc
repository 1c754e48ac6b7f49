// Tests of the D demangler: symbols, special names, template arguments of
// every value kind, parameter forms, and names that must be refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "utility/demangle/demangle.h"

namespace {

// Each table row is a mangled D name, or a fragment that a helper completes to one, with the text
// it must give. Demangler results and expected values both pass through one conversion that turns
// null into "(null)", so a refusal is compared like any other text and shows up readably in a
// failure. The last test has no table and builds very deeply nested types, which must be refused.
std::string show(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// Copies the result before freeing it, so callers never own demangler memory.
std::string d(const std::string& mangled) {
  char* r = demangle_d_symbol(mangled.c_str(), 0);
  std::string s = show(r);
  free(r);
  return s;
}

// foo.Bar!(ARGS).baz() with the instance's length prefix computed.
std::string instance(const std::string& args) {
  // The length covers everything from __T to the closing Z. For "Ti" the instance is __T3BarTiZ, 3
  // + 4 + 2 + 1 = 10 characters, giving _D3foo10__T3BarTiZ3bazFZv. A wrong length is refused, as
  // the row with 11 in the Symbols test shows.
  std::string inst = "__T3Bar" + args + "Z";
  return "_D3foo" + std::to_string(inst.size()) + inst + "3bazFZv";
}

TEST(DDemangle, Symbols) {
  struct {
    const char* mangled;
    // Null means that the name must be refused, for example _D3foo9bar, which promises nine
    // characters and has three.
    const char* expected;
  } cases[] = {
      {"_Dmain", "D main"},
      {"_D", nullptr},
      {"", nullptr},
      {"foo", nullptr},
      {"_D3foo3barFiZv", "foo.bar(int)"},
      {"_D3foo3bari", "foo.bar"},
      {"_D3foo3Bar3bazMxFZv", "foo.Bar.baz() const"},
      {"_D3foo3Bar3bazMOxFZv", "foo.Bar.baz() shared const"},
      {"_D3foo3Bar6__initZ", "initializer for foo.Bar"},
      {"_D3foo3Bar6__vtblZ", "vtable for foo.Bar"},
      {"_D3foo3Bar7__ClassZ", "ClassInfo for foo.Bar"},
      {"_D3foo3Bar11__InterfaceZ", "Interface for foo.Bar"},
      {"_D3foo12__ModuleInfoZ", "ModuleInfo for foo"},
      {"_D3foo3Bar10__postblitMFZv", "foo.Bar.this(this)"},
      {"_D3foo3Bar6__dtorMFZv", "foo.Bar.~this()"},
      {"_D3foo3Bar6__ctorMFZC3foo3Bar", "foo.Bar.this()"},
      {"_D3foo3barFNaNbNiZv", "foo.bar()"},
      {"_D3foo3barUiZv", "foo.bar(int)"},
      {"_D3foo03barFZv", "foo.bar()"},
      {"_D3foo3barFZ3bazFZv", "foo.bar().baz()"},
      {"_D3foo10__T3BarTiZ3bazFZv", "foo.Bar!(int).baz()"},
      {"_D3foo11__T3BarTiZ3bazFZv", nullptr},
      {"_D3foo10__T0BarTiZ3bazFZv", nullptr},
      {"_D3foo3bariX", nullptr},
      {"_D3foo9bar", nullptr},
      {"_D3foo3barFQZv", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(d(c.mangled), show(c.expected)) << c.mangled;
}

TEST(DDemangle, TemplateValues) {
  struct {
    const char* args;
    const char* expected;
  } cases[] = {
      {"Vai65", "'A'"},
      {"Vai10", "'\\x0a'"},
      {"Vui65", "'\\u0041'"},
      {"Vwi65", "'\\U00000041'"},
      {"Vai4294967296", "'\\x100000000'"},
      {"Vbi1", "true"},
      {"Vbi0", "false"},
      {"ViN5", "-5"},
      {"Vhi5", "5u"},
      {"Vli5", "5L"},
      {"Vmi5", "5uL"},
      {"VeeNAN", "NaN"},
      {"VeeINF", "Inf"},
      {"VeeNINF", "-Inf"},
      {"VeeN1P2", "-0x1.p2"},
      {"VeeA8PN3", "0xA.8p-3"},
      {"Vqc1P0c2P1", "0x1.p0+0x2.p1i"},
      {"VAyaa3_616263", "\"abc\""},
      {"VAyaa2_0a09", "\"\\n\\t\""},
      {"VAyaa1_01", "\"\\x01\""},
      {"VAyww1_41", "\"A\"w"},
      {"VAiA2i1i2", "[1, 2]"},
      {"VHiiA1i1i2", "[1:2]"},
      {"VS3foo1SS2i1i2", "foo.S(1, 2)"},
      {"Vin", "null"},
      {"Viz", nullptr},
      {"VAyaa2_6", nullptr},
      {"S3foo", "foo"},
      {"S83foo3bar", "foo.bar"},
      {"S13_D3foo3barFZv", "foo.bar()"},
      {"TiTa", "int, char"},
      {"HTi", "int"},
      {"Qi", nullptr},
  };
  for (const auto& c : cases) {
    // One bad argument refuses the entire symbol, so the expected text is then a bare "(null)"
    // without the foo.Bar wrapping.
    std::string want = c.expected ? std::string("foo.Bar!(") + c.expected + ").baz()" : "(null)";
    EXPECT_EQ(d(instance(c.args)), want) << c.args;
  }
}

TEST(DDemangle, ParameterForms) {
  struct {
    // A whole function type: F, the parameters, a closing letter and the return type v, which is
    // not printed. Z closes a plain list, X makes the last parameter variadic as in (int...), and
    // Y adds a separate "...".
    const char* params;
    const char* expected;
  } cases[] = {
      {"FAyaZv", "(immutable(char)[])"},
      {"FG3iZv", "(int[3])"},
      {"FHiaZv", "(char[int])"},
      {"FxOiZv", "(const(shared(int)))"},
      {"FNgiZv", "(inout(int))"},
      {"FNhiZv", "(__vector(int))"},
      {"FMKiJiLiZv", "(scope ref int, out int, lazy int)"},
      {"FNkiZv", "(return int)"},
      {"FiXv", "(int...)"},
      {"FiYv", "(int, ...)"},
      {"FYv", "(...)"},
      {"FB2iaZv", "(Tuple!(int, char))"},
      {"FzizkZv", "(cent, ucent)"},
      {"FPFZiZv", "(int() function)"},
      {"FPUZiZv", "(extern(C) int() function)"},
      {"FDFZvZv", "(void() delegate)"},
      {"FDxFNaZvZv", "(void() pure delegate const)"},
      {"FPiZv", "(int*)"},
      {"FC3foo1CZv", "(foo.C)"},
      {"FnvghstikmlfdeopjqrcbauwZv",
       "(none, void, byte, ubyte, short, ushort, int, uint, ulong, long, float, double, real, ifloat, idouble, "
       "ireal, cfloat, cdouble, creal, bool, char, wchar, dchar)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d(std::string("_D3foo3bar") + c.params), std::string("foo.bar") + c.expected) << c.params;
}

TEST(DDemangle, DeepNestingFails) {
  // One P, as in FPiZv, demangles to (int*), so here it is the depth that must lead to a null
  // result.
  std::string deep = "_D3foo3barF" + std::string(100000, 'P') + "iZv";
  EXPECT_EQ(d(deep), "(null)");
  std::string tuples = "_D3foo3barF";
  // B1 opens a tuple of one element, and that element is the next tuple, so this nests 20000
  // levels by another route than pointers.
  for (int i = 0; i < 20000; ++i) tuples += "B1";
  EXPECT_EQ(d(tuples + "iZv"), "(null)");
}

}  // namespace
