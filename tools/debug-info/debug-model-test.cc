// The debugging model and its two printers, driven directly: line records,
// type building, class ids and the comparison of cyclic types, and the
// C-like and tags texts of the types, objects and functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"
#include "utility/demangle/demangle.h"

namespace dumper {
namespace {

// Checks the debugging model by recording into it through its own calls and comparing return
// values, messages on standard error and printed text with literal expectations. A test owns a
// Model, which converts to the raw pointer the calls take and frees the model at the end of its
// scope. Pointer arrays handed to the build calls come from debug_model_new with one slot more
// than they have entries; the tests leave that slot unwritten and count on it being null, as it
// ends the list. Printing covers the whole model, so the order of the recording calls shows in the
// expected text.
struct Model {
  debug_info_model* m = debug_create_model();
  ~Model() { debug_free_model(m); }
  operator debug_info_model*() const { return m; }
};

// Prints into memory instead of a file. With OK null, a printer that reports failure fails the
// test and shows the text so far; otherwise the result is handed to the caller to judge.
std::string print(debug_info_model* model, bool tags, debug_demangler demangler = nullptr, bool* ok = nullptr) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  bool result = print_debug_model(f, model, nullptr, nullptr, demangler, tags);
  // The buffer and size of a memory stream are settled only after a flush or close, so the text is
  // copied after this line, and the buffer is then ours to free.
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  if (ok)
    *ok = result;
  else
    EXPECT_TRUE(result) << text;
  return text;
}

// The tags text without its four header lines.
std::string tags_body(debug_info_model* model, debug_demangler demangler = nullptr) {
  std::string text = print(model, true, demangler);
  size_t at = 0;
  // Each round moves just past the next newline, so after four rounds the position is the first
  // character of the fifth line.
  for (int i = 0; i < 4; ++i) at = text.find('\n', at) + 1;
  return text.substr(at);
}

// The false means signed: the same call with true prints as uint32.
debug_type int32(debug_info_model* m) { return debug_build_integer_type(m, 4, false); }

const char** names(debug_info_model* m, std::initializer_list<const char*> list) {
  // The extra slot stays null and ends the list, so the enum builder needs no count.
  auto** a = debug_model_new<const char*>(m, list.size() + 1);
  size_t i = 0;
  for (const char* n : list) a[i++] = n;
  return a;
}

TEST(DebugModel, LineRecordsFillTenSlotsAndStartAnewForAnotherFile) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  // Eleven lines, 100 to 110 at addresses 0x0 to 0xa0, are one more than the ten slots the test is
  // named for, so the last must go into a new group without being lost or put out of order.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(debug_record_line(m, 100 + i, 0x10 * i));
  ASSERT_TRUE(debug_start_source(m, "b.h"));
  ASSERT_TRUE(debug_record_line(m, 7, 0x200));
  ASSERT_TRUE(debug_start_source(m, "a.c"));  // the same file again
  ASSERT_TRUE(debug_record_line(m, 8, 0x210));
  std::string out = print(m, false);
  // a.c, then b.h as a second file of the unit; every line in order.
  std::string expected = "a.c:\n b.h:\n";
  for (int i = 0; i < 11; ++i) {
    char line[80];
    snprintf(line, sizeof line, "/* file a.c line %d addr 0x%x */\n", 100 + i, 0x10 * i);
    expected += line;
  }
  expected += "/* file b.h line 7 addr 0x200 */\n/* file a.c line 8 addr 0x210 */\n";
  EXPECT_EQ(out, expected);
}

TEST(DebugModel, RecordingErrorsAreReported) {
  Model m;
  // Lambdas without captures convert to plain function pointers, which lets each failing call sit
  // in the table beside its message.
  struct Case {
    bool (*call)(debug_info_model*);
    const char* message;
  } cases[] = {
      {[](debug_info_model* m) { return debug_start_source(m, "x"); },
       "debug_start_source: no debug_set_filename call"},
      {[](debug_info_model* m) { return debug_record_line(m, 1, 0); }, "debug_record_line: no current unit"},
      {[](debug_info_model* m) { return debug_end_function(m, 0); }, "debug_end_function: no current function"},
      {[](debug_info_model* m) { return debug_start_block(m, 0); }, "debug_start_block: no current block"},
      {[](debug_info_model* m) { return debug_start_common_block(m, "c"); },
       "debug_start_common_block: not implemented"},
      {[](debug_info_model* m) { return debug_record_label(m, "l", nullptr, 0); },
       "debug_record_label: not implemented"},
  };
  for (const Case& c : cases) {
    // Capturing starts anew for each call, so a message printed by one case cannot satisfy the
    // next.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.call(m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
  }
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  // Recording a function opens its outermost block as well. That block is closed by
  // debug_end_function alone, which is why debug_end_block is refused straight away.
  ASSERT_TRUE(debug_record_function(m, "f", int32(m), true, 0x100));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_end_block(m, 0x104));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug_end_block: attempt to close top level block\n");
  // With this inner block left open, ending the function must be refused too.
  ASSERT_TRUE(debug_start_block(m, 0x104));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_end_function(m, 0x110));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug_end_function: some blocks were not closed\n");
}

TEST(DebugModel, TypesAreBuiltCachedAndTaggedOnce) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  debug_type i = int32(m);
  // Asking twice for a pointer to the same type must give the same object, so pointer identity is
  // compared here and not mere equivalence.
  EXPECT_EQ(debug_build_pointer_type(m, i), debug_build_pointer_type(m, i));
  // Null in gives null out, which lets build calls be nested with a single check on the final
  // result.
  EXPECT_EQ(debug_build_pointer_type(m, nullptr), nullptr);
  debug_type s = debug_build_struct_type(m, true, 4, nullptr);
  // The tagged type is the one to use from here on. Giving it the same tag again returns it
  // unchanged, while a different tag is an error.
  debug_type tagged = debug_tag_type(m, "s", s);
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(debug_tag_type(m, "s", tagged), tagged);
  testing::internal::CaptureStderr();
  EXPECT_EQ(debug_tag_type(m, "t", tagged), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug_tag_type: extra tag attempted\n");
  EXPECT_EQ(debug_lookup_tagged_type(m, "s", DEBUG_KIND_STRUCT), tagged);
  // Lookup goes by tag and kind together, so a struct named s is not found as a union.
  EXPECT_EQ(debug_lookup_tagged_type(m, "s", DEBUG_KIND_UNION), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(debug_make_undefined_type(m, "x", DEBUG_KIND_POINTER), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug_make_undefined_type: unsupported kind\n");
  testing::internal::CaptureStderr();
  // A conflicting size is only a warning: the call still succeeds.
  EXPECT_TRUE(debug_set_type_size(m, i, 8));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: changing type size from 4 to 8\n");
}

TEST(DebugModel, ForwardCyclesYieldNoRealType) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  debug_type slot_a = nullptr, slot_b = nullptr;
  // A forward type keeps the address of its slot and reads it at each use. That is why filling
  // slot_a and slot_b later changes what a and b resolve to, and why a slot has to outlive the
  // uses of its type.
  debug_type a = debug_build_indirect_type(m, &slot_a, "a");
  debug_type b = debug_build_indirect_type(m, &slot_b, "b");
  EXPECT_EQ(debug_get_real_type(m, a), a);  // unfilled: the forward itself
  // From here a leads to b and b leads back to a, so following the slots never reaches a real
  // type.
  slot_a = b;
  slot_b = a;
  testing::internal::CaptureStderr();
  EXPECT_EQ(debug_get_real_type(m, a), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug_get_real_type: circular debug information for a\n");
  // With no real type behind it, the size is given as 0.
  EXPECT_EQ(debug_query_size(m, a), 0u);
  // Written, a cycle of forwards is an undefined type, not endless recursion.
  ASSERT_TRUE(debug_record_variable(m, "v", a, DEBUG_GLOBAL, 0x10));
  EXPECT_EQ(print(m, false), "a.c:\n<undefined> v /* 0x10 */;\n");
}

// struct list { struct list* next; int32 v; }
debug_type make_list(debug_info_model* m, const char* tag) {
  // The slot is allocated in the model because the forward type still refers to it after this
  // function returns; a local variable would leave it dangling.
  debug_type& slot = *debug_model_new<debug_type>(m);
  debug_type fwd = debug_build_indirect_type(m, &slot, tag);
  auto** fields = debug_model_new<debug_field>(m, 3);
  // The struct does not exist yet while its fields are built, so next points to the forward type.
  // It takes bits 0 to 63 and v takes bits 64 to 95; the size of 16 bytes leaves four bytes of
  // padding at the end.
  fields[0] = debug_build_field(m, "next", debug_build_pointer_type(m, fwd), 0, 64, DEBUG_VISIBILITY_PUBLIC);
  fields[1] = debug_build_field(m, "v", int32(m), 64, 32, DEBUG_VISIBILITY_PUBLIC);
  debug_type s = debug_tag_type(m, tag, debug_build_struct_type(m, true, 16, fields));
  // Filling the slot closes the cycle from the struct through next and back to itself.
  slot = s;
  return s;
}

TEST(DebugModel, StructsAreDefinedOnceAndEqualStructsShareAClassId) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  debug_type l1 = make_list(m, "list");
  ASSERT_TRUE(debug_start_source(m, "b.c"));
  // A second, separately built struct of the same shape in another file. Comparing the two runs
  // into their next pointers, which lead back to the structs being compared, so the comparison has
  // to notice the cycle to come to an end.
  debug_type l2 = make_list(m, "list");
  EXPECT_TRUE(debug_types_equivalent(m, l1, l2));
  EXPECT_TRUE(debug_types_equivalent(m, l1, l1));
  ASSERT_TRUE(debug_record_variable(m, "x", l1, DEBUG_GLOBAL, 0x20));
  // Each file prints its own definition, but both carry id 1, and so does the use in x. The
  // variable appears under b.c because that was the current file when it was recorded.
  std::string out = print(m, false);
  EXPECT_EQ(out,
            "a.c:\n"
            "struct list { /* size 16 id 1 */\n"
            "  struct list /* id 1 */ *next; /* bitsize 64, bitpos 0 */\n"
            "  int32 v; /* bitsize 32, bitpos 64 */\n"
            "};\n"
            " b.c:\n"
            "struct list { /* size 16 id 1 */\n"
            "  struct list /* id 1 */ *next; /* bitsize 64, bitpos 0 */\n"
            "  int32 v; /* bitsize 32, bitpos 64 */\n"
            "};\n"
            "struct list /* id 1 */ x /* 0x20 */;\n");
}

TEST(DebugModel, StructsWithDifferentFieldsGetTheirOwnIds) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  auto** f1 = debug_model_new<debug_field>(m, 2);
  f1[0] = debug_build_field(m, "a", int32(m), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  // Tag, size, field type and position all match the first struct; the field name alone differs,
  // and that must be enough for a second id.
  auto** f2 = debug_model_new<debug_field>(m, 2);
  f2[0] = debug_build_field(m, "b", int32(m), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  debug_tag_type(m, "s", debug_build_struct_type(m, true, 4, f1));
  debug_tag_type(m, "s", debug_build_struct_type(m, true, 4, f2));
  std::string out = print(m, false);
  // Only the opening lines matter here, so they are searched for rather than comparing the whole
  // text.
  EXPECT_NE(out.find("struct s { /* size 4 id 1 */"), std::string::npos) << out;
  EXPECT_NE(out.find("struct s { /* size 4 id 2 */"), std::string::npos) << out;
}

// One C-like text per type: each case builds a type, names it "x" as a
// global variable and checks the declaration printed.
TEST(CPrinter, TypeTexts) {
  struct Case {
    const char* expected;
    debug_type (*build)(debug_info_model*);
  } cases[] = {
      {"uint32 x /* 0x0 */;", [](debug_info_model* m) { return debug_build_integer_type(m, 4, true); }},
      {"double x /* 0x0 */;", [](debug_info_model* m) { return debug_build_float_type(m, 8); }},
      {"float80 x /* 0x0 */;", [](debug_info_model* m) { return debug_build_float_type(m, 10); }},
      {"complex float x /* 0x0 */;", [](debug_info_model* m) { return debug_build_complex_type(m, 4); }},
      {"bool8 x /* 0x0 */;", [](debug_info_model* m) { return debug_build_bool_type(m, 1); }},
      {"typedef int32 int;\nint32 (*x)[10] /* 0x0 */;",
       [](debug_info_model* m) {
         // Bounds 0 to 9 print as the count 10. The index type is named int, and the expected text
         // then leaves it out; the array cases with unnamed index types show it after the
         // brackets, as in :int8 and :int32.
         return debug_build_pointer_type(
             m, debug_build_array_type(m, int32(m), debug_name_type(m, "int", int32(m)), 0, 9, false));
       }},
      {"int32 x[2:5]:int8 /* string */ /* 0x0 */;",
       [](debug_info_model* m) {
         // A lower bound other than 0 makes both bounds appear, as [2:5]. In the next case the
         // upper bound of -1 lies below the lower bound of 0 and gives empty brackets.
         return debug_build_array_type(m, int32(m), debug_build_integer_type(m, 1, false), 2, 5, true);
       }},
      {"int32 x[]:int32 /* 0x0 */;",
       [](debug_info_model* m) { return debug_build_array_type(m, int32(m), int32(m), 0, -1, false); }},
      {"enum e { a, b, c = 5 };\nenum e x /* 0x0 */;",
       [](debug_info_model* m) {
         // The first value is left at zero. So a and b follow the usual count of 0 and 1 and print
         // bare, while c breaks it and prints as c = 5.
         auto* values = debug_model_new<debug_signed_vma>(m, 4);
         values[1] = 1;
         values[2] = 5;
         return debug_tag_type(m, "e", debug_build_enum_type(m, names(m, {"a", "b", "c"}), values));
       }},
      {"enum { /* undefined */ } x /* 0x0 */;",
       [](debug_info_model* m) { return debug_build_enum_type(m, nullptr, nullptr); }},
      {"int32 (*x) (/* unknown */) /* 0x0 */;",
       [](debug_info_model* m) {
         // A null argument list means that the arguments are not known, which differs from an
         // empty list.
         return debug_build_pointer_type(m, debug_build_function_type(m, int32(m), nullptr, false));
       }},
      {"void (*x) (int32, uint8 *, ...) /* 0x0 */;",
       [](debug_info_model* m) {
         // Two arguments and the null that ends them; the final true of the function type adds the
         // dots.
         auto** args = debug_model_new<debug_type>(m, 3);
         args[0] = int32(m);
         args[1] = debug_build_pointer_type(m, debug_build_integer_type(m, 1, true));
         return debug_build_pointer_type(m, debug_build_function_type(m, debug_build_void_type(m), args, true));
       }},
      {"void (*x) (...) /* 0x0 */;",
       [](debug_info_model* m) {
         // The single null slot is a list with no entries: the arguments are known to be none, so
         // only the dots appear.
         return debug_build_pointer_type(
             m, debug_build_function_type(m, debug_build_void_type(m), debug_model_new<debug_type>(m, 1), true));
       }},
      {"int32 volatile const x /* 0x0 */;",
       [](debug_info_model* m) { return debug_build_const_type(m, debug_build_volatile_type(m, int32(m))); }},
      {"int32 &x /* 0x0 */;", [](debug_info_model* m) { return debug_build_reference_type(m, int32(m)); }},
      {"range (int32):-3:7 x /* 0x0 */;",
       [](debug_info_model* m) { return debug_build_range_type(m, int32(m), -3, 7); }},
      {"set { int32 }/* bitstring */ x /* 0x0 */;",
       [](debug_info_model* m) { return debug_build_set_type(m, int32(m), true); }},
      {"struct s { /* id 1 */\n};\nint32 struct s /* id 1 */::x /* 0x0 */;",
       [](debug_info_model* m) {
         // A size of 0 is left out of the comment, which then holds the id alone.
         debug_type s = debug_tag_type(m, "s", debug_build_struct_type(m, true, 0, nullptr));
         return debug_build_offset_type(m, s, int32(m));
       }},
      {"<undefined> x /* 0x0 */;",
       [](debug_info_model* m) {
         // The slot is static because the type is printed after this lambda has returned. Nothing
         // fills it, so the forward type stays undefined.
         static debug_type empty_slot = nullptr;
         return debug_build_indirect_type(m, &empty_slot, nullptr);
       }},
  };
  for (const Case& c : cases) {
    // A new model for each case keeps class ids and earlier definitions from leaking into the next
    // expected text.
    Model m;
    ASSERT_TRUE(debug_set_filename(m, "a.c"));
    debug_type t = c.build(m);
    ASSERT_NE(t, nullptr) << c.expected;
    ASSERT_TRUE(debug_record_variable(m, "x", t, DEBUG_GLOBAL, 0));
    std::string out = print(m, false);
    EXPECT_EQ(out, "a.c:\n" + std::string(c.expected) + "\n");
  }
}

TEST(CPrinter, StructsClassesAndFunctions) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  auto** fields = debug_model_new<debug_field>(m, 3);
  fields[0] = debug_build_field(m, "flags", debug_build_integer_type(m, 4, true), 4, 3, DEBUG_VISIBILITY_PUBLIC);
  // The ignore visibility gets a label of its own in the output, and a bit size of 0 is left out
  // of the comment.
  fields[1] = debug_build_field(m, "gone", int32(m), 0, 0, DEBUG_VISIBILITY_IGNORE);
  // The false makes this a union. Having no tag it prints as %anon1, and it still uses up id 1,
  // which is why B and A come out as 2 and 3.
  debug_type s = debug_build_struct_type(m, false, 4, fields);
  ASSERT_TRUE(debug_name_type(m, "u_t", s));

  // class B; class A : public virtual B { private: static int32 count; public: int32 f (int32) const; }
  debug_type b = debug_tag_type(m, "B", debug_build_object_type(m, true, 8, nullptr, nullptr, nullptr, nullptr, true));
  auto** afields = debug_model_new<debug_field>(m, 2);
  // No private label is expected before this member, since a class starts out private; the public
  // label appears only when the methods follow.
  afields[0] = debug_build_static_member(m, "count", int32(m), "_ZN1A5countE", DEBUG_VISIBILITY_PRIVATE);
  auto** bases = debug_model_new<debug_baseclass>(m, 2);
  bases[0] = debug_build_base_class(m, b, 0, true, DEBUG_VISIBILITY_PUBLIC);
  debug_type a_slot = nullptr;
  // The method type needs class A as its domain before A can be built, so a forward type stands in
  // until a_slot is filled below.
  debug_type a_fwd = debug_build_indirect_type(m, &a_slot, "A");
  auto** args = debug_model_new<debug_type>(m, 2);
  args[0] = int32(m);
  debug_type method = debug_build_method_type(m, int32(m), a_fwd, args, false);
  auto** variants = debug_model_new<debug_method_variant>(m, 3);
  // The flags true and false mean const and not volatile, and the 2 is printed as voffset 2.
  variants[0] = debug_build_method_variant(m, "_ZNK1A1fEi", method, DEBUG_VISIBILITY_PUBLIC, true, false, 2, nullptr);
  // The printed arguments come from the method type, not from the mangled name: this variant shows
  // f (int32) although its name encodes an empty list.
  variants[1] = debug_build_static_method_variant(m, "_ZN1A1fEv", method, DEBUG_VISIBILITY_PUBLIC, false, false);
  auto** methods = debug_model_new<debug_method>(m, 2);
  methods[0] = debug_build_method(m, "f", variants);
  a_slot = debug_tag_type(m, "A", debug_build_object_type(m, true, 16, afields, bases, methods, b, false));

  // The false makes the function local to its file, hence static in the text. Parameters, lines
  // and blocks recorded from here to debug_end_function belong to it.
  ASSERT_TRUE(debug_record_function(m, "main", int32(m), false, 0x400));
  ASSERT_TRUE(debug_record_parameter(m, "argc", int32(m), DEBUG_PARM_REG, 0));
  ASSERT_TRUE(debug_record_parameter(m, "ref", int32(m), DEBUG_PARM_REFERENCE, 8));
  ASSERT_TRUE(debug_record_line(m, 3, 0x400));
  ASSERT_TRUE(debug_start_block(m, 0x404));
  ASSERT_TRUE(debug_record_variable(m, "i", int32(m), DEBUG_LOCAL, 12));
  // For a register variable the value is a register number, but it is printed in the same
  // hexadecimal form as an address: 19 gives 0x13.
  ASSERT_TRUE(debug_record_variable(m, "r", int32(m), DEBUG_REGISTER, 19));
  ASSERT_TRUE(debug_record_line(m, 4, 0x408));
  ASSERT_TRUE(debug_end_block(m, 0x40c));
  ASSERT_TRUE(debug_end_function(m, 0x410));
  // The constant is passed as a debug_vma and must be read back as signed, giving -2.
  ASSERT_TRUE(debug_record_integer_constant(m, "k", debug_vma(-2)));
  ASSERT_TRUE(debug_record_float_constant(m, "pi", 3.5));
  ASSERT_TRUE(debug_record_typed_constant(m, "t", int32(m), 9));
  EXPECT_EQ(print(m, false),
            "a.c:\n"
            "typedef union %anon1 { /* size 4 */\n"
            "  uint32 flags; /* bitsize 3, bitpos 4 */\n"
            " /* ignore */:\n"
            "  int32 gone; /* bitpos 0 */\n"
            "} u_t;\n"
            "class B { /* size 8 vtable self  id 2 */\n"
            "};\n"
            "class A : public virtual B /* id 2 */ { /* size 16 vtable class B /* id 2 */  id 3 */\n"
            "  static int32 count; /* _ZN1A5countE */\n"
            " public:\n"
            "  int32 class A /* id 3 */::f (int32) const /* _ZNK1A1fEi voffset 2 */;\n"
            "  static int32 class A /* id 3 */::f (int32) /* _ZN1A1fEv */;\n"
            "};\n"
            "static int32 main (register int32 argc /* 0x0 */, int32 &ref /* 0x8 */)\n"
            "{ /* 0x400 */\n"
            "  /* file a.c line 3 addr 0x400 */\n"
            "  { /* 0x404 */\n"
            "    int32 i /* 0xc */;\n"
            "    register int32 r /* 0x13 */;\n"
            "    /* file a.c line 4 addr 0x408 */\n"
            "  } /* 0x40c */\n"
            "} /* 0x410 */\n"
            "const int k = -2;\n"
            "const double pi = 3.5;\n"
            "const int32 t = 9;\n");
}

char* demangle_for_test(Zuk_file*, const char* name, int) {
  // With DEMANGLE_PARAMS the argument types are part of the result, so _ZN1A1fEi becomes
  // A::f(int). The expected text of the tags test depends on that.
  return cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_ANSI);
}

TEST(TagsPrinter, HeaderVariablesEnumsStructsAndFunctions) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "a.c"));
  ASSERT_TRUE(debug_record_variable(m, "counter", int32(m), DEBUG_GLOBAL, 0));
  // A static variable differs from a global one only in the file: field at the end of its line.
  ASSERT_TRUE(debug_record_variable(m, "hidden", int32(m), DEBUG_STATIC, 4));
  auto* values = debug_model_new<debug_signed_vma>(m, 3);
  // Left unwritten, the first value is 0, so red is 0 and blue is 7.
  values[1] = 7;
  ASSERT_TRUE(
      debug_record_variable(m, "e", debug_build_enum_type(m, names(m, {"red", "blue"}), values), DEBUG_GLOBAL, 8));
  auto* tvalues = debug_model_new<debug_signed_vma>(m, 2);
  // No variable uses this enum; the tag alone is enough for it and its enumerator to be listed.
  // Its enumerator names col, while those of the untagged enum above say unknown.
  debug_tag_type(m, "col", debug_build_enum_type(m, names(m, {"c0"}), tvalues));
  auto** fields = debug_model_new<debug_field>(m, 2);
  fields[0] = debug_build_field(m, "a", int32(m), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  // The struct has no tag, so it is listed as %anon1 with its member ahead of the variable, and
  // both refer to it by that made-up name.
  ASSERT_TRUE(debug_record_variable(m, "anon", debug_build_struct_type(m, true, 4, fields), DEBUG_GLOBAL, 12));
  ASSERT_TRUE(debug_record_function(m, "_ZN1A1fEi", int32(m), true, 0x100));
  // This parameter does not show in the expected line: for a name that demangles, the argument
  // list is taken from the demangled text.
  ASSERT_TRUE(debug_record_parameter(m, "x", int32(m), DEBUG_PARM_STACK, 0));
  ASSERT_TRUE(debug_end_function(m, 0x110));
  // This name does not demangle, so its signature is put together from the recorded parameters,
  // with register in front of y.
  ASSERT_TRUE(debug_record_function(m, "plain", int32(m), false, 0x200));
  ASSERT_TRUE(debug_record_parameter(m, "y", int32(m), DEBUG_PARM_REG, 0));
  ASSERT_TRUE(debug_record_parameter(m, "z", int32(m), DEBUG_PARM_STACK, 0));
  ASSERT_TRUE(debug_end_function(m, 0x210));
  std::string text = print(m, true, demangle_for_test);
  // The first recorded name marks where the header ends, so header and entries can be compared
  // separately.
  size_t body = text.find("counter");
  EXPECT_EQ(text.substr(0, body),
            "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
            "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
            "!_TAG_PROGRAM_AUTHOR\tArno Velt, Mira Dosk and others\t//\n"
            "!_TAG_PROGRAM_NAME\tdissect\t/From Corvid Tessella/\n");
  EXPECT_EQ(text.substr(body),
            "counter\ta.c\t0;\"\tkind:v\ttype:int32\n"
            "hidden\ta.c\t0;\"\tkind:v\ttype:int32\tfile:\n"
            "red\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:0\n"
            "blue\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:7\n"
            "e\ta.c\t0;\"\tkind:v\ttype:enum { red, blue = 7 }\n"
            "col\ta.c\t0;\"\tkind:e\ttype:enum col { c0 }\n"
            "c0\ta.c\t0;\"\tkind:g\tenum:col\tvalue:0\n"
            "%anon1\ta.c\t0;\"\tkind:s\n"
            "a\ta.c\t0;\"\tkind:m\ttype:int32\tstruct:%anon1\taccess:public\n"
            "anon\ta.c\t0;\"\tkind:v\ttype:%anon1\n"
            "f\ta.c\t??;\"\tkind:m\ttype:int32 A::f(int)\tclass:A\n"
            "plain\ta.c\t??;\"\tkind:f\ttype:int32 plain(register int32 y, int32 z)\tfile:\n");
}

TEST(TagsPrinter, ClassesListMembersMethodsAndParents) {
  Model m;
  ASSERT_TRUE(debug_set_filename(m, "c.cc"));
  debug_type b = debug_tag_type(m, "B", debug_build_object_type(m, true, 8, nullptr, nullptr, nullptr, nullptr, false));
  auto** fields = debug_model_new<debug_field>(m, 3);
  // An ignored field is still listed, with the ignore comment as its access.
  fields[0] = debug_build_field(m, "x", int32(m), 0, 0, DEBUG_VISIBILITY_IGNORE);
  // A static member has its own kind, x, and is written with its class, as A::n; the mangled name
  // does not appear.
  fields[1] = debug_build_static_member(m, "n", int32(m), "_ZN1A1nE", DEBUG_VISIBILITY_PUBLIC);
  auto** bases = debug_model_new<debug_baseclass>(m, 3);
  bases[0] = debug_build_base_class(m, b, 0, false, DEBUG_VISIBILITY_PUBLIC);
  // The same base twice, to show that each entry prints its own access and virtual marking: public
  // B, then private virtual B. The position of 64 does not appear in the text.
  bases[1] = debug_build_base_class(m, b, 64, true, DEBUG_VISIBILITY_PRIVATE);
  auto** variants = debug_model_new<debug_method_variant>(m, 2);
  // The method type has neither a domain nor an argument list, so nothing stands before ::g and
  // its arguments print as unknown. The flags false and true give volatile without const.
  variants[0] =
      debug_build_method_variant(m, "_ZN1A1gEv", debug_build_method_type(m, int32(m), nullptr, nullptr, false),
                                 DEBUG_VISIBILITY_PROTECTED, false, true, 0, nullptr);
  auto** methods = debug_model_new<debug_method>(m, 2);
  methods[0] = debug_build_method(m, "g", variants);
  debug_tag_type(m, "A", debug_build_object_type(m, true, 16, fields, bases, methods, nullptr, false));
  // The line for A follows those of its members, because they are written while the class is still
  // being put together.
  EXPECT_EQ(tags_body(m),
            "B\tc.cc\t0;\"\tkind:c\ttype:class\n"
            "x\tc.cc\t0;\"\tkind:m\ttype:int32\tclass:A\taccess:/* ignore */\n"
            "n\tc.cc\t0;\"\tkind:x\ttype:static int32 A::n\tclass:A\taccess:public\n"
            "g\tc.cc\t0;\"\tkind:p\ttype:int32 ::g (/* unknown */) volatile\tclass:A\n"
            "A\tc.cc\t0;\"\tkind:c\ttype:class\tinherits:public B, private virtual B\n");
}

}  // namespace
}  // namespace dumper
