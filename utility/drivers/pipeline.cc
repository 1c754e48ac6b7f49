// The system-independent half of the process pipelines: wiring each stage's
// standard input, output and error, naming the temporary files between
// stages, recording the children and collecting their statuses.
#include "utility/drivers/pipeline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "utility/drivers/string-utils.h"
#include "utility/temp-files.h"
#include "utility/xmalloc.h"

process_pipeline* process_pipeline_create(int flags, const char* program_name, const char* temp_base) {
  return process_pipeline_create_with_ops(flags, program_name, temp_base, &unix_pipeline_ops);
}

process_pipeline* process_pipeline_create_with_ops(int flags, const char* program_name, const char* temp_base,
                                                   const process_pipeline_ops* ops) {
  auto* p = static_cast<process_pipeline*>(xmalloc(sizeof(process_pipeline)));
  p->flags = flags;
  p->program_name = program_name;
  p->temp_base = temp_base;
  p->next_input = 0;
  p->next_input_name = nullptr;
  p->next_input_name_owned = 0;
  p->stderr_pipe = -1;
  p->count = 0;
  p->children = nullptr;
  p->statuses = nullptr;
  p->times = nullptr;
  p->number_waited = 0;
  p->input_file = nullptr;
  p->output_file = nullptr;
  p->error_file = nullptr;
  p->remove_count = 0;
  p->remove = nullptr;
  p->ops = ops;
  p->sysdata = nullptr;
  return p;
}

char* make_stage_temp_name(const char* temp_base, int flags, const char* name) {
  if (name && !(flags & PEX_OUTPUT_SUFFIX)) return const_cast<char*>(name);
  if (name) return temp_base ? concat(temp_base, name, nullptr) : create_temp_file_with_suffix(name);
  if (!temp_base) return create_temp_file_with_suffix(nullptr);
  size_t length = strlen(temp_base);
  char* t = length >= 6 && strcmp(temp_base + length - 6, "XXXXXX") == 0 ? xstrdup(temp_base)
                                                                         : concat(temp_base, "XXXXXX", nullptr);
  int fd = mkstemps(t, 0);
  if (fd < 0) {
    free(t);
    return nullptr;
  }
  close(fd);
  return t;
}

namespace {

// Waits for every stage not waited for yet; on a failed wait goes on with
// the others and leaves the last failure in MESSAGE and ERRNUM.
int wait_all(process_pipeline* p, int kill_first, const char** message, int* errnum) {
  if (p->number_waited == p->count) return 1;
  p->statuses = static_cast<int*>(xrealloc(p->statuses, size_t(p->count) * sizeof(int)));
  if (p->flags & PEX_TIME_CHILDREN)
    p->times = static_cast<process_times*>(xrealloc(p->times, size_t(p->count) * sizeof(process_times)));
  int ok = 1;
  for (int i = p->number_waited; i < p->count; ++i) {
    process_times* t = (p->flags & PEX_TIME_CHILDREN) ? &p->times[i] : nullptr;
    if (p->ops->wait(p, p->children[i], &p->statuses[i], t, kill_first, message, errnum) < 0) ok = 0;
  }
  p->number_waited = p->count;
  return ok;
}

void add_to_remove_list(process_pipeline* p, char* name) {
  p->remove = static_cast<char**>(xrealloc(p->remove, size_t(p->remove_count + 1) * sizeof(char*)));
  p->remove[p->remove_count++] = name;
}

}  // namespace

const char* process_pipeline_run(process_pipeline* p, int flags, const char* executable, char* const* argv,
                                 const char* outname, const char* errname, int* err) {
  return process_pipeline_run_in_environment(p, flags, executable, argv, nullptr, outname, errname, err);
}

const char* process_pipeline_run_in_environment(process_pipeline* p, int flags, const char* executable,
                                                char* const* argv, char* const* env, const char* outname,
                                                const char* errname, int* err) {
  const process_pipeline_ops* ops = p->ops;
  const char* message = nullptr;
  int in = -1, out = -1, errdes = -1;

  if (p->input_file) {
    int failed = fclose(p->input_file) != 0;
    p->input_file = nullptr;
    if (failed) {
      *err = errno;
      return "closing pipeline input file";
    }
  }

  // Standard input: a pending temporary file (complete once every earlier
  // stage has ended), else the previous stage's pipe or our own input.
  if (p->next_input_name) {
    if (!wait_all(p, 0, &message, err)) return message;
    in = ops->open_read(p, p->next_input_name, flags & PEX_INPUT_BINARY);
    if (in < 0) {
      *err = errno;
      return "open temporary file";
    }
    if (p->next_input_name_owned) free(p->next_input_name);
    p->next_input_name_owned = 0;
    p->next_input_name = nullptr;
  } else {
    in = p->next_input;
    if (in < 0) {
      *err = 0;
      return "pipeline already complete";
    }
  }

  // Standard output.
  if (flags & PEX_FINAL_STAGE) {
    p->next_input = -1;
    if (!outname) {
      out = 1;
    } else {
      char* made = nullptr;
      const char* name = outname;
      if (flags & PEX_OUTPUT_SUFFIX) name = made = concat(p->temp_base ? p->temp_base : "", outname, nullptr);
      out = ops->open_write(p, name, flags & PEX_OUTPUT_BINARY, flags & PEX_OUTPUT_APPEND);
      int saved = errno;
      free(made);
      if (out < 0) {
        *err = saved;
        message = "open temporary output file";
        goto failed;
      }
    }
  } else if (p->flags & PEX_PIPED_STAGES) {
    int fds[2];
    if (ops->pipe(p, fds, flags & PEX_OUTPUT_BINARY) < 0) {
      *err = errno;
      message = "pipe";
      goto failed;
    }
    out = fds[1];
    p->next_input = fds[0];
  } else {
    char* name = make_stage_temp_name(p->temp_base, flags, outname);
    if (!name) {
      *err = 0;
      message = "could not create temporary file";
      goto failed;
    }
    int owned = 0;
    if (!(p->flags & PEX_KEEP_TEMP_FILES))
      add_to_remove_list(p, name == outname ? xstrdup(name) : name);
    else
      owned = name != outname;
    p->next_input_name = name;
    p->next_input_name_owned = owned;
    out = ops->open_write(p, name, flags & PEX_OUTPUT_BINARY, flags & PEX_OUTPUT_APPEND);
    if (out < 0) {
      *err = errno;
      message = "open temporary output file";
      goto failed;
    }
  }

  // Standard error.
  if (errname) {
    if (flags & PEX_STDERR_TO_PIPE) {
      *err = 0;
      message = "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
      goto failed;
    }
    if (p->stderr_pipe != -1) {
      *err = 0;
      message = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
      goto failed;
    }
    errdes = ops->open_write(p, errname, flags & PEX_ERROR_BINARY, flags & PEX_ERROR_APPEND);
    if (errdes < 0) {
      *err = errno;
      message = "open error file";
      goto failed;
    }
  } else {
    if (p->stderr_pipe != -1) {
      *err = 0;
      message = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
      goto failed;
    }
    if (flags & PEX_STDERR_TO_PIPE) {
      int fds[2];
      if (ops->pipe(p, fds, flags & PEX_ERROR_BINARY) < 0) {
        *err = errno;
        message = "pipe";
        goto failed;
      }
      errdes = fds[1];
      p->stderr_pipe = fds[0];
    } else {
      errdes = 2;
    }
  }

  {
    // The child must not keep the read end of its own output pipe open, or
    // the next stage would never see end of file.
    int to_close = (p->flags & PEX_PIPED_STAGES) ? p->next_input : -1;
    const char* exec_message = nullptr;
    int exec_errnum = 0;
    pid_t pid =
        ops->exec_child(p, flags, executable, argv, env, in, out, errdes, to_close, &exec_message, &exec_errnum);
    if (pid < 0) {
      *err = exec_errnum;
      message = exec_message;
      goto failed;
    }
    p->children = static_cast<pid_t*>(xrealloc(p->children, size_t(p->count + 1) * sizeof(pid_t)));
    p->children[p->count++] = pid;
    // A child that started although the parent could not close one of its
    // descriptors is recorded above, so that it is still reaped.
    if (exec_message) {
      *err = exec_errnum;
      return exec_message;
    }
    return nullptr;
  }

failed:
  // A descriptor still held by the pipeline is closed when it is freed.
  if (in > 0 && in != p->next_input) ops->close(p, in);
  if (out >= 0 && out != 1) ops->close(p, out);
  if (errdes >= 0 && errdes != 2) ops->close(p, errdes);
  return message;
}

int process_pipeline_get_status(process_pipeline* p, int n, int* statuses) {
  const char* message;
  int errnum;
  if (!wait_all(p, 0, &message, &errnum)) {
    errno = errnum;
    return 0;
  }
  int copied = n < p->count ? n : p->count;
  if (copied > 0) memcpy(statuses, p->statuses, size_t(copied) * sizeof(int));
  for (int i = copied; i < n; ++i) statuses[i] = 0;
  return 1;
}

int process_pipeline_get_times(process_pipeline* p, int n, process_times* times) {
  const char* message;
  int errnum;
  if (!wait_all(p, 0, &message, &errnum)) {
    errno = errnum;
    return 0;
  }
  if (!(p->flags & PEX_TIME_CHILDREN)) return 0;
  int copied = n < p->count ? n : p->count;
  if (copied > 0) memcpy(times, p->times, size_t(copied) * sizeof(process_times));
  for (int i = copied; i < n; ++i) times[i] = process_times{};
  return 1;
}

FILE* process_pipeline_input_file(process_pipeline* p, int flags, const char* name) {
  if (p->count > 0 || p->next_input > 0 || p->next_input_name) {
    errno = EINVAL;
    return nullptr;
  }
  char* made = make_stage_temp_name(p->temp_base, flags, name);
  if (!made) return nullptr;
  FILE* f = fopen(made, (flags & PEX_OUTPUT_BINARY) ? "wb" : "w");
  if (!f) {
    int saved = errno;
    if (made != name) free(made);
    errno = saved;
    return nullptr;
  }
  p->next_input_name = made;
  p->next_input_name_owned = made != name;
  p->input_file = f;
  return f;
}

FILE* process_pipeline_input_pipe(process_pipeline* p, int binary) {
  if (p->count > 0 || p->next_input > 0 || p->next_input_name || !(p->flags & PEX_PIPED_STAGES)) {
    errno = EINVAL;
    return nullptr;
  }
  int fds[2];
  if (p->ops->pipe(p, fds, binary) < 0) return nullptr;
  FILE* f = p->ops->fdopen_write(p, fds[1], binary);
  if (!f) {
    int saved = errno;
    p->ops->close(p, fds[0]);
    p->ops->close(p, fds[1]);
    errno = saved;
    return nullptr;
  }
  p->next_input = fds[0];
  return f;
}

FILE* process_pipeline_read_output(process_pipeline* p, int binary) {
  FILE* f = nullptr;
  if (p->next_input_name) {
    const char* message;
    int errnum;
    if (!wait_all(p, 0, &message, &errnum)) {
      errno = errnum;
      return nullptr;
    }
    f = fopen(p->next_input_name, binary ? "rb" : "r");
    int saved = errno;
    if (p->next_input_name_owned) free(p->next_input_name);
    p->next_input_name_owned = 0;
    p->next_input_name = nullptr;
    errno = saved;
  } else if (p->next_input > 0) {
    f = p->ops->fdopen_read(p, p->next_input, binary);
    if (!f) {
      int saved = errno;
      p->ops->close(p, p->next_input);
      errno = saved;
    }
    p->next_input = -1;
  } else {
    return nullptr;
  }
  p->output_file = f;
  return f;
}

FILE* process_pipeline_read_err(process_pipeline* p, int binary) {
  if (p->stderr_pipe <= 0) return nullptr;
  FILE* f = p->ops->fdopen_read(p, p->stderr_pipe, binary);
  p->stderr_pipe = -1;
  p->error_file = f;
  return f;
}

void process_pipeline_free(process_pipeline* p) {
  if (p->next_input > 0) p->ops->close(p, p->next_input);
  if (p->stderr_pipe > 0) p->ops->close(p, p->stderr_pipe);
  // An input file that no stage ever read is closed too, not leaked.
  if (p->input_file) fclose(p->input_file);
  if (p->output_file) fclose(p->output_file);
  if (p->error_file) fclose(p->error_file);
  // Every stage not collected is ended and reaped, also the ones after a
  // temporary-file stage that waited for the earlier ones.
  if (p->number_waited < p->count) {
    p->flags &= ~PEX_TIME_CHILDREN;
    const char* message;
    int errnum;
    wait_all(p, 1, &message, &errnum);
  }
  if (p->next_input_name_owned) free(p->next_input_name);
  free(p->children);
  free(p->statuses);
  free(p->times);
  for (int i = 0; i < p->remove_count; ++i) {
    remove(p->remove[i]);
    free(p->remove[i]);
  }
  free(p->remove);
  if (p->ops->cleanup) p->ops->cleanup(p);
  free(p);
}
