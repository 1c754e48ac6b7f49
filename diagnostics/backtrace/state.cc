// The entry points of libstackwalk: creating the state, walking the stack
// through the system unwinder, and answering pc and symbol requests after
// reading the executable once.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <unwind.h>

#include <cstring>

#include "diagnostics/backtrace/stackwalk-internal.h"

// Turns requests for a stack, a pc or a symbol into callback calls. Creating a state reads no
// file; the first pc or symbol request opens the executable, has it read, and stores either the
// lookup function or a failure mark in the state, and later requests depend on those two fields. A
// stack walk hands each unwound pc to the same pc lookup. The shared fields go through
// stackwalk_load and stackwalk_store, which are atomic when the state is threaded.
stackwalk_state* stackwalk_create_state(const char* executable, int threaded, stackwalk_error_callback error_callback,
                                        void* data) {
  stackwalk_state init{};
  init.executable = executable;
  init.threaded = threaded;
  // The allocator needs a state before one exists, so the local one serves. It is copied only
  // after the allocation, so that any change made to its fields on the way, such as the free list,
  // is carried over.
  auto* state = static_cast<stackwalk_state*>(stackwalk_alloc(&init, sizeof init, error_callback, data));
  if (state == nullptr) return nullptr;
  *state = init;
  return state;
}

int stackwalk_open(const char* name, stackwalk_error_callback error_callback, void* data, int* does_not_exist) {
  if (does_not_exist != nullptr) *does_not_exist = 0;
  int descriptor = open(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    // A caller that passes no DOES_NOT_EXIST gets a missing file reported like any other failure.
    if (errno == ENOENT && does_not_exist != nullptr)
      *does_not_exist = 1;
    else
      error_callback(data, name, errno);
    return -1;
  }
  // Kept for systems whose open ignores O_CLOEXEC.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int diagnostics_backtrace::stackwalk_close(int descriptor, stackwalk_error_callback error_callback, void* data) {
  if (close(descriptor) < 0) {
    error_callback(data, "close", errno);
    return 0;
  }
  return 1;
}

namespace {

// Reads the executable on the first request; a failure is latched so that
// later requests do not touch the file system again.
int initialize_fileline(stackwalk_state* state, stackwalk_error_callback error_callback, void* data) {
  // The request that failed has already reported the cause; later ones get this general message
  // with -1.
  if (stackwalk_load(state, &state->fileline_initialization_failed)) {
    error_callback(data, "failed to read executable information", -1);
    return 0;
  }
  // A non-null lookup function doubles as the mark that reading is complete.
  if (stackwalk_load(state, &state->fileline_fn) != nullptr) return 1;

  // The named executable comes first, then the system's links to the running program; a candidate
  // that does not exist passes the turn to the next.
  const char* candidates[] = {state->executable, "/proc/self/exe", "/proc/curproc/file"};
  int descriptor = -1;
  const char* filename = nullptr;
  bool failed = false;
  for (const char* candidate : candidates) {
    if (candidate == nullptr) continue;
    int missing = 0;
    descriptor = stackwalk_open(candidate, error_callback, data, &missing);
    if (descriptor >= 0) {
      filename = candidate;
      break;
    }
    // A file that exists but cannot be opened ends the search, its error already reported by
    // stackwalk_open.
    if (!missing) {
      failed = true;
      break;
    }
  }

  // Reached when every candidate was missing, which stackwalk_open kept silent about, so the
  // report is made here.
  if (!failed && descriptor < 0) {
    if (state->executable != nullptr)
      error_callback(data, state->executable, ENOENT);
    else
      error_callback(data, "libstackwalk could not find executable to open", 0);
    failed = true;
  }

  stackwalk_fileline_fn fileline_fn = nullptr;
  if (!failed && !stackwalk_initialize(state, filename, descriptor, error_callback, data, &fileline_fn)) failed = true;

  if (failed) {
    stackwalk_store(state, &state->fileline_initialization_failed, 1);
    return 0;
  }
  // Stored only after reading succeeded, since a non-null value makes later requests skip this
  // function's work.
  stackwalk_store(state, &state->fileline_fn, fileline_fn);
  return 1;
}

// Carries the walk's arguments and progress through the unwinder, which passes its callback a
// single pointer.
struct walk_data {
  int skip;
  stackwalk_state* state;
  stackwalk_full_callback callback;
  stackwalk_error_callback error_callback;
  void* data;
  // Result of the latest frame's callback; it outlives the walk as the return value of
  // stackwalk_full.
  int ret;
  int can_alloc;
};

_Unwind_Reason_Code unwind_frame(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<walk_data*>(arg);
  // Set by the unwinder when the pc is already at the interrupted instruction, as in a signal
  // frame; such a pc must not be moved back.
  int ip_before_insn = 0;
  uintptr_t pc = _Unwind_GetIPInfo(context, &ip_before_insn);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  // A return address points after the call; one byte back lies inside the
  // call instruction and so inside the caller's line.
  if (!ip_before_insn) --pc;
  // One pc can yield several callback calls here, one for each inlined function, yet SKIP counts
  // only physical frames.
  if (walk->can_alloc)
    walk->ret = stackwalk_pcinfo(walk->state, pc, walk->callback, walk->error_callback, walk->data);
  else
    walk->ret = walk->callback(walk->data, pc, nullptr, 0, nullptr);
  return walk->ret != 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

int stackwalk_full(stackwalk_state* state, int skip, stackwalk_full_callback callback,
                   stackwalk_error_callback error_callback, void* data) {
  // The extra one drops the frame of stackwalk_full itself, so SKIP 0 starts at its caller.
  walk_data walk{skip + 1, state, callback, error_callback, data, 0, 0};
  // Without memory no file, line or function can be read; the frames are
  // still worth showing.
  void* probe = stackwalk_alloc(state, 4096, error_callback, data);
  // The block only tests whether memory can be had, so it is given back at once.
  if (probe != nullptr) {
    stackwalk_free(state, probe, 4096, error_callback, data);
    walk.can_alloc = 1;
  }
  _Unwind_Backtrace(unwind_frame, &walk);
  return walk.ret;
}

int stackwalk_pcinfo(stackwalk_state* state, uintptr_t pc, stackwalk_full_callback callback,
                     stackwalk_error_callback error_callback, void* data) {
  if (!initialize_fileline(state, error_callback, data)) return 0;
  // Catches a failure that another thread latched after the check above.
  if (stackwalk_load(state, &state->fileline_initialization_failed)) return 0;
  return stackwalk_load(state, &state->fileline_fn)(state, pc, callback, error_callback, data);
}

int stackwalk_syminfo(stackwalk_state* state, uintptr_t address, stackwalk_syminfo_callback callback,
                      stackwalk_error_callback error_callback, void* data) {
  if (!initialize_fileline(state, error_callback, data)) return 0;
  if (stackwalk_load(state, &state->fileline_initialization_failed)) return 0;
  // The same one-time reading serves both kinds of lookup, so a symbol request may come first. The
  // result is 1 even when no symbol contains ADDRESS.
  stackwalk_load(state, &state->syminfo_fn)(state, address, callback, error_callback, data);
  return 1;
}
