// Finding and stacking files: end to end through prepx-probe (command-line
// includes, precompiled-header candidates, the hooks, dependencies, the
// include-guard report) and directly for what only directives reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"
#include "utility/checksum.h"

namespace {

// The arguments are taken by value, so the program path can be put in front without changing the
// caller's list. SearchPaths inserts "-E" first and calls this afterwards, which leaves the path
// ahead of it.
test_support::Command_result probe(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("prepx-probe"));
  return test_support::run(args);
}

TEST(Files, ThroughTheProbe) {
  test_support::Temp_dir dir;
  std::string main = dir.write("m.c", "main\n");
  std::string h = dir.write("h.h", "header\n");
  // Here the precompiled header is a directory, so each file in it is a candidate. The file b is
  // written before a, so the name order the cases expect cannot come from the order of creation.
  ASSERT_EQ(mkdir(dir.file("p.h.gch").c_str(), 0755), 0);
  dir.write("p.h.gch/b", "");
  dir.write("p.h.gch/a", "");
  std::string p = dir.write("p.h", "not read\n");
  // This one is a plain file, and q.h itself is never written. Once the candidate is refused there
  // is no text to fall back on, and the lookup has to end in the missing-file message.
  dir.write("q.h.gch", "");
  std::string d = dir.path();
  // A line marker records the name it enters without looking for it; an
  // import compares with every file of the same time and size, and the
  // marker's has neither.
  std::string marked =
      dir.write("marked.c", "# 1 \"" + h + "\" 1\nin\n# 2 \"" + d + "/marked.c\" 2\n#include \"" + h + "\"\n");
  std::string imported =
      dir.write("imported.c", "# 1 \"fake.h\" 1\n# 2 \"" + d + "/imported.c\" 2\n#import \"e.h\"\nx\n");
  // An empty file dated zero has the same size and time as a record that was never filled in. That
  // makes e.h the header most easily confused with the marker's fake.h, and the case expects no
  // message beyond the deprecation warning.
  std::string empty = dir.write("e.h", "");
  timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, empty.c_str(), epoch, 0), 0);
  // Both streams are compared whole, so the order of messages counts. The digit after a valid_pch
  // path is the answer for that candidate: with "-valid-pch b", p.h.gch/a gives 0, p.h.gch/b gives
  // 1, and read_pch then names b.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"command-line include", {"-E", "-include", h, main}, "header\nmain\n", ""},
      {"candidates of a .gch directory in name order, the valid one read",
       {"-E", "-valid-pch", "b", "-include", p, main},
       "valid_pch " + d + "/p.h.gch/a 0\nvalid_pch " + d + "/p.h.gch/b 1\nread_pch " + d + "/p.h.gch/b\nmain\n",
       ""},
      {"no valid candidate",
       {"-E", "-valid-pch", "none", "-include", p, main},
       "valid_pch " + d + "/p.h.gch/a 0\nvalid_pch " + d + "/p.h.gch/b 0\nnot read\nmain\n",
       ""},
      {"no valid candidate and no header",
       {"-E", "-valid-pch", "none", "-include", d + "/q.h", main},
       "valid_pch " + d + "/q.h.gch 0\nmain\n",
       ":0:0: error[0]: one or more PCH files were found, but they were invalid\n"
       ":0:0: error[0]: use -Winvalid-pch for more information\n"
       ":0:0: fatal[0]: " +
           d + "/q.h: No such file or directory\n"},
      {"missing header answered by the host",
       {"-E", "-missing-header", "nope.h=" + h, "-include", "nope.h", main},
       "missing_header nope.h\nheader\nmain\n",
       ""},
      {"missing header",
       {"-E", "-include", d + "/nope.h", main},
       "main\n",
       ":0:0: fatal[0]: " + d + "/nope.h: No such file or directory\n"},
      {"missing header as a dependency",
       {"-E", "-deps", "1", "-set", "deps_missing_files=1", "-include", "nope.h", main},
       "main\nm.o: " + main + " nope.h\n",
       ""},
      {"dependency rule", {"-deps", "1", "-include", h, "-E", main}, "header\nmain\nm.o: " + main + " " + h + "\n", ""},
      {"headers without guards",
       {"-E", "-set", "print_include_names=1", "-include", h, main},
       "header\nmain\n",
       "Multiple include guards may be useful for:\n" + h + "\n"},
      {"a header a line marker entered, then included", {"-E", marked}, "in\nheader\n", ""},
      {"an import beside a name a line marker entered",
       {"-E", imported},
       "x\n",
       imported + ":2:2: warning[1]: #import is a deprecated ORX extension\n"},
      {"a header read twice needs no report",
       {"-E", "-set", "print_include_names=1", "-include", h, "-include", h, main},
       "header\nheader\nmain\n",
       ""},
  };
  for (const Case& c : cases) {
    test_support::Command_result r = probe(c.args);
    // Zero is expected even from the cases whose error text holds a fatal line; the message, not
    // the exit status, tells them apart.
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Where the search starts and which path a found header gets.
TEST(Files, SearchPaths) {
  test_support::Temp_dir dir;
  std::string d = dir.path();
  // Parents must come before children, because mkdir makes just the last component: "one" has to
  // exist before "one/dh.h". The directory "a" stays empty and is there so that "a/.." in the
  // detour can be resolved.
  for (const char* sub : {"a", "sys", "one", "two", "abs", "one/dh.h", "pch"})
    ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0) << sub;
  dir.write("sys/x.h", "__FILE__\n");
  dir.write("one/n.h", "first\n");
  dir.write("two/n.h", "second\n");
  // Traced for next.c: the absolute include prints "abs", and its include_next, having no place in
  // the chain, starts at one/ and prints "first". Then m.h is found in one/ and goes on to
  // two/m.h, which prints "one" and "two".
  dir.write("abs/n.h", "abs\n#include_next <n.h>\n");
  dir.write("one/m.h", "one\n#include_next <m.h>\n");
  dir.write("two/m.h", "two\n");
  dir.write("two/dh.h", "a file behind a directory of its name\n");
  dir.write("pch/d.h", "#include \"p.h\"\n");
  dir.write("pch/p.h", "p\n");
  // The candidate files can be empty because the -valid-pch option decides which of them is
  // accepted, and no case depends on their contents.
  dir.write("pch/p.h.gch", "");
  dir.write("pch/q.h", "q\n");
  dir.write("pch/q.h.gch", "");
  // The detour is five characters longer than the direct path, the length of "/a/..", so the
  // canonical form is the shorter one and replaces it for a system directory.
  std::string detour = d + "/a/../sys";
  // The temporary directory may itself be reached through a symbolic link, so the expected
  // canonical path is built from the resolved name. realpath allocates the result when given a
  // null buffer, hence the free; if it fails, the plain path is used.
  char* resolved = realpath(d.c_str(), nullptr);
  std::string real_d = resolved ? resolved : d;
  free(resolved);
  std::string x = dir.write("x.c", "#include <x.h>\n");
  std::string next = dir.write("next.c", "#include \"" + d + "/abs/n.h\"\n#include <m.h>\n#include <dh.h>\n");
  std::string p = dir.write("p.c", "#include \"pch/p.h\"\n#include \"pch/q.h\"\nmain\n");
  std::string plain = dir.write("plain.c", "main\n");
  // In the include listing, "x" marks a refused precompiled header, "!" an accepted one, and a
  // leading dot one level of nesting. The first pch case accepts only q.h.gch, yet q.h is still
  // read as text and never asked about, since p.h was the first include.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"a system directory's path made canonical when shorter",
       {"-builtins", "-isystem", detour, x},
       "\"" + real_d + "/sys/x.h\"\n",
       ""},
      {"canonical paths switched off",
       {"-builtins", "-set", "canonical_system_headers=0", "-isystem", detour, x},
       "\"" + detour + "/x.h\"\n",
       ""},
      {"an ordinary directory keeps its path", {"-builtins", "-I", detour, x}, "\"" + detour + "/x.h\"\n", ""},
      {"include_next from an absolute path starts at the chain's head; from a chain, after its directory; "
       "a directory named like the header is passed over",
       {"-I", d + "/one", "-I", d + "/two", next},
       "abs\nfirst\none\ntwo\na file behind a directory of its name\n",
       ""},
      {"a precompiled header only for the main file's first include",
       {"-valid-pch", "q.h.gch", "-set", "print_include_names=1", p},
       "valid_pch " + d + "/pch/p.h.gch 0\np\nq\nmain\n",
       "x " + d + "/pch/p.h.gch\nMultiple include guards may be useful for:\n" + d + "/pch/p.h\n" + d + "/pch/q.h\n"},
      {"a valid one replaces the header's text",
       {"-valid-pch", "p.h.gch", "-set", "print_include_names=1", p},
       "valid_pch " + d + "/pch/p.h.gch 1\nread_pch " + d + "/pch/p.h.gch\nq\nmain\n",
       "! " + d + "/pch/p.h.gch\nMultiple include guards may be useful for:\n" + d + "/pch/q.h\n"},
      // A header of a default include is looked up one level down.
      {"a rejected one, one level down",
       {"-valid-pch", "none", "-set", "print_include_names=1", "-default-include", d + "/pch/d.h", plain},
       "valid_pch " + d + "/pch/p.h.gch 0\np\nmain\n",
       ".x " + d + "/pch/p.h.gch\nMultiple include guards may be useful for:\n" + d + "/pch/d.h\n" + d + "/pch/p.h\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-E");
    test_support::Command_result r = probe(args);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Some block device this host lets us open, if any.
std::string openable_block_device() {
  for (const char* path : {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/zram0", "/dev/ram0"}) {
    struct stat st;
    // The type is checked before opening, so a missing name or a node of another kind is passed
    // over without being touched.
    if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    int fd = open(path, O_RDONLY | O_NOCTTY);
    // A device this user may not open is of no use: the include would then fail on opening, before
    // the block device message could be reached.
    if (fd < 0) continue;
    close(fd);
    return path;
  }
  return "";
}

TEST(Files, BlockDeviceIsNotRead) {
  std::string device = openable_block_device();
  if (device.empty()) GTEST_SKIP() << "no block device can be opened here";
  test_support::Temp_dir dir;
  // The same device is included twice on purpose, and one message is expected. Its column 10 is
  // the opening quote, which follows the nine characters of "#include ".
  std::string main = dir.write("m.c", "#include \"" + device + "\"\n#include \"" + device + "\"\nafter\n");
  test_support::Command_result r = probe({"-E", main});
  EXPECT_EQ(r.out, "after\n");
  // Marked unreadable: the second include says nothing more.
  EXPECT_EQ(r.err, main + ":1:10: error[0]: " + device + " is a block device\n");
}

TEST(Files, DependencyRuleBreaksWithPhonyTargets) {
  test_support::Temp_dir dir;
  std::string main = dir.write("m.c", "");
  std::vector<std::string> args = {"-E", "-deps", "1", "-set", "deps_phony_targets=1"};
  std::vector<std::string> headers;
  // Two long names push the rule past one output line, so that it has to be broken.
  for (const char* n : {"first-header-with-a-long-name.h", "second-header-with-a-long-name.h", "third.h"}) {
    headers.push_back(dir.write(n, ""));
    args.insert(args.end(), {"-include", headers.back()});
  }
  args.push_back(main);
  test_support::Command_result r = probe(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Keeps the first rule with its final newline and drops the blank line and the phony targets:
  // "a\n\nb" gives "a\n". If no blank line is found, npos + 1 wraps to 0, the rule is empty, and
  // the line count check below fails.
  std::string rule = r.out.substr(0, r.out.find("\n\n") + 1);
  size_t lines = 0;
  // Each pass takes one line without its newline. The last line is the one whose newline ends the
  // rule; it must not end in a space and backslash, while every earlier line must.
  for (size_t at = 0, nl; (nl = rule.find('\n', at)) != std::string::npos; at = nl + 1, ++lines) {
    std::string line = rule.substr(at, nl - at);
    bool last = nl + 1 == rule.size();
    EXPECT_EQ(last, line.size() < 2 || line.substr(line.size() - 2) != " \\") << line;
  }
  EXPECT_GT(lines, 1u) << r.out;
  // A phony target is the header's name and a colon alone on a line. The leading newline in the
  // pattern keeps the name inside the main rule from matching.
  for (const std::string& h : headers) EXPECT_NE(r.out.find("\n" + h + ":\n"), std::string::npos) << r.out;
}

// A reader over real files, for what only the directives reach.
struct Files {
  // The constructor points line_table and the diagnostic capture at this object's members, so two
  // of these must not be alive at once. The destructor's body runs before the members are
  // destroyed, so the reader goes while reg, diags and dir still exist.
  line_map_registry reg;
  prepx_reader* r;
  std::vector<std::string> diags;
  test_support::Temp_dir dir;
  Files() {
    linemap_setup(&reg, BUILTINS_LOCATION);
    line_table = &reg;
    r = prepx_create_reader(lang_gnuc11, nullptr, &reg);
    r->callbacks.diagnostic = test_reader::record;
    test_reader::captured = &diags;
    prepx_setup_converters(r);
  }
  ~Files() {
    prepx_destroy_reader(r);
    prepx::forget_file_entries();
    line_table = nullptr;
    linemap_release(&reg);
  }
  // ASSERT_NE returns from the enclosing function, which must be void. On failure it leaves only
  // this helper; the calling test is marked failed but runs on.
  void open_main() { ASSERT_NE(prepx_read_main_file(r, dir.write("m.c", "main\n").c_str()), nullptr); }
  bool include(const std::string& path, int kind = 0) { return prepx::stack_include(r, path.c_str(), false, kind, 0); }
  const char* top_path() { return prepx_file_path(prepx_buffer_file(prepx_top_buffer(r))); }
};

// utimensat takes the access time first and the modification time second; both are set alike.
// Files written one after another would otherwise differ in time and might never reach the
// comparison of contents.
void same_time(const std::vector<std::string>& paths) {
  timespec times[2] = {{1000000, 0}, {1000000, 0}};
  for (const std::string& p : paths) ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(Files, OnceOnlyByContents) {
  Files f;
  f.open_main();
  // All three files are five bytes long and get one date, so z.h differs from x.h in contents
  // alone. It is therefore the case that shows size and time are not enough to refuse a file.
  std::string x = f.dir.write("x.h", "same\n"), y = f.dir.write("y.h", "same\n"), z = f.dir.write("z.h", "diff\n");
  same_time({x, y, z});
  EXPECT_TRUE(f.include(x, 2));  // import
  EXPECT_FALSE(f.include(x, 2));
  EXPECT_FALSE(f.include(y));  // the same contents under another name, while x.h is on the stack
  EXPECT_TRUE(f.include(z));
  EXPECT_EQ(f.diags, std::vector<std::string>{});
}

TEST(Files, GuardedHeader) {
  Files f;
  f.open_main();
  std::string g = f.dir.write("g.h", "guarded\n");
  // G is made to look defined by setting its node type directly, since no #define is run here.
  prepx_identifier* guard = prepx_intern(f.r, "G", 1);
  guard->node_type = node_macro;
  // As the directives leave it after #ifndef G ... #endif with nothing
  // after the #endif, and, for the second file, with text after it.
  ASSERT_TRUE(f.include(g));
  // The guard has to be set while the header is still the top buffer, because popping that buffer
  // is what ties the guard to its file. Set after the pop, it would not belong to g.h.
  f.r->guard_macro = guard;
  prepx::pop_buffer(f.r);
  EXPECT_FALSE(f.include(g));
  std::string t = f.dir.write("t.h", "text after\n");
  ASSERT_TRUE(f.include(t));
  f.r->guard_macro = guard;
  f.r->guard_valid = false;
  prepx::pop_buffer(f.r);
  EXPECT_TRUE(f.include(t));
}

TEST(Files, NameMap) {
  // The host's directory outlives the reader.
  prepx_include_dir d{};
  Files f;
  f.open_main();
  ASSERT_EQ(mkdir(f.dir.file("sub").c_str(), 0755), 0);
  // Each line maps its first word to its second, with spaces or tabs between, and further words
  // are dropped. A relative target is taken from the map's own directory, so a.h becomes sub/b.h
  // there. The target of c.h is absolute and absent, and the error names the header as it was
  // asked for.
  f.dir.write("header.orx", "  a.h\tsub/b.h   ignored\nc.h /nowhere/c.h\n");
  std::string b = f.dir.write("sub/b.h", "b\n");
  d.name = f.dir.path().c_str();
  prepx_set_include_chains(f.r, &d, &d, false);
  f.r->options.remap_names = 1;
  ASSERT_TRUE(prepx::stack_include(f.r, "a.h", true, 0, 0));
  EXPECT_STREQ(f.top_path(), b.c_str());
  EXPECT_FALSE(prepx::stack_include(f.r, "c.h", true, 0, 0));
  EXPECT_EQ(f.diags, std::vector<std::string>{"fatal[0]: c.h: No such file or directory"});
}

TEST(Files, ReadErrorOnce) {
  Files f;
  f.open_main();
  std::string e = f.dir.write("e.h", "e\n");
  prepx_file* file = prepx::find_file(f.r, e.c_str(), f.r->no_search_dir, false, false, false, 0);
  ASSERT_NE(file->fd, -1);
  // A descriptor open for writing only fails to read.
  int w = open(e.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  // dup2 closes the readable descriptor and puts the write-only one under the same number, so the
  // file record needs no change. The record then has its own copy, and w can be closed.
  ASSERT_EQ(dup2(w, file->fd), file->fd);
  close(w);
  EXPECT_FALSE(prepx::stack_file(f.r, file, false, 0));
  // The second attempt must fail without a word, which is why one diagnostic is expected for two
  // calls.
  EXPECT_FALSE(prepx::stack_file(f.r, file, false, 0));
  EXPECT_EQ(f.diags, std::vector<std::string>{"fatal[0]: " + e + ": Bad file descriptor"});
}

std::string stream_bytes(FILE* s) {
  std::string bytes;
  rewind(s);
  // getc's result is kept as an int, so a byte of 0xFF is not mistaken for EOF. Zero bytes are
  // kept too, which the binary entries need.
  for (int c; (c = getc(s)) != EOF;) bytes.push_back(char(c));
  return bytes;
}

FILE* stream_of(const std::string& bytes) {
  FILE* s = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), s);
  // Without the rewind the reader would start at the end of what was just written; C also requires
  // a repositioning or flush between writing a stream and reading it.
  rewind(s);
  return s;
}

TEST(Files, SavedEntries) {
  Files f;
  f.open_main();
  // The sizes are 6, 2 and 12 bytes, and the main file has 5. They are entered as 5, 6, 2, 12, so
  // the saved order 2, 5, 6, 12 can only come from sorting.
  std::string texts[] = {"three\n", "a\n", "eleven char\n"};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.include(f.dir.write("s" + std::to_string(i) + ".h", texts[i])));
  prepx::mark_once_only(f.r, prepx_buffer_file(prepx_top_buffer(f.r)));
  while (prepx_top_buffer(f.r)) prepx::pop_buffer(f.r);
  FILE* s = tmpfile();
  ASSERT_TRUE(prepx::save_file_entries(f.r, s));
  std::string bytes = stream_bytes(s);
  fclose(s);
  // The main file and the three headers.
  ASSERT_EQ(bytes.size(), 16u + 4 * 32);
  EXPECT_EQ(bytes.substr(0, 16), std::string("\4\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0", 16));
  // Neighbouring 32-byte entries are compared as raw bytes and must strictly rise. The size comes
  // first, lowest byte first, so for sizes below 256 this is also the order of size.
  for (int i = 1; i < 4; ++i) EXPECT_LT(bytes.compare(16 + 32 * (i - 1), 32, bytes, 16 + 32 * i, 32), 0);
  // "a\n": the smallest size comes first, with its digest.
  unsigned char digest[16];
  md5_of_buffer("a\n", 2, digest);
  EXPECT_EQ(bytes.substr(16, 8), std::string("\2\0\0\0\0\0\0\0", 8));
  // The digest follows the eight bytes of size: the first entry starts at 16, its digest at 24,
  // and the next entry at 48.
  EXPECT_EQ(bytes.substr(24, 16), std::string(reinterpret_cast<char*>(digest), 16));

  // In the last case the count is 2^59. Times 32 bytes an entry that is 2^64, which wraps to 0 in
  // 64 bits, so a check on the product alone would let it through. The 64 bytes after the header
  // keep the stream from looking merely short.
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"as saved", bytes, true},
      {"short header", bytes.substr(0, 10), false},
      {"one entry missing", bytes.substr(0, bytes.size() - 32), false},
      {"a count whose size wraps", std::string("\0\0\0\0\0\0\0\x08\0\0\0\0\0\0\0\0", 16) + std::string(64, '\0'),
       false},
  };
  for (const Case& c : cases) {
    FILE* in = stream_of(c.bytes);
    EXPECT_EQ(prepx::read_file_entries(f.r, in), c.ok) << c.name;
    fclose(in);
  }
}

TEST(Files, SavedEntryRefusesTheSameContents) {
  std::string saved;
  {
    // This scope ends before the second reader is made, and the destructor forgets the file
    // entries. Only the bytes in saved carry over, so a refusal below must come from them.
    Files f;
    f.open_main();
    std::string o = f.dir.write("o.h", "once\n");
    ASSERT_TRUE(f.include(o));
    prepx::mark_once_only(f.r, prepx_buffer_file(prepx_top_buffer(f.r)));
    FILE* s = tmpfile();
    ASSERT_TRUE(prepx::save_file_entries(f.r, s));
    saved = stream_bytes(s);
    fclose(s);
  }
  Files f;
  f.open_main();
  FILE* in = stream_of(saved);
  ASSERT_TRUE(prepx::read_file_entries(f.r, in));
  fclose(in);
  // The name and directory are new and the dates are not made equal, so the match rests on the
  // contents.
  EXPECT_FALSE(f.include(f.dir.write("other.h", "once\n")));
  EXPECT_TRUE(f.include(f.dir.write("new.h", "new\n")));
}

// The callback is a plain function with no argument for user data, so its results go through this
// pointer, which must be set before a reader can call it.
std::vector<std::string>* dirs_seen = nullptr;
void record_dir(prepx_reader*, const char* dir) { dirs_seen->push_back(dir); }

TEST(Files, PreprocessedMainFile) {
  Files f;
  std::vector<std::string> dirs;
  dirs_seen = &dirs;
  f.r->callbacks.dir_change = record_dir;
  f.r->options.preprocessed = 1;
  prepx_finish_options(f.r);
  // The first marker gives the original name, which is returned in place of x.i. The second ends
  // in two slashes and so names a directory, reported without them. Both are consumed while the
  // file is opened, so the first token is "int".
  std::string path = f.dir.write("x.i", "# 1 \"x.c\"\n# 1 \"/src//\"\nint a;\n");
  const char* name = prepx_read_main_file(f.r, path.c_str());
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "x.c");
  EXPECT_EQ(dirs, std::vector<std::string>{"/src"});
  EXPECT_EQ(prepx_next_token(f.r)->type, PX_NAME);
}

// What line markers, #pragma dependency and __has_include__ ask of the
// file machinery.
TEST(Files, MarkersDatesAndPresence) {
  Files f;
  std::string older = f.dir.write("older.h", ""), newer = f.dir.write("newer.h", "");
  std::string main = f.dir.file("m.c");
  f.dir.write("m.c", "# 1 \"fake.h\" 1\n# 2 \"" + main + "\" 2\nx\n");
  // The main file is dated between the two headers, and dates are compared against it: 3000 gives
  // 1, 1000 gives 0, and a file that cannot be found gives -1.
  timespec old_time[2] = {{1000, 0}, {1000, 0}}, main_time[2] = {{2000, 0}, {2000, 0}},
           new_time[2] = {{3000, 0}, {3000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), old_time, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, main.c_str(), main_time, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), new_time, 0), 0);
  ASSERT_NE(prepx_read_main_file(f.r, main.c_str()), nullptr);
  // Reading up to x makes the reader process both markers, so fake.h is on record before the
  // questions below.
  ASSERT_EQ(prepx_next_token(f.r)->type, PX_NAME);
  // The marker's file is recorded without being looked for.
  EXPECT_TRUE(prepx_is_included(f.r, "fake.h"));
  EXPECT_FALSE(prepx_is_included(f.r, "other.h"));
  EXPECT_EQ(prepx::compare_file_date(f.r, newer.c_str(), false), 1);
  EXPECT_EQ(prepx::compare_file_date(f.r, older.c_str(), false), 0);
  EXPECT_EQ(prepx::compare_file_date(f.r, (f.dir.path() + "/gone.h").c_str(), false), -1);
  f.r->state.in_has_include = 1;
  EXPECT_TRUE(prepx::has_header(f.r, "older.h", false, 0));
  EXPECT_FALSE(prepx::has_header(f.r, "gone.h", false, 0));
  // A path through a file is as missing as one through no directory.
  EXPECT_FALSE(prepx::has_header(f.r, "m.c/x.h", false, 0));
  // No include chains were set, so a bracketed name has nowhere to be searched for. That is
  // reported even while in_has_include is set, unlike a header that was searched for and not
  // found.
  EXPECT_FALSE(prepx::has_header(f.r, "x.h", true, 0));
  f.r->state.in_has_include = 0;
  // Only __has_include__ keeps a failed lookup quiet.
  EXPECT_EQ(f.diags, (std::vector<std::string>{"fatal[0]: " + f.dir.path() + "/gone.h: No such file or directory",
                                               "error[0]: no include path in which to search for x.h"}));
}

TEST(Files, IncludedBefore) {
  Files f;
  f.open_main();
  std::string h = f.dir.write("h.h", "h\n");
  EXPECT_FALSE(prepx_is_included(f.r, h.c_str()));
  // Locations grow as text is entered, so one taken before the include lies below the header's
  // own. Asked from there, h.h has not been included yet, although the reader already knows it.
  source_loc before = f.reg.highest_location;
  ASSERT_TRUE(f.include(h));
  EXPECT_TRUE(prepx_is_included(f.r, h.c_str()));
  EXPECT_TRUE(prepx_included_before(f.r, h.c_str(), f.reg.highest_location));
  EXPECT_FALSE(prepx_included_before(f.r, h.c_str(), before - 1));
  EXPECT_FALSE(f.include(f.dir.path() + "/missing.h"));
  // A failed include must leave no trace that counts as an inclusion.
  EXPECT_FALSE(prepx_is_included(f.r, (f.dir.path() + "/missing.h").c_str()));
}

}  // namespace
