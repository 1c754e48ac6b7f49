// The backtrace reader (library diagnostics_backtrace; its own messages call
// it libstackwalk): the call stack of the running program as program counters,
// source files, lines and function names, with inlined calls as frames of
// their own. A driver uses it when it reports an internal error, so it is
// written for a process that may already be in trouble: it never calls the
// heap allocator (memory comes from anonymous mappings through its own free
// list), it reports every problem through a callback instead of printing, and
// with the threaded flag every piece of shared state is published atomically.
#ifndef DIAGNOSTICS_BACKTRACE_STACKWALK_H
#define DIAGNOSTICS_BACKTRACE_STACKWALK_H

#include <cstddef>
#include <cstdint>

struct stackwalk_state;

// One frame: FILENAME and FUNCTION may be null and LINENO 0 when unknown. A
// non-zero result stops the walk and is handed back to the caller.
using stackwalk_full_callback = int (*)(void* data, uintptr_t pc, const char* filename, int lineno,
                                        const char* function);
// The symbol that contains PC, or null, 0, 0.
using stackwalk_syminfo_callback = void (*)(void* data, uintptr_t pc, const char* symname, uintptr_t symval,
                                            uintptr_t symsize);
// ERRNUM -1: no debug information or symbol table (or an earlier failure);
// 0: MSG describes the problem; positive: a system error number, MSG names
// the failing call or file.
using stackwalk_error_callback = void (*)(void* data, const char* msg, int errnum);

// A new state, or null after "mmap" was reported. EXECUTABLE (may be null)
// is read first and is not copied. A state lives until the process ends.
stackwalk_state* stackwalk_create_state(const char* executable, int threaded, stackwalk_error_callback error_callback,
                                        void* data);

// Walks the calling thread's stack from the caller outward, leaving out the
// first SKIP frames; returns 0 after the outermost frame or the first
// non-zero callback result.
int stackwalk_full(stackwalk_state* state, int skip, stackwalk_full_callback callback,
                   stackwalk_error_callback error_callback, void* data);

// The frames of one pc, innermost inlined call first; the callback's result,
// or 0 when nothing could be read.
int stackwalk_pcinfo(stackwalk_state* state, uintptr_t pc, stackwalk_full_callback callback,
                     stackwalk_error_callback error_callback, void* data);

// Calls CALLBACK once with the symbol containing ADDRESS and returns 1; 0
// when nothing could be read.
int stackwalk_syminfo(stackwalk_state* state, uintptr_t address, stackwalk_syminfo_callback callback,
                      stackwalk_error_callback error_callback, void* data);

#endif
