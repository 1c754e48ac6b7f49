// Make rules: quoting, default targets, vpath stripping, line breaking and
// the saved form.
#include "preprocessor/deps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds dependency records through the public functions and compares the complete make rule as
// text. The helper rule writes a record to a memory stream, with the phony targets after it when
// asked, and returns the result as a string. The last test sends a record through the saved form
// and back, then feeds shortened and forged streams to the reader. Records are created and freed
// by hand in each test.
std::string rule(dependency_record* d, unsigned limit, bool phony = false) {
  char* text;
  size_t size;
  FILE* out = open_memstream(&text, &size);
  write_dependency_rule(d, out, limit);
  if (phony) write_phony_targets(d, out);
  // Closing flushes the stream and makes text and size valid, so the string is built after it. The
  // buffer then belongs to the caller, hence the free.
  fclose(out);
  std::string r(text, size);
  free(text);
  return r;
}

TEST(Dependencies, QuotingForMake) {
  dependency_record* d = dependency_record_create();
  add_dependency_target(d, "my file.c", true);
  add_dependency_target(d, "a\\ b", true);
  add_dependency_target(d, "raw name", false);
  add_dependency(d, "cost$.h");
  add_dependency(d, "x#y");
  add_dependency(d, "tab\there");
  EXPECT_EQ(rule(d, 0), "my\\ file.c a\\\\\\ b raw name: cost$$.h x\\#y tab\\\there\n");
  dependency_record_free(d);
}

TEST(Dependencies, DefaultTargets) {
  struct Case {
    const char* source;
    // The "a.b/c" row has its dot in the directory part, which must not be taken for a suffix: the
    // name becomes c.o.
    const char* target;
  } cases[] = {{"src/foo.cc", "foo.o"}, {"README", "README.o"}, {"", "-"}, {"a.b/c", "c.o"}};
  for (const Case& c : cases) {
    dependency_record* d = dependency_record_create();
    add_default_dependency_target(d, c.source);
    add_default_dependency_target(d, "other.c");  // only when no target yet
    EXPECT_EQ(rule(d, 0), std::string(c.target) + ":\n") << c.source;
    dependency_record_free(d);
  }
}

TEST(Dependencies, VpathStripping) {
  dependency_record* d = dependency_record_create();
  // This list has three entries, "build", an empty one and "lib"; the colon at the end adds none.
  // The empty entry matches a name that starts with a slash, which is why /abs.h comes out as
  // abs.h.
  add_dependency_vpath(d, "build::lib:");
  EXPECT_EQ(d->vpath_count, 3u);
  EXPECT_EQ(d->vpath_lengths[1], 0u);
  // Two names keep their prefix: buildx/y.h has no slash right after "build", and build/../x.h
  // would turn into ../x.h, a different file.
  for (const char* name : {"build/x.h", "build/../x.h", "buildx/y.h", "././a.h", ".//b.h", "lib/z.h", "/abs.h"})
    add_dependency(d, name);
  EXPECT_EQ(rule(d, 0), ": x.h build/../x.h buildx/y.h a.h b.h z.h abs.h\n");
  dependency_record_free(d);
}

TEST(Dependencies, LineBreaksAndPhonyRules) {
  dependency_record* d = dependency_record_create();
  add_dependency_target(d, "target.o", true);
  std::string names[] = {"main.c", "include/first-long-header-name.h", "include/second-long-header.h",
                         "a-name-much-longer-than-the-whole-line-limit-of-seventy-two-columns.h", "z.h"};
  for (const auto& n : names) add_dependency(d, n.c_str());
  std::string r = rule(d, 72, true);
  // After the first header the count stands at 49, and the next name of 28 characters would make
  // it 77, over 72, so the line breaks. The long name takes a line of its own and brings the count
  // to 70, so even z.h, at 73, moves on. main.c, the first dependency, gets no phony rule.
  EXPECT_EQ(r,
            "target.o: main.c include/first-long-header-name.h \\\n"
            " include/second-long-header.h \\\n"
            " a-name-much-longer-than-the-whole-line-limit-of-seventy-two-columns.h \\\n"
            " z.h\n"
            "\ninclude/first-long-header-name.h:\n"
            "\ninclude/second-long-header.h:\n"
            "\na-name-much-longer-than-the-whole-line-limit-of-seventy-two-columns.h:\n"
            "\nz.h:\n");
  dependency_record_free(d);
  d = dependency_record_create();
  add_dependency(d, "main.c");
  EXPECT_EQ(rule(d, 72, true), ": main.c\n");
  // A limit below 34 is raised to 34.
  for (int i = 0; i < 4; ++i) add_dependency(d, "0123456789.h");
  // With 34 in force the second header ends at a count of 33 and stays; the third would reach 46
  // and starts a new line.
  EXPECT_EQ(rule(d, 10), ": main.c 0123456789.h 0123456789.h \\\n 0123456789.h 0123456789.h\n");
  dependency_record_free(d);
}

TEST(Dependencies, SaveAndRestore) {
  dependency_record* d = dependency_record_create();
  add_dependency(d, "self.h");
  add_dependency(d, "with space.h");
  // Longer than the 512 bytes restore_dependencies starts with, so its buffer has to grow.
  add_dependency(d, std::string(600, 'n').c_str());
  char* data;
  size_t size;
  FILE* out = open_memstream(&data, &size);
  ASSERT_EQ(save_dependencies(d, out), 0);
  fclose(out);
  std::string saved(data, size);
  free(data);
  dependency_record_free(d);

  // The const_cast is needed for the signature of fmemopen; the stream is opened for reading, so
  // the bytes are not changed.
  auto restore = [](const std::string& bytes, dependency_record* into, const char* own) {
    FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    int r = restore_dependencies(into, in, own);
    fclose(in);
    return r;
  };
  d = dependency_record_create();
  // The saved "self.h" equals the own name and is left out, so two of the three names arrive.
  ASSERT_EQ(restore(saved, d, "self.h"), 0);
  ASSERT_EQ(d->dep_count, 2u);
  // The saved names were quoted; restoring quotes them again.
  EXPECT_STREQ(d->deps[0], "with\\\\\\ space.h");
  EXPECT_EQ(strlen(d->deps[1]), 600u);
  dependency_record_free(d);
  d = dependency_record_create();
  // Without an own name the stream is still read to its end and checked, but nothing is added.
  EXPECT_EQ(restore(saved, d, nullptr), 0);
  EXPECT_EQ(d->dep_count, 0u);
  // Cut anywhere inside, the stream fails.
  for (size_t cut : {size_t(2), size_t(4), size_t(10), saved.size() - 1})
    EXPECT_EQ(restore(saved.substr(0, cut), d, "x"), -1) << cut;
  // A length far beyond the stream (one that would wrap the buffer size)
  // is refused before any allocation.
  std::string huge(4, '\0');
  huge[0] = 1;
  // Adding the reader's 128 spare bytes to this length would wrap round to 63.
  uint64_t len = UINT64_MAX - 64;
  huge.append(reinterpret_cast<const char*>(&len), 8);
  huge += "abc";
  EXPECT_EQ(restore(huge, d, "x"), -1);
  dependency_record_free(d);
}

}  // namespace
