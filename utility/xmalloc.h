// Checked allocation and the common exit of every program: allocation never
// returns null; when memory runs out the process prints one fixed message and
// ends with status 1.
#ifndef UTILITY_XMALLOC_H
#define UTILITY_XMALLOC_H

#include <cstddef>

void* xmalloc(size_t size);
void* xcalloc(size_t count, size_t size);
void* xrealloc(void* block, size_t size);
char* xstrdup(const char* s);
void* xdup_padded(const void* source, size_t copy_length, size_t block_size);

// Records NAME (not copied) for the out-of-memory message and, the first time,
// the current break, from which the "total" of that message is counted.
void xmalloc_set_program_name(const char* name);

[[noreturn]] void report_allocation_failure(size_t size);

// Runs the exit-cleanup hook, if one is registered, then libc's exit.
[[noreturn]] void xexit(int status);
using xexit_cleanup_hook = void (*)();
void xexit_set_cleanup(xexit_cleanup_hook hook);

// Removes PATH when the name itself is a regular file: a symbolic link, a
// device, a FIFO, a socket or a directory stays as it is. Returns unlink's
// result, or 1 when nothing was removed. Only lstat and unlink: a signal
// handler may call it.
int unlink_if_regular(const char* path);

#endif
