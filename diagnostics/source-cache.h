// A small cache of open source files from which the source excerpt and the
// edit context read lines by number.
#ifndef DIAGNOSTICS_SOURCE_CACHE_H
#define DIAGNOSTICS_SOURCE_CACHE_H

#include <cstddef>
#include <cstdio>

// Line LINE (from 1) of PATH inside the cache's buffer, not NUL-terminated,
// valid until the next cache operation; its length without the '\n' in
// *LENGTH. Null for line 0, a line past the end or an unreadable file.
const char* read_line_num(const char* path, int line, int* length);
bool missing_trailing_newline_of(const char* path);
int diagnostics_file_cache_forcibly_evict_file(const char* path);
void source_cache_release();

// The dumps of the line table.
void print_line_table_statistics();

#endif
