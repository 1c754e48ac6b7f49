// Process pipelines: the drivers run every compiler, the assembler and the
// link as child processes, stage by stage, each stage reading the previous
// one's output through a pipe or a temporary file. Everything that touches
// the system goes through a table of operations; this system has one.
#ifndef UTILITY_DRIVERS_PIPELINE_H
#define UTILITY_DRIVERS_PIPELINE_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// Pipeline flags.
#define PEX_TIME_CHILDREN 0x1
#define PEX_PIPED_STAGES 0x2
#define PEX_KEEP_TEMP_FILES 0x4

// Stage flags.
#define PEX_FINAL_STAGE 0x001
#define PEX_PATH_LOOKUP 0x002
// The output name is a suffix to the temporary base. The file base + name
// is opened with O_CREAT | O_TRUNC, not created exclusively: a base in a
// directory that others can write would let them plant a link there.
#define PEX_OUTPUT_SUFFIX 0x004
#define PEX_ERROR_TO_OUTPUT 0x008
#define PEX_INPUT_BINARY 0x010
#define PEX_OUTPUT_BINARY 0x020
#define PEX_STDERR_TO_PIPE 0x040
#define PEX_ERROR_BINARY 0x080
#define PEX_OUTPUT_APPEND 0x100
#define PEX_ERROR_APPEND 0x200

struct process_times {
  uint64_t user_seconds;
  uint64_t user_microseconds;
  uint64_t system_seconds;
  uint64_t system_microseconds;
};

struct process_pipeline;

struct process_pipeline_ops {
  int (*open_read)(process_pipeline*, const char* name, int binary);
  int (*open_write)(process_pipeline*, const char* name, int binary, int append);
  // Starts the child. Returns its id, or -1 with *MESSAGE and *ERRNUM set.
  // A child that started although something failed in the parent afterwards
  // is returned by its id with *MESSAGE set all the same, so that it is
  // recorded and reaped.
  pid_t (*exec_child)(process_pipeline*, int flags, const char* executable, char* const* argv, char* const* env, int in,
                      int out, int err, int to_close, const char** message, int* errnum);
  int (*close)(process_pipeline*, int fd);
  int (*wait)(process_pipeline*, pid_t pid, int* status, process_times* times, int kill_first, const char** message,
              int* errnum);
  int (*pipe)(process_pipeline*, int* fds, int binary);
  FILE* (*fdopen_read)(process_pipeline*, int fd, int binary);
  FILE* (*fdopen_write)(process_pipeline*, int fd, int binary);
  void (*cleanup)(process_pipeline*);  // may be null
};

struct process_pipeline {
  int flags;
  const char* program_name;  // not copied
  const char* temp_base;     // not copied; may be null
  int next_input;            // 0 at creation, -1 after the final stage
  char* next_input_name;     // pending temporary file for the next stage
  int next_input_name_owned;
  int stderr_pipe;
  int count;
  pid_t* children;
  int* statuses;
  process_times* times;
  int number_waited;
  FILE* input_file;
  FILE* output_file;
  FILE* error_file;
  int remove_count;
  char** remove;
  const process_pipeline_ops* ops;
  void* sysdata;
};

extern const process_pipeline_ops unix_pipeline_ops;

process_pipeline* process_pipeline_create(int flags, const char* program_name, const char* temp_base);
process_pipeline* process_pipeline_create_with_ops(int flags, const char* program_name, const char* temp_base,
                                                   const process_pipeline_ops* ops);
// Starts the next stage. Null on success; otherwise a static text naming
// what failed, with *ERR the system error number or 0.
const char* process_pipeline_run(process_pipeline*, int flags, const char* executable, char* const* argv,
                                 const char* outname, const char* errname, int* err);
const char* process_pipeline_run_in_environment(process_pipeline*, int flags, const char* executable, char* const* argv,
                                                char* const* env, const char* outname, const char* errname, int* err);
// Both wait for every stage not waited for yet; 0 when a wait failed.
int process_pipeline_get_status(process_pipeline*, int n, int* statuses);
// Also 0 for a pipeline made without PEX_TIME_CHILDREN.
int process_pipeline_get_times(process_pipeline*, int n, process_times* times);
void process_pipeline_free(process_pipeline*);
FILE* process_pipeline_input_file(process_pipeline*, int flags, const char* name);
FILE* process_pipeline_input_pipe(process_pipeline*, int binary);
FILE* process_pipeline_read_output(process_pipeline*, int binary);
FILE* process_pipeline_read_err(process_pipeline*, int binary);

// The name of a temporary file between stages (see the run), null when
// none could be made.
char* make_stage_temp_name(const char* temp_base, int flags, const char* name);

#endif
