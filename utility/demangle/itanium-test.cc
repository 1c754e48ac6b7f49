// Tests of the Itanium C++ ABI demangler: names to text per option word, the
// sink's chunking, the constructor/destructor queries, the component
// interface, and hostile names that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "utility/demangle/demangle.h"

namespace {

// Feeds mangled names and hand-built node trees to the demangler and compares the resulting text,
// kinds or return codes with fixed expectations. Most tests are tables of name, option word and
// expected text run through one checker, in which a null expectation means refusal. The later
// tests build nodes on the stack, or take a tree out of a pool, and print them whole or in part.
// Returned strings and pools are heap blocks that the test frees, while stack nodes need no
// release. P is the option word used when the signature is wanted; option 0 yields the bare name.
constexpr int P = DEMANGLE_PARAMS;

struct Case {
  const char* mangled;
  int options;
  const char* expected;  // null: the name must be refused
};

// Turns a null result into ordinary text, because building a std::string from a null pointer is
// undefined. Refusal and success can then be compared with one EXPECT_EQ and printed when they
// differ.
std::string show(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The message
// carries the mangled name and the options, since all rows of a table fail at the same source
// line.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    char* got = demangle_itanium_symbol(c.mangled, c.options);
    EXPECT_EQ(show(got), show(c.expected)) << c.mangled << " with options " << c.options;
    // The result belongs to the caller and comes from malloc. It is null for a refused name, which
    // free accepts.
    free(got);
  }
}

TEST(ItaniumDemangle, NamesAndSignatures) {
  // Substitutions count from S_: in _Z1f1A1BS_S0_ class A is S_ and B is S0_. The function's own
  // name f takes no number here, so _Z1fS_ has nothing to refer to, and _Z1f1AS0_ asks for a
  // second candidate when there is only one. With option 0 the text after the name is not checked,
  // which is why _Z1fv.Cold is refused with P and gives f without it.
  check_cases({
      {"_Z1fv", P, "f()"},
      {"_ZN1A1fEi", P, "A::f(int)"},
      {"_ZN1A1fEi", 0, "A::f"},
      {"_Z1fIiEvT_", P, "void f<int>(int)"},
      {"_Z1fIiEvT_", 0, "f<int>"},
      {"_ZNK1A1fEv", P, "A::f() const"},
      {"_ZNK1A1fEv", 0, "A::f"},
      {"_ZNVKR1A1fEv", P, "A::f() const volatile &"},
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", P, "std::vector<int, std::allocator<int> >::push_back(int const&)"},
      {"_ZSt3foov", P, "std::foo()"},
      {"_ZN12_GLOBAL__N_13fooEv", P, "(anonymous namespace)::foo()"},
      {"_ZN9_GLOBAL__3fooEv", P, "_GLOBAL__::foo()"},
      {"_ZN12_GLOBAL_xN_13fooEv", P, "_GLOBAL_xN_1::foo()"},
      {"_Z3fooB5cxx11v", P, "foo[abi:cxx11]()"},
      {"_ZN1A1fB3absEv", P, "A::f[abi:abs]()"},
      {"_Z1f1A1BS_S0_", P, "f(A, B, A, B)"},
      {"_Z1fS_", P, nullptr},
      {"_Z1f1AS0_", P, nullptr},
      {"_Z1fv.isra.0.constprop.1", P, "f() [clone .isra.0] [clone .constprop.1]"},
      {"_Z1fv.123", P, "f() [clone .123]"},
      {"_Z1fv.Cold", P, nullptr},
      {"_Z1fv.Cold", 0, "f"},
      {"_Z1fv", P | DEMANGLE_TYPES, "f()"},
      {"f", P, nullptr},
      {"_Z", P, nullptr},
      {"_Z1", P, nullptr},
      {"_Z3fo", P, nullptr},
      {"_Z2147483648f", P, nullptr},
  });
}

TEST(ItaniumDemangle, TypesAndDeclarators) {
  // The order of the codes decides where the parentheses go: PA5_i is a pointer to an array and
  // needs (*), while A5_Pi is an array of pointers and needs none. Only a lone v means an empty
  // parameter list, so vv prints two voids. A bare type such as i is read only when DEMANGLE_TYPES
  // is set.
  check_cases({
      {"_Z3fooPFviE", P, "foo(void (*)(int))"},
      {"_Z1fPA5_i", P, "f(int (*) [5])"},
      {"_Z1fA5_Pi", P, "f(int* [5])"},
      {"_Z1fRA3_Ki", P, "f(int const (&) [3])"},
      {"_Z1fM1AKFviE", P, "f(void (A::*)(int) const)"},
      {"_Z1fM1Ai", P, "f(int A::*)"},
      {"_Z1fPFPFivEvE", P, "f(int (*(*)())())"},
      {"_Z1fDv4_f", P, "f(float __vector(4))"},
      {"_Z1fDF1i0s", P, "f(_Sat _Accum)"},
      {"_Z1fDFs0n", P, "f(short _Fract)"},
      {"_Z1fCd", P, "f(doublecomplex )"},
      {"_Z1fU8__vectori", P, "f(int __vector)"},
      {"_Z1fDn", P, "f(decltype(nullptr))"},
      {"_Z1fPKc", P, "f(char const*)"},
      {"_Z1fvv", P, "f(void, void)"},
      {"_Z1fOi", P, "f(int&&)"},
      {"i", DEMANGLE_TYPES, "int"},
      {"PKc", DEMANGLE_TYPES, "char const*"},
      {"i", 0, nullptr},
  });
}

TEST(ItaniumDemangle, SpecialNames) {
  // The construction vtable row swaps its operands: the name holds B first and A second, and the
  // text reads A-in-B. In the java resource rows the length counts the leading underscore, so 5
  // covers _a$Sb, and the escapes $S, $_ and $$ become a slash, a dot and a dollar. A length of 1
  // leaves no resource name, and an unknown escape such as $x refuses the whole name.
  check_cases({
      {"_ZTV1A", P, "vtable for A"},
      {"_ZTT1A", P, "VTT for A"},
      {"_ZTI1A", P, "typeinfo for A"},
      {"_ZTS1A", P, "typeinfo name for A"},
      {"_ZTC1B0_1A", P, "construction vtable for A-in-B"},
      {"_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()"},
      {"_ZTv0_n24_N1A1fEv", P, "virtual thunk to A::f()"},
      {"_ZTch0_h8_N1A1fEv", P, "covariant return thunk to A::f()"},
      {"_ZGVZ1fvE1x", P, "guard variable for f()::x"},
      {"_ZTH1x", P, "TLS init function for x"},
      {"_ZTW1x", P, "TLS wrapper function for x"},
      {"_ZGR1x0", P, "reference temporary #0 for x"},
      {"_ZGA1fv", P, "hidden alias for f()"},
      {"_ZGTt1fv", P, "transaction clone for f()"},
      {"_ZGTx1fv", P, "transaction clone for f()"},
      {"_ZGTn1fv", P, "non-transaction clone for f()"},
      {"_ZGr5_a$Sb", P, "java resource a/b"},
      {"_ZGr6_a$_$$", P, "java resource a.$"},
      {"_ZGr1_", P, nullptr},
      {"_ZGr4_a$xb", P, nullptr},
      {"_ZZ1fvEs", P, "f()::string literal"},
      {"_ZZ1fvEd_1x", P, "f()::{default arg#1}::x"},
      {"_GLOBAL__I_foo", P, "global constructors keyed to foo"},
      {"_GLOBAL__D__Z3foov", P, "global destructors keyed to foo()"},
      {"_GLOBAL_.I_foo", P, "global constructors keyed to foo"},
      {"_GLOBAL__I_", P, nullptr},
      {"_GLOBAL__X_foo", P, nullptr},
  });
}

TEST(ItaniumDemangle, ConstructorsOperatorsAndAbbreviations) {
  // In _ZN1DCI21BEPS0_ class D is S_ and the inherited base B is S0_, so PS0_ prints as B*. Ss
  // prints as the short std::string except under DEMANGLE_VERBOSE or before a constructor, which
  // needs the class name basic_string from the full form. The blank in operator< <int> keeps the
  // operator apart from the bracket that opens the template arguments.
  check_cases({
      {"_ZN1AC1Ev", P, "A::A()"},
      {"_ZN1AD0Ev", P, "A::~A()"},
      {"_ZN1AD3Ev", P, nullptr},
      // An inheriting constructor is one of the derived class's; the base it
      // inherits from is a type, and a substitution candidate like any.
      {"_ZN1BCI21AEi", P, "B::B(int)"},
      {"_ZN1DCI21BEPS0_", P, "D::D(B*)"},
      {"_ZNSsC1Ev", P, "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
      {"_ZNSs4sizeEv", P, "std::string::size()"},
      {"_ZNSs4sizeEv", P | DEMANGLE_VERBOSE,
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      {"_ZNSo5flushEv", P, "std::ostream::flush()"},
      {"_ZN1AcviEv", P, "A::operator int()"},
      {"_ZdlPv", P, "operator delete(void*)"},
      {"_ZdaPv", P, "operator delete[](void*)"},
      {"_Znwm", P, "operator new(unsigned long)"},
      {"_ZN1AplERKS_", P, "A::operator+(A const&)"},
      {"_ZN1AixEi", P, "A::operator[](int)"},
      {"_ZlsRSoRK1A", P, "operator<<(std::ostream&, A const&)"},
      {"_ZN1AltIiEEbRKS_", P, "bool A::operator< <int>(A const&)"},
      {"_Zli2_xPKc", P, "operator\"\" _x(char const*)"},
      {"_ZN1Av11xEv", P, "A::operator x()"},
  });
}

TEST(ItaniumDemangle, TemplatesPacksAndLambdas) {
  // References collapse when a parameter is replaced by its argument: O applied to int& gives
  // int&, and only O applied to int&& stays int&&. A pack expansion applies its pattern to each
  // element, so DpRT_ over int and char gives int&, char&. Closure numbers print one higher than a
  // written index plus one: UlvE_ is #1 and UliE0_ is #2.
  check_cases({
      {"_Z1fI1AI1BIiEEEvv", P, "void f<A<B<int> > >()"},
      {"_Z1fIiJEEvv", P, "void f<int>()"},
      // The blank between closing brackets survives an empty pack after them.
      {"_Z1fI1AIiEJEEvv", P, "void f<A<int> >()"},
      {"_Z1fIJEEvDpT_", P, "void f<>()"},
      {"_Z1fIJicEEvDpT_", P, "void f<int, char>(int, char)"},
      {"_Z1fIJicEEvDpRT_", P, "void f<int, char>(int&, char&)"},
      {"_Z1fIRiEvOT_", P, "void f<int&>(int&)"},
      {"_Z1fIOiEvRT_", P, "void f<int&&>(int&)"},
      {"_Z1fIOiEvOT_", P, "void f<int&&>(int&&)"},
      {"_ZZ4mainENKUlvE_clEv", P, "main::{lambda()#1}::operator()() const"},
      {"_ZZ4mainENKUliE0_clEi", P, "main::{lambda(int)#2}::operator()(int) const"},
      {"_ZN1AUt_E", 0, "A::{unnamed type#1}"},
      {"_ZN1AUt0_E", 0, "A::{unnamed type#2}"},
  });
}

// Forms that compilers and their libraries emit beyond the basic grammar.
TEST(ItaniumDemangle, DependentNamesNewerTypesAndClosures) {
  // The candidate count can be traced in the take row: S_ is take, S0_ the whole local closure
  // name, S1_ and S2_ the parameters T_ and T0_, and S3_ is PT0_, hence double*. Numbering the
  // closure a second time inside its local name would shift S3_ to another type. The underscore
  // separates DF16_, a floating type, from DF16x, a fixed-point one.
  check_cases({
      // Dependent names: qualifier levels up to "E", optionally after a type
      // ("srN"); the levels are no substitution candidates, the type is.
      {"_Z1fIiEDtsr1N1AIT_EE1vES0_", P, "decltype (N::A<int>::v) f<int>(int)"},
      {"_ZN4meta5twiceIiEENSt9enable_ifIXsr3std11is_integralIT_EE5valueES2_E4typeES2_", P,
       "std::enable_if<std::is_integral<int>::value, int>::type meta::twice<int>(int)"},
      {"_ZN4meta2dvIiEEDTplclsr3stdE7declvalIT_EELi1EES1_", P,
       "decltype ((std::declval<int>())+(1)) meta::dv<int>(int)"},
      {"_Z1fIiEDTsrNT_1A1BE1cES0_", P, "decltype (int::A::B::c) f<int>(int)"},
      {"_Z1fIiEDTsrT_1vES0_", P, "decltype (int::v) f<int>(int)"},
      {"_Z1fIiEDTgssr1AE1vET_", P, "decltype (::A::v) f<int>(int)"},
      {"_Z1fIiEDTdtfp_srNT_1BE1cES0_", P, "decltype ({parm#1}.int::B::c) f<int>(int)"},
      {"_Z1fIiEDTcldtfp_dnT_EES0_", P, "decltype (({parm#1}.(~int))()) f<int>(int)"},
      {"_Z1fIiEDTsrNT_1BE", P, nullptr},
      {"_Z1fIiEDTsr1A1vET_", P, nullptr},
      // char8_t and the binary floating types; other "DF" codes stay
      // fixed-point types.
      {"_Z2c8DuDF16_", P, "c8(char8_t, _Float16)"},
      {"_Z1fDF32_DF64xDF16b", P, "f(_Float32, _Float64x, std::bfloat16_t)"},
      {"_Z1fDF128_DF128x", P, "f(_Float128, _Float128x)"},
      {"_Z1fDF16x", P, "f(long long _Accum)"},
      {"_Z1fDF24_", P, nullptr},
      // Closure and unnamed types are no substitution candidates of their
      // own, and name their constructors and destructors.
      {"_Z4takeIZ3usevEUliE_dEvT_PT0_S3_", P,
       "void take<use()::{lambda(int)#1}, double>(use()::{lambda(int)#1}, double*, double*)"},
      {"_Z1fIN1SUt_EEvT_PS1_", P, "void f<S::{unnamed type#1}>(S::{unnamed type#1}, S::{unnamed type#1}*)"},
      {"_ZZ3mksvENUlvE_D2Ev", P, "mks()::{lambda()#1}::~{lambda()#1}()"},
      {"_ZZ3mksvENUlvE_C2EOS_", P, "mks()::{lambda()#1}::{lambda()#1}({lambda()#1}&&)"},
      {"_ZN2UnUt_D2Ev", P, "Un::{unnamed type#1}::~{unnamed type#1}()"},
      // The three-way comparison, typeid of an expression and of a type,
      // alignof of a type (recorded as a type), the null pointer literal.
      {"_ZNK1CssERKS_", P, "C::operator<=>(C const&) const"},
      {"_Z1fIiEDTssfp_fp_ET_", P, "decltype ({parm#1}<=>{parm#1}) f<int>(int)"},
      {"_ZN4meta2tiIiEEDTcmtefp_Li0EET_", P, "decltype ((typeid {parm#1}),(0)) meta::ti<int>(int)"},
      {"_ZN4meta2tnIiEEDTcmtiT_Li0EES1_", P, "decltype ((typeid (int)),(0)) meta::tn<int>(int)"},
      {"_Z2alIiEDTatT_ES0_", P, "decltype (alignof (int)) al<int>(int)"},
      {"_ZN4meta2npIPiEEDTeqfp_LDnEET_", P, "decltype ({parm#1}==nullptr) meta::np<int*>(int*)"},
      {"_Z1fILDn0EEvv", P, "void f<(decltype(nullptr))0>()"},
      // A conversion template's target type is written in the operator's
      // own template scope.
      {"_ZNK1Pcv1MIT_EIiEEv", P, "P::operator M<int><int>() const"},
      // An empty pack anywhere in a list leaves no separator behind.
      {"_Z1fIJEiEvv", P, "void f<int>()"},
      {"_Z1fIJEEvDpT_i", P, "void f<>(int)"},
      {"_ZNSt6threadC2IZ3thrvE3$_1JEvEEOT_DpOT0_", P, "std::thread::thread<thr()::$_1, void>(thr()::$_1&&)"},
      // Clone suffixes after data names too.
      {"_ZN1N1vE.0", P, "N::v [clone .0]"},
      {"_ZN1N1vE.0", 0, "N::v"},
  });
}

TEST(ItaniumDemangle, ExpressionsAndLiterals) {
  // Parameter references print one-based, with the bare form first: fp_ is {parm#1} and fp0_ is
  // {parm#2}. A bool literal other than 0 or 1 falls back to a cast with its number. The gt row
  // has an extra pair of parentheses, which keeps its > from reading as a closing template
  // bracket. sZ yields the element count of the pack, 3 for three ints.
  check_cases({
      {"_Z1fILi5EEvv", P, "void f<5>()"},
      {"_Z1fILj5EEvv", P, "void f<5u>()"},
      {"_Z1fILln5EEvv", P, "void f<-5l>()"},
      {"_Z1fILy5EEvv", P, "void f<5ull>()"},
      {"_Z1fILb1EEvv", P, "void f<true>()"},
      {"_Z1fILb0EEvv", P, "void f<false>()"},
      {"_Z1fILbn1EEvv", P, "void f<(bool)-1>()"},
      {"_Z1fILc65EEvv", P, "void f<(char)65>()"},
      {"_Z1fILd3ff0000000000000EEvv", P, "void f<(double)[3ff0000000000000]>()"},
      {"_Z1fILiEEvv", P, nullptr},
      {"_Z1fILi5EEvv", P, "void f<5>()"},
      {"_Z1fIXadL_ZN1A1gEvEEEvv", P, "void f<&A::g>()"},
      {"_Z1fIXadLZN1A1gEvEEEvv", P, "void f<&A::g>()"},
      {"_Z1fIXadL_Z1gvEEEvv", P, "void f<&(g())>()"},
      {"_Z1fIiEDTcl1gfp_EET_", P, "decltype (g({parm#1})) f<int>(int)"},
      {"_Z1fIiEDTcl1gfp0_EET_", P, "decltype (g({parm#2})) f<int>(int)"},
      // A parameter of the enclosing declarator, and cv-qualified ones.
      {"_Z1gIiEvT_PDTfL0p_E", P, "void g<int>(int, decltype ({parm#1})*)"},
      {"_Z1gIiEvT_S0_PDTfL0p0_E", P, "void g<int>(int, int, decltype ({parm#2})*)"},
      {"_Z1fIiEDTcl1gfpK_EET_", P, "decltype (g({parm#1})) f<int>(int)"},
      {"_Z1fIiEDTcl1gfL1pVK0_EET_", P, "decltype (g({parm#2})) f<int>(int)"},
      {"_Z1fIiEDTcl1gfLp_EET_", P, nullptr},
      {"_Z1fIiEDTcl1gfL0T_EET_", P, nullptr},
      {"_Z1fIiEDTcl1gEET_", P, "decltype (g()) f<int>(int)"},
      {"_Z1fIiEDTplfp_fp_ET_", P, "decltype ({parm#1}+{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTppfp_ET_", P, "decltype ({parm#1}++) f<int>(int)"},
      {"_Z1fIiEDTpp_fp_ET_", P, "decltype (++{parm#1}) f<int>(int)"},
      {"_Z1fIiEDTstT_ET_", P, "decltype (sizeof (int)) f<int>(int)"},
      {"_Z1fIiEDTcvT_fp_ET_", P, "decltype ((int){parm#1}) f<int>(int)"},
      {"_Z1fIiEDTscT_fp_ET_", P, "decltype (static_cast<int>({parm#1})) f<int>(int)"},
      {"_Z1fIiEDTqufp_fp_fp_ET_", P, "decltype ({parm#1}?{parm#1} : {parm#1}) f<int>(int)"},
      {"_Z1fIiEDTgtfp_fp_ET_", P, "decltype (({parm#1}>{parm#1})) f<int>(int)"},
      {"_Z1fIiEDTtl1AEET_", P, "decltype (A{}) f<int>(int)"},
      {"_Z1fIiEDTnw_T_EET_", P, "decltype (new int) f<int>(int)"},
      {"_Z1fIiEDTnx_T_EET_", P, nullptr},
      {"_Z1fIJiiiEEDTsZT_EDpT_", P, "decltype (3) f<int, int, int>(int, int, int)"},
      {"_Z1fIJiiEEvDTflplfp_E", P, "void f<int, int>(decltype ((...+{parm#1})))"},
  });
}

TEST(ItaniumDemangle, ReturnTypeBits) {
  // In the last row the returned PFcvE disappears completely, while the parameter PFivE still
  // shows its int. The postfix form adds the return type straight after the closing parenthesis,
  // with no separator.
  check_cases({
      {"_Z1fIiEci", P, "char f<int>(int)"},
      {"_Z1fIiEci", P | DEMANGLE_RETURN_POSTFIX, "f<int>(int)char"},
      {"_Z1fIiEci", P | DEMANGLE_RETURN_DROP, "f<int>(int)"},
      // Only the outermost function loses or moves its return type.
      {"_Z1fIiEPFcvEPFivE", P | DEMANGLE_RETURN_DROP, "f<int>(int (*)())"},
  });
}

TEST(ItaniumDemangle, Java) {
  // The J before the parameters marks a return type on a function that is not a template. This
  // entry point prints it after the parameter list and joins scopes with dots.
  char* s = demangle_java_symbol("_ZN4java4lang6Object8toStringEJPNS0_6StringEv");
  EXPECT_EQ(show(s), "java.lang.Object.toString()java.lang.String");
  free(s);
  // The digits in a __U escape are hexadecimal: 41 is 65, the letter A, so a__U41_b becomes aAb.
  // An escape above one byte, such as 100, or one without its closing underscore is left as
  // written.
  const int java = P | DEMANGLE_JAVA;
  check_cases({
      {"_Z8a__U41_bv", java, "aAb()"},
      {"_Z7__U100_v", java, "__U100_()"},
      {"_Z5__U41v", java, "__U41()"},
      {"_Z1fP6JArrayIiE", java, "f(int[])"},
      {"_Z1fbx", java, "f(boolean, long)"},
  });
}

// Records what the sink was given: the length of each call in order, and the pieces joined again.
struct Chunks {
  std::vector<size_t> sizes;
  std::string text;
};

// The sink gets its state through the untyped argument, so callers must pass a Chunks. The final
// check reads one character past the piece, which relies on each piece being followed by a
// terminator in the printer's buffer.
void collect(const char* text, size_t length, void* arg) {
  auto* c = static_cast<Chunks*>(arg);
  c->sizes.push_back(length);
  c->text.append(text, length);
  EXPECT_EQ(text[length], '\0');
}

TEST(ItaniumDemangle, SinkReceivesPiecesOfAtMost255) {
  struct {
    size_t length;
    std::vector<size_t> pieces;
  } cases[] = {{600, {255, 255, 90}}, {255, {255}}, {256, {255, 1}}, {1, {1}}};
  // The lengths surround the limit: 255 fits in one piece, 256 spills a single character into a
  // second, and 600 splits into 255 + 255 + 90. A full piece must not be followed by an empty one.
  for (const auto& c : cases) {
    std::string name(c.length, 'a');
    std::string mangled = "_Z" + std::to_string(c.length) + name;
    Chunks got;
    EXPECT_EQ(demangle_with_callback(mangled.c_str(), 0, collect, &got), 1);
    EXPECT_EQ(got.sizes, c.pieces) << c.length;
    EXPECT_EQ(got.text, name);
  }
  // An empty result still reaches the sink, once.
  demangle_node empty;
  // A parameter list with neither child is valid and prints nothing, which makes it a simple way
  // to get an empty result without a mangled name.
  ASSERT_EQ(demangle_fill_node(&empty, dn_parameter_list, nullptr, nullptr), 1);
  Chunks got;
  EXPECT_EQ(demangle_print_to_callback(0, &empty, collect, &got), 1);
  EXPECT_EQ(got.sizes, std::vector<size_t>{0});
  // A name that is not mangled calls no sink.
  Chunks none;
  EXPECT_EQ(demangle_with_callback("main", P, collect, &none), 0);
  EXPECT_TRUE(none.sizes.empty());
}

TEST(ItaniumDemangle, PrintFailureStopsAndReturnsZero) {
  demangle_node a, scoped;
  ASSERT_EQ(demangle_fill_name_node(&a, "A", 1), 1);
  // Filling accepts a scoped name without its right child. It is the printer that refuses it,
  // after writing the left side and the separator, so the sink has already received A:: when 0
  // comes back. Callers cannot treat delivered text as proof of success.
  ASSERT_EQ(demangle_fill_node(&scoped, dn_scoped_name, &a, nullptr), 1);
  Chunks got;
  EXPECT_EQ(demangle_print_to_callback(0, &scoped, collect, &got), 0);
  EXPECT_EQ(got.text, "A::");
  // A node that contains itself fails instead of printing for ever.
  demangle_node loop;
  ASSERT_EQ(demangle_fill_node(&loop, dn_pointer, &loop, nullptr), 1);
  // Starts at a value that is neither 0 nor a likely size, so the later check proves that the
  // failing call wrote to it.
  size_t allocated = 99;
  EXPECT_EQ(cplus_demangle_print(0, &loop, 0, &allocated), nullptr);
  EXPECT_EQ(allocated, 0u);
  // The count must be back at zero even after a failed print, or a later print of the same node
  // would start with a false level of nesting.
  EXPECT_EQ(loop.print_count, 0);
}

// The kinds do not follow the digits in the name for destructors: D0, D1 and D2 give 1, 2 and 3,
// yet D5 gives 5. Constructors C1 to C3 give 1 to 3. For a local name the inner entity decides, so
// _ZZ1fvEN1AC1Ev counts as a constructor. Ordinary functions and refused names both give 0, so 0
// does not tell them apart.
TEST(ItaniumDemangle, ConstructorAndDestructorKinds) {
  struct {
    const char* mangled;
    int ctor, dtor;
  } cases[] = {
      {"_ZN1AC1Ev", 1, 0},      {"_ZN1AC2Ev", 2, 0}, {"_ZN1AC3Ev", 3, 0},     {"_ZN1AD0Ev", 0, 1},  {"_ZN1AD1Ev", 0, 2},
      {"_ZN1AD2Ev", 0, 3},      {"_ZN1AD5Ev", 0, 5}, {"_ZN1AC1IiEET_", 1, 0}, {"_ZNK1A1fEv", 0, 0}, {"_Z1fv", 0, 0},
      {"_ZZ1fvEN1AC1Ev", 1, 0}, {"junk", 0, 0},      {"_ZN1AD3Ev", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mangled_ctor_kind(c.mangled), c.ctor) << c.mangled;
    EXPECT_EQ(mangled_dtor_kind(c.mangled), c.dtor) << c.mangled;
    demangle_ctor_kind ck;
    demangle_dtor_kind dk;
    // The conditional binds more loosely than ||, so this expects 1 when either kind is nonzero.
    // The two output values are not read here.
    EXPECT_EQ(demangle_ctor_dtor_kind(c.mangled, &ck, &dk), c.ctor || c.dtor ? 1 : 0) << c.mangled;
  }
}

TEST(ItaniumDemangle, NodeTreeAndSubtreePrinting) {
  void* pool = nullptr;
  // The nodes live in the pool, so freeing the pool ends the life of the whole tree. Nodes are not
  // freed one by one, and root must not be used afterwards.
  demangle_node* root = demangle_to_node_tree("_Z1fv", P, &pool);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(root->kind, dn_name_with_type);
  EXPECT_EQ(root->u.op.left->kind, dn_identifier);
  demangle_node* fn = root->u.op.right;
  ASSERT_EQ(fn->kind, dn_function);
  // A null left child means the name carries no return type, which is the usual case for a
  // function that is not a template.
  EXPECT_EQ(fn->u.op.left, nullptr);
  ASSERT_EQ(fn->u.op.right->kind, dn_parameter_list);
  // The lone v becomes a list node with two null children, not a list holding void.
  EXPECT_EQ(fn->u.op.right->u.op.left, nullptr);
  EXPECT_EQ(fn->u.op.right->u.op.right, nullptr);
  free(pool);

  root = demangle_to_node_tree("_ZN1A1fEi", P, &pool);
  ASSERT_NE(root, nullptr);
  size_t allocated = 0;
  // Printing starts at whichever node is passed, here the name without its signature. The estimate
  // of 100 is rounded up to 128, the next power of two, and the reported size is that of the
  // buffer, not of the text.
  char* s = cplus_demangle_print(0, root->u.op.left, 100, &allocated);
  EXPECT_EQ(show(s), "A::f");
  EXPECT_EQ(allocated, 128u);
  free(s);
  s = cplus_demangle_print(0, root, 0, &allocated);
  EXPECT_EQ(show(s), "A::f(int)");
  free(s);
  free(pool);

  // Without the parameters bit the top-level qualifiers are peeled off and
  // the signature stays unread.
  root = demangle_to_node_tree("_ZNK1A1fEv", 0, &pool);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, dn_scoped_name);
  free(pool);

  EXPECT_EQ(demangle_to_node_tree("_Z1fvX", P, &pool), nullptr);
  // The pool still held the address freed above, so this shows that a failed call overwrites it
  // with null and leaves nothing to free.
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(demangle_to_node_tree("i", 0, &pool), nullptr);
  root = demangle_to_node_tree("i", DEMANGLE_TYPES, &pool);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind, dn_builtin);
  free(pool);

  s = demangle_to_new_string("_Z1fv", P, &allocated);
  EXPECT_EQ(show(s), "f()");
  // Three characters and the terminator fill the buffer exactly.
  EXPECT_EQ(allocated, 4u);
  free(s);
  EXPECT_EQ(demangle_to_new_string("_Z1fvX", P, &allocated), nullptr);
  EXPECT_EQ(allocated, 0u);
}

TEST(ItaniumDemangle, NodeFillers) {
  demangle_node n, name;
  ASSERT_EQ(demangle_fill_name_node(&name, "A", 1), 1);
  EXPECT_EQ(demangle_fill_name_node(&n, "A", 0), 0);
  EXPECT_EQ(demangle_fill_name_node(&n, nullptr, 1), 0);

  // The whole name must match: unsigned is only the start of unsigned int, so it is refused.
  EXPECT_EQ(demangle_fill_builtin_type_node(&n, "unsigned"), 0);
  EXPECT_EQ(demangle_fill_builtin_type_node(&n, ""), 0);
  ASSERT_EQ(demangle_fill_builtin_type_node(&n, "unsigned int"), 1);
  // Compares addresses, since the node points into the shared table instead of owning a copy. The
  // table is indexed by type letter, so j is entry 9.
  EXPECT_EQ(n.u.builtin, &cplus_demangle_builtin_types['j' - 'a']);

  // The argument count chooses between operators with the same spelling: one operand gives the
  // negation ng, two give the subtraction mi.
  ASSERT_EQ(demangle_fill_operator_node(&n, "-", 1), 1);
  EXPECT_STREQ(n.u.oper->code, "ng");
  ASSERT_EQ(demangle_fill_operator_node(&n, "-", 2), 1);
  EXPECT_STREQ(n.u.oper->code, "mi");
  // The trailing blank is part of the stored name, so sizeof without it finds nothing.
  ASSERT_EQ(demangle_fill_operator_node(&n, "sizeof ", 1), 1);
  EXPECT_STREQ(n.u.oper->code, "st");
  EXPECT_EQ(demangle_fill_operator_node(&n, "sizeof", 1), 0);

  EXPECT_EQ(demangle_fill_ctor_node(&n, CTOR_NONE, &name), 0);
  // The cast passes a number that the filler has to reject by range, since the enum type itself
  // does not stop it.
  EXPECT_EQ(demangle_fill_ctor_node(&n, static_cast<demangle_ctor_kind>(6), &name), 0);
  ASSERT_EQ(demangle_fill_ctor_node(&n, CTOR_BASE_OBJECT, &name), 1);
  EXPECT_EQ(n.kind, dn_constructor);
  EXPECT_EQ(demangle_fill_dtor_node(&n, DTOR_DELETING, nullptr), 0);
  EXPECT_EQ(demangle_fill_vendor_operator_node(&n, -1, &name), 0);

  // A pointer has exactly one child, so a second is refused, and an identifier is a leaf that
  // cannot be filled from child nodes at all.
  EXPECT_EQ(demangle_fill_node(&n, dn_pointer, &name, &name), 0);
  EXPECT_EQ(demangle_fill_node(&n, dn_identifier, &name, nullptr), 0);
  EXPECT_EQ(demangle_fill_node(nullptr, dn_pointer, &name, nullptr), 0);
  ASSERT_EQ(demangle_fill_node(&n, dn_pointer, &name, nullptr), 1);
  // The size argument may be null when the caller does not want the buffer size.
  char* s = cplus_demangle_print(0, &n, 0, nullptr);
  EXPECT_EQ(show(s), "A*");
  free(s);
}

// Base-36 sequence id of substitution number I (S_, S0_, S1_ ...).
std::string substitution(int i) {
  // Number 0 has no digits, so every later number is written one lower: 1 is S0_ and 11 is SA_.
  if (i == 0) return "S_";
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id;
  // Puts the lowest digit in first and each higher one before it, testing for the end only after a
  // digit is written so that n = 0 still gives 0. For i = 37, n is 36: it writes 0, then n = 1
  // writes 1 in front, giving S10_. The number must not be negative, as the remainder would then
  // index before the digits.
  for (int n = i - 1;; n /= 36) {
    id.insert(id.begin(), digits[n % 36]);
    if (n < 36) break;
  }
  return "S" + id + "_";
}

TEST(ItaniumDemangle, SubstitutionSequenceIds) {
  EXPECT_EQ(substitution(11), "SA_");
  EXPECT_EQ(substitution(36), "SZ_");
  EXPECT_EQ(substitution(37), "S10_");
  // Forty distinct classes; each back reference names its own.
  std::string mangled = "_Z1f";
  // Letter and digit repeat together only after 130 steps, so the forty names are distinct. Number
  // 36 is cK6, from 36 % 26 = 10 and 36 % 10 = 6.
  for (int i = 0; i < 40; ++i)
    mangled += "3c" + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i % 10);
  // Covers the changes in the numbering: no digit, the first digit, the first letter, the last
  // single digit SZ_, the first pair S10_, and the last class in the name.
  for (int i : {0, 1, 11, 36, 37, 39}) {
    std::string name = mangled + substitution(i);
    char* s = demangle_itanium_symbol(name.c_str(), P);
    ASSERT_NE(s, nullptr) << name;
    std::string text(s);
    free(s);
    std::string want = std::string("c") + static_cast<char>('A' + i % 26) + std::to_string(i % 10) + ")";
    // The back reference is the last parameter, so the text must end with that class name and the
    // closing parenthesis. Comparing only the end avoids spelling out the forty parameters before
    // it.
    EXPECT_EQ(text.substr(text.size() - want.size()), want) << i;
  }
}

// Names built to exhaust the stack, the pool or the printer: each must be
// refused (or printed) without a crash, and quickly.
TEST(ItaniumDemangle, HostileNamesFailCleanly) {
  // The long runs of pointers and of arrays follow the grammar and end in a proper type, so they
  // are refused for their depth alone. Others also break off before their nested parts are closed.
  std::vector<std::string> hostile = {
      "_Z1f" + std::string(100000, 'P') + "v",
      "_Z1fI" + std::string(50000, 'I') + std::string(50000, 'E') + "Ev",
      "_Z1f" +
          [] {
            std::string s;
            for (int i = 0; i < 30000; ++i) s += "A1_";
            return s;
          }() +
          "i",
      "_Z" + std::string(20000, 'Z') + "1fv",
      "_Z" + std::string(20000, 'N'),
      [] {
        std::string s = "_Z1f";
        for (int i = 0; i < 10000; ++i) s += "DTcl";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "_ZcvT_I";
        return s;
      }(),
  };
  for (const std::string& name : hostile) {
    char* s = cplus_demangle(name.c_str(), DEMANGLE_PARAMS | DEMANGLE_ANSI);
    // Shows only the first forty characters, as some of these names are over a hundred thousand
    // long.
    EXPECT_EQ(s, nullptr) << name.substr(0, 40);
    free(s);
  }
  // A pointer nesting that the parser takes but is too deep to print.
  std::string deep = "_Z1fP1A";
  // Each new parameter is a pointer to the one before, named by a back reference, so the parser
  // never nests deeply while the type grows by one level a step. A is number 0 and A* number 1;
  // step i adds number i + 1, and the last type has 1101 stars.
  for (int i = 1; i <= 1100; ++i) deep += "P" + substitution(i);
  char* s = demangle_itanium_symbol(deep.c_str(), P);
  EXPECT_EQ(s, nullptr);
  free(s);
  // Each level names the one before twice: the printed text would double
  // forty times.
  auto doubling = [](int levels) {
    std::string s = "_Z1fIi1AIiE";
    // Numbers 0, 1 and 2 are f, A and A<int>, so prev starts at 2. Each level adds two more, the
    // name B written out again and then its template form, so the newest type is at 4, 6 and so
    // on. The first step is therefore 1BIS1_S1_E and the second 1BIS3_S3_E.
    for (int i = 0, prev = 2; i < levels; ++i, prev += 2) s += "1BI" + substitution(prev) + substitution(prev) + "E";
    return s + "Evv";
  };
  s = demangle_itanium_symbol(doubling(3).c_str(), P);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s),
            "void f<int, A<int>, B<A<int>, A<int> >, B<B<A<int>, A<int> >, B<A<int>, A<int> > >, "
            "B<B<B<A<int>, A<int> >, B<A<int>, A<int> > >, B<B<A<int>, A<int> >, B<A<int>, A<int> > > > >()");
  free(s);
  // The mangled name grows by a few characters a level, but the innermost A<int> would be printed
  // 2 to the 40th times in the last argument alone. The printer has to give up on the amount of
  // work, as neither the name's length nor its nesting depth is extreme.
  s = demangle_itanium_symbol(doubling(40).c_str(), P);
  EXPECT_EQ(s, nullptr);
  free(s);
}

}  // namespace
