// The demangler entry of the compiler drivers: the internal-error report
// demangles every frame's function name with the option word 0x400B through
// these entries, and the Java forms fix their own options. The drivers use
// this library's demangler as it is, so its checks hold for them too: a
// number too big for the parser fails instead of wrapping, and a name nested
// too deep for the printer fails instead of exhausting the stack.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "utility/demangle/demangle.h"

namespace {

constexpr int driver_options = DEMANGLE_PARAMS | DEMANGLE_ANSI | DEMANGLE_VERBOSE | DEMANGLE_STYLE_CORVID_V3;
static_assert(driver_options == 0x400B);

std::string take(char* s) {
  std::string out = s != nullptr ? s : "<none>";
  free(s);
  return out;
}

void append(const char* text, size_t length, void* arg) { static_cast<std::string*>(arg)->append(text, length); }

TEST(DriverDemangleEntry, StringAndSinkForms) {
  struct entry_case {
    const char* mangled;
    const char* expected;  // "<none>" when the name is not demangled
  } cases[] = {
      {"_ZNSs4sizeEv", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      {"_ZNKSt6vectorIiSaIiEE4sizeEv", "std::vector<int, std::allocator<int> >::size() const"},
      {"_ZN4diag6reportEPKci", "diag::report(char const*, int)"},
      {"main", "<none>"},
      {"f__1Ai", "<none>"},  // an older scheme is never demangled here
      {"_Z4294967297fv", "<none>"},
      {"_Z1fv", "f()"},
      {"_Z1fvjunk", "<none>"},  // parameters requested: the whole name must parse
  };
  for (const entry_case& c : cases) {
    EXPECT_EQ(take(demangle_itanium_symbol(c.mangled, driver_options)), c.expected) << c.mangled;
    std::string sunk;
    int ok = demangle_itanium_symbol_to_sink(c.mangled, driver_options, append, &sunk);
    EXPECT_EQ(ok ? sunk : std::string("<none>"), c.expected) << c.mangled;
  }
}

TEST(DriverDemangleEntry, JavaForms) {
  const char* name = "_ZN4java4lang6Object8toStringEJPNS0_6StringEv";
  EXPECT_EQ(take(demangle_java_symbol(name)), "java.lang.Object.toString()java.lang.String");
  std::string sunk;
  ASSERT_EQ(demangle_java_symbol_to_sink(name, append, &sunk), 1);
  EXPECT_EQ(sunk, "java.lang.Object.toString()java.lang.String");
}

TEST(DriverDemangleEntry, ConstructorAndDestructorKinds) {
  EXPECT_EQ(mangled_ctor_kind("_ZN1AC1Ev"), CTOR_COMPLETE_OBJECT);
  EXPECT_EQ(mangled_ctor_kind("_ZN1AC2Ev"), CTOR_BASE_OBJECT);
  EXPECT_EQ(mangled_ctor_kind("_ZN1AD1Ev"), CTOR_NONE);
  EXPECT_EQ(mangled_dtor_kind("_ZN1AD0Ev"), DTOR_DELETING);
  EXPECT_EQ(mangled_dtor_kind("_ZN1AD2Ev"), DTOR_BASE_OBJECT);
  EXPECT_EQ(mangled_dtor_kind("main"), DTOR_NONE);
}

TEST(DriverDemangleEntry, DeepNamesFailCleanly) {
  std::string deep = "_Z1f" + std::string(100000, 'P') + "v";
  EXPECT_EQ(take(demangle_itanium_symbol(deep.c_str(), driver_options)), "<none>");
  std::string fine = "_Z1f" + std::string(50, 'P') + "v";
  EXPECT_EQ(take(demangle_itanium_symbol(fine.c_str(), driver_options)), "f(void" + std::string(50, '*') + ")");
}

}  // namespace
