// Demangles the names that clang really emits: a C++ fixture with
// templates, lambdas, operators, ABI tags, anonymous namespaces, virtual
// bases and thunks is compiled for AArch64 at test time, and the symbols of
// the object must demangle to the text written here from the ABI's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/test-support.h"
#include "utility/demangle/demangle.h"

namespace {

// Both fixture tests take the same path: a C++ source held in a raw string is compiled to an
// object, each symbol read from its ELF table is demangled into a map keyed by mangled name, and a
// table of expected texts is looked up in that map. A table row therefore depends on the source
// making the compiler emit exactly that symbol, so a changed declaration, type or template
// instance in a source needs its rows changed too. The test between them compiles nothing: it
// feeds fixed names to the lower-level entry points. Demangled strings come back as heap memory,
// which each loop copies and then frees.
const char* const fixture_source = R"(namespace geo {
struct Point {
  int x, y;
  Point(int a, int b);
  ~Point();
  Point operator+(const Point& o) const;
  int& operator[](unsigned long i);
  bool operator==(const Point& o) const;
  explicit operator bool() const;
  static void* operator new(unsigned long n);
  static void operator delete(void* p);
};
Point::Point(int a, int b) : x(a), y(b) {}
Point::~Point() {}
Point Point::operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
int& Point::operator[](unsigned long i) { return i ? y : x; }
bool Point::operator==(const Point& o) const { return x == o.x && y == o.y; }
Point::operator bool() const { return x || y; }
void* Point::operator new(unsigned long n) { static char pool[64]; return pool + n * 0; }
void Point::operator delete(void*) {}

struct Stream {};
Stream& operator<<(Stream& s, const Point&) { return s; }

template <typename T, int N> struct Grid {
  T cells[N];
  T& at(int i) { return cells[i]; }
  template <typename U> U convert(const U& u) const { return u; }
};
template struct Grid<double, 4>;
template char Grid<double, 4>::convert<char>(const char&) const;

template <typename... Ts> int count(Ts... ts) { return sizeof...(Ts); }
template int count<int, char, const char*>(int, char, const char*);
template int count<>();

template <typename T> T twice(T t) { return t + t; }
template long twice<long>(long);
template unsigned twice<unsigned>(unsigned);

struct Base1 { virtual ~Base1(); virtual int f(); };
struct Base2 { virtual ~Base2(); virtual int g(); };
struct Both : Base1, Base2 { int g() override; };
Base1::~Base1() {}
int Base1::f() { return 1; }
Base2::~Base2() {}
int Base2::g() { return 2; }
int Both::g() { return 3; }

__attribute__((abi_tag("v2"))) int tagged(int v) { return v; }

int counter() {
  static int calls = 0;
  return ++calls;
}

void (*apply(void (*fp)(int), int (&arr)[3]))(int) { fp(arr[0]); return fp; }
int member(int Point::*pm, int (Point::*pf)() const);
}  // namespace geo

namespace {
int hidden(int v) { return v * 2; }
}

int use_lambdas(int base) {
  auto add = [base](int v) { return base + v; };
  auto none = [] { return 7; };
  return add(hidden(base)) + none();
}

extern "C" int plain_c(void) { return 0; }

inline int inl(int base) {
  auto f = [base](int v) { return base + v; };
  auto g = [](double d, char c) { return d + c; };
  return f(1) + int(g(1.0, 'a'));
}
int use_inl() { return inl(2); }

inline int use_generic() {
  auto twice = [](auto v) { return v + v; };
  auto scale = [](auto v, int k) { return v * k; };
  return twice(3) + int(scale(1.5, 2));
}
int call_generic() { return use_generic(); }

namespace geo {
int member(int Point::*pm, int (Point::*pf)() const) { return pm != nullptr && pf != nullptr; }
template <typename T> struct Holder {
  static T value;
  struct Inner { void touch(); };
};
template <typename T> T Holder<T>::value;
template <typename T> void Holder<T>::Inner::touch() {}
template struct Holder<const char*>;
int arrays(int (*grid)[4], const volatile long* p) { return grid[0][0] + int(*p); }
}
)";

// One row of a lookup table, shared by both tests that compile a source. A row checks two things:
// that the compiler emitted the symbol, and that its text is right.
struct Expected {
  // The exact key into the map of demangled symbols. One different character counts as a symbol
  // the compiler did not emit, not as a wrong text.
  const char* mangled;
  const char* demangled;  // with parameters and qualifiers (options 3)
};

// Example: in _ZNK3geo5PointplERKS0_ the K after N is the trailing const, pl is operator+, and
// RKS0_ is a reference to const S0_, the second remembered component, geo::Point (S_ is geo).
// Return types are mangled for template functions only, so twice<long> starts with "long" while
// Base1::f() and Grid's at(int) show none. C1 and C2 constructors share one text, as the kind is
// not printed. The thunks carry n8, an adjustment of -8, because Base2 lies behind the 8-byte
// table pointer of Base1 within Both; the text leaves the number out.
const Expected expected_names[] = {
    {"_ZN3geo5PointC1Eii", "geo::Point::Point(int, int)"},
    {"_ZN3geo5PointC2Eii", "geo::Point::Point(int, int)"},
    {"_ZN3geo5PointD1Ev", "geo::Point::~Point()"},
    {"_ZN3geo5PointD2Ev", "geo::Point::~Point()"},
    {"_ZNK3geo5PointplERKS0_", "geo::Point::operator+(geo::Point const&) const"},
    {"_ZN3geo5PointixEm", "geo::Point::operator[](unsigned long)"},
    {"_ZNK3geo5PointeqERKS0_", "geo::Point::operator==(geo::Point const&) const"},
    {"_ZNK3geo5PointcvbEv", "geo::Point::operator bool() const"},
    {"_ZN3geo5PointnwEm", "geo::Point::operator new(unsigned long)"},
    {"_ZN3geo5PointdlEPv", "geo::Point::operator delete(void*)"},
    {"_ZZN3geo5PointnwEmE4pool", "geo::Point::operator new(unsigned long)::pool"},
    {"_ZN3geolsERNS_6StreamERKNS_5PointE", "geo::operator<<(geo::Stream&, geo::Point const&)"},
    {"_ZN3geo4GridIdLi4EE2atEi", "geo::Grid<double, 4>::at(int)"},
    {"_ZNK3geo4GridIdLi4EE7convertIcEET_RKS3_", "char geo::Grid<double, 4>::convert<char>(char const&) const"},
    {"_ZN3geo5countIJicPKcEEEiDpT_", "int geo::count<int, char, char const*>(int, char, char const*)"},
    {"_ZN3geo5countIJEEEiDpT_", "int geo::count<>()"},
    {"_ZN3geo5twiceIlEET_S1_", "long geo::twice<long>(long)"},
    {"_ZN3geo5twiceIjEET_S1_", "unsigned int geo::twice<unsigned int>(unsigned int)"},
    {"_ZN3geo5Base1D0Ev", "geo::Base1::~Base1()"},
    {"_ZN3geo5Base11fEv", "geo::Base1::f()"},
    {"_ZN3geo4Both1gEv", "geo::Both::g()"},
    {"_ZThn8_N3geo4Both1gEv", "non-virtual thunk to geo::Both::g()"},
    {"_ZThn8_N3geo4BothD0Ev", "non-virtual thunk to geo::Both::~Both()"},
    {"_ZTVN3geo5Base1E", "vtable for geo::Base1"},
    {"_ZTIN3geo4BothE", "typeinfo for geo::Both"},
    {"_ZTSN3geo4BothE", "typeinfo name for geo::Both"},
    {"_ZTVN10__cxxabiv121__vmi_class_type_infoE", "vtable for __cxxabiv1::__vmi_class_type_info"},
    {"_ZN3geo6taggedB2v2Ei", "geo::tagged[abi:v2](int)"},
    {"_ZZN3geo7counterEvE5calls", "geo::counter()::calls"},
    {"_ZN3geo5applyEPFviERA3_i", "geo::apply(void (*)(int), int (&) [3])"},
    {"_ZN3geo6memberEMNS_5PointEiMS0_KFivE", "geo::member(int geo::Point::*, int (geo::Point::*)() const)"},
    {"_ZN3geo6arraysEPA4_iPVKl", "geo::arrays(int (*) [4], long const volatile*)"},
    {"_ZN3geo6HolderIPKcE5valueE", "geo::Holder<char const*>::value"},
    {"_ZN3geo6HolderIPKcE5Inner5touchEv", "geo::Holder<char const*>::Inner::touch()"},
    {"_ZN12_GLOBAL__N_16hiddenEi", "(anonymous namespace)::hidden(int)"},
    {"_ZZ3inliENKUliE_clEi", "inl(int)::{lambda(int)#1}::operator()(int) const"},
    {"_ZZ3inliENKUldcE_clEdc", "inl(int)::{lambda(double, char)#1}::operator()(double, char) const"},
    {"_ZZ11use_lambdasiENK3$_0clEi", "use_lambdas(int)::$_0::operator()(int) const"},
    {"_Z11use_lambdasi", "use_lambdas(int)"},
    // Functions inside a function that are templates carry their return type.
    {"_ZZ11use_genericvENKUlT_E_clIiEEDaS_", "auto use_generic()::{lambda(auto:1)#1}::operator()<int>(int) const"},
    {"_ZZ11use_genericvENKUlT_iE_clIdEEDaS_i",
     "auto use_generic()::{lambda(auto:1, int)#1}::operator()<double>(double, int) const"},
    {"_ZdlPv", "operator delete(void*)"},
};

// Runs in two passes. The first demangles the whole symbol table, which also covers names that
// have no row; the second compares the chosen rows. The checks after them make sure that names
// which are not C++ are refused.
TEST(ClangNames, FixtureSymbolsDemangle) {
  test_support::Temp_dir dir;
  // The rows rely on these settings. At -O0 the inline functions and lambdas stay as symbols of
  // their own instead of being folded into their callers. The 64-bit target makes size_t an
  // unsigned long, as the fixture's operator new declares it, and gives the 8-byte offset in the
  // thunk names.
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, fixture_source,
                                                  "fixture", {"-O0", "-std=c++17"});
  test_support::Elf_file elf = test_support::Elf_file::load(obj);
  // Holds the text for each mangled name, with an empty string where the demangler returned null.
  // That lets the later checks test for a refusal by comparing with "".
  std::map<std::string, std::string> demangled;
  for (const test_support::Elf_symbol& s : elf.symbols()) {
    // An ELF symbol table begins with a null entry that has no name, and section symbols commonly
    // have none either.
    if (s.name.empty()) continue;
    // With these options the text includes parameter lists and const or volatile qualifiers, the
    // form in which expected_names is written. The caller owns the returned string.
    char* r = cplus_demangle(s.name.c_str(), DEMANGLE_PARAMS | DEMANGLE_ANSI);
    // Building a std::string from a null pointer is undefined, so a refused name is stored as an
    // empty text.
    demangled[s.name] = r ? r : "";
    // Every C++ name the compiler made must be readable.
    if (s.name.rfind("_Z", 0) == 0) EXPECT_NE(r, nullptr) << s.name;
    // Reached even after a failed check, since EXPECT_NE records the failure and goes on; free
    // accepts the null of a refused name.
    free(r);
  }
  // The order of the rows does not matter, as each is found by name. Symbols without a row were
  // already checked in the loop above for being readable.
  for (const Expected& e : expected_names) {
    auto it = demangled.find(e.mangled);
    // Must be an ASSERT, because the next line dereferences the iterator. The first symbol not
    // found ends the test, so later rows go unchecked until it is there.
    ASSERT_NE(it, demangled.end()) << "the compiler did not emit " << e.mangled;
    EXPECT_EQ(it->second, e.demangled) << e.mangled;
  }
  // C names and the assembler's mapping symbols are no C++ names.
  EXPECT_EQ(demangled.at("plain_c"), "");
  // AArch64 objects mark stretches of code with $x and of data with $d, sometimes with a suffix,
  // so the loop tests whichever are present. Only the first character counts: a C++ name such as
  // _ZZ11use_lambdasiENK3$_0clEi has a $ inside and must still demangle.
  for (const auto& [name, text] : demangled)
    if (name[0] == '$') EXPECT_EQ(text, "") << name;
}

// The same symbols through the other entry points: names alone, and the
// constructor/destructor kinds that identical-code folding asks for.
TEST(ClangNames, NamesAloneAndStructorKinds) {
  struct {
    const char* mangled;
    const char* name;
    // Zero means that the name is no constructor or no destructor. Constructor kinds equal the
    // digit in the name, C1 giving 1 and C2 giving 2. Destructor digits start at 0, so their kinds
    // are one higher: D0 gives 1, D1 gives 2 and D2 gives 3.
    int ctor, dtor;
  } cases[] = {
      {"_ZN3geo5PointC1Eii", "geo::Point::Point", 1, 0},
      {"_ZN3geo5PointC2Eii", "geo::Point::Point", 2, 0},
      {"_ZN3geo5Base1D0Ev", "geo::Base1::~Base1", 0, 1},
      {"_ZN3geo5Base1D1Ev", "geo::Base1::~Base1", 0, 2},
      {"_ZN3geo5Base1D2Ev", "geo::Base1::~Base1", 0, 3},
      {"_ZNK3geo5PointplERKS0_", "geo::Point::operator+", 0, 0},
      {"_ZN3geo5countIJicPKcEEEiDpT_", "geo::count<int, char, char const*>", 0, 0},
  };
  for (const auto& c : cases) {
    // Options of 0 leave out parameters, trailing qualifiers and the return type. Template
    // arguments stay because they belong to the name: the count row gives geo::count<int, char,
    // char const*> without the leading int.
    char* r = demangle_itanium_symbol(c.mangled, 0);
    EXPECT_EQ(std::string(r ? r : "(null)"), c.name) << c.mangled;
    free(r);
    // The kinds are read from the mangled name, as the text cannot tell them apart: C1 and C2 both
    // read geo::Point::Point.
    EXPECT_EQ(mangled_ctor_kind(c.mangled), c.ctor) << c.mangled;
    EXPECT_EQ(mangled_dtor_kind(c.mangled), c.dtor) << c.mangled;
  }
}

// Forms that come with newer language and library features: dependent
// names in return types, char8_t and _Float16, lambdas passed on with later
// back-references and their destructors, an unnamed member struct, <=>,
// inheriting constructors, conversion templates, typeid, alignof, nullptr
// and std::thread with its empty argument pack.
const char* const modern_source = R"(#include <thread>
#include <type_traits>
#include <utility>
#include <compare>
#include <typeinfo>

namespace meta {
template <class T> typename std::enable_if<std::is_integral<T>::value, T>::type twice(T t) { return t + t; }
template int twice<int>(int);
template <class T> auto next(T t) -> decltype(std::declval<T>() + 1) { return t + 1; }
template int next<int>(int);
template <class T> decltype(alignof(T)) align(T) { return alignof(T); }
template unsigned long align<int>(int);
template <class T> auto id(T t) -> decltype(typeid(t), 0) { return 0; }
template int id<int>(int);
template <class T> auto null(T t) -> decltype(t == nullptr) { return t == nullptr; }
template bool null<int*>(int*);
}  // namespace meta

void widen(char8_t, _Float16) {}

struct Version {
  int major, minor;
  auto operator<=>(const Version&) const = default;
};
bool older(Version a, Version b) { return (a <=> b) < 0; }

struct Base { Base(int); };
Base::Base(int) {}
struct Derived : Base { using Base::Base; };
Derived make_derived() { return Derived(3); }

template <class T> struct Box {};
struct Maker { template <class T> operator Box<T>() const { return {}; } };
Box<int> boxed(Maker m) { return m; }

template <class F, class T> void take(F f, T* a, T* b) { f(*a + *b); }
inline void pass_lambda() { double x = 1; take([](int) {}, &x, &x); }
void use_pass() { pass_lambda(); }

struct Record { struct { int a; } part; };
template <class T> void keep(T, T*) {}
void use_record() { Record r; keep(r.part, &r.part); }

inline void spawn() { std::thread t([] {}); t.join(); }
void use_spawn() { spawn(); }

struct Tag { ~Tag(); };
Tag::~Tag() {}
inline auto holder() { return [t = Tag()] { return 1; }; }
int use_holder() { return holder()(); }
)";

// Here the object also holds whatever the standard headers instantiate, so the loop tests many
// names beyond the rows.
TEST(ClangNames, ModernFormsDemangle) {
  test_support::Temp_dir dir;
  // char8_t and <=> need C++20. The std::thread and std::get rows are spelled as libstdc++
  // declares them; a library that puts them in an inline namespace would emit other names.
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, modern_source,
                                                  "modern", {"-O0", "-std=c++20"});
  test_support::Elf_file elf = test_support::Elf_file::load(obj);
  std::map<std::string, std::string> demangled;
  for (const test_support::Elf_symbol& s : elf.symbols()) {
    // Looks for the prefix at position 0 only, which also passes over empty names. The map thus
    // holds C++ names alone.
    if (s.name.rfind("_Z", 0) != 0) continue;
    char* r = cplus_demangle(s.name.c_str(), DEMANGLE_PARAMS | DEMANGLE_ANSI);
    EXPECT_NE(r, nullptr) << s.name;
    demangled[s.name] = r ? r : "";
    free(r);
  }
  // In _ZNK5Makercv3BoxIT_EIiEEv the T_ inside the conversion's target type comes before the
  // argument list IiE that defines it, so it can be resolved only after reading on; the text shows
  // both lists, as Box<int><int>. A parameter used in a return type prints as {parm#1}. The empty
  // pack of std::thread leaves no stray comma between its neighbours.
  const Expected cases[] = {
      {"_ZN4meta5twiceIiEENSt9enable_ifIXsr3std11is_integralIT_EE5valueES2_E4typeES2_",
       "std::enable_if<std::is_integral<int>::value, int>::type meta::twice<int>(int)"},
      {"_ZN4meta4nextIiEEDTplclsr3stdE7declvalIT_EELi1EES1_",
       "decltype ((std::declval<int>())+(1)) meta::next<int>(int)"},
      {"_ZN4meta5alignIiEEDTatT_ES1_", "decltype (alignof (int)) meta::align<int>(int)"},
      {"_ZN4meta2idIiEEDTcmtefp_Li0EET_", "decltype ((typeid {parm#1}),(0)) meta::id<int>(int)"},
      {"_ZN4meta4nullIPiEEDTeqfp_LDnEET_", "decltype ({parm#1}==nullptr) meta::null<int*>(int*)"},
      {"_Z5widenDuDF16_", "widen(char8_t, _Float16)"},
      {"_ZNK7VersionssERKS_", "Version::operator<=>(Version const&) const"},
      {"_ZN7DerivedCI24BaseEi", "Derived::Derived(int)"},
      {"_ZNK5Makercv3BoxIT_EIiEEv", "Maker::operator Box<int><int>() const"},
      {"_Z4takeIZ11pass_lambdavEUliE_dEvT_PT0_S3_",
       "void take<pass_lambda()::{lambda(int)#1}, double>(pass_lambda()::{lambda(int)#1}, double*, double*)"},
      {"_Z4keepIN6RecordUt_EEvT_PS2_",
       "void keep<Record::{unnamed type#1}>(Record::{unnamed type#1}, Record::{unnamed type#1}*)"},
      {"_ZZ6holdervENUlvE_D2Ev", "holder()::{lambda()#1}::~{lambda()#1}()"},
      {"_ZNSt6threadC2IZ5spawnvEUlvE_JEvEEOT_DpOT0_",
       "std::thread::thread<spawn()::{lambda()#1}, void>(spawn()::{lambda()#1}&&)"},
      {"_ZSt3getILm0EJZ5spawnvEUlvE_EEONSt13tuple_elementIXT_ESt5tupleIJDpT0_EEE4typeEOS5_",
       "std::tuple_element<0ul, std::tuple<spawn()::{lambda()#1}> >::type&& "
       "std::get<0ul, spawn()::{lambda()#1}>(std::tuple<spawn()::{lambda()#1}>&&)"},
  };
  for (const Expected& e : cases) {
    auto it = demangled.find(e.mangled);
    ASSERT_NE(it, demangled.end()) << "the compiler did not emit " << e.mangled;
    EXPECT_EQ(it->second, e.demangled) << e.mangled;
  }
}

}  // namespace
