// Reading the parts of a Unix archive that precede its members: the symbol
// index ("/" and "/SYM64/"), the long-name table ("//"), member names in all
// their forms, thin archives and the nested archives that thin members may
// live in, and the display names used in headings and messages. Hosts walk
// the member headers themselves and call in here for each name.
#ifndef PLATFORM_ELF_TOOL_COMMON_ARCHIVE_H
#define PLATFORM_ELF_TOOL_COMMON_ARCHIVE_H

#include <cstdint>
#include <cstdio>

inline constexpr unsigned archive_magic_size = 8;
inline constexpr unsigned archive_header_size = 60;

// The 60-byte member header; every field is text.
struct archive_member_header {
  char name[16];
  char date[12];
  char owner[6];
  char group[6];
  char mode[8];
  char size[10];
  char magic[2];  // "`\n"
};
static_assert(sizeof(archive_member_header) == archive_header_size);

struct archive_reader_state {
  char* file_name = nullptr;
  FILE* file = nullptr;
  uint64_t index_num = 0;
  uint64_t* index_array = nullptr;
  char* sym_table = nullptr;
  uint64_t sym_size = 0;
  char* longnames = nullptr;  // longnames_size + 1 bytes, NUL-terminated
  uint64_t longnames_size = 0;
  uint64_t nested_member_origin = 0;
  uint64_t next_arhdr_offset = 0;
  int is_thin_archive = 0;
  int uses_64bit_indices = 0;
  archive_member_header arhdr{};
  // Size of the archive file, bounding every table read before it is
  // allocated; all ones when the stream cannot tell.
  uint64_t file_size = 0;
  // A short name that fills all 16 bytes is copied here, so every name the
  // readers return stays owned by the state.
  char full_short_name[17] = {};
  // For a member of a thin archive, its path as the archive records it (for
  // a member inside a nested archive, the nested archive's path), before it
  // is resolved against the archive's directory: the text a tool that
  // writes members must vet. Points into this state; null otherwise.
  const char* thin_member_path = nullptr;
};

// 0 on success, 1 after reporting a failure.
int open_archive_state(archive_reader_state* state, const char* file_name, FILE* file, bool is_thin, bool want_index);
void release_archive_state(archive_reader_state* state);
// 0 when NESTED holds PATH afterwards, 1 when it cannot be opened or read.
int open_nested_archive(archive_reader_state* nested, const char* path);
const char* read_member_name_at(archive_reader_state* state, uint64_t offset, archive_reader_state* nested);
const char* read_member_name(archive_reader_state* state, archive_reader_state* nested);
// New text (caller frees) or null after a report.
char* resolve_thin_member_path(const char* archive_name, const char* member_name, uint64_t length);
char* format_member_display_name(const archive_reader_state* state, const archive_reader_state* nested,
                                 const char* member_name);

// Decimal value of the header's size field, as the C library's strtol reads
// it from the start of the field up to (not into) the magic.
int64_t archive_member_size(const archive_member_header& header);

// Opens PATH for binary reading (and writing too when FOR_UPDATE) only when
// it is a regular file, so a name taken from an input can never make a tool
// block on a FIFO or a terminal. Null (errno set) otherwise; SIZE receives
// the file's size.
FILE* open_regular_file(const char* path, uint64_t* size, bool for_update = false);

// True when PATH, a thin member path taken from an archive, stays below the
// directory it is resolved against: it is not absolute and has no ".."
// component. A tool that writes the files an archive names must refuse any
// other path, or an archive could aim it at any file the user may write.
bool is_contained_member_path(const char* path);

#endif
