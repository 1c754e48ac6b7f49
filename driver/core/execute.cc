// Command execution. Programs are started with execv (or execvp for a name
// no prefix holds), never through a shell: the argument vector the specs
// built is exactly what the program sees.
#include "driver/core/execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/core/compiler-driver.h"
#include "driver/core/prefixes.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/check.h"
#include "utility/drivers/pipeline.h"
#include "utility/drivers/program-name.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/temp-files.h"
#include "utility/xmalloc.h"

namespace driver_core {

using namespace driver_options;

namespace {

// Runs the argument vector the specs produce as a pipeline and folds the stages' wait statuses
// into 0 or -1. Data passes through execute in a fixed order: wrapper words go in front, the
// vector is split at "|", program names are located, and the commands are echoed, started, waited
// for and judged. Exit status 4 from a first stage can lead to reproduce_crash, which repeats the
// command through rerun_command_once and compares the results with same_file_contents. The
// counters commands_run, highest_tool_status and pipe_signal_count outlive a call, so an earlier
// failure affects how a later status is judged.
struct command_record {
  std::string program;  // as the spec wrote it
  std::vector<std::string> argv;
};

// -### shows an argument so that a shell would read it back unchanged.
bool plain_echo_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
         c == '-' || c == '.';
}

// Puts a backslash before a double quote, a backslash and a dollar sign, then wraps the whole in
// double quotes: a$b becomes "a\$b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Prints the located argv, not the name the spec wrote. With echo_only set, -DX=1 comes out in
// quotes because '=' is not a plain character; without it the same argument is printed bare.
void echo_commands(const std::vector<command_record>& commands) {
  if (driver.help_requested) fputc('\n', stderr);
  for (size_t i = 0; i < commands.size(); ++i) {
    for (const std::string& a : commands[i].argv) {
      fputc(' ', stderr);
      if (a.empty()) {
        fputs("\"\"", stderr);
      } else if ((driver.echo_only && !std::all_of(a.begin(), a.end(), plain_echo_char)) ||
                 a.find_first_of(" \t\n\v\f\r") != std::string::npos) {
        // Under -v too an argument with white space in it is quoted, so
        // that the line still reads as the command it was (build systems
        // read the link line off it).
        fputs(quoted(a).c_str(), stderr);
      } else {
        fputs(a.c_str(), stderr);
      }
    }
    // Stages end in " |" except the last, so a two-stage pipeline takes two lines and still reads
    // as one command.
    fputs(i + 1 < commands.size() ? " |\n" : "\n", stderr);
  }
  fflush(stderr);
}

// The line starts with the name as the spec wrote it, so the loop skips argv[0], which may hold
// the located path instead.
void report_time(FILE* stream, const command_record& command, double user, double system) {
  fprintf(stream, "%g %g %s", user, system, command.program.c_str());
  for (size_t i = 1; i < command.argv.size(); ++i) {
    const std::string& a = command.argv[i];
    if (a.find_first_of("\"\\$ \t\n\v\f\r") != std::string::npos)
      fprintf(stream, " %s", quoted(a).c_str());
    else
      fprintf(stream, " %s", a.c_str());
  }
  fputc('\n', stream);
  fflush(stream);
}

// The pointers borrow the strings' storage, so argv must stay alive and unchanged while the result
// is in use. The closing null is what execv needs to find the end.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// A zero err means there is no system error to describe, so the message goes out alone; otherwise
// errno is set first for fatal_with_errno to read.
[[noreturn]] void start_failed(const char* message, int err) {
  if (err) {
    errno = err;
    fatal_with_errno(message);
  }
  fatal_error(0, "%s", message);
}

bool starts_with(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace

// Must not be called while a spec function is running. The vector given stays untouched, because
// reproduce_crash needs it without the wrapper and the located path.
int execute(const std::vector<std::string>& given) {
  internal_assert(!spec_function_running());
  std::vector<std::string> argv = given;
  bool wrapped = false;
  if (driver.wrapper && !argv.empty()) {
    // The program is located before the wrapper's words are inserted, since afterwards argv[0] is
    // the wrapper. Assigning to the string copies the text, so the buffer can be freed at the end
    // of the if.
    if (trove::unique_malloc<char> found{locate_file(exec_prefixes, argv[0].c_str(), X_OK, false)})
      argv[0] = found.get();
    std::vector<std::string> pieces;
    std::string text = driver.wrapper;
    size_t start = 0;
    // Splits the wrapper at commas and drops empty pieces: "w,,-q" gives "w" and "-q". Running up
    // to and including size() lets the last piece, which has no comma after it, go through the
    // same path.
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      if (comma > start) pieces.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    argv.insert(argv.begin(), pieces.begin(), pieces.end());
    wrapped = !pieces.empty();
  }

  // {"a", "x", "|", "b"} becomes the records {"a", "x"} and {"b"}. A "|" at either end, two in a
  // row, or an empty vector leaves a record with no arguments, which is fatal below.
  std::vector<command_record> commands(1);
  for (const std::string& a : argv) {
    if (a == "|") {
      commands.emplace_back();
      continue;
    }
    commands.back().argv.push_back(a);
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    command_record& c = commands[i];
    if (c.argv.empty()) fatal_error(0, "spec %qs invalid", "|");
    // Saved before the lookup: argv[0] still being equal to program is how the start loop knows
    // that no prefix held it.
    c.program = c.argv[0];
    // The wrapper's own name is not looked up in the exec prefixes, so it goes to the PATH search.
    if (i == 0 && wrapped) continue;
    if (trove::unique_malloc<char> found{locate_file(exec_prefixes, c.program.c_str(), X_OK, false)})
      c.argv[0] = found.get();
  }

  // echo_only is looked at only when verbose_mode is set. It ends the call with success before a
  // process exists, yet the command still counts in commands_run.
  if (driver.verbose_mode) {
    echo_commands(commands);
    if (driver.echo_only) {
      ++commands_run;
      return 0;
    }
  }

  const bool timing = driver.report_times || driver.time_report;
  process_pipeline* pipeline =
      process_pipeline_create(PEX_PIPED_STAGES | (timing ? PEX_TIME_CHILDREN : 0), driver_program_name, nullptr);
  if (!pipeline) fatal_error(0, "%s", "could not create a process pipeline");
  for (size_t i = 0; i < commands.size(); ++i) {
    command_record& c = commands[i];
    // Built anew for each stage; c.argv is not changed after this, so the pointers hold through
    // the start.
    std::vector<char*> vector = c_argv(c.argv);
    // A name no prefix completed is left to the PATH search.
    int flags = (i + 1 == commands.size() ? PEX_FINAL_STAGE : 0) | (c.argv[0] == c.program ? PEX_PATH_LOOKUP : 0);
    int err = 0;
    // A non-null message means the stage did not start. start_failed does not return, so no later
    // stage is launched.
    if (const char* message = process_pipeline_run(pipeline, flags, vector[0], vector.data(), nullptr, nullptr, &err))
      start_failed(message, err);
  }
  ++commands_run;

  std::vector<int> statuses(commands.size());
  if (!process_pipeline_get_status(pipeline, int(commands.size()), statuses.data()))
    fatal_error(0, "failed to get exit status: %m");
  std::vector<process_times> times(commands.size());
  if (timing && !process_pipeline_get_times(pipeline, int(commands.size()), times.data()))
    fatal_error(0, "failed to get process times: %m");
  // Statuses and times have been copied into the vectors by now; the pipeline must not be used
  // after this.
  process_pipeline_free(pipeline);

  int result = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const command_record& c = commands[i];
    int status = statuses[i];
    if (WIFSIGNALED(status)) {
      // Stages are judged first to last, so a SIGPIPE is forgiven only when a failure or an
      // earlier SIGPIPE is already on record. Any other signal is reported as an internal error.
      if (WTERMSIG(status) == SIGPIPE && (pipe_signal_count || highest_tool_status > 0)) {
        // A reader that went away first: the failure is the reader's.
        ++pipe_signal_count;
        result = -1;
      } else {
        internal_error_no_backtrace("%s (program %s)", strsignal(WTERMSIG(status)), c.program.c_str());
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) > 0) {
      if (global_options.flag_report_bug && i == 0 && WEXITSTATUS(status) == 4 &&
          starts_with(lbasename(c.program.c_str()), "ckern1"))
        reproduce_crash(given);
      // Keeps the maximum over the whole run: statuses 1, 4, 2 leave 4.
      if (WEXITSTATUS(status) > highest_tool_status) highest_tool_status = WEXITSTATUS(status);
      result = -1;
    }
    if (timing) {
      // Seconds and microseconds are joined: 1 and 250000 give 1.25. A stage whose user and system
      // times are both zero gets no line.
      double user = double(times[i].user_seconds) + double(times[i].user_microseconds) / 1000000.0;
      double system = double(times[i].system_seconds) + double(times[i].system_microseconds) / 1000000.0;
      if (user + system != 0) {
        if (driver.report_times) fprintf(stderr, "# %s %.2f %.2f\n", c.program.c_str(), user, system);
        if (driver.time_report) report_time(driver.time_report, c, user, system);
      }
    }
  }
  return result;
}

// The configuration is written to err_file before the process starts, so a caller that asks for it
// must also pass append; the child's own errors then land behind it.
int rerun_command_once(const std::vector<std::string>& argv, const char* out_file, const char* err_file,
                       bool with_configuration, bool append) {
  if (with_configuration) {
    FILE* f = fopen(err_file, append ? "a" : "w");
    if (f) {
      report_build_configuration(f);
      fputc('\n', f);
      fclose(f);
    }
  }
  process_pipeline* pipeline = process_pipeline_create(0, driver_program_name, nullptr);
  // Reported as 0, the same as an ordinary failure, which makes reproduce_crash give up quietly.
  if (!pipeline) return 0;
  std::vector<char*> vector = c_argv(argv);
  int flags = PEX_FINAL_STAGE | PEX_PATH_LOOKUP | (append ? PEX_OUTPUT_APPEND | PEX_ERROR_APPEND : 0);
  int err = 0;
  if (const char* message = process_pipeline_run(pipeline, flags, vector[0], vector.data(), out_file, err_file, &err))
    start_failed(message, err);
  int status = 0;
  int got = process_pipeline_get_status(pipeline, 1, &status);
  process_pipeline_free(pipeline);
  // Death by a signal is 0 as well; only a normal exit with status 4 gives 2.
  if (!got || !WIFEXITED(status)) return 0;
  if (WEXITSTATUS(status) == 0) return 1;
  return WEXITSTATUS(status) == 4 ? 2 : 0;
}

// Sizes are compared first, so files of different length are told apart without being opened. A
// file that cannot be examined, opened or read makes the answer false; two empty files are equal.
bool same_file_contents(const char* path1, const char* path2) {
  struct stat s1, s2;
  if (stat(path1, &s1) != 0 || stat(path2, &s2) != 0 || s1.st_size != s2.st_size) return false;
  int fd1 = open(path1, O_RDONLY), fd2 = open(path2, O_RDONLY);
  bool same = fd1 >= 0 && fd2 >= 0;
  char b1[4096], b2[4096];
  while (same) {
    // Both reads must return the same count. Zero from both is the end of the files, with same
    // still true.
    ssize_t n1 = read(fd1, b1, sizeof b1), n2 = read(fd2, b2, sizeof b2);
    if (n1 != n2 || n1 < 0)
      same = false;
    else if (n1 == 0)
      break;
    else
      same = memcmp(b1, b2, size_t(n1)) == 0;
  }
  if (fd1 >= 0) close(fd1);
  if (fd2 >= 0) close(fd2);
  return same;
}

namespace {

// The error output as comment lines in front of the reproduction file.
bool prepend_commented_errors(const char* out_file, const char* err_file, const std::vector<std::string>& argv) {
  FILE* err = fopen(err_file, "r");
  if (!err) return false;
  std::string text;
  char line[256];
  bool at_line_start = true;
  while (fgets(line, sizeof line, err)) {
    // A line longer than the buffer arrives in pieces of up to 255 characters; only the first
    // piece gets the "// ", so a line of 300 characters has one marker.
    if (at_line_start) text += "// ";
    text += line;
    at_line_start = strchr(line, '\n') != nullptr;
  }
  fclose(err);
  // The newline ends an error text that did not end in one, and the command that was run follows
  // as a comment of its own.
  text += "\n//";
  for (const std::string& a : argv) text += " " + a;
  text += "\n\n";
  // The file is rewritten with the comments first; what the crashing run
  // printed on its standard output is dropped, the -E run below supplies
  // the source.
  FILE* out = fopen(out_file, "w");
  if (!out) return false;
  bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose is called even after a short write, and its result counts because buffered text may
  // fail to reach the file only then.
  return fclose(out) == 0 && ok;
}

}  // namespace

// Goes on only when the command can be repeated from a named file and its output redirected:
// standard input cannot be read again, -ftime-report prints figures that vary, and exactly one
// argument may start with -o.
void reproduce_crash(const std::vector<std::string>& argv) {
  const char* input = current_spec_input_name();
  if (!input || strcmp(input, "-") == 0) return;
  int outputs = 0;
  bool has_quiet = false, has_output = false;
  for (const std::string& a : argv) {
    if (a == "-E" || a == "-ftime-report") return;
    if (starts_with(a, "-o")) ++outputs;
    if (a == "-o" || starts_with(a, "-o")) has_output = true;
    if (a == "-quiet") has_quiet = true;
  }
  if (outputs > 1 || !has_output || !has_quiet) return;

  std::vector<std::string> command;
  for (size_t i = 0; i < argv.size(); ++i) {
    // Sends the output to standard output, where each run's file collects it: "-o x.s" becomes "-o
    // -" and "-ox.s" becomes "-o-".
    if (argv[i] == "-o" && i + 1 < argv.size()) {
      command.push_back("-o");
      command.push_back("-");
      ++i;
    } else if (starts_with(argv[i], "-o")) {
      command.push_back("-o-");
    } else {
      command.push_back(argv[i]);
    }
  }
  // A fixed seed and dumps without addresses keep two runs of the same crash from differing by
  // chance.
  command.push_back("-frandom-seed=0");
  command.push_back("-fdump-noaddr");
  if (trove::unique_malloc<char> found{locate_file(exec_prefixes, command[0].c_str(), X_OK, false)})
    command[0] = found.get();

  std::string out[3], err[3];
  bool internal_errors = true;
  // The first two runs are for comparison. The third carries the configuration and supplies the
  // text of the report, so it is not compared. A run that does not end in status 4 stops the loop
  // and leaves the remaining names empty.
  for (int attempt = 0; attempt < 3 && internal_errors; ++attempt) {
    out[attempt] = trove::unique_malloc<char>(create_temp_file_with_suffix(".out")).get();
    err[attempt] = trove::unique_malloc<char>(create_temp_file_with_suffix(".err")).get();
    bool last = attempt == 2;
    if (rerun_command_once(command, out[attempt].c_str(), err[attempt].c_str(), last, last) != 2)
      internal_errors = false;
  }
  if (!internal_errors || !same_file_contents(out[0].c_str(), out[1].c_str()) ||
      !same_file_contents(err[0].c_str(), err[1].c_str())) {
    fputs("The bug is not reproducible, so it is likely a hardware or OS problem.\n", stderr);
  } else {
    std::vector<std::string> preprocess = command;
    preprocess.push_back("-E");
    // The comments must be in the file before the -E run, which appends the source behind them.
    // Its errors are discarded, and only exit status 0 counts as success.
    if (prepend_commented_errors(out[2].c_str(), err[2].c_str(), command) &&
        rerun_command_once(preprocess, out[2].c_str(), "/dev/null", false, true) == 1) {
      fprintf(stderr, "Preprocessed source stored into %s file, please attach this to your bugreport.\n",
              out[2].c_str());
      // An empty name is passed over by the cleanup below, so the reported file stays on disk.
      out[2].clear();
    }
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!out[attempt].empty()) unlink(out[attempt].c_str());
    if (!err[attempt].empty()) unlink(err[attempt].c_str());
  }
}

}  // namespace driver_core
