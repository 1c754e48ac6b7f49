// Option finalisation: derived values, the library search path with and
// without a sysroot, the retain-symbols list, and the fatal messages of the
// combinations that cannot work together.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "linker/options/command-line.h"
#include "linker/options/options-test-support.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::join;
using testing::parse;
using testing::parse_and_exit;
using testing::Parsed;

// Keeps only the names, in search order, so a test can compare a whole path in one expectation;
// whether an entry lies in the sysroot is lost here and has to be checked on the entries
// themselves.
std::vector<std::string> names(const Dir_list& dirs) {
  std::vector<std::string> result;
  for (const Search_dir_entry& dir : dirs) result.push_back(dir.name());
  return result;
}

// One command line and the expectations on the options it produces. Each lambda has its own
// closure type, so std::function is what lets the rows share an array.
struct Derived_case {
  std::vector<std::string> words;
  std::function<void(const General_options&)> check;
};

TEST(Finalize, DerivedValues) {
  // Rows with an empty check, such as the two hash bucket fractions, still test something: a value
  // outside [0.0, 1.0) would end the process with a fatal error before the check ran.
  const Derived_case cases[] = {
      {{"-s", "-r"},
       [](auto& o) {
         // The order inside finalize() matters here. It spreads -s to the three debug flags first
         // and only then clears strip_all because of -r; the other way round, the debug sections
         // would be kept.
         EXPECT_FALSE(o.strip_all());
         EXPECT_TRUE(o.strip_debug());
         EXPECT_TRUE(o.strip_debug_pellion());
       }},
      {{"-S"},
       [](auto& o) {
         EXPECT_TRUE(o.strip_debug_non_line());
         EXPECT_TRUE(o.strip_debug_pellion());
       }},
      {{"--strip-debug-non-line"}, [](auto& o) { EXPECT_TRUE(o.strip_debug_pellion()); }},
      {{"-r"}, [](auto& o) { EXPECT_FALSE(o.define_common()); }},
      {{"-r", "-d"}, [](auto& o) { EXPECT_TRUE(o.define_common()); }},
      {{"-r", "-dc"}, [](auto& o) { EXPECT_TRUE(o.define_common()); }},
      {{"-r", "-dp"}, [](auto& o) { EXPECT_TRUE(o.define_common()); }},
      {{}, [](auto& o) { EXPECT_TRUE(o.define_common()); }},
      {{"-z", "execstack"}, [](auto& o) { EXPECT_EQ(o.exec_stack_mode(), 1); }},
      {{}, [](auto& o) { EXPECT_EQ(o.exec_stack_mode(), 0); }},
      {{"--icf=safe"}, [](auto& o) { EXPECT_EQ(o.fold_mode(), 2); }},
      {{"--icf=all"}, [](auto& o) { EXPECT_EQ(o.fold_mode(), 1); }},
      {{"--orphan-handling=warn"}, [](auto& o) { EXPECT_EQ(o.orphan_action(), orphan_warn); }},
      {{"--orphan-handling", "error"}, [](auto& o) { EXPECT_EQ(o.orphan_action(), orphan_error); }},
      {{"-M"},
       [](auto& o) {
         // finalize() writes both the value and the given mark for -M, so later code cannot tell
         // it from an explicit -Map. The next row shows that a real -Map wins.
         EXPECT_STREQ(o.Map(), "-");
         EXPECT_TRUE(o.Map_given());
       }},
      {{"-M", "-Map", "out.map"}, [](auto& o) { EXPECT_STREQ(o.Map(), "out.map"); }},
      {{"-n"}, [](auto& o) { EXPECT_TRUE(o.static_link()); }},
      {{"-N"}, [](auto& o) { EXPECT_TRUE(o.static_link()); }},
      {{"--thread-count=4", "--thread-count-middle=2"},
       [](auto& o) {
         // The general count fills only the phases still at zero: 4 goes to the initial and final
         // phases, while the middle one keeps its own 2.
         EXPECT_EQ(o.thread_count_initial(), 4u);
         EXPECT_EQ(o.thread_count_middle(), 2u);
         EXPECT_EQ(o.thread_count_final(), 4u);
       }},
      {{"-Bgroup"},
       [](auto& o) {
         // The value comes from -Bgroup, yet the option must go on counting as not given by the
         // user.
         EXPECT_STREQ(o.unresolved_symbols(), "report-all");
         EXPECT_FALSE(o.unresolved_symbols_given());
       }},
      {{"-Bshareable"},
       [](auto& o) {
         // -Bshareable has to become shared before the default of allow_shlib_undefined is chosen,
         // because that default depends on shared().
         EXPECT_TRUE(o.shared());
         EXPECT_TRUE(o.allow_shlib_undefined());
         EXPECT_FALSE(o.allow_shlib_undefined_given());
       }},
      {{"-shared", "--no-allow-shlib-undefined"}, [](auto& o) { EXPECT_FALSE(o.allow_shlib_undefined()); }},
      {{"--rosegment-gap=0x1000"}, [](auto& o) { EXPECT_TRUE(o.rosegment()); }},
      {{"--oformat=binary"}, [](auto& o) { EXPECT_EQ(o.output_format_kind(), object_format_binary); }},
      {{"--hash-bucket-empty-fraction=0.0"}, [](auto&) {}},
      {{"--hash-bucket-empty-fraction=0.99"}, [](auto&) {}},
      {{"-shared", "-F", "libf.so", "-f", "liba.so"}, [](auto& o) { EXPECT_TRUE(o.shared()); }},
  };
  for (const Derived_case& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    // The temporary returned by parse() lives until the end of this full expression, so the
    // reference handed to the check stays valid while it runs.
    c.check(parse(c.words)->options());
  }
}

// The command line needs -z norelro, since relro together with an incremental link is fatal and
// would end the run before any of the three milder conflicts was reached.
TEST(Finalize, IncrementalLinksDropWhatTheyCannotDo) {
  testing::install_test_reporter();
  // The count is taken beforehand and compared as a difference, so warnings from earlier tests in
  // the same process do not matter.
  int warnings = testing::reported_warnings();
  std::unique_ptr<Parsed> p =
      parse({"--incremental", "-z", "norelro", "--gc-sections", "--icf=all", "--compress-debug-sections=zlib"});
  // One warning each for --gc-sections, --icf and --compress-debug-sections, whose values are then
  // reset as checked below.
  EXPECT_EQ(testing::reported_warnings(), warnings + 3);
  EXPECT_FALSE(p->options().gc_sections());
  EXPECT_EQ(p->options().fold_mode(), 0);
  EXPECT_STREQ(p->options().compress_debug_sections(), "none");
}

TEST(Finalize, Demangling) {
  // A variable inherited from the environment of the test run would turn the first expectation
  // around.
  unsetenv("GATHERER_NO_DEMANGLE");
  EXPECT_TRUE(parse({})->options().demangling_on());
  EXPECT_FALSE(parse({"--no-demangle"})->options().demangling_on());
  EXPECT_TRUE(parse({"--demangle"})->options().demangling_on());
  // Only the presence of the variable counts, as finalize() compares the getenv result with
  // nullptr and does not look at the text. An explicit --demangle is examined first and therefore
  // overrides it.
  setenv("GATHERER_NO_DEMANGLE", "", 1);
  EXPECT_FALSE(parse({})->options().demangling_on());
  EXPECT_TRUE(parse({"--demangle"})->options().demangling_on());
  unsetenv("GATHERER_NO_DEMANGLE");
#if __has_include("utility/demangle/demangle.h")
  // Without the demangler header every style lookup yields 0, which is fatal, so a known style can
  // be tested only when the header is there.
  EXPECT_TRUE(parse({"--demangle=dlang"})->options().demangling_on());
#endif
  // The explicit Matcher demands that the whole error output equal the text; a bare string would
  // be taken as a regular expression to search for. The exit happens in a child process, so the
  // test itself goes on.
  EXPECT_EXIT(parse_and_exit({"--demangle=klingon"}), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("quarry: fatal error: unknown demangling style 'klingon'\n"));
}

// Entries that ask for the prefix get "/" put in front unchanged, so "/lib" becomes "//lib". In
// "P,/a::/b" the "P," is skipped and the empty item between the colons is dropped, whereas the
// trailing colon of "/a:" adds ".", which turns into "/.".
TEST(Finalize, LibraryPathWithoutSysroot) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  } cases[] = {
      // The default sysroot "/" goes in front of the system directories.
      {{}, {"//lib", "//usr/lib"}},
      {{"-L", "/x", "-Lrel"}, {"/x", "rel", "//lib", "//usr/lib"}},
      {{"-nostdlib"}, {}},
      {{"-L/x", "-nostdlib"}, {"/x"}},
      // -Y replaces the system directories, -nostdlib or not.
      {{"-Y", "P,/a::/b"}, {"//a", "//b"}},
      {{"-Y", "/a:"}, {"//a", "/."}},
      {{"-Y", "/a", "-nostdlib"}, {"//a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    std::unique_ptr<Parsed> p = parse(c.words);
    EXPECT_EQ(names(p->options().library_path()), c.expected);
    // With "/" as sysroot, -L directories are not marked as inside it: the test wants a slash
    // right after the sysroot's length, and in "/x" that position holds "x".
    for (const Search_dir_entry& dir : p->options().library_path())
      EXPECT_EQ(dir.is_in_sysroot(), dir.prefix_with_sysroot()) << dir.name();
  }
}

TEST(Finalize, LibraryPathWithSysroot) {
  test_support::Temp_dir dir;
  std::string sysroot = dir.path() + "/sr";
  // Parents come before children because mkdir creates one level at a time. The directories must
  // really exist, so that the path containing ".." can be resolved.
  for (const char* sub : {"/sr", "/sr/usr", "/sr/usr/local", "/sr/usr/local/lib", "/sr2"})
    ASSERT_EQ(mkdir((dir.path() + sub).c_str(), 0755), 0);
  std::unique_ptr<Parsed> p = parse({"--sysroot=" + sysroot, "-L", sysroot + "/usr/local/lib", "-L", sysroot, "-L",
                                     dir.path() + "/sr2", "-L", sysroot + "/usr/../usr/local/lib"});
  const Dir_list& dirs = p->options().library_path();
  // Four -L directories in command-line order, followed by the two system directories that
  // finalize_library_path() appends.
  ASSERT_EQ(dirs.size(), 6u);
  EXPECT_TRUE(dirs[0].is_in_sysroot());
  // The sysroot itself, and a sibling whose name it begins, are not inside.
  EXPECT_FALSE(dirs[1].is_in_sysroot());
  // The resolved name has "2" where a directory below the sysroot would have "/".
  EXPECT_FALSE(dirs[2].is_in_sysroot());
  // This spelling resolves to the same directory as the first -L, which shows that the comparison
  // uses the resolved path and not the text as written.
  EXPECT_TRUE(dirs[3].is_in_sysroot());
  EXPECT_EQ(dirs[4].name(), sysroot + "/lib");
  EXPECT_EQ(dirs[5].name(), sysroot + "/usr/lib");
  EXPECT_TRUE(dirs[4].is_in_sysroot());

  const General_options& o = p->options();
  EXPECT_TRUE(o.is_under_system_search_dir((sysroot + "/usr/lib/libc.so").c_str()));
  EXPECT_TRUE(o.is_under_system_search_dir((sysroot + "/usr/local/lib/libz.a").c_str()));
  // Names merely beginning like a system directory are not under it.
  EXPECT_FALSE(o.is_under_system_search_dir((sysroot + "/usr/lib64/libc.so").c_str()));
  EXPECT_FALSE(o.is_under_system_search_dir((sysroot + "/usr/libexec/x").c_str()));
  // The host's own library directory does not count once the sysroot lies elsewhere.
  EXPECT_FALSE(o.is_under_system_search_dir("/usr/lib/libc.so"));

  // The old option set must go first. Assignment alone would build the new set before destroying
  // the old one, and a set that goes away clears the process-wide registry.
  p.reset();
  // The sysroot ends in a slash here, so none is inserted before the relative "lib", while
  // "/usr/lib" keeps its own and ends up with two. The last case has no trailing slash, and
  // add_sysroot() supplies the missing one.
  p = parse({"--sysroot", sysroot + "/", "-Y", "lib:/usr/lib"});
  EXPECT_EQ(names(p->options().library_path()), (std::vector<std::string>{sysroot + "/lib", sysroot + "//usr/lib"}));
  p.reset();
  p = parse({"--sysroot", sysroot, "-Y", "lib"});
  EXPECT_EQ(names(p->options().library_path()), std::vector<std::string>{sysroot + "/lib"});
}

TEST(Finalize, RetainedSymbols) {
  test_support::Temp_dir dir;
  // The text covers each line ending: "\r\n" loses its carriage return, the blank line is kept as
  // an empty name, and "last" is retained although no newline follows it.
  std::string list = dir.write("keep.txt", "main\r\nfoo\n\nbar\r\nlast");
  std::unique_ptr<Parsed> p = parse({"--retain-symbols-file", list});
  EXPECT_EQ(p->options().retained_symbol_names(), (String_set{"main", "foo", "", "bar", "last"}));
  p.reset();

  EXPECT_EXIT(parse_and_exit({"--retain-symbols-file=/nonexistent/keep"}), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("quarry: fatal error: unable to open -retain-symbols-file file "
                                                     "/nonexistent/keep: No such file or directory\n"));
  // A file that opens but cannot be read would cut the list short.
  EXPECT_EXIT(parse_and_exit({"--retain-symbols-file", dir.path()}), ::testing::ExitedWithCode(1),
              ::testing::Matcher<const std::string&>("quarry: fatal error: unable to read -retain-symbols-file file " +
                                                     dir.path() + ": Is a directory\n"));
}

// Several rows break more than one rule and so pin the order of the checks: "-shared -pie -r" must
// report -pie, not -r. "-G -N" is reported as -static because -N implies a static link. The nan
// row passes the test for negative values and is caught only because the upper bound is written as
// a negated "less than".
TEST(Finalize, IncompatibleOptions) {
  test_support::Temp_dir dir;
  // The list has to be a readable file, since finalize() reads it before checking for incompatible
  // options; otherwise the -r row would fail with the message about opening the file.
  std::string list = dir.write("keep.txt", "main\n");
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"-shared", "-static"}, "-shared and -static are incompatible"},
      {{"-shared", "-pie", "-r"}, "-shared and -pie are incompatible"},
      {{"-shared", "-r"}, "-shared and -r are incompatible"},
      {{"-G", "-N"}, "-shared and -static are incompatible"},
      {{"-pie", "-static", "-r"}, "-pie and -static are incompatible"},
      {{"-pie", "-r"}, "-pie and -r are incompatible"},
      {{"-F", "libf.so"}, "-F/--filter may not used without -shared"},
      {{"-f", "liba.so"}, "-f/--auxiliary may not be used without -shared"},
      {{"-r", "--retain-symbols-file", list}, "-retain-symbols-file does not yet work with -r"},
      {{"--oformat=binary", "-shared"}, "binary output format not compatible with -shared or -pie or -r"},
      {{"--oformat", "binary", "-r"}, "binary output format not compatible with -shared or -pie or -r"},
      {{"--hash-bucket-empty-fraction=1.0"}, "--hash-bucket-empty-fraction value 1 out of range [0.0, 1.0)"},
      {{"--hash-bucket-empty-fraction=-0.5"}, "--hash-bucket-empty-fraction value -0.5 out of range [0.0, 1.0)"},
      {{"--hash-bucket-empty-fraction=nan"}, "--hash-bucket-empty-fraction value nan out of range [0.0, 1.0)"},
      {{"--incremental-changed"},
       "Options --incremental-changed, --incremental-unchanged, --incremental-unknown require "
       "the use of --incremental"},
      {{"--incremental-startup-unchanged", "--no-incremental"},
       "Options --incremental-changed, --incremental-unchanged, --incremental-unknown require "
       "the use of --incremental"},
      {{"--incremental"}, "incremental linking is not compatible with -z relro"},
      {{"--incremental-full", "-z", "norelro", "-r", "-q"}, "incremental linking is not compatible with -r"},
      {{"--incremental-full", "-z", "norelro", "--emit-relocs"},
       "incremental linking is not compatible with --emit-relocs"},
      {{"--incremental", "--plugin", "p.so"}, "incremental linking is not compatible with --plugin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("quarry " + join(c.words));
    EXPECT_EXIT(parse_and_exit(c.words), ::testing::ExitedWithCode(1),
                ::testing::Matcher<const std::string&>("quarry: fatal error: " + c.message + "\n"));
  }
}

}  // namespace
}  // namespace quarry
