// stackwalk-probe end to end: frames, files and lines of the probe variants
// checked against the line tables that hexlens decodes from the same files,
// and the failure paths of reading the executable.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

// Runs the built stackwalk-probe variants as child processes, parses what they print, and compares
// each frame with two independent sources: the "// call:" markers in the probe's own source and
// the line table hexlens decodes from the same binary. run_probe turns the text into a
// probe_output, check_frames compares it with the markers and the tables of shared objects, and
// check_against_table covers frames that lie in the executable. The failure tests edit ELF bytes
// directly, using ELF64 little-endian offsets, and expect exact error strings from the reader.
struct probe_frame {
  uint64_t pc = 0, bias = 0;
  std::string object, file, function;
  int line = 0;
};

struct probe_output {
  std::vector<probe_frame> frames;
  std::vector<std::string> errors;  // "<errnum> <message>"
  std::vector<std::string> symbols;
  // Starts at a value the tests never ask the probe to return, so a run that printed no result
  // line cannot pass for one that returned 0.
  int result = -1000;
  std::string text;
};

// Swaps the trailing "/bin/<program>" of the probe's path for "/lib": "/out/bin/stackwalk-probe"
// gives "/out/lib".
std::string lib_dir() {
  std::string bin = program_path("stackwalk-probe");
  return bin.substr(0, bin.rfind("/bin/")) + "/lib";
}

// Library errors arrive on standard output with exit status 0, so a non-zero status here means a
// usage error, a state that could not be created, or a crash. Lines of an unknown kind are
// ignored.
probe_output run_probe(const std::string& program, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run(argv, "", {"LD_LIBRARY_PATH=" + lib_dir()});
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
  probe_output out;
  out.text = r.out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "frame") {
      // Fields apart by tabs: the paths may hold spaces.
      probe_frame f;
      std::vector<std::string> fields;
      std::istringstream tabbed(line);
      for (std::string field; std::getline(tabbed, field, '\t');) fields.push_back(field);
      // The word "frame" is itself the first field, followed by the six values, so the values
      // start at index 1.
      if (fields.size() != 7) {
        ADD_FAILURE() << "not a frame line: " << line;
        continue;
      }
      f.pc = std::stoull(fields[1], nullptr, 16);
      f.bias = std::stoull(fields[2], nullptr, 16);
      f.object = fields[3];
      f.file = fields[4];
      f.line = std::atoi(fields[5].c_str());
      f.function = fields[6];
      out.frames.push_back(f);
    } else if (kind == "error") {
      // Drops "error " and keeps the number in front of the message, so tests compare strings such
      // as "0 executable file is not ELF".
      out.errors.push_back(line.substr(6));
    } else if (kind == "symbol") {
      out.symbols.push_back(line.substr(7));
    } else if (kind == "result") {
      words >> out.result;
    }
  }
  return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare file name comes back whole.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The rows of hexlens's decoded line table: file, line, address.
struct line_row {
  std::string file;
  int line;
  uint64_t address;
};

std::vector<line_row> decoded_lines(const std::string& file) {
  auto r = run({program_path("hexlens"), "--debug-dump=decodedline", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<line_row> rows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, number, address;
    // Headings and blank lines fail here: only a line whose third word starts with "0x" can be a
    // row.
    if (!(words >> name >> number >> address) || address.rfind("0x", 0) != 0) continue;
    // std::stoi throws on text that does not start with a number, so rows whose line column is not
    // purely digits are dropped first.
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    rows.push_back({name, std::stoi(number), std::stoull(address, nullptr, 16)});
  }
  return rows;
}

// The row that covers ADDRESS: the last one at the greatest address not
// above it.
const line_row* row_for(const std::vector<line_row>& rows, uint64_t address) {
  const line_row* best = nullptr;
  for (const line_row& row : rows)
    if (row.address <= address && (best == nullptr || row.address >= best->address)) best = &row;
  return best;
}

// Line of the marker comment "// call:NAME" in a probe source.
int marker_line(const std::string& source, const std::string& callee) {
  std::istringstream lines(test_support::read_file(test_support::source_dir() + "/diagnostics/backtrace/" + source));
  std::string line;
  // Counting starts at 1 to match the line numbers in debug information; the first line holding
  // the marker wins, so a marker should appear once per source file.
  for (int n = 1; std::getline(lines, line); ++n)
    if (line.find("// call:" + callee) != std::string::npos) return n;
  ADD_FAILURE() << "no marker for " << callee;
  return -1;
}

struct expected_frame {
  const char* function;
  const char* file;
  const char* callee;  // the marker of the line the frame stands on
};

// Innermost frame first, the order in which the walk reports them; check_frames pairs entry i with
// frame i. Moving a call in the probe sources needs no change here as long as its marker stays on
// the same line.
const expected_frame probe_frames[] = {
    {"f3", "stackwalk-probe.cc", "walk"},
    {"f2", "stackwalk-probe-f2.cc", "f3"},
    {"f1", "stackwalk-probe.cc", "f2"},
    {"main", "stackwalk-probe.cc", "f1"},
};

// Checks the first four frames against the sources' markers and, for each
// frame whose pc is its own, against the decoded line table of its object.
void check_frames(const probe_output& out, bool one_pc) {
  ASSERT_GE(out.frames.size(), 4u) << out.text;
  std::map<std::string, std::vector<line_row>> tables;
  for (int i = 0; i < 4; ++i) {
    const probe_frame& f = out.frames[i];
    SCOPED_TRACE(out.text);
    EXPECT_EQ(f.function, probe_frames[i].function);
    EXPECT_EQ(base_name(f.file), probe_frames[i].file);
    EXPECT_EQ(f.line, marker_line(probe_frames[i].file, probe_frames[i].callee));
    // When f1, f2 and f3 are inlined into main, all four frames come from one machine address. The
    // table has only the innermost line for it, so the outer frames are checked by marker and
    // equal pc alone.
    if (one_pc && i > 0) {
      EXPECT_EQ(f.pc, out.frames[0].pc);
      continue;
    }
    std::string object = f.object == "exe" ? program_path("stackwalk-probe") : f.object;
    if (f.object == "exe") continue;  // the caller passes the executable's table
    if (!tables.count(object)) tables[object] = decoded_lines(object);
    // The table holds link-time addresses while the probe prints run-time ones, so the load bias
    // comes off first: pc 0x5001139 with bias 0x5000000 looks up 0x1139.
    const line_row* row = row_for(tables[object], f.pc - f.bias);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->line, f.line);
    EXPECT_EQ(base_name(row->file), base_name(f.file));
  }
}

// Complements check_frames, which leaves frames of the executable to this function. PROGRAM must
// be the binary that produced OUT, or the addresses would be looked up in the wrong table.
void check_against_table(const probe_output& out, const std::string& program, int frames) {
  auto rows = decoded_lines(program);
  for (int i = 0; i < frames; ++i) {
    const probe_frame& f = out.frames[i];
    if (f.object != "exe" || f.file == "??") continue;
    const line_row* row = row_for(rows, f.pc - f.bias);
    ASSERT_NE(row, nullptr) << f.function;
    EXPECT_EQ(row->line, f.line) << f.function;
    EXPECT_EQ(base_name(row->file), base_name(f.file)) << f.function;
  }
}

TEST(StackwalkProbe, PieAndNonPieFramesMatchTheLineTable) {
  for (const char* name : {"stackwalk-probe", "stackwalk-probe-nopie"}) {
    SCOPED_TRACE(name);
    std::string program = program_path(name);
    auto out = run_probe(program);
    check_frames(out, false);
    check_against_table(out, program, 4);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.errors.empty()) << out.text;
    // The bias tells the two link modes apart: a position-independent executable is loaded away
    // from its link addresses, a fixed one exactly at them.
    if (std::string(name) == "stackwalk-probe")
      EXPECT_NE(out.frames[0].bias, 0u);
    else
      EXPECT_EQ(out.frames[0].bias, 0u);
  }
}

TEST(StackwalkProbe, InlinedCallsComeInnermostFirst) {
  std::string program = program_path("stackwalk-probe-inline");
  auto out = run_probe(program);
  check_frames(out, true);
  // Only frame 0 can be compared, since the outer frames' lines are call sites that the table does
  // not give for this pc.
  check_against_table(out, program, 1);
}

TEST(StackwalkProbe, FrameInASharedObject) {
  auto out = run_probe(program_path("stackwalk-probe-shared"));
  check_frames(out, false);
  ASSERT_GE(out.frames.size(), 2u);
  // Shows that f2 really ran from the shared object; otherwise the test would only repeat the
  // plain case.
  EXPECT_NE(out.frames[1].object.find("libstackwalk-probe-frames.so"), std::string::npos);
  check_against_table(out, program_path("stackwalk-probe-shared"), 4);
}

// Where the reader stops in .debug_info of PROGRAM on its first unit of a
// version it does not read (past the unit's length and version fields):
// the units come in the linker's order of the objects, which the build
// tool chooses, so the place is read from the file, not assumed.
uint64_t first_unread_unit_place(const std::string& program) {
  test_support::Elf_file elf = test_support::Elf_file::load(program);
  const test_support::Elf_section* info = elf.section(".debug_info");
  if (info == nullptr) {
    ADD_FAILURE() << program << " has no .debug_info";
    return 0;
  }
  std::string data = elf.section_data(*info);
  // Walks the unit headers one by one. For a version 4 unit of length 0x50 at 0 and a version 5
  // unit after it, the second starts at 0x54 and the result is 0x54 + 4 + 2 = 90.
  for (uint64_t at = 0; at + 4 <= data.size();) {
    uint64_t length = elf.word(data, at);
    uint64_t fields = 4;
    // This value marks the 64-bit DWARF format: the real length follows in 8 bytes, making the
    // length field 12 bytes in all.
    if (length == 0xffffffff) {
      length = elf.read(info->offset + at + 4, 8);
      fields = 12;
    }
    unsigned version = elf.half(data, at + fields);
    if (version < 2 || version > 4) return at + fields + 2;
    // A unit's length does not count the length field itself, so both are added to reach the next
    // unit.
    at += fields + length;
  }
  ADD_FAILURE() << program << " has no unit of DWARF 5";
  return 0;
}

TEST(StackwalkProbe, Dwarf5UnitIsSkippedAndTheRestResolves) {
  std::string program = program_path("stackwalk-probe-dwarf5");
  auto out = run_probe(program);
  ASSERT_GE(out.frames.size(), 4u) << out.text;
  std::string reported =
      "0 unrecognized DWARF version in .debug_info at " + std::to_string(first_unread_unit_place(program));
  // Exactly one report is expected although several frames are looked up, because the executable
  // is read once and later lookups use the stored result.
  EXPECT_EQ(std::count(out.errors.begin(), out.errors.end(), reported), 1) << out.text;
  EXPECT_EQ(out.frames[0].function, "f3");
  // f2 is the frame whose unit is not read; its neighbours on both sides must still resolve, so
  // one skipped unit may not end the reading.
  EXPECT_EQ(out.frames[1].file, "??");
  EXPECT_EQ(out.frames[2].function, "f1");
  EXPECT_EQ(out.frames[3].function, "main");
  check_against_table(out, program, 4);
}

TEST(StackwalkProbe, SkipAndStopAndSymbols) {
  std::string program = program_path("stackwalk-probe");
  // Skipping two frames removes f3 and f2, which leaves f1 at index 0.
  auto skipped = run_probe(program, {"--skip", "2"});
  ASSERT_GE(skipped.frames.size(), 2u);
  EXPECT_EQ(skipped.frames[0].function, "f1");
  EXPECT_EQ(skipped.frames[1].function, "main");

  // The callback returns 7 on the third frame, which must both end the walk there and come back
  // unchanged as its result.
  auto stopped = run_probe(program, {"--stop-at", "3", "7"});
  EXPECT_EQ(stopped.frames.size(), 3u) << stopped.text;
  EXPECT_EQ(stopped.result, 7);

  // Stopping at frame 4 cuts off the startup code beyond main, so the frame and symbol counts are
  // exact.
  auto threaded = run_probe(program, {"--threaded", "--syminfo", "--stop-at", "4", "1"});
  ASSERT_EQ(threaded.frames.size(), 4u);
  EXPECT_EQ(threaded.frames[3].function, "main");
  ASSERT_EQ(threaded.symbols.size(), 4u);
  // The spaces around the name make the match cover the whole symbol, not a part of a longer one.
  EXPECT_NE(threaded.symbols[0].find(" f3 "), std::string::npos) << threaded.symbols[0];
  EXPECT_NE(threaded.symbols[3].find(" main "), std::string::npos) << threaded.symbols[3];
}

TEST(StackwalkProbe, ExecutableThatIsNotElfFailsOnceAndStaysFailed) {
  Temp_dir dir;
  std::string text = dir.write("not-elf", "just some text, long enough to fill the header of an ELF file......\n");
  auto out = run_probe(program_path("stackwalk-probe"), {"--exe", text});
  EXPECT_TRUE(out.frames.empty()) << out.text;
  // The first frame reports the real cause and each later one the latched failure, so a stack of
  // several frames gives at least two errors.
  ASSERT_GE(out.errors.size(), 2u) << out.text;
  EXPECT_EQ(out.errors[0], "0 executable file is not ELF");
  for (size_t i = 1; i < out.errors.size(); ++i) EXPECT_EQ(out.errors[i], "-1 failed to read executable information");
  // A lookup that cannot read anything returns 0, which lets the walk run on to the outermost
  // frame.
  EXPECT_EQ(out.result, 0);

  // A named executable that does not exist gives way to /proc/self/exe.
  auto missing = run_probe(program_path("stackwalk-probe"), {"--exe", dir.file("absent")});
  check_frames(missing, false);
}

// Damaged copies of the non-PIE probe given as the executable: each check of
// the reader reports its message once and reading stays failed.
TEST(StackwalkProbe, DamagedExecutableHeaders) {
  std::string original = test_support::read_file(program_path("stackwalk-probe-nopie"));
  test_support::Elf_file elf(original);
  // Writes the low byte first, matching the little-endian files these tests edit.
  auto put = [](std::string& bytes, size_t at, int width, uint64_t v) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Offset 40 of an ELF64 header holds the file offset of the section header table.
  uint64_t shoff = test_support::read_le(original, 40, 8);
  size_t symtab_index = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].type == SHT_SYMTAB) symtab_index = i;
  ASSERT_NE(symtab_index, 0u);
  const auto& symtab = elf.sections()[symtab_index];
  size_t function_symbol = 0;
  // Symbol entries are 24 bytes. The search wants a function (type 2 in the low four bits of byte
  // 4) with a non-zero section index at byte 6, meaning it is defined in this file.
  for (uint64_t at = symtab.offset; at + 24 <= symtab.offset + symtab.size; at += 24)
    if ((original[at + 4] & 0xf) == 2 && test_support::read_le(original, at + 6, 2) != 0) {
      function_symbol = at;
      break;
    }
  // Zero can stand for "not found" in both searches: section 0 is the reserved null entry, and
  // file offset 0 holds the ELF header.
  ASSERT_NE(function_symbol, 0u);

  struct damage {
    const char* message;
    size_t at;
    int width;
    uint64_t value;
  } cases[] = {
      {"executable file is not ELF", 1, 1, 'X'},
      {"executable file is unrecognized ELF version", 6, 1, 2},
      {"executable file is unexpected ELF class", 4, 1, 1},
      {"executable file has unknown endianness", 5, 1, 3},
      {"ELF section name out of range", 62, 2, elf.sections().size() + 3},
      {"ELF file range out of bounds", 40, 8, original.size() + 4096},
      {"ELF symbol table strtab link out of range", shoff + symtab_index * 64 + 40, 4, 0xfff0},
      {"symbol string index out of range", function_symbol, 4, 0xfffffff0},
  };
  Temp_dir dir;
  for (const damage& d : cases) {
    // Each case starts again from the intact bytes, so exactly one field is wrong and the message
    // can be tied to it.
    std::string bytes = original;
    put(bytes, d.at, d.width, d.value);
    std::string path = dir.write("damaged", bytes);
    auto out = run_probe(program_path("stackwalk-probe-nopie"), {"--exe", path});
    EXPECT_TRUE(out.frames.empty()) << d.message << "\n" << out.text;
    ASSERT_GE(out.errors.size(), 2u) << d.message << "\n" << out.text;
    EXPECT_EQ(out.errors[0], std::string("0 ") + d.message);
    EXPECT_EQ(out.errors[1], "-1 failed to read executable information");
  }
}

// Writes a copy of an ELF64 file whose section header table lacks every
// ".debug_" section, with section indexes renumbered and the debug bytes
// cleared.
std::string without_debug_sections(const std::string& bytes) {
  test_support::Elf_file elf(bytes);
  // Reads go to the untouched input and writes to the copy, so headers and symbols already
  // rewritten never feed back into later steps.
  auto get = [&](size_t at, int w) { return test_support::read_le(bytes, at, w); };
  std::string out = bytes;
  auto put = [&](size_t at, int w, uint64_t v) {
    for (int i = 0; i < w; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  uint64_t shoff = get(40, 8);
  size_t count = get(60, 2), shstrndx = get(62, 2);
  // KEPT maps new indexes to old ones and RENUMBER old to new. If section 3 of 0 to 5 is removed,
  // old 4 becomes 3 and old 5 becomes 4; a removed section maps to 0, the null section.
  std::vector<size_t> kept, renumber(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const auto& s = elf.sections()[i];
    if (s.name.rfind(".debug_", 0) == 0) {
      std::fill(out.begin() + s.offset, out.begin() + s.offset + s.size, '\0');
      continue;
    }
    renumber[i] = kept.size();
    kept.push_back(i);
  }
  for (size_t j = 0; j < kept.size(); ++j) {
    // Section headers are 64 bytes; the kept ones are packed to the front of the table, which
    // stays at its old place in the file.
    size_t from = shoff + kept[j] * 64, to = shoff + j * 64;
    out.replace(to, 64, bytes.substr(from, 64));
    // Byte 40 of a section header is its link to another section, such as a symbol table's string
    // table. It must follow the renumbering, or symbol names would be read from the wrong section.
    put(to + 40, 4, renumber[get(from + 40, 4) < count ? get(from + 40, 4) : 0]);
  }
  // With the smaller count, the old headers left behind the packed ones no longer belong to the
  // table.
  put(60, 2, kept.size());
  put(62, 2, renumber[shstrndx]);
  for (const auto& s : elf.sections()) {
    if (s.type != SHT_SYMTAB) continue;  // symbols name their sections by index
    for (uint64_t at = s.offset; at + 24 <= s.offset + s.size; at += 24) {
      uint64_t index = get(at + 6, 2);
      // Index 0 marks an undefined symbol, and reserved values such as the one for absolute
      // symbols lie above the section count; neither names a section, so both stay as they are.
      if (index > 0 && index < count) put(at + 6, 2, renumber[index]);
    }
  }
  return out;
}

TEST(StackwalkProbe, StrippedProbeGivesPcsOnly) {
  Temp_dir dir;
  std::string stripped = dir.file("stackwalk-probe-stripped");
  test_support::write_file(stripped, without_debug_sections(test_support::read_file(program_path("stackwalk-probe"))));
  // The copy is started as a program itself, not passed through --exe, so it needs execute
  // permission.
  ASSERT_EQ(run({"chmod", "+x", stripped}).status, 0);
  test_support::Elf_file check = test_support::Elf_file::load(stripped);
  // Checks the edited file before using it: the debug sections must be gone and the symbol table
  // still found by name.
  EXPECT_EQ(check.section(".debug_info"), nullptr);
  ASSERT_NE(check.section(".symtab"), nullptr);

  auto out = run_probe(stripped, {"--syminfo"});
  ASSERT_GE(out.frames.size(), 4u) << out.text;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.frames[i].file, "??");
    EXPECT_EQ(out.frames[i].line, 0);
    EXPECT_EQ(out.frames[i].function, "??");
    EXPECT_NE(out.frames[i].pc, 0u);
  }
  // This is reported per lookup, not once, because reading the executable succeeded and only the
  // line data is absent; hence at least one for each of the four frames.
  EXPECT_GE(std::count(out.errors.begin(), out.errors.end(), "-1 no debug info in ELF executable"), 4) << out.text;
  // The symbol table still names the frames.
  ASSERT_GE(out.symbols.size(), 4u);
  EXPECT_NE(out.symbols[0].find(" f3 "), std::string::npos) << out.symbols[0];
}

}  // namespace
