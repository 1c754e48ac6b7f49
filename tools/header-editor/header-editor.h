// hdrtweak, the ELF header editor: the edit request that the command line
// fills, and the check-and-rewrite of one header and of archive members.
#ifndef TOOLS_HEADER_EDITOR_HEADER_EDITOR_H
#define TOOLS_HEADER_EDITOR_HEADER_EDITOR_H

#include <cstdio>

namespace hdrtweak {

// What the user says a file must be and what to make of it; -1 means not
// given. A class is 1 (32-bit), 2 (64-bit) or 3 (either).
struct edit_request {
  int input_machine = -1;
  int input_class = -1;
  int output_machine = -1;
  int output_class = 3;
  int input_type = -1;
  int output_type = -1;
  int input_osabi = -1;
  int output_osabi = -1;
};

extern edit_request request;

// Name tables of the option values; each reports an unknown name through
// error() and returns -1. IMPLIED_CLASS receives the class the machine
// allows.
int parse_machine_name(const char* name, int* implied_class);
int parse_type_name(const char* name);
int parse_osabi_name(const char* name);

// Checks and rewrites the ELF header at FILE's current position, DISPLAY_NAME
// heading every message. 0 on success, 1 on failure; a failed check leaves
// every byte as it was.
int rewrite_elf_header(const char* display_name, FILE* file);

// Runs the header rewrite over every member of an ordinary or thin archive.
// 0 or 1.
int update_archive_members(const char* archive_name, FILE* file, bool is_thin);

}  // namespace hdrtweak

#endif
