// Dependency output: the files a run read, written as a make rule, and
// saved to or restored from a stream for precompiled headers.
#ifndef PREPROCESSOR_DEPS_H
#define PREPROCESSOR_DEPS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct dependency_record {
  char** targets;
  uint32_t target_count, target_size;
  char** deps;
  uint32_t dep_count, dep_size;
  char** vpath;
  size_t* vpath_lengths;
  uint32_t vpath_count, vpath_size;
};

dependency_record* dependency_record_create();
void dependency_record_free(dependency_record* record);
void add_dependency_target(dependency_record* record, const char* name, bool quote);
void add_default_dependency_target(dependency_record* record, const char* source);
void add_dependency(dependency_record* record, const char* name);
void add_dependency_vpath(dependency_record* record, const char* list);
void write_dependency_rule(const dependency_record* record, FILE* stream, unsigned column_limit);
void write_phony_targets(const dependency_record* record, FILE* stream);
int save_dependencies(const dependency_record* record, FILE* stream);
int restore_dependencies(dependency_record* record, FILE* stream, const char* own_name);

#endif
