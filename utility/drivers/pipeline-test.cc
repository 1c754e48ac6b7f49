// Pipelines of child processes: stages joined by pipes or temporary files,
// failures in the child and in the run, environments, statuses and times,
// input and output streams and the stages' temporary names.
#include "utility/drivers/pipeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::run;

std::string probe() { return test_support::program_path("drivers-probe"); }

std::vector<std::string> with(std::vector<std::string> options, std::vector<std::string> stages) {
  std::vector<std::string> argv = {probe(), "pipeline"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), stages.begin(), stages.end());
  return argv;
}

const std::vector<std::string> upcase = {"printf", "abc", "|", "tr", "a-z", "A-Z", "|", "cat"};

int count_files(const std::string& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename().string().rfind("cc", 0) == 0;
  return n;
}

TEST(PipelineProbe, ThreeStagesByPipesAndByTemporaryFiles) {
  auto r = run(with({}, upcase));
  EXPECT_EQ(r.out, "ABC");
  EXPECT_EQ(r.err, "statuses: 0 0 0\n");

  test_support::Temp_dir d;
  r = run(with({"--temp", "--list-temp"}, upcase), "", {"TMPDIR=" + d.path()});
  EXPECT_EQ(r.out, "ABC");
  EXPECT_EQ(r.err, "statuses: 0 0 0\ntemporary files before free: 2\ntemporary files after free: 0\n");
  EXPECT_EQ(count_files(d.path()), 0);

  r = run(with({"--temp", "--keep", "--list-temp"}, upcase), "", {"TMPDIR=" + d.path()});
  EXPECT_EQ(r.out, "ABC");
  EXPECT_EQ(r.err, "statuses: 0 0 0\ntemporary files before free: 2\ntemporary files after free: 2\n");
  EXPECT_EQ(count_files(d.path()), 2);
}

TEST(PipelineProbe, FailuresInTheChildAndInTheRun) {
  auto r = run(with({}, {"/nonexistent/x"}));
  EXPECT_EQ(r.err,
            "drivers-probe: error trying to exec '/nonexistent/x': execv: No such file or directory\n"
            "statuses: 255\n");
  r = run(with({}, {"no-such-program-anywhere"}));
  EXPECT_EQ(r.err,
            "drivers-probe: error trying to exec 'no-such-program-anywhere': execvp: No such file or directory\n"
            "statuses: 255\n");

  r = run(with({"--extra"}, {"true"}));
  EXPECT_EQ(r.err, "run failed: pipeline already complete (error 0)\nstatuses: 0\n");

  test_support::Temp_dir d;
  r = run(with({"--errname", d.file("err"), "--stderr-pipe"}, {"true"}));
  EXPECT_EQ(r.err, "run failed: both ERRNAME and PEX_STDERR_TO_PIPE specified. (error 0)\nstatuses: 0\n");
  r = run(with({"--errname", d.file("missing/err")}, {"true"}));
  EXPECT_EQ(r.err, "run failed: open error file (error 2)\nstatuses: 0\n");

  // Standard error into a file, and into a pipe the caller reads.
  r = run(with({"--errname", d.file("err")}, {"sh", "-c", "echo oops >&2"}));
  EXPECT_EQ(r.err, "statuses: 0\n");
  EXPECT_EQ(test_support::read_file(d.file("err")), "oops\n");
  r = run(with({"--stderr-pipe"}, {"sh", "-c", "echo oops >&2"}));
  EXPECT_EQ(r.err, "stderr pipe: oops\nstatuses: 0\n");
}

TEST(PipelineProbe, OwnEnvironment) {
  auto r = run(with({"--env", "X=1"}, {"/usr/bin/env"}));
  EXPECT_EQ(r.out, "X=1\n");
  EXPECT_EQ(r.err, "statuses: 0\n");
}

// In-process checks through a wrapped operations table that records what
// the waits saw and can make the parent's close fail once.
struct Recorder {
  std::vector<int> statuses;
  bool fail_next_close = false;
};
Recorder recorder;
process_pipeline_ops recording_ops;

int recording_wait(process_pipeline* p, pid_t pid, int* status, process_times* times, int kill_first,
                   const char** message, int* errnum) {
  int r = unix_pipeline_ops.wait(p, pid, status, times, kill_first, message, errnum);
  recorder.statuses.push_back(*status);
  return r;
}

int failing_close(process_pipeline* p, int fd) {
  int r = unix_pipeline_ops.close(p, fd);
  if (recorder.fail_next_close) {
    recorder.fail_next_close = false;
    errno = EIO;
    return -1;
  }
  return r;
}

process_pipeline* recording_pipeline(int flags) {
  recorder = Recorder{};
  recording_ops = unix_pipeline_ops;
  recording_ops.wait = recording_wait;
  recording_ops.close = failing_close;
  return process_pipeline_create_with_ops(flags, "pipeline-test", nullptr, &recording_ops);
}

bool no_children_left() {
  int st;
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

const char* start(process_pipeline* p, int flags, std::vector<const char*> words, int* err) {
  words.push_back(nullptr);
  return process_pipeline_run(p, flags | PEX_PATH_LOOKUP, words[0], const_cast<char* const*>(words.data()), nullptr,
                              nullptr, err);
}

TEST(Pipeline, FreeWithoutCollectingEndsTheStages) {
  process_pipeline* p = recording_pipeline(PEX_PIPED_STAGES);
  int err = 0;
  ASSERT_EQ(start(p, PEX_FINAL_STAGE, {"sleep", "100"}, &err), nullptr);
  process_pipeline_free(p);
  ASSERT_EQ(recorder.statuses.size(), 1u);
  EXPECT_TRUE(WIFSIGNALED(recorder.statuses[0]));
  EXPECT_EQ(WTERMSIG(recorder.statuses[0]), SIGTERM);
  EXPECT_TRUE(no_children_left());

  // Also the stage after one that a temporary-file stage waited for.
  p = recording_pipeline(0);
  ASSERT_EQ(start(p, 0, {"true"}, &err), nullptr);
  ASSERT_EQ(start(p, PEX_FINAL_STAGE, {"sleep", "100"}, &err), nullptr);
  process_pipeline_free(p);
  ASSERT_EQ(recorder.statuses.size(), 2u);
  EXPECT_EQ(WTERMSIG(recorder.statuses[1]), SIGTERM);
  EXPECT_TRUE(no_children_left());
}

TEST(Pipeline, StatusesAndTimes) {
  process_pipeline* p = process_pipeline_create(PEX_PIPED_STAGES, "pipeline-test", nullptr);
  int err = 0;
  ASSERT_EQ(start(p, 0, {"true"}, &err), nullptr);
  ASSERT_EQ(start(p, PEX_FINAL_STAGE, {"sh", "-c", "exit 3"}, &err), nullptr);
  int statuses[4] = {-1, -1, -1, -1};
  EXPECT_EQ(process_pipeline_get_status(p, 4, statuses), 1);
  EXPECT_EQ(WEXITSTATUS(statuses[0]), 0);
  EXPECT_EQ(WEXITSTATUS(statuses[1]), 3);
  EXPECT_EQ(statuses[2], 0);
  EXPECT_EQ(statuses[3], 0);
  process_times times[1];
  EXPECT_EQ(process_pipeline_get_times(p, 1, times), 0);
  process_pipeline_free(p);

  p = process_pipeline_create(PEX_PIPED_STAGES | PEX_TIME_CHILDREN, "pipeline-test", nullptr);
  ASSERT_EQ(start(p, PEX_FINAL_STAGE, {"sh", "-c", "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"}, &err),
            nullptr);
  process_times busy[2];
  memset(busy, 0xff, sizeof busy);
  EXPECT_EQ(process_pipeline_get_times(p, 2, busy), 1);
  EXPECT_GT(busy[0].user_seconds * 1000000 + busy[0].user_microseconds, 0u);
  EXPECT_LT(busy[0].user_microseconds, 1000000u);
  EXPECT_EQ(busy[1].user_seconds, 0u);
  EXPECT_EQ(busy[1].system_microseconds, 0u);
  process_pipeline_free(p);
  EXPECT_TRUE(no_children_left());
}

TEST(Pipeline, FailedParentCloseStillRecordsTheChild) {
  process_pipeline* p = recording_pipeline(PEX_PIPED_STAGES);
  int err = 0;
  recorder.fail_next_close = true;
  EXPECT_STREQ(start(p, 0, {"true"}, &err), "close");
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(p->count, 1);
  int status = -1;
  EXPECT_EQ(process_pipeline_get_status(p, 1, &status), 1);
  EXPECT_EQ(status, 0);
  process_pipeline_free(p);
  EXPECT_TRUE(no_children_left());
}

TEST(Pipeline, InputAndOutputStreams) {
  test_support::Temp_dir d;
  // Written input through a pipe, read output through a pipe.
  process_pipeline* p = process_pipeline_create(PEX_PIPED_STAGES, "pipeline-test", nullptr);
  FILE* in = process_pipeline_input_pipe(p, 0);
  ASSERT_NE(in, nullptr);
  fputs("hello\n", in);
  fclose(in);
  int err = 0;
  ASSERT_EQ(start(p, 0, {"tr", "a-z", "A-Z"}, &err), nullptr);
  FILE* out = process_pipeline_read_output(p, 0);
  ASSERT_NE(out, nullptr);
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "HELLO\n");
  // Too late for an input now.
  EXPECT_EQ(process_pipeline_input_pipe(p, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  process_pipeline_free(p);

  // The same through temporary files named from a base.
  std::string base = d.file("stage");
  p = process_pipeline_create(0, "pipeline-test", base.c_str());
  FILE* file = process_pipeline_input_file(p, 0, nullptr);
  ASSERT_NE(file, nullptr);
  fputs("abc", file);
  ASSERT_EQ(start(p, 0, {"tr", "a-z", "A-Z"}, &err), nullptr);
  EXPECT_EQ(process_pipeline_input_file(p, 0, nullptr), nullptr);
  out = process_pipeline_read_output(p, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "ABC");
  process_pipeline_free(p);
  EXPECT_TRUE(no_children_left());
  // The input file was the caller's to remove; the stage file is gone.
  int left = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path()))
    left += e.path().filename().string().rfind("stage", 0) == 0;
  EXPECT_EQ(left, 1);
}

TEST(Pipeline, StageTemporaryNames) {
  test_support::Temp_dir d;
  const char* given = "out.s";
  EXPECT_EQ(make_stage_temp_name(nullptr, 0, given), given);
  std::string base = d.file("t");
  char* s = make_stage_temp_name(base.c_str(), PEX_OUTPUT_SUFFIX, ".o");
  EXPECT_EQ(std::string(s), base + ".o");
  free(s);
  s = make_stage_temp_name(base.c_str(), 0, nullptr);
  EXPECT_EQ(std::string(s).substr(0, base.size()), base);
  EXPECT_EQ(strlen(s), base.size() + 6);
  EXPECT_EQ(access(s, F_OK), 0);
  free(s);
  std::string templated = d.file("nameXXXXXX");
  s = make_stage_temp_name(templated.c_str(), 0, nullptr);
  EXPECT_EQ(strlen(s), templated.size());
  EXPECT_NE(std::string(s), templated);
  free(s);
  std::string missing = d.file("no/dir/t");
  EXPECT_EQ(make_stage_temp_name(missing.c_str(), 0, nullptr), nullptr);
}

}  // namespace
