// File-name comparison, hashing and base names, the Unix way: names compare
// byte for byte and only '/' separates directories.
#ifndef UTILITY_FILENAMES_H
#define UTILITY_FILENAMES_H

#include <cstddef>
#include <cstdint>

int filename_cmp(const char* a, const char* b);
int filename_cmp_prefix(const char* a, const char* b, size_t count);
int filename_equal(const char* a, const char* b);
// Folds case and treats '\\' as '/', so equal hashes still need filename_equal.
uint32_t filename_hash_value(const char* name);
int filename_same_resolved(const char* a, const char* b);
// Whether the paths A and B name one existing file (the same device and
// inode), whatever the paths, links and hard links that lead to it.
bool same_existing_file(const char* a, const char* b);
// Canonical absolute path in memory from malloc, or a copy of PATH when it
// cannot be resolved. Null only when malloc fails.
char* resolved_path_copy(const char* path);
const char* lbasename(const char* path);
const char* unix_lbasename(const char* path);
const char* drive_aware_basename(const char* path);

#endif
