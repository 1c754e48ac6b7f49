// The link parameters: debug bits, single assignment, the target checks and
// the default target.
#include "linker/base/parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"
#include "linker/targets/test/test-target.h"

namespace quarry {
namespace {

using testing::Link_environment;

TEST(Parameters, DebugBits) {
  struct Case {
    const char* text;
    bool verbose;
    uint32_t bits;
  } cases[] = {
      {"", false, 0},
      {"task", false, DEBUG_TASK},
      {"files,task", false, DEBUG_FILES | DEBUG_TASK},
      {"all", false, 127},
      {"", true, DEBUG_FILES},
      {"script;relaxation", true, DEBUG_SCRIPT | DEBUG_RELAXATION | DEBUG_FILES},
      {"incremental location target", false, DEBUG_INCREMENTAL | DEBUG_LOCATION | DEBUG_TARGET},
      {"tas", false, 0},
      {"multitasking", false, DEBUG_TASK},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_bits_from_text(c.text, c.verbose), c.bits) << c.text;
  Link_environment env({"--debug=files,task", "--verbose"});
  EXPECT_EQ(link_params->debug(), DEBUG_FILES | DEBUG_TASK);
}

TEST(Parameters, SecondAssignmentsAndEarlyReadsAreInternalErrors) {
  struct Case {
    const char* operation;
    void (*misuse)();
  } cases[] = {
      {"set_errors", [] { install_error_reporter(link_params->errors()); }},
      {"set_options", [] { install_options(&link_params->options()); }},
      {"options",
       [] {
         static Link_parameters fresh;
         link_params = &fresh;
         install_options(nullptr);
       }},
      {"set_doing_static_link",
       [] {
         set_doing_static_link(true);
         set_doing_static_link(true);
       }},
      {"doing_static_link", [] { link_params->doing_static_link(); }},
      {"target", [] { link_params->target(); }},
      {"set_incremental_full", [] { set_incremental_full(); }},
      {"set_target",
       [] {
         install_target(find_target_by_format_name("elf64-littletest"));
         install_target(find_target_by_format_name("elf64-bigtest"));
       }},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          Link_environment env;
          c.misuse();
        },
        ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation + ",")
        << c.operation;
}

TEST(Parameters, InstallingTheSameTargetTwiceDoesNothing) {
  Link_environment env;
  Target* t = find_target_by_format_name("elf64-bigtest");
  install_target(t);
  install_target(t);
  EXPECT_EQ(&link_params->target(), t);
  EXPECT_EQ(link_params->size_and_endianness(), 3);
  EXPECT_TRUE(link_params->target_is_compatible(t));
  EXPECT_FALSE(link_params->target_is_compatible(find_target_by_format_name("elf64-littletest")));
  EXPECT_STREQ(link_params->program_entry_symbol(), "_start");
  EXPECT_EQ((link_params->sized_target<64, true>()), t);
}

// Inputs read in parallel race to select the target: each racer learns the
// one selected, whichever won, and no race ends in an internal error.
TEST(Parameters, RacingSelectionsAgreeOnOneTarget) {
  Target* little = find_target_by_format_name("elf64-littletest");
  Target* big = find_target_by_format_name("elf64-bigtest");
  for (int round = 0; round < 200; ++round) {
    Link_environment env;
    std::atomic<bool> go{false};
    Target* seen[2] = {nullptr, nullptr};
    std::thread racers[2] = {std::thread([&] {
                               while (!go) {
                               }
                               seen[0] = select_target(little);
                             }),
                             std::thread([&] {
                               while (!go) {
                               }
                               seen[1] = select_target(big);
                             })};
    go = true;
    for (std::thread& t : racers) t.join();
    ASSERT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &link_params->target());
    EXPECT_TRUE(seen[0] == little || seen[0] == big);
  }
}

TEST(Parameters, ByteOrderOptionAgainstTheTarget) {
  struct Case {
    const char* option;
    const char* format;
    bool mismatch;
  } cases[] = {{"-EB", "elf64-littletest", true},
               {"-EB", "elf64-bigtest", false},
               {"-EL", "elf64-bigtest", true},
               {"-EL", "elf64-littletest", false},
               {"", "elf64-bigtest", false}};
  for (const Case& c : cases) {
    Link_environment env({"--oformat=elf", c.option});
    ::testing::internal::CaptureStderr();
    install_target(find_target_by_format_name(c.format));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.mismatch ? "quarry: error: input file does not match -EB/EL option\n" : "")
        << c.option << " " << c.format;
  }
}

TEST(Parameters, IncrementalModes) {
  Link_environment update({"--incremental-update", "-z", "norelro"});
  EXPECT_TRUE(link_params->is_incremental_update());
  EXPECT_FALSE(set_incremental_full());
  EXPECT_EQ(link_params->incremental_mode(), INCREMENTAL_UPDATE);
}

TEST(Parameters, DefaultTarget) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* expected_format;
    const char* errors;
  } cases[] = {
      {{}, "elf64-littletest", ""},
      {{"-EB"}, "elf64-bigtest", ""},
      {{"-EL"}, "elf64-littletest", ""},
      {{"--oformat=elf32-littletest"}, "elf32-littletest", ""},
      {{"-m", "test_be"}, "elf64-bigtest", ""},
      {{"--oformat", "elf64-nonesuch", "-mtest32_le"},
       "elf32-littletest",
       "quarry: error: unrecognized output format elf64-nonesuch\n"},
      {{"-m", "nonesuch"}, "elf64-littletest", "quarry: error: unrecognized emulation nonesuch\n"},
  };
  for (const Case& c : cases) {
    Link_environment env(c.words);
    ::testing::internal::CaptureStderr();
    parameters_force_valid_target();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.errors);
    EXPECT_EQ(&link_params->target(), find_target_by_format_name(c.expected_format)) << c.expected_format;
  }
}

}  // namespace
}  // namespace quarry
