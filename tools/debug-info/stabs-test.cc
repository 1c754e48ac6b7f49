// The stabs reader driven directly: tables of type strings, method stubs
// and entry streams, each checked through the model it builds or the
// C-like text printed from it, with the messages of damaged strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"
#include "tools/debug-info/stabs-reader.h"

namespace dumper {
namespace {

// Checks the stabs reader at three levels: single type strings, method stubs and whole entry
// streams. Type tests go through the Reader fixture and compare the short text that describe makes
// of the result. Stream tests hand a list of entries to feed, which runs the reader from
// stabs_begin to stabs_free and returns the C-like text of the model, or the place where it
// failed. Messages on stderr are captured around the calls and compared too, so their exact
// wording is part of what these tests fix.
std::string print_c(debug_info_model* model) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  bool ok = print_debug_model(f, model, nullptr, nullptr, nullptr, false);
  // The stream has to be closed before buffer and size are read, as open_memstream only brings
  // them up to date on a flush or close. The buffer then belongs to the caller, hence the free.
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return ok ? text : "print failed: " + text;
}

// A short description of a type: kind, size and sign, targets in brackets.
std::string describe(debug_info_model* m, debug_type t, int depth = 0) {
  if (!t) return "null";
  // Types can refer to themselves, so the depth is cut: the outermost type is depth 0, and a sixth
  // level would be depth 5 and prints as dots.
  if (depth > 4) return "...";
  debug_type r = debug_get_real_type(m, t);
  // No real type at the end of a chain is reported apart from a null argument, so a failed read
  // ("null") and a chain without an end ("circular") can be told apart.
  if (!r) return "circular";
  switch (r->kind) {
    // An indirect type that is left after resolving has an empty slot: its number or tag was used
    // but not defined so far.
    case DEBUG_KIND_INDIRECT:
      return "forward";
    case DEBUG_KIND_VOID:
      return "void";
    case DEBUG_KIND_INT:
      return "int" + std::to_string(r->size) + (r->is_unsigned ? "u" : "s");
    case DEBUG_KIND_FLOAT:
      return "float" + std::to_string(r->size);
    case DEBUG_KIND_COMPLEX:
      return "complex" + std::to_string(r->size);
    case DEBUG_KIND_BOOL:
      return "bool" + std::to_string(r->size);
    case DEBUG_KIND_STRUCT:
      return "struct" + std::to_string(r->size);
    case DEBUG_KIND_UNION:
      return "union" + std::to_string(r->size);
    case DEBUG_KIND_CLASS:
      return "class" + std::to_string(r->size);
    case DEBUG_KIND_ENUM: {
      std::string s = "enum{";
      for (int i = 0; r->enum_names && r->enum_names[i]; ++i)
        s += std::string(i ? "," : "") + r->enum_names[i] + "=" + std::to_string(r->enum_values[i]);
      return s + "}";
    }
    case DEBUG_KIND_POINTER:
      return "ptr(" + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_REFERENCE:
      return "ref(" + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_CONST:
      return "const(" + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_VOLATILE:
      return "volatile(" + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_SET:
      return "set(" + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_FUNCTION:
      return "func(" + describe(m, r->return_type, depth + 1) + ")";
    case DEBUG_KIND_OFFSET:
      return "offset(" + describe(m, r->domain, depth + 1) + "," + describe(m, r->target, depth + 1) + ")";
    case DEBUG_KIND_METHOD: {
      std::string s = "method(" + describe(m, r->return_type, depth + 1) + ";";
      // A missing argument list and an empty one differ: "method(int4s;?)" has unknown arguments,
      // "method(int4s;)" has none. Varargs add a third part, so "method(int1s;;...)" takes no
      // fixed arguments and then any others.
      if (!r->arg_types) s += "?";
      for (int i = 0; r->arg_types && r->arg_types[i]; ++i)
        s += std::string(i ? "," : "") + describe(m, r->arg_types[i], depth + 1);
      return s + (r->varargs ? ";..." : "") + ")";
    }
    case DEBUG_KIND_RANGE:
      return "range(" + describe(m, r->target, depth + 1) + "," + std::to_string(r->lower) + "," +
             std::to_string(r->upper) + ")";
    case DEBUG_KIND_ARRAY:
      return "array(" + describe(m, r->target, depth + 1) + "," + describe(m, r->domain, depth + 1) + "," +
             std::to_string(r->lower) + "," + std::to_string(r->upper) + ")";
    default:
      return "kind" + std::to_string(int(r->kind));
  }
}

struct Reader {
  // Members are initialised in the order written, so model has to stay above state, whose
  // initialiser uses it. The destructor goes the other way, because the state's type files hold
  // slots in the model's memory.
  debug_info_model* model = debug_create_model();
  stabs_reader_state* state = stabs_begin(model, nullptr, true, nullptr, 0);
  // Sets the unit directly instead of through an N_SO entry; this is where the "t.c:" heading in
  // the expected texts comes from.
  Reader() { debug_set_filename(model, "t.c"); }
  ~Reader() {
    stabs_free(state);
    debug_free_model(model);
  }
  // Reads TEXT as one type; the unread rest goes to *REST.
  debug_type read(const char* text, const char* type_name = nullptr, std::string* rest = nullptr) {
    // Works on a copy of the pointer, so *REST is set to where parsing stopped whether or not a
    // type came back.
    const char* p = text;
    debug_type t = stabs_read_type(model, state, type_name, &p, nullptr);
    if (rest) *rest = p;
    return t;
  }
};

// Each row gives a string, the name it is read under, the type and the text left over. Ranges
// become integers by their bounds: -128 to 127 is int1s and 0 to 255 is int1u. Bounds 0 to -1
// depend on the name: "long long int" gives int8s, "long long unsigned int" int8u and no name
// int4u. A positive lower bound with 0 above gives a size in bytes: "4=r1;4;0;" is float4, while
// "1=r1;4;0;", a range of itself, is complex4. In "5=@s64;r1;0;255;" the attribute overrides the
// range, and 64 bits make 8 bytes.
TEST(StabsTypes, TypeStrings) {
  struct Case {
    const char* text;
    const char* type_name;
    const char* expected;
    const char* rest;
  } cases[] = {
      {"1=1", nullptr, "void", ""},
      {"7=r1;0;-1;", "long long unsigned int", "int8u", ""},
      {"7=r1;0;-1;", "long long int", "int8s", ""},
      {"7=r1;0;-1;", nullptr, "int4u", ""},
      {"2=r(0,1);-128;127;", nullptr, "int1s", ""},
      {"3=r(0,1);0;255;", nullptr, "int1u", ""},
      {"3=r(0,1);0;65535;", nullptr, "int2u", ""},
      {"3=r(0,1);0;4294967295;", nullptr, "int4u", ""},
      {"3=r(0,1);-2147483648;2147483647;", nullptr, "int4s", ""},
      {"3=r(0,1);-9223372036854775808;9223372036854775807;", nullptr, "int8s", ""},
      {"3=r(0,1);0;-4;", nullptr, "int4u", ""},
      {"3=r3;-8;0;", nullptr, "int8u", ""},
      {"1=r1;4;0;", nullptr, "complex4", ""},
      {"4=r1;4;0;", nullptr, "float4", ""},
      {"4=r4;0;127;", nullptr, "int1s", ""},
      {"4=r4;0;0;", nullptr, "void", ""},
      {"4=r1;01000000000000000000000;0777777777777777777777;", nullptr, "int8s", ""},
      {"4=r1;2;9;", nullptr, "range(forward,2,9)", ""},
      {"R3;8;", nullptr, "complex8", ""},
      {"R1;4;x", nullptr, "float4", "x"},
      {"bs4;0;32;", nullptr, "int4s", ""},
      {"buc1;0;8;", nullptr, "int1u", ""},
      {"bs4;0;0", nullptr, "void", ""},
      {"ar0;0;9;1", nullptr, "array(forward,int4s,0,9)", ""},
      {"ar1;A0;T5;2", nullptr, "array(forward,forward,0,-1)", ""},
      {"5=@s64;r1;0;255;", nullptr, "int8u", ""},
      {"5=@s64;@S;@x;r1;0;255;", nullptr, "int8u", ""},
      {"ered:0,green:1,blue:4,;", nullptr, "enum{red=0,green=1,blue=4}", ""},
      {"e-1:red:0,;x", nullptr, "enum{red=0}", "x"},
      {"*(0,-1)", nullptr, "ptr(int4s)", ""},
      {"&(0,-12)", nullptr, "ref(float4)", ""},
      {"k(0,-13)", nullptr, "const(float8)", ""},
      {"B(0,-2)", nullptr, "volatile(int1s)", ""},
      {"f(0,-11)", nullptr, "func(void)", ""},
      {"S(0,-2)", nullptr, "set(int1s)", ""},
      {"@(0,-1),(0,-2)", nullptr, "offset(int4s,int1s)", ""},
      {"##(0,-1);", nullptr, "method(int4s;?)", ""},
      {"#(0,-1),(0,-2),(0,-3),(0,-11);", nullptr, "method(int1s;int2s)", ""},
      {"#(0,-1),(0,-2),(0,-3);", nullptr, "method(int1s;int2s;...)", ""},
      {"#(0,-1),(0,-2);", nullptr, "method(int1s;;...)", ""},
      {"(0,-25)", nullptr, "complex8", ""},
      {"(0,-34)", nullptr, "int8s", ""},
      {"xsfoo:rest", nullptr, "forward", "rest"},
      {"xsT<A::B>::C:z", nullptr, "forward", ":C:z"},
      {"(1,2)", nullptr, "null", ""},  // file 1 is not open
  };
  for (const Case& c : cases) {
    // A new reader per row keeps numbers defined by one row from resolving in another. Rows such
    // as "4=r1;2;9;" need type 1 to be undefined, as they expect "forward" inside the range.
    Reader r;
    std::string rest;
    testing::internal::CaptureStderr();
    debug_type t = r.read(c.text, c.type_name, &rest);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(describe(r.model, t), c.expected) << c.text << "\n" << err;
    // The leftover text is compared only when a type came back; the row for (1,2) expects null, so
    // its rest column is not used.
    if (t) EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(StabsTypes, DefinitionsFillTheirSlots) {
  Reader r;
  // A number used before its definition is a forward type that the
  // definition completes.
  debug_type early = r.read("9");
  EXPECT_EQ(describe(r.model, early), "forward");
  ASSERT_TRUE(r.read("9=(0,-1)"));
  // The pointer obtained before the definition is described again without a new read. Only the
  // slot behind it has changed, which is how earlier users of a number see a later definition.
  EXPECT_EQ(describe(r.model, early), "int4s");
  // (F,N) numbers of an include file.
  stabs_add_type_file(r.state, nullptr);
  // Defines index 3 of file 1 as a pointer to the bare number 9, which still means file 0 even
  // though file 1 was added last.
  ASSERT_TRUE(r.read("(1,3)=*9"));
  EXPECT_EQ(describe(r.model, r.read("(1,3)")), "ptr(int4s)");
  // The same index in another file is a separate slot, so defining (1,3) leaves (0,3) open.
  EXPECT_EQ(describe(r.model, r.read("(0,3)")), "forward");
  // Slots past the first block of sixteen.
  ASSERT_TRUE(r.read("40=(0,-2)"));
  // A block has 16 slots, so index 40 lies in the third one, and no index from 16 to 39 was used
  // before it.
  EXPECT_EQ(describe(r.model, r.read("40")), "int1s");
  testing::internal::CaptureStderr();
  // The range 0 to 255 alone would take 1 byte and the attribute asks for 64 bits, hence "from 1
  // to 8". This is a warning only, and the type is still returned.
  EXPECT_TRUE(r.read("5=@s64;r1;0;255;"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: changing type size from 1 to 8\n");
}

// The text after "Bad stab:" shows how far the reader had come when it gave up. "r1;2" is reported
// as "1;2" because the r was already consumed, while "(1,2" is shown whole. Numbers are limited as
// well: 2000000000 is above stabs_max_type_index, which is 1048576, and file 7 is refused when
// only file 0 exists.
TEST(StabsTypes, DamagedTypeStringsGiveMessages) {
  // 2000 nested pointers are four times stabs_max_type_depth, so the reader has to stop by its own
  // limit before it reaches the final 1.
  std::string deep(2000, '*');
  deep += "1";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"(1,2", "Bad stab: (1,2\n"},
      {"(1;2)", "Bad stab: (1;2)\n"},
      {"5=", "Bad stab: 5=\n"},
      {"5=@s8", "Bad stab: 5=@s8\n"},
      {"az", "Bad stab: az\n"},
      {"q", "Bad stab: q\n"},
      {"xsfoo", "Bad stab: xsfoo\n"},
      {"xsT<a::b", "Bad stab: xsT<a::b\n"},
      {"(0,-35)", "Unrecognized XCOFF type -35\n"},
      {"(0,-19)", ""},
      {"(7,1)", "Type file number 7 out of range\n"},
      {"(0,-3)=*1", "Type index number -3 out of range\n"},
      {"2000000000=*1", "Type index number 2000000000 out of range\n"},
      {"r1;2", "Bad stab: 1;2\n"},
      {"r1;2;3", "Bad stab: 1;2;3\n"},
      {"4=r4;2;9;", "Bad stab: 4;2;9;\n"},
      {"R3;8", "Bad stab: 3;8\n"},
      {"bx4;0;32;", "Bad stab: x4;0;32;\n"},
      {"ered:0;", "Bad stab: red:0;\n"},
      {"ered", "Bad stab: red\n"},
      {"e-junk", "Bad stab: -junk\n"},
      {"ar0;0;9", "Bad stab: 0;0;9\n"},
      {"@1;2", "Bad stab: @1;2\n"},
      {"#1,2,3", "Bad stab: #1,2,3\n"},
      {"s4a", "Bad stab: a\n"},
      {"s4a:1,0", "Bad stab: a:1,0\n"},
      {"s4!1,0", "Bad stab: !1,0\n"},
      {"s4!x,00,1;", "Bad stab: !x,00,1;\n"},
      {"s4$vq1:2;", "Warning: unrecognized C++ abbreviation: vq1:2;\nBad stab: vq1:2;\n"},
      {"s4f::1:x", "Bad stab: f::1:x\n"},
      {"s4op$::plus", "Bad stab: op$::plus\n"},
      {deep, "Bad stab: type definitions nested too deeply\n"},
  };
  for (const Case& c : cases) {
    Reader r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.read(c.text.c_str()), nullptr) << c.text;
    std::string err = testing::internal::GetCapturedStderr();
    // Only the start of the output is compared, so a row passes when further messages follow the
    // expected one.
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << c.text;
  }
}

// In the first row s8 is a structure of 8 bytes, "a:(0,-1),0,32;" is an int at bit 0 with 32 bits,
// and the /1 before the type of b makes it protected. After a method's physical name or arguments
// comes a visibility digit and a letter: 2A is public, 1B is protected and const. Row C also shows
// both ways to a name: f gives _ZN1C1fEv in full, while g gives only the argument code i, from
// which g__C1Ci is built.
TEST(StabsTypes, StructuresAndClasses) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"s:T1=s8a:(0,-1),0,32;b:/1(0,-2),32,3;;",
       "typedef int32 int;\n"
       "typedef int8 char;\n"
       "struct s { /* size 8 id 1 */\n"
       "  int a; /* bitsize 32, bitpos 0 */\n"
       " protected:\n"
       "  char b; /* bitsize 3, bitpos 32 */\n"
       "};\n"},
      {"u:T1=u4a:(0,-1),0,0;;",
       "typedef int32 int;\n"
       "union u { /* size 4 id 1 */\n"
       " /* ignore */:\n"
       "  int a; /* bitpos 0 */\n"
       "};\n"},
      {"A:Tt1=s4x:/0(0,-1),0,32;n:(0,-1):_ZN1A1nE;;",
       "typedef int32 int;\n"
       "class A { /* size 4 id 1 */\n"
       "  int x; /* bitsize 32, bitpos 0 */\n"
       " public:\n"
       "  static int n; /* _ZN1A1nE */\n"
       "};\n"
       "typedef class A /* id 1 */ A;\n"},
      {"B:T2=s8!1,020,2;$vf2:3=*(0,-1),0;;~%2;",
       "typedef int32 int;\n"
       "class B : public B /* id 1 */ { /* size 8 vtable self  id 1 */\n"
       "  int *_vptr$; /* bitpos 0 */\n"
       "};\n"},
      {"C:T1=s4f::2=#1,(0,-1),(0,-11);:_ZN1C1fEv;2A.;g::3=##(0,-1);:i;1B*5;1;;;",
       "typedef int32 int;\n"
       "typedef void void;\n"
       "class C { /* size 4 id 1 */\n"
       " public:\n"
       "  int class C /* id 1 */::f () /* _ZN1C1fEv  */;\n"
       " protected:\n"
       "  int class C /* id 1 */::g (int) const /* g__C1Ci context class C /* id 1 */ voffset 5 */;\n"
       "};\n"},
      {"D:T1=s4s::2=##(0,-1);:_ZN1D1sEv;2A?;;",
       "typedef int32 int;\n"
       "class D { /* size 4 id 1 */\n"
       " public:\n"
       "  static int class D /* id 1 */::s () /* _ZN1D1sEv */;\n"
       "};\n"},
  };
  for (const Case& c : cases) {
    Reader r;
    testing::internal::CaptureStderr();
    // These strings go through stabs_process_entry rather than Reader::read because the tag before
    // the colon and the T or Tt descriptor are handled there, and both show in the printed text.
    EXPECT_TRUE(stabs_process_entry(r.model, r.state, N_LSYM, 0, 0, c.text)) << c.text;
    EXPECT_TRUE(stabs_finish(r.model, r.state));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(print_c(r.model), std::string("t.c:\n") + c.expected) << c.text << "\n" << err;
  }
}

// Follows three tags through the list of undefined ones. bar is used by q and defined afterwards,
// so its T entry fills the slot and q prints with id 1. foo is never defined and self only refers
// to itself, so both are still listed when stabs_finish runs, and they print as empty structs with
// id 0.
TEST(StabsTypes, CrossReferencesResolveOrBecomeUndefined) {
  Reader r;
  ASSERT_TRUE(stabs_process_entry(r.model, r.state, N_LSYM, 0, 0, "p:G1=*2=xsfoo:"));
  ASSERT_TRUE(stabs_process_entry(r.model, r.state, N_LSYM, 0, 0, "q:G3=*4=xsbar:"));
  ASSERT_TRUE(stabs_process_entry(r.model, r.state, N_LSYM, 0, 0, "bar:T5=s4a:(0,-1),0,32;;"));
  // A self reference is not filled in by its own definition.
  ASSERT_TRUE(stabs_process_entry(r.model, r.state, N_LSYM, 0, 0, "self:T6=xsself:"));
  ASSERT_TRUE(stabs_finish(r.model, r.state));
  EXPECT_EQ(print_c(r.model),
            "t.c:\n"
            "struct foo /* id 0 */ *p /* 0x0 */;\n"
            "struct bar /* id 1 */ *q /* 0x0 */;\n"
            "typedef int32 int;\n"
            "struct bar { /* size 4 id 1 */\n"
            "  int a; /* bitsize 32, bitpos 0 */\n"
            "};\n"
            "struct self /* id 0 */;\n"
            "struct self { /* id 0 */\n"
            "};\n"
            "struct foo { /* id 0 */\n"
            "};\n");
}

// Method stubs: the physical name built and the argument types read from it.
TEST(StabsMethods, StubPhysicalNamesAndArguments) {
  // "foo__C3Bari" is built from the method name, two underscores, C for const, the class name with
  // its length, and the argument codes. A template class such as T<int> is left out, and a method
  // named like its class loses its own name, giving "__3Bari". Names starting with _Z are taken as
  // they are. In "iT1N21" the i is one int, T1 repeats type 1 and N21 repeats it twice, which
  // makes four ints. "A9_f" is an array of float with bounds 0 to 9.
  struct Case {
    const char* method;
    const char* type_name;
    const char* argtypes;
    bool constp;
    const char* physname;
    const char* expected;
  } cases[] = {
      {"foo", "Bar", "i", true, "foo__C3Bari", "method(int4s;int4s)"},
      {"foo", "Bar", "Uic", false, "foo__3BarUic", "method(int4s;int4u,int1s)"},
      {"foo", "T<int>", "i", false, "foo__i", "method(int4s;int4s)"},
      {"foo", "Bar", "ie", false, "foo__3Barie", "method(int4s;int4s;...)"},
      {"foo", "Bar", "v", false, "foo__3Barv", "method(int4s;void)"},
      {"foo", "Bar", "PCcRdA9_f", false, "foo__3BarPCcRdA9_f",
       "method(int4s;ptr(const(int1s)),ref(float8),array(float4,int4s,0,9))"},
      {"foo", "Bar", "iT1N21", false, "foo__3BariT1N21", "method(int4s;int4s,int4s,int4s,int4s)"},
      {"foo", "Bar", "3Bazx", false, "foo__3Bar3Bazx", "method(int4s;forward,int8s)"},
      {"foo", "Bar", "PFi_v", false, "foo__3BarPFi_v", "method(int4s;ptr(func(void)))"},
      {"foo", "Bar", "M3BazFi_v", false, "foo__3BarM3BazFi_v", "method(int4s;method(void;int4s))"},
      {"foo", "Bar", "O3Baz_i", false, "foo__3BarO3Baz_i", "method(int4s;offset(forward,int4s))"},
      {"op$+", "Bar", "i", false, "op$plus__3Bari", "method(int4s;int4s)"},
      {"Bar", "Bar", "i", false, "__3Bari", "method(int4s;int4s)"},
      {"~Bar", "Bar", "_$_3Bar", false, "_$_3Bar", "method(int4s;)"},
      {"foo", "Bar", "", false, "foo__3Bar", "method(int4s;)"},
      {"f", "A", "_ZN1A1fEic", false, "_ZN1A1fEic", "method(int4s;int4s,int1s)"},
      {"f", "A", "_ZN1A1fEPKvz", false, "_ZN1A1fEPKvz", "method(int4s;ptr(const(void));...)"},
      {"f", "A", "t3Foo1Zi", false, "f__1At3Foo1Zi", "method(int4s;forward)"},
  };
  for (const Case& c : cases) {
    Reader r;
    // The class type is tagged Bar in each row, also where type_name is A. The physical name
    // follows type_name, as "f__1At3Foo1Zi" shows, and not the tag.
    debug_type cls = debug_tag_type(r.model, "Bar", debug_build_struct_type(r.model, true, 0, nullptr));
    const char* physname = nullptr;
    testing::internal::CaptureStderr();
    debug_type t =
        stabs_method_stub_type(r.model, r.state, cls, c.method, c.type_name,
                               debug_build_integer_type(r.model, 4, false), c.argtypes, c.constp, false, &physname);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(describe(r.model, t), c.expected) << c.argtypes << "\n" << err;
    EXPECT_STREQ(physname, c.physname) << c.argtypes;
  }
}

// "Q23Foo3Bar" is a qualified name of two parts, Foo and then Bar. Foo is found by its tag, and
// Bar by looking for a field of Foo whose type has that tag.
TEST(StabsMethods, QualifiedNamesSearchTheFieldsOfTheOuterClass) {
  Reader r;
  debug_type inner = debug_tag_type(r.model, "Bar", debug_build_struct_type(r.model, true, 1, nullptr));
  auto** fields = debug_model_new<debug_field>(r.model, 2);
  fields[0] = debug_build_field(r.model, "b", inner, 0, 8, DEBUG_VISIBILITY_PUBLIC);
  // The returned type is not kept, because tagging it in the model is enough for the lookup to
  // find Foo by name.
  debug_tag_type(r.model, "Foo", debug_build_struct_type(r.model, true, 1, fields));
  const char* physname = nullptr;
  debug_type t = stabs_method_stub_type(r.model, r.state, inner, "f", "X", debug_build_void_type(r.model), "Q23Foo3Bar",
                                        false, false, &physname);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->arg_types, nullptr);
  // Compares pointers, not descriptions: the argument has to be the very type made above and not a
  // new forward type of the same name. The null after it ends the argument list.
  EXPECT_EQ(t->arg_types[0], inner);
  EXPECT_EQ(t->arg_types[1], nullptr);
}

// Most rows break a count or a reference: T3 repeats an argument that was never read, 99Bar
// promises more characters than there are, and A9xi lacks the underscore after the array bound.
// "op$junk" fails earlier, on the method name, as there is no operator of that name. "_Z1x" does
// demangle, but to a plain name without arguments, so it gets a message of its own.
TEST(StabsMethods, BadManglingsAreReported) {
  struct Case {
    const char* method;
    const char* argtypes;
    const char* message;
  } cases[] = {
      {"f", "Z", "bad mangled name `Z'\n"},
      {"f", "N5_9", "bad mangled name `N5_9'\n"},
      {"f", "T3", "bad mangled name `T3'\n"},
      {"f", "Q_999999999_", "bad mangled name `Q_999999999_'\n"},
      {"f", "Q0", "bad mangled name `Q0'\n"},
      {"f", "99Bar", "bad mangled name `99Bar'\n"},
      {"f", "A9xi", "bad mangled name `A9xi'\n"},
      {"f", "M3BazXi", "bad mangled name `M3BazXi'\n"},
      {"f", "t0", "bad mangled name `t0'\n"},
      {"f", "t3Foo1ZT", "bad mangled name `T'\n"},
      {"f", "t3Foo1Pi3ab", "bad mangled name `t3Foo1Pi3ab'\n"},
      {"op$junk", "i", "No mangling for \"op$junk\"\n"},
      {"f", "_Z1x", "Demangled name is not a function\n"},
      {"f", "_Zjunk(", "bad mangled name `_Zjunk('\n"},
  };
  for (const Case& c : cases) {
    Reader r;
    const char* physname = nullptr;
    testing::internal::CaptureStderr();
    debug_type t = stabs_method_stub_type(r.model, r.state, debug_build_void_type(r.model), c.method, "Bar",
                                          debug_build_void_type(r.model), c.argtypes, false, false, &physname);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t, nullptr) << c.argtypes;
    EXPECT_EQ(err.substr(0, strlen(c.message)), c.message) << c.argtypes << "\n" << err;
  }
}

// Without a closing underscore only the first digit counts: "12_x" is 12 and uses three
// characters, "12x" is 1 and uses one. That is what lets a code such as N21 be read as the count 2
// followed by the type number 1. On failure the pointer stays where it was.
TEST(StabsMethods, MangledCounts) {
  struct Case {
    const char* text;
    bool ok;
    unsigned count;
    size_t used;
  } cases[] = {{"7x", true, 7, 1}, {"12_x", true, 12, 3}, {"12x", true, 1, 1}, {"x", false, 0, 0}};
  for (const Case& c : cases) {
    const char* p = c.text;
    unsigned n = 0;
    EXPECT_EQ(stabs_mangled_count(&p, &n), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(n, c.count) << c.text;
    EXPECT_EQ(size_t(p - c.text), c.used) << c.text;
  }
}

// The fields are the arguments of stabs_process_entry in their order. The string is only borrowed,
// so its owner has to live until feed returns.
struct Entry {
  int type, desc;
  debug_vma value;
  const char* string;
};

// Feeds ENTRIES to a new reader (stabs from sections); the C-like text of
// the model, or the message and "failed at N".
std::string feed(const std::vector<Entry>& entries, std::string* err = nullptr, Zuk_symbol** symbols = nullptr,
                 long symbol_count = 0) {
  debug_info_model* model = debug_create_model();
  stabs_reader_state* state = stabs_begin(model, nullptr, true, symbols, symbol_count);
  testing::internal::CaptureStderr();
  std::string result;
  size_t i = 0;
  // Stops at the first entry that is refused. i is then its index counted from 0, so "failed at 1"
  // names the second entry.
  for (; i < entries.size(); ++i)
    if (!stabs_process_entry(model, state, entries[i].type, entries[i].desc, entries[i].value, entries[i].string))
      break;
  if (i < entries.size())
    result = "failed at " + std::to_string(i);
  else if (!stabs_finish(model, state))
    result = "finish failed";
  else
    result = print_c(model);
  // Taken after printing, so the messages of stabs_finish and of the printer are included as well;
  // the tests of deep chains depend on that.
  std::string messages = testing::internal::GetCapturedStderr();
  if (err) *err = messages;
  stabs_free(state);
  debug_free_model(model);
  return result;
}

// The first two streams differ only in the second name: "a.c" is joined to "/src/", while
// "/abs/b.c" replaces it because it starts with a slash. In the third, the value 0x40 differs from
// 0, so a.c is completed as an empty unit before b.c begins. Its line entry has the value 4 and
// lands at 0x40 + 4 = 0x44, and the empty N_SO closes f at its own value, 0x60.
TEST(StabsReader, SourceFileNamesFormUnits) {
  EXPECT_EQ(feed({{N_SO, 0, 0, "/src/"}, {N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "x:(0,-1)"}}),
            "/src/a.c:\ntypedef int32 int;\nint x /* 0x0 */;\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "/src/"}, {N_SO, 0, 0, "/abs/b.c"}, {N_LSYM, 0, 0, "x:(0,-1)"}}),
            "/abs/b.c:\ntypedef int32 int;\nint x /* 0x0 */;\n");
  // Another value starts a unit at once; an empty N_SO ends the function.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"},
                  {N_SO, 0, 0x40, "b.c"},
                  {N_FUN, 0, 0x40, "f:F(0,-1)"},
                  {N_SLINE, 7, 4, ""},
                  {N_SO, 0, 0x60, ""},
                  {N_SOL, 0, 0, "inc.h"}}),
            "a.c:\nb.c:\ntypedef int32 int;\nint f ()\n{ /* 0x40 */\n  /* file b.c line 7 addr 0x44 */\n} /* 0x60 */\n "
            "inc.h:\n");
}

// One stream passes through nearly the whole descriptor switch. i, r and s arrive before the first
// N_LBRAC and wait; that entry opens a block at 0x100 + 0 and flushes them into it in reverse,
// which is why s is printed first. inner waits in the same way for the block at 0x104. The empty
// N_FUN carries the length 0x10, so main ends at 0x110, and the entries after it are recorded at
// file level.
TEST(StabsReader, BlocksVariablesAndParameters) {
  std::string out = feed({{N_SO, 0, 0, "a.c"},
                          {N_OPT, 0, 0, "gcc2_compiled."},
                          {N_FUN, 0, 0x100, "main:F(0,-1)"},
                          {N_PSYM, 0, 8, "argc:p(0,-1)"},
                          {N_RSYM, 0, 1, "reg:R(0,-1)"},
                          {N_PSYM, 0, 16, "ref:v(0,-1)"},
                          {N_PSYM, 0, 24, "fn:pF(0,-11)"},
                          {N_LSYM, 0, 12, "i:(0,-1)"},
                          {N_RSYM, 0, 3, "r:r(0,-1)"},
                          {N_LCSYM, 0, 0x200, "s:V(0,-1)"},
                          {N_LBRAC, 0, 0, ""},
                          {N_LSYM, 0, 20, "inner:(0,-2)"},
                          {N_LBRAC, 0, 4, ""},
                          {N_RBRAC, 0, 6, ""},
                          {N_RBRAC, 0, 8, ""},
                          {N_FUN, 0, 0x10, ""},
                          {N_STSYM, 0, 0x300, "file:S(0,-1)"},
                          {N_LSYM, 0, 0, "$t:(0,-1)"},
                          {N_LSYM, 0, 0, "$e:(0,-1)"},
                          {N_LSYM, 0, 0, "n:c=i42"},
                          {N_LSYM, 0, 0, "d:c=r2.5"},
                          {N_LSYM, 0, 0, "blobs:t6=eblob1:0,blob2:1,;"},
                          {N_LSYM, 0, 0, "b:c=e6,2"},
                          {N_LSYM, 0, 0, ":t5=*6"},
                          {N_LSYM, 0, 0, "q:5"},
                          {N_LSYM, 0, 0, "ns:Yxn0foo;"},
                          {N_FUN, 0, 0, "proto:P;(0,-1);(0,-2)"}});
  // Not every entry leaves text behind. The prototype "proto:P" and the Y entry print nothing, and
  // the unnamed ":t5=*6" shows only through q, whose type 5 prints as "blobs *". Basic types get
  // their typedef line when they are first used.
  EXPECT_EQ(out,
            "a.c:\n"
            "typedef int32 int;\n"
            "int main (int argc /* 0x8 */, register int reg /* 0x1 */, int &ref /* 0x10 */, "
            "void (*fn) (/* unknown */) /* 0x18 */)\n"
            "{ /* 0x100 */\n"
            "  { /* 0x100 */\n"
            "    static int s /* 0x200 */;\n"
            "    register int r /* 0x3 */;\n"
            "    int i /* 0xc */;\n"
            "    { /* 0x104 */\n"
            "      int8 inner /* 0x14 */;\n"
            "    } /* 0x106 */\n"
            "  } /* 0x108 */\n"
            "} /* 0x110 */\n"
            "typedef void void;\n"
            "typedef int8 char;\n"
            "static int file /* 0x300 */;\n"
            "int this /* 0x0 */;\n"
            "int eh_throw /* 0x0 */;\n"
            "const int n = 42;\n"
            "const double d = 2.5;\n"
            "typedef enum { blob1, blob2 } blobs;\n"
            "const blobs b = 2;\n"
            "blobs *q /* 0x0 */;\n");
}

// The first stream relies on N_OPT with a text that does not name gcc: only then are block entries
// with a desc of 1 skipped, so f prints without an inner block. Its closing N_FUN has the length
// 8, which ends f at 0x10 + 8 = 0x18.
TEST(StabsReader, EntryStreamEdgeCases) {
  std::string err;
  // N_LBRAC desc 1 after a foreign N_OPT is ignored, and so is its N_RBRAC.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"},
                  {N_OPT, 0, 0, "other compiler"},
                  {N_FUN, 0, 0x10, "f:f(0,-11)"},
                  {N_LBRAC, 1, 0, ""},
                  {N_RBRAC, 1, 4, ""},
                  {N_FUN, 0, 8, ""}}),
            "a.c:\ntypedef void void;\nstatic void f ()\n{ /* 0x10 */\n} /* 0x18 */\n");
  // The closing entry is refused by the model, as the message shows, before the reader's own count
  // of open blocks is looked at.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_FUN, 0, 0x10, "f:f(0,-11)"}, {N_RBRAC, 0, 4, ""}}, &err), "failed at 2");
  EXPECT_EQ(err, "debug_end_block: attempt to close top level block\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LBRAC, 0, 0, ""}}, &err), "failed at 1");
  EXPECT_EQ(err, "N_LBRAC not within function\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_EXCL, 0, 5, "never.h"}, {N_LSYM, 0, 0, "x:(1,1)"}}, &err),
            "a.c:\n<undefined> x /* 0x0 */;\n");
  // An unmatched N_EXCL is only a warning. It still takes file number 1, so (1,1) is an undefined
  // type of a known file rather than a number out of range, and x is recorded.
  EXPECT_EQ(err, "Warning: Undefined N_EXCL: never.h\n");
  // An excluded include shares the types of the include it names.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"},
                  {N_BINCL, 0, 5, "h.h"},
                  {N_LSYM, 0, 0, "t:t(1,1)=(0,-2)"},
                  {N_EINCL, 0, 0, ""},
                  {N_EXCL, 0, 5, "h.h"},
                  {N_LSYM, 0, 0, "x:(2,1)"}}),
            "a.c:\nint8 x /* 0x0 */;\n h.h:\ntypedef int8 char;\ntypedef char t;\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "a::b"}}, &err), "failed at 1");
  EXPECT_EQ(err, "Bad stab: a::b\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "x:Yq"}}, &err), "failed at 1");
  EXPECT_EQ(err, "Bad stab: x:Yq\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "x:"}}, &err), "failed at 1");
  EXPECT_EQ(err, "Bad stab: x:\n");
  // Type 6 is read without trouble although it was never defined; the entry fails because a comma,
  // not a semicolon, must stand between the type and the value.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "x:c=e6;2"}}, &err), "failed at 1");
  EXPECT_EQ(err, "Bad stab: x:c=e6;2\n");
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_BCOMM, 0, 0, "blk"}}, &err), "failed at 1");
  EXPECT_EQ(err, "debug_start_common_block: not implemented\n");
  // After an unknown letter the name is kept as written, including the $, so a warning costs
  // nothing but the message.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "$q:(0,-1)"}}, &err),
            "a.c:\ntypedef int32 int;\nint $q /* 0x0 */;\n");
  EXPECT_EQ(err, "Warning: unknown C++ encoded name: $q:(0,-1)\n");
  // Strings without a colon and ignored stab types.
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "plain"}, {N_MAIN, 0, 0, "x:q"}}), "a.c:\n");
}

// counter takes the address of its symbol, section vma 0x1000 plus value 0x24, over the 0 in its
// stab. other has no symbol and keeps 0x77. The reader has no file here, so no leading character
// is dropped and the names have to match in full.
TEST(StabsReader, GlobalsTakeTheValueOfTheirSymbol) {
  Zuk_section data{};
  data.vma = 0x1000;
  Zuk_symbol counter{};
  counter.name = "counter";
  counter.value = 0x24;
  counter.section = &data;
  Zuk_symbol* symbols[] = {&counter};
  EXPECT_EQ(feed({{N_SO, 0, 0, "a.c"}, {N_GSYM, 0, 0, "counter:G(0,-1)"}, {N_GSYM, 0, 0x77, "other:G(0,-1)"}}, nullptr,
                 symbols, 1),
            "a.c:\ntypedef int32 int;\nint counter /* 0x1024 */;\nint other /* 0x77 */;\n");
}

// Nesting that comes from many entries rather than one string: deep block
// and type chains end the printing with a message instead of exhausting
// the stack.
TEST(StabsReader, DeepChainsAreBounded) {
  std::vector<std::string> texts;
  // The 5000 blocks open one inside another before any of them closes. The reader itself only
  // counts them, so the depth first matters when the model is printed.
  std::vector<Entry> blocks = {{N_SO, 0, 0, "a.c"}, {N_FUN, 0, 0, "f:F(0,-1)"}};
  for (int i = 0; i < 5000; ++i) blocks.push_back({N_LBRAC, 0, debug_vma(i), ""});
  for (int i = 0; i < 5000; ++i) blocks.push_back({N_RBRAC, 0, debug_vma(10000 - i), ""});
  std::string err;
  // The 14 characters are the prefix that print_c adds when printing fails. Seeing it here, and
  // not "failed at", also shows that the reader accepted all the entries.
  EXPECT_EQ(feed(blocks, &err).substr(0, 14), "print failed: ");
  EXPECT_NE(err.find("debug_write_block: blocks nested too deeply\n"), std::string::npos);

  std::vector<Entry> chain = {{N_SO, 0, 0, "a.c"}};
  // Builds "a1:t1=*2", "a2:t2=*3" and so on, each a pointer to the number that the next string
  // defines. No single string nests more than one pointer, so stabs_max_type_depth is not reached,
  // and the chain of 5000 forms only through the slots.
  for (int i = 1; i <= 5000; ++i)
    texts.push_back("a" + std::to_string(i) + ":t" + std::to_string(i) + "=*" + std::to_string(i + 1));
  // The pointers are collected in a second loop, once texts has stopped growing. Growth may move
  // the strings, and a pointer from c_str taken earlier could then be left dangling.
  for (const std::string& t : texts) chain.push_back({N_LSYM, 0, 0, t.c_str()});
  EXPECT_EQ(feed(chain, &err).substr(0, 14), "print failed: ");
  EXPECT_NE(err.find("debug_write_type: types nested too deeply\n"), std::string::npos);
}

}  // namespace
}  // namespace dumper
