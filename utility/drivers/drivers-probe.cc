// Test driver over the drivers' utility library.
//   drivers-probe stacklimit BYTES [SOFT]
//       sets the soft stack limit to SOFT (KiB, or "unlimited") under the
//       hard limit it inherits, raises it for BYTES and prints the soft
//       limit that results
//   drivers-probe relocate [--no-resolve] BIN_PREFIX PREFIX
//       relocates PREFIX for this program as it was started (argv[0])
//   drivers-probe pipeline [OPTIONS] -- PROGRAM ARGS... [| PROGRAM ARGS...]...
//       runs the stages as one pipeline, the last one final; a PROGRAM
//       without '/' is looked up on PATH. Reports go to standard error.
//       --temp          join stages by temporary files, not pipes
//       --keep          keep the temporary files
//       --time          collect child times
//       --env NAME=VAL  run every stage in an environment of these entries
//       --errname FILE  the last stage's standard error goes to FILE
//       --stderr-pipe   the last stage's standard error goes to a pipe
//       --extra         run one more stage after the final one
//       --no-collect    free the pipeline without collecting statuses
//       --list-temp     count the "cc" files of the temporary directory
//                       before and after the pipeline is freed
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/drivers/pipeline.h"
#include "utility/drivers/relocate-prefix.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/temp-files.h"

namespace {

int usage() {
  fprintf(stderr, "usage: drivers-probe stacklimit|relocate|pipeline ...\n");
  return 2;
}

int stack_limit(const char* wanted, const char* soft) {
  rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return 1;
  if (soft != nullptr) {
    // Set here rather than inherited: a sanitizer's runtime may lower an
    // unlimited soft limit before main.
    limit.rlim_cur = strcmp(soft, "unlimited") == 0 ? RLIM_INFINITY : strtoull(soft, nullptr, 0) * 1024;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) {
      perror("drivers-probe: setrlimit");
      return 1;
    }
  }
  raise_stack_limit(strtoull(wanted, nullptr, 0));
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return 1;
  if (limit.rlim_cur == RLIM_INFINITY)
    printf("stack limit: unlimited\n");
  else
    printf("stack limit: %llu KiB\n", static_cast<unsigned long long>(limit.rlim_cur / 1024));
  return 0;
}

int relocate(const char* progname, int argc, char** argv) {
  int resolve = 1;
  if (argc > 0 && strcmp(argv[0], "--no-resolve") == 0) {
    resolve = 0;
    ++argv;
    --argc;
  }
  if (argc != 2) return usage();
  trove::unique_malloc<char> result(relocate_prefix_common(progname, argv[0], argv[1], resolve));
  printf("%s\n", result ? result.get() : "NULL");
  return 0;
}

int count_temp_files() {
  int n = 0;
  if (DIR* d = opendir(choose_temp_dir())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "cc", 2) == 0) ++n;
    closedir(d);
  }
  return n;
}

int pipeline(const char* program, int argc, char** argv) {
  int flags = PEX_PIPED_STAGES;
  bool extra = false, no_collect = false, list_temp = false, stderr_pipe = false;
  const char* errname = nullptr;
  std::vector<char*> env;
  int i = 0;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    std::string o = argv[i];
    if (o == "--temp")
      flags &= ~PEX_PIPED_STAGES;
    else if (o == "--keep")
      flags |= PEX_KEEP_TEMP_FILES;
    else if (o == "--time")
      flags |= PEX_TIME_CHILDREN;
    else if (o == "--env" && i + 1 < argc)
      env.push_back(argv[++i]);
    else if (o == "--errname" && i + 1 < argc)
      errname = argv[++i];
    else if (o == "--stderr-pipe")
      stderr_pipe = true;
    else if (o == "--extra")
      extra = true;
    else if (o == "--no-collect")
      no_collect = true;
    else if (o == "--list-temp")
      list_temp = true;
    else
      return usage();
  }
  if (i >= argc - 1) return usage();
  std::vector<std::vector<char*>> stages(1);
  for (++i; i < argc; ++i) {
    if (strcmp(argv[i], "|") == 0)
      stages.emplace_back();
    else
      stages.back().push_back(argv[i]);
  }
  if (!env.empty()) env.push_back(nullptr);

  process_pipeline* p = process_pipeline_create(flags, program, nullptr);
  fflush(stdout);
  auto run = [&](std::vector<char*>& words, int stage_flags, const char* err_file) {
    words.push_back(nullptr);
    if (!strchr(words[0], '/')) stage_flags |= PEX_PATH_LOOKUP;
    int errnum = 0;
    const char* message = process_pipeline_run_in_environment(
        p, stage_flags, words[0], words.data(), env.empty() ? nullptr : env.data(), nullptr, err_file, &errnum);
    if (message) fprintf(stderr, "run failed: %s (error %d)\n", message, errnum);
  };
  for (size_t s = 0; s < stages.size(); ++s) {
    bool last = s + 1 == stages.size();
    if (stages[s].empty()) return usage();
    int stage_flags = last ? PEX_FINAL_STAGE : 0;
    if (last && stderr_pipe) stage_flags |= PEX_STDERR_TO_PIPE;
    run(stages[s], stage_flags, last ? errname : nullptr);
  }
  if (extra) {
    std::vector<char*> words = {const_cast<char*>("true")};
    run(words, PEX_FINAL_STAGE, nullptr);
  }
  if (FILE* f = process_pipeline_read_err(p, 0)) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) fprintf(stderr, "stderr pipe: %.*s", int(n), buffer);
  }
  if (!no_collect) {
    std::vector<int> statuses(stages.size());
    if (!process_pipeline_get_status(p, int(statuses.size()), statuses.data())) {
      fprintf(stderr, "get_status failed: %s\n", xstrerror(errno));
    } else {
      fprintf(stderr, "statuses:");
      for (int st : statuses) {
        if (WIFEXITED(st))
          fprintf(stderr, " %d", WEXITSTATUS(st));
        else
          fprintf(stderr, " signal %d", WIFSIGNALED(st) ? WTERMSIG(st) : -1);
      }
      fprintf(stderr, "\n");
    }
  }
  if (list_temp) fprintf(stderr, "temporary files before free: %d\n", count_temp_files());
  process_pipeline_free(p);
  if (list_temp) fprintf(stderr, "temporary files after free: %d\n", count_temp_files());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "stacklimit") == 0) return stack_limit(argv[2], argc > 3 ? argv[3] : nullptr);
  if (argc >= 2 && strcmp(argv[1], "relocate") == 0) return relocate(argv[0], argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "pipeline") == 0) return pipeline(lbasename(argv[0]), argc - 2, argv + 2);
  return usage();
}
