// What dissect and symlist share over the object-file library: reporters
// that know the program name and the library's error text, the default
// target, the target and architecture lists, the archive member line,
// temporary names beside a file, number parsing, file checks and the
// file-mode string. Every message goes to standard error after standard
// output has been flushed, so that output and messages stay in order.
#ifndef TOOLS_OBJECT_FILE_COMMON_OBJECT_FILE_COMMON_H
#define TOOLS_OBJECT_FILE_COMMON_OBJECT_FILE_COMMON_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "platform/object-files/object-files.h"

// Set by the program from argv[0] before anything is reported.
extern const char* objfile_program_name;

// Build settings.
inline constexpr const char* default_target_triple = "aarch64-veltra-linux-gnu";
inline constexpr const char* objfile_package_version = "0.1";

void report_zuk_error(const char* text);
[[noreturn]] void exit_on_zuk_error(const char* text);
void report_message_v(const char* format, va_list args);
void report_nonfatal_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void exit_with_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_zuk_file_error(const char* name, Zuk_file* file, const Zuk_section* section, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void set_default_zuk_target();
void print_matching_formats(char** names);
void print_supported_targets(const char* name, FILE* stream);
void print_supported_architectures(const char* name, FILE* stream);
int print_target_arch_table();
void print_archive_member_line(FILE* stream, Zuk_file* file, bool verbose);
const char* endianness_name(int byte_order);

char* temp_name_template(const char* path);
char* make_temp_file_near(const char* path);
char* make_temp_dir_near(const char* path);

zuk_vma parse_address_arg(const char* text, const char* option_name);
// The size of the ordinary file NAME; -1, with a message, when it cannot be
// had or the file is not an ordinary one. An empty file, which no tool can
// read, is named as such (its size 0 is still returned).
int64_t checked_file_size(const char* name);
const char* zuk_get_archive_filename(const Zuk_file* file);
bool is_safe_archive_member_path(const char* path);
// Fills ten characters; the caller ends the text.
void format_file_mode(unsigned long mode, char* buffer);

#endif
