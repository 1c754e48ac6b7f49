// The Unix operations of the process pipelines. Children are started with
// vfork so that a large driver is not copied for every stage; between vfork
// and exec the child shares our memory and may only move descriptors, set
// the environment pointer, exec, write(2) and _exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "utility/drivers/pipeline.h"
#include "utility/drivers/string-utils.h"

extern char** environ;

namespace {

int unix_open_read(process_pipeline*, const char* name, int) { return open(name, O_RDONLY); }

int unix_open_write(process_pipeline*, const char* name, int, int append) {
  return open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
}

// Reports in the child, without stdio and without allocating.
[[noreturn]] void report_exec_failure_in_child(const char* program, const char* executable, const char* call,
                                               int errnum) {
  bool ok = true;
  const char* pieces[] = {program, ": error trying to exec '", executable, "': ", call, ": ", xstrerror(errnum), "\n"};
  for (const char* s : pieces) {
    size_t n = strlen(s);
    if (write(2, s, n) != ssize_t(n)) ok = false;
  }
  _exit(ok ? -1 : -2);
}

pid_t unix_exec_child(process_pipeline* p, int flags, const char* executable, char* const* argv, char* const* env,
                      int in, int out, int err, int to_close, const char** message, int* errnum) {
  char** saved_environ = environ;
  const char* program = p->program_name ? p->program_name : "";
  pid_t pid = -1;
  unsigned pause = 1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    pid = vfork();
    if (pid >= 0) break;
    int saved = errno;
    sleep(pause);
    pause *= 2;
    errno = saved;
  }
  if (pid < 0) {
    *message = "vfork";
    *errnum = errno;
    return -1;
  }

  if (pid == 0) {
    if (in != 0) {
      if (dup2(in, 0) < 0) report_exec_failure_in_child(program, executable, "dup2", errno);
      if (close(in) < 0) report_exec_failure_in_child(program, executable, "close", errno);
    }
    if (out != 1) {
      if (dup2(out, 1) < 0) report_exec_failure_in_child(program, executable, "dup2", errno);
      if (close(out) < 0) report_exec_failure_in_child(program, executable, "close", errno);
    }
    if (err != 2) {
      if (dup2(err, 2) < 0) report_exec_failure_in_child(program, executable, "dup2", errno);
      if (close(err) < 0) report_exec_failure_in_child(program, executable, "close", errno);
    }
    if (to_close >= 0 && close(to_close) < 0) report_exec_failure_in_child(program, executable, "close", errno);
    if ((flags & PEX_ERROR_TO_OUTPUT) && dup2(1, 2) < 0)
      report_exec_failure_in_child(program, executable, "dup2", errno);
    if (env) environ = const_cast<char**>(env);
    if (flags & PEX_PATH_LOOKUP) {
      execvp(executable, argv);
      report_exec_failure_in_child(program, executable, "execvp", errno);
    }
    execv(executable, argv);
    report_exec_failure_in_child(program, executable, "execv", errno);
  }

  // The child may have replaced the environment pointer in our memory.
  environ = saved_environ;
  int close_errno = 0;
  for (int fd : {in == 0 ? -1 : in, out == 1 ? -1 : out, err == 2 ? -1 : err})
    if (fd >= 0 && p->ops->close(p, fd) < 0 && close_errno == 0) close_errno = errno ? errno : EIO;
  if (close_errno) {
    *message = "close";
    *errnum = close_errno;
  }
  return pid;
}

int unix_close(process_pipeline*, int fd) { return close(fd); }

int unix_wait(process_pipeline*, pid_t pid, int* status, process_times* times, int kill_first, const char** message,
              int* errnum) {
  if (kill_first) kill(pid, SIGTERM);
  pid_t r;
  if (times) {
    rusage usage;
    r = wait4(pid, status, 0, &usage);
    if (r >= 0) {
      times->user_seconds = uint64_t(usage.ru_utime.tv_sec);
      times->user_microseconds = uint64_t(usage.ru_utime.tv_usec);
      times->system_seconds = uint64_t(usage.ru_stime.tv_sec);
      times->system_microseconds = uint64_t(usage.ru_stime.tv_usec);
    }
  } else {
    r = waitpid(pid, status, 0);
  }
  if (r < 0) {
    *message = "wait";
    *errnum = errno;
    return -1;
  }
  return 0;
}

int unix_pipe(process_pipeline*, int* fds, int) { return pipe(fds); }

FILE* unix_fdopen_read(process_pipeline*, int fd, int) { return fdopen(fd, "r"); }

// The caller's end of a pipe must not reach later children, or a stage
// reading the other end would never see end of file.
FILE* unix_fdopen_write(process_pipeline*, int fd, int) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) return nullptr;
  return fdopen(fd, "w");
}

void unix_cleanup(process_pipeline*) {}

}  // namespace

const process_pipeline_ops unix_pipeline_ops = {
    unix_open_read, unix_open_write,  unix_exec_child,   unix_close,   unix_wait,
    unix_pipe,      unix_fdopen_read, unix_fdopen_write, unix_cleanup,
};
