// The engine in-process: classification by location, with push and pop.
#include "diagnostics/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "utility/drivers/program-name.h"

namespace {

// Runs the global engine against an in-memory stream and a small line map, so that tests can
// compare the exact text a diagnostic prints. SetUp starts 20 lines of t.c in the map and points
// the new printer at the stream; a test then reports and reads the text back through output().
// TearDown finishes the engine while the stream is still open, because finishing can print a
// closing notice.
struct Engine : ::testing::Test {
  line_map_registry reg;
  diagnostic_engine* e = global_diagnostic_engine;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = nullptr;
  void SetUp() override {
    linemap_setup(&reg, BUILTINS_LOCATION);
    line_table = &reg;
    linemap_record_file_change(&reg, LC_ENTER, 0, "t.c", 1);
    for (int l = 1; l <= 20; ++l) linemap_start_line(&reg, l, 10);
    driver_program_name = "engine-test";
    init_diagnostic_engine(e, 4);
    out = open_memstream(&text, &size);
    // The printer is created by init_diagnostic_engine, so its stream can be redirected only after
    // that call.
    e->printer->buffer->stream = out;
  }
  void TearDown() override {
    finish_diagnostic_engine(e);
    fclose(out);
    free(text);
    line_table = nullptr;
    linemap_release(&reg);
  }
  source_loc line(int l) { return linemap_encode_line_column(&reg, &reg.file_maps[0], l, 0); }
  std::string output() {
    // open_memstream brings text and size up to date on a flush or close; without this the string
    // could miss output.
    fflush(out);
    return std::string(text, size);
  }
};

TEST_F(Engine, ClassificationFollowsLocations) {
  classify_option_diagnostic(e, 2, DK_IGNORED, line(3));
  push_diagnostic_classification(e);
  classify_option_diagnostic(e, 2, DK_ERROR, line(6));
  pop_diagnostic_classification(e, line(9));
  EXPECT_TRUE(diag_warning_at(line(2), 2, "before"));
  EXPECT_FALSE(diag_warning_at(line(4), 2, "ignored"));
  EXPECT_TRUE(diag_warning_at(line(7), 2, "pushed"));
  EXPECT_FALSE(diag_warning_at(line(10), 2, "popped"));
  EXPECT_TRUE(diag_warning_at(line(10), 3, "another option"));
  EXPECT_EQ(output(), "t.c:2: warning: before\nt.c:7: error: pushed\nt.c:10: warning: another option\n");
  EXPECT_EQ(e->kind_counts[DK_WERROR], 1);
  EXPECT_EQ(e->kind_counts[DK_WARNING], 2);
  EXPECT_FALSE(any_error_reported());
  // Out of range options and kinds change nothing.
  EXPECT_EQ(classify_option_diagnostic(e, 9, DK_ERROR, 0), DK_UNSPECIFIED);
  EXPECT_EQ(classify_option_diagnostic(e, 1, 20, 0), DK_UNSPECIFIED);
}

TEST_F(Engine, NotesPermerrorsAndPlurals) {
  e->suppress_notes = true;
  annotated_location where(&reg, line(1));
  EXPECT_FALSE(diag_note_rich(&where, "hidden"));
  e->suppress_notes = false;
  EXPECT_TRUE(diag_permerror_at(line(1), "strict"));
  e->permissive = true;
  EXPECT_TRUE(diag_permerror_at(line(1), "lenient"));
  EXPECT_TRUE(diag_error_plural_at(line(2), 2, "%d thing", "%d things", 2));
  EXPECT_EQ(output(), "t.c:1: error: strict\nt.c:1: warning: lenient\nt.c:2: error: 2 things\n");
  EXPECT_EQ(e->kind_counts[DK_NOTE], 0);
  EXPECT_TRUE(any_error_reported());
}

TEST_F(Engine, TrimmedSourcePaths) {
  std::string own = __FILE__;  // .../diagnostics/diagnostic-test.cc
  // For a path with no directory in front, rfind gives npos and adding 1 wraps to 0, which leaves
  // root empty.
  std::string root = own.substr(0, own.rfind("/diagnostics/") + 1);
  EXPECT_STREQ(trim_source_path((root + "utility/drivers-common/vec.cc").c_str()), "utility/drivers-common/vec.cc");
  EXPECT_STREQ(trim_source_path((root + "diagnostics/colors.cc").c_str()), "colors.cc");
  EXPECT_STREQ(trim_source_path("../../x/y.cc"), "x/y.cc");
}

}  // namespace
