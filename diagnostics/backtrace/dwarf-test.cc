// The DWARF reader on hand-made sections: inlined calls innermost first,
// range lists with a base change, a unit without a row for a pc, the 64-bit
// format, a unit of another version skipped, and a line table it cannot
// read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/backtrace/dwarf-test-sections.h"
#include "diagnostics/backtrace/stackwalk-internal.h"

namespace {

using namespace dwarf_test;

struct frame {
  std::string file;
  int line;
  std::string function;
  bool operator==(const frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const frame& f) {
  return os << f.file << ":" << f.line << " " << f.function;
}

// What one call reports: the callbacks share their data pointer.
struct report {
  std::vector<frame> frames;
  std::vector<std::string> errors;
};

int collect(void* data, uintptr_t, const char* file, int line, const char* function) {
  static_cast<report*>(data)->frames.push_back({file ? file : "-", line, function ? function : "-"});
  return 0;
}

void record_error(void* data, const char* msg, int) { static_cast<report*>(data)->errors.push_back(msg); }

// One object added to a fresh state; the sections live as long as it does.
struct object {
  bytes s[section_count];
  stackwalk_state state{};
  stackwalk_fileline_fn fileline = nullptr;
  std::vector<std::string> errors;  // of every call so far
  int added = 0;

  explicit object(const seed_options& o = {}, int threaded = 0) {
    build_seed(s, o);
    state.threaded = threaded;
    report r;
    added = dwarf_add(&state, 0, s[info].b.data(), s[info].size(), s[line].b.data(), s[line].size(), s[abbrev].b.data(),
                      s[abbrev].size(), s[ranges].b.data(), s[ranges].size(), s[str].b.data(), s[str].size(), 0,
                      record_error, &r, &fileline);
    errors = r.errors;
  }
};

std::vector<frame> lookup(object& o, uintptr_t pc) {
  report r;
  o.fileline(&o.state, pc, collect, record_error, &r);
  o.errors.insert(o.errors.end(), r.errors.begin(), r.errors.end());
  return r.frames;
}

void check_seed_lookups(object& o) {
  ASSERT_EQ(o.added, 1);
  using v = std::vector<frame>;
  // Covered by the unit, before its first row: the unit's own name.
  EXPECT_EQ(lookup(o, 0x1001), (v{{"/src/a.c", 0, "-"}}));
  // Inside the inlined call: the call first, then the function at the call site.
  EXPECT_EQ(lookup(o, 0x1014), (v{{"inc/b.h", 2, "_Z3inlv"}, {"inc/b.h", 7, "outer"}}));
  EXPECT_EQ(lookup(o, 0x1050), (v{{"/src/a.c", 2, "outer"}}));
  // The range list: relative to the unit's base, then to a new base.
  EXPECT_EQ(lookup(o, 0x1090), (v{{"/src/a.c", 2, "ranged"}}));
  EXPECT_EQ(lookup(o, 0x10c4), (v{{"/src/c.c", 2, "ranged"}}));
  EXPECT_EQ(lookup(o, 0x10b0), (v{{"/src/c.c", 2, "-"}}));
  // Outside every unit.
  EXPECT_EQ(lookup(o, 0x0ff0), (v{{"-", 0, "-"}}));
  EXPECT_EQ(lookup(o, 0x1100), (v{{"-", 0, "-"}}));
}

TEST(StackwalkDwarf, SeedSectionsResolve) {
  object plain;
  check_seed_lookups(plain);
  EXPECT_TRUE(plain.errors.empty()) << plain.errors[0];
  object threaded({}, 1);
  check_seed_lookups(threaded);
}

TEST(StackwalkDwarf, SixtyFourBitFormat) {
  seed_options o;
  o.dwarf64 = true;
  object wide(o);
  check_seed_lookups(wide);
  EXPECT_TRUE(wide.errors.empty());
}

TEST(StackwalkDwarf, UnitOfAnotherVersionIsSkipped) {
  seed_options o;
  o.version5_unit_first = true;
  object mixed(o);
  check_seed_lookups(mixed);
  ASSERT_EQ(mixed.errors.size(), 1u);
  EXPECT_EQ(mixed.errors[0], "unrecognized DWARF version in .debug_info at 6");
}

TEST(StackwalkDwarf, UnreadableLineTableAnswersWithoutFileOrLine) {
  seed_options o;
  o.line_version = 5;
  object bad(o);
  ASSERT_EQ(bad.added, 1);
  EXPECT_EQ(lookup(bad, 0x1050), (std::vector<frame>{{"-", 0, "-"}}));
  // Reported once, at the first lookup; later ones use the failure mark.
  EXPECT_EQ(lookup(bad, 0x1014), (std::vector<frame>{{"-", 0, "-"}}));
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0], "unsupported line number version in .debug_line at 6");
}

TEST(StackwalkDwarf, DamagedUnitsFailTheObject) {
  struct damage {
    int section;
    size_t at;
    unsigned char value;
    const char* message;
  } cases[] = {
      {info, 7, 0x7f, "abbrev offset out of range"},
      {info, 11, 0x7f, "invalid abbreviation code"},
      {abbrev, 4, 0x33, "unrecognized DWARF form in .debug_info at 12"},
      {info, 10, 3, "unrecognized address size in .debug_info at 25"},
  };
  for (const damage& d : cases) {
    bytes s[section_count];
    build_seed(s);
    s[d.section].b[d.at] = d.value;
    stackwalk_state state{};
    report r;
    stackwalk_fileline_fn fileline = nullptr;
    EXPECT_EQ(dwarf_add(&state, 0, s[info].b.data(), s[info].size(), s[line].b.data(), s[line].size(),
                        s[abbrev].b.data(), s[abbrev].size(), s[ranges].b.data(), s[ranges].size(), s[str].b.data(),
                        s[str].size(), 0, record_error, &r, &fileline),
              0)
        << d.message;
    ASSERT_FALSE(r.errors.empty()) << d.message;
    EXPECT_EQ(r.errors[0], d.message);
    EXPECT_EQ(state.fileline_data, nullptr);
  }
}

}  // namespace
