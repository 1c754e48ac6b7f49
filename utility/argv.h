// Argument vectors and @-file expansion. Vectors are null-terminated arrays of
// strings from the checked allocator, released with free_argv.
#ifndef UTILITY_ARGV_H
#define UTILITY_ARGV_H

#include <cstdio>

char** duplicate_argv(char* const* argv);
void free_argv(char** argv);
int count_argv(char* const* argv);
char** split_argument_string(const char* input);
// 0 on success, 1 when STREAM is null or a write fails.
int write_argv_to_file(char* const* argv, FILE* stream);
// Replaces @file arguments (from index 1) by the file's arguments, in place
// through the two pointers; the caller's own vector is never modified.
void expand_at_file_arguments(int* argcp, char*** argvp);

#endif
