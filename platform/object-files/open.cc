// Opening, identifying and closing files, archive walks and symbol maps, and
// the library error. Archive tables (symbol index, long names, member names)
// are read by the archive reader of the ELF tools; member bytes are views
// into the archive's mapping, or mappings of their own for thin members.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "platform/object-files/object-file-internal.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

namespace {

// One error serves the whole library rather than one per file, so a later failure on an unrelated
// file replaces it. A successful call does not clear it, which means callers should read it only
// after a call has reported failure.
zuk_error_code current_error = zuk_error_none;
int saved_errno = 0;
const char* plugin_program_name = nullptr;
const char* plugin_name = nullptr;

// Per-archive bookkeeping kept beside the file record. Members in by_offset are separate from
// impl->members, because zuk_close must leave them alone while it frees members from an ordinary
// walk.
struct Archive_extra {
  // Members handed out by zuk_get_elt_at_index, by header offset; they live
  // as long as the archive.
  std::map<uint64_t, Zuk_file*> by_offset;
  // Nested archives that thin members point into.
  archive_reader_state nested{};
  // Each member taken from the nested archive holds its own reference to this mapping, so moving
  // on to another nested archive does not unmap the bytes of members already handed out.
  std::shared_ptr<zuk::Mapping> nested_mapping;
};
// Keyed by the record's address. close_file must erase the entry before deleting the file, or a
// new file allocated at the same address would inherit stale members.
std::map<const Zuk_file*, Archive_extra> archive_extras;

// Copies the name into impl and points filename at that copy, so the caller may free its own
// string at once. impl->name must not change afterwards. Value initialisation leaves format at
// zuk_unknown, which zuk_check_format_matches relies on to tell an unidentified file.
Zuk_file* new_file(const char* name) {
  auto* file = new Zuk_file{};
  file->impl = new Zuk_file_impl{};
  file->impl->name = name;
  file->filename = file->impl->name.c_str();
  return file;
}

// Writes *thin only when it returns true; on false the caller's variable keeps whatever it held.
bool archive_magic(const zuk::Byte_view& v, bool* thin) {
  if (v.size < archive_magic_size) return false;
  if (memcmp(v.data, "!<arch>\n", 8) == 0) {
    *thin = false;
    return true;
  }
  if (memcmp(v.data, "!<thin>\n", 8) == 0) {
    *thin = true;
    return true;
  }
  return false;
}

// Header names are 16 bytes, padded with blanks and not terminated. Checking the padding matters:
// without it "/" would also match "//", "/SYM64/" and long-name references such as "/12".
bool header_name_is(const unsigned char* header, const char* name) {
  size_t n = strlen(name);
  if (memcmp(header, name, n) != 0) return false;
  for (size_t i = n; i < 16; ++i)
    if (header[i] != ' ') return false;
  return true;
}

// Octal or decimal text field of an archive header.
uint64_t header_number(const unsigned char* field, size_t length, int base) {
  // Adjacent header fields have no terminator between them, so a completely filled field would run
  // into the next one if parsed in place. The zeroed copy ends the text, and strtoull stops at the
  // padding blanks: "100644  " in base 8 gives 33188.
  char text[24] = {};
  memcpy(text, field, std::min(length, sizeof text - 1));
  return strtoull(text, nullptr, base);
}

// The header offset of the long-name table, when the archive has one right
// after its magic or its symbol index; 0 otherwise.
uint64_t long_name_table_at(const zuk::Byte_view& v) {
  // Zero can mean "no table" because offset 0 holds the archive magic, so no header can start
  // there.
  uint64_t at = archive_magic_size;
  for (int member = 0; member < 2; ++member) {
    if (!v.contains(at, archive_header_size)) return 0;
    const unsigned char* header = v.data + at;
    if (header_name_is(header, "//")) return at;
    // Only the first member may be stepped over, and only if it is a symbol index. Any other
    // member in front means there is no table in the expected place.
    if (member > 0 || !(header_name_is(header, "/") || header_name_is(header, "/SYM64/"))) return 0;
    int64_t size = archive_member_size(*reinterpret_cast<const archive_member_header*>(header));
    if (size < 0) return 0;
    // Member data is padded to an even length. With an index of 13 bytes at offset 8, the step is
    // 14 and the next header is looked for at 8 + 60 + 14 = 82.
    uint64_t step = trove::align_to(uint64_t(size), 2);
    // Compared by subtraction so that a huge size field cannot wrap the offset around; the
    // contains check above keeps the subtraction itself from going below zero.
    if (step > v.size - at - archive_header_size) return 0;
    at += archive_header_size + step;
  }
  return 0;
}

// Builds the reader state and the symbol map, and attaches them to the file only at the end. Each
// failure path releases what was made so far and leaves impl->archive null and the format unknown,
// so the file can still be closed normally.
bool open_archive(Zuk_file* file, bool thin) {
  Zuk_file_impl* impl = file->impl;
  auto* state = new zuk::Archive_state;
  state->thin = thin;
  // The archive reader works on a stream; this one reads the mapped bytes.
  state->stream = fmemopen(const_cast<unsigned char*>(impl->view.data), impl->view.size, "rb");
  if (!state->stream) {
    delete state;
    zuk::set_error(zuk_error_no_memory);
    return false;
  }
  // The size test comes first because the name comparison reads header bytes that a file holding
  // only the magic does not have.
  bool has_index = impl->view.size >= archive_magic_size + archive_header_size &&
                   (header_name_is(impl->view.data + 8, "/") || header_name_is(impl->view.data + 8, "/SYM64/"));
  // A thin archive keeps every member name in its long-name table, which
  // for one or two short names holds fewer than the 8 bytes the reader
  // takes as the least a table can be. Such a table is handed to the reader
  // padded with newlines (the separator of its names); the members are read
  // from the real bytes afterwards.
  uint64_t table_at = thin ? long_name_table_at(impl->view) : 0;
  int64_t table_size =
      table_at ? archive_member_size(*reinterpret_cast<const archive_member_header*>(impl->view.data + table_at)) : -1;
  std::string padded;
  FILE* tables = state->stream;
  if (table_size >= 0 && table_size < 8 && impl->view.contains(table_at + archive_header_size, uint64_t(table_size))) {
    // The copy holds everything up to the table's data, then the real names, then newlines up to 8
    // bytes. For a 5-byte table, three newlines are added. The members after the table are left
    // out of the copy.
    padded.assign(reinterpret_cast<const char*>(impl->view.data), table_at + archive_header_size);
    // Rewrites the size field, 10 characters at offset 48 of the header, so that it agrees with
    // the padded length.
    memcpy(&padded[table_at + 48], "8         ", 10);
    padded.append(reinterpret_cast<const char*>(impl->view.data) + table_at + archive_header_size, size_t(table_size));
    padded.resize(table_at + archive_header_size + 8, '\n');
    tables = fmemopen(padded.data(), padded.size(), "rb");
    if (!tables) {
      fclose(state->stream);
      delete state;
      zuk::set_error(zuk_error_no_memory);
      return false;
    }
  }
  int failed = open_archive_state(&state->reader, file->filename, tables, thin, has_index);
  // The padded copy is local to this function, so its stream has to be closed here and the reader
  // pointed back at the real bytes, before the failure check as well as on success.
  if (tables != state->stream) {
    fclose(tables);
    state->reader.file = state->stream;
    state->reader.file_size = impl->view.size;
    // The first member follows the real table, not the padded one. With a 5-byte table at offset 8
    // it starts at 8 + 60 + 6 = 74, whereas the padded copy runs to 76.
    state->reader.next_arhdr_offset = table_at + archive_header_size + trove::align_to(uint64_t(table_size), 2);
  }
  if (failed != 0) {
    release_archive_state(&state->reader);
    fclose(state->stream);
    delete state;
    zuk::set_error(zuk_error_malformed_archive);
    return false;
  }
  state->opened = true;
  // The symbol map: the names follow one another in the index's own order.
  const char* names = state->reader.sym_table;
  uint64_t left = state->reader.sym_size;
  // The index holds its names back to back, each ended by a null byte, and the i-th name belongs
  // to index_array[i]. For "foo", "bar" with left at 8, the first pass takes 3 characters and
  // leaves 4, the second takes 3 and leaves 0. The loop also stops if the names run out before the
  // offsets do.
  for (uint64_t i = 0; i < state->reader.index_num && names && left > 0; ++i) {
    const void* end = memchr(names, 0, left);
    size_t length = end ? static_cast<const char*>(end) - names : left;
    state->map_names.emplace_back(names, length);
    state->map.push_back({state->map_names.back().c_str(), state->reader.index_array[i]});
    // A last name without its null byte is taken up to the end of the table; there is nothing
    // after it to step to.
    if (!end) break;
    names += length + 1;
    left -= length + 1;
  }
  impl->archive = state;
  archive_extras[file];
  file->format = zuk_archive;
  return true;
}

// Reads the fixed header columns: time at 16, owner at 28, group at 34, mode at 40 and size at 48.
// The mode is octal, the others decimal. A blank field reads as 0.
void fill_member_stat(Zuk_file_impl* impl, const unsigned char* header) {
  struct stat& st = impl->member_stat;
  st = {};
  st.st_mtime = static_cast<time_t>(header_number(header + 16, 12, 10));
  st.st_uid = static_cast<uid_t>(header_number(header + 28, 6, 10));
  st.st_gid = static_cast<gid_t>(header_number(header + 34, 6, 10));
  st.st_mode = static_cast<mode_t>(header_number(header + 40, 8, 8));
  st.st_size = static_cast<off_t>(header_number(header + 48, 10, 10));
  impl->has_member_stat = true;
}

// The member whose header is at OFFSET, or null (error set). *NEXT receives
// the offset of the header after it.
Zuk_file* open_member_at(Zuk_file* archive, uint64_t offset, uint64_t* next) {
  Zuk_file_impl* a = archive->impl;
  zuk::Archive_state* state = a->archive;
  const zuk::Byte_view& v = a->view;
  // Loops only to step over the symbol index and long-name table; the first ordinary member ends
  // it in a return.
  for (;;) {
    // The normal end of a walk. It is "at or past" rather than "equal" because the even rounding
    // can point one byte beyond the file: a final member of 5 bytes at 68 gives 74, even if the
    // file stops at 73.
    if (offset >= v.size) {
      zuk::set_error(zuk_error_no_more_archived_files);
      return nullptr;
    }
    // A header ends in a backquote and a newline at offset 58. Checking them catches an offset
    // that does not land on a header, whether it came from a damaged size or from the symbol map.
    if (!v.contains(offset, archive_header_size) || memcmp(v.data + offset + 58, "`\n", 2) != 0) {
      zuk::set_error(zuk_error_malformed_archive);
      return nullptr;
    }
    const unsigned char* header = v.data + offset;
    int64_t size = archive_member_size(*reinterpret_cast<const archive_member_header*>(header));
    if (size < 0) {
      zuk::set_error(zuk_error_malformed_archive);
      return nullptr;
    }
    uint64_t data_size = static_cast<uint64_t>(size);
    // A thin archive's members hold no data of their own, except its tables.
    bool special = header_name_is(header, "/") || header_name_is(header, "//") || header_name_is(header, "/SYM64/");
    bool stored_here = !state->thin || special;
    if (stored_here && !v.contains(offset + archive_header_size, data_size)) {
      zuk::set_error(zuk_error_file_truncated);
      return nullptr;
    }
    // For an ordinary thin member the next header follows directly, 60 bytes on, although the size
    // field gives the length of the outside file. Adding that size would skip over later headers.
    uint64_t after = offset + archive_header_size + (stored_here ? trove::align_to(data_size, 2) : 0);
    if (special) {
      offset = after;
      continue;
    }
    *next = after;
    const char* name = read_member_name_at(&state->reader, offset, nullptr);
    if (!name) {
      zuk::set_error(zuk_error_malformed_archive);
      return nullptr;
    }
    if (!state->thin) {
      Zuk_file* member = new_file(name);
      member->impl->mapping = a->mapping;
      // The view points straight into the archive's mapping and copies nothing, which is why the
      // member takes a share of the mapping as well.
      member->impl->view = {v.data + offset + archive_header_size, data_size, false};
      member->impl->header_offset = offset;
      member->impl->requested = a->requested;
      member->parent_archive = archive;
      // A request to decompress made of the archive holds for its members.
      member->flags |= archive->flags & ZUK_FILE_DECOMPRESS;
      fill_member_stat(member->impl, header);
      return member;
    }
    // Thin members are files beside the archive, or members of an archive
    // file beside it; a path out of the archive's directory is refused.
    if (!is_contained_member_path(name)) {
      zuk::set_error(zuk_error_malformed_archive);
      return nullptr;
    }
    char* path = resolve_thin_member_path(archive->filename, name, strlen(name));
    if (!path) {
      zuk::set_error(zuk_error_malformed_archive);
      return nullptr;
    }
    Zuk_file* member = nullptr;
    // Zero means the path is the member file itself. Otherwise the path is an archive and this is
    // the offset of the member's header inside it.
    uint64_t origin = state->reader.nested_member_origin;
    if (origin == 0) {
      auto mapping = zuk::map_file(path);
      if (mapping) {
        member = new_file(path);
        member->impl->mapping = mapping;
        member->impl->view = {mapping->data, mapping->size, false};
      }
    } else {
      Archive_extra& extra = archive_extras[archive];
      // The last nested archive stays open, so a run of members from the same one maps and opens
      // it once. A different path replaces it.
      if (extra.nested.file_name == nullptr || strcmp(extra.nested.file_name, path) != 0) {
        extra.nested_mapping = zuk::map_file(path);
        if (extra.nested_mapping && open_nested_archive(&extra.nested, path) != 0) extra.nested_mapping.reset();
      }
      const zuk::Mapping* m = extra.nested_mapping.get();
      const char* inner = m ? read_member_name_at(&extra.nested, origin, nullptr) : nullptr;
      // The header must fit completely after origin. Testing origin against the size first keeps
      // the subtraction from wrapping; the data size below is checked in the same way.
      if (m && inner && origin <= m->size && m->size - origin >= archive_header_size) {
        const unsigned char* h = m->data + origin;
        int64_t inner_size = archive_member_size(*reinterpret_cast<const archive_member_header*>(h));
        uint64_t start = origin + archive_header_size;
        if (inner_size >= 0 && uint64_t(inner_size) <= m->size - start) {
          member = new_file(inner);
          member->impl->mapping = extra.nested_mapping;
          member->impl->view = {m->data + start, uint64_t(inner_size), false};
          fill_member_stat(member->impl, h);
        }
      }
      if (!member) zuk::set_error(zuk_error_malformed_archive);
    }
    // The path can go on both outcomes, since new_file keeps its own copy of the name.
    free(path);
    if (!member) return nullptr;
    // A member from a nested archive already has the fields of its own inner header; a plain thin
    // member takes them from the thin archive's header.
    if (!member->impl->has_member_stat) fill_member_stat(member->impl, header);
    // This is the offset in the outer archive, even for a member whose bytes lie in a nested one.
    member->impl->header_offset = offset;
    member->impl->requested = a->requested;
    member->parent_archive = archive;
    member->flags |= archive->flags & ZUK_FILE_DECOMPRESS;
    return member;
  }
}

// Takes a member off its archive's list so that closing the archive later does not close it a
// second time. It does nothing for a file without an archive.
void forget_member(Zuk_file* member) {
  Zuk_file* archive = member->parent_archive;
  if (!archive) return;
  auto& list = archive->impl->members;
  list.erase(std::remove(list.begin(), list.end(), member), list.end());
}

}  // namespace

namespace zuk {

void set_error(zuk_error_code code) {
  // errno is captured now because later library calls, including clean-up on the failing path, may
  // change it before the text is asked for.
  if (code == zuk_error_system_call) saved_errno = errno;
  current_error = code;
}

// Frees the file and everything opened from it, depth first. Members go before the reader state,
// and the archive's own record goes last, so pointers to any member are dead once its archive is
// closed.
void close_file(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  for (Zuk_file* member : std::vector<Zuk_file*>(impl->members)) {
    // With the parent cleared, the member's own close does not reach back through forget_member
    // into the archive that is being taken apart.
    member->parent_archive = nullptr;
    close_file(member);
  }
  auto extra = archive_extras.find(file);
  if (extra != archive_extras.end()) {
    for (auto& entry : extra->second.by_offset) {
      entry.second->parent_archive = nullptr;
      close_file(entry.second);
    }
    if (extra->second.nested.file) fclose(extra->second.nested.file);
    release_archive_state(&extra->second.nested);
    archive_extras.erase(extra);
  }
  if (impl->archive) {
    release_archive_state(&impl->archive->reader);
    if (impl->archive->stream) fclose(impl->archive->stream);
    delete impl->archive;
  }
  for (Zuk_section& s : impl->section_store)
    if (s.flags & ZUK_SEC_IN_MEMORY) free(s.contents);
  forget_member(file);
  delete impl;
  delete file;
}

}  // namespace zuk

zuk_error_code zuk_get_error() { return current_error; }

void zuk_set_error(zuk_error_code code) { zuk::set_error(code); }

const char* zuk_errmsg(zuk_error_code code) {
  switch (code) {
    case zuk_error_none:
      return _("no error");
    case zuk_error_system_call:
      return strerror(saved_errno);
    case zuk_error_invalid_target:
      return _("invalid object-file target");
    case zuk_error_wrong_format:
      return _("file in wrong format");
    case zuk_error_invalid_operation:
      return _("invalid operation");
    case zuk_error_no_memory:
      return _("memory exhausted");
    case zuk_error_no_symbols:
      return _("no symbols");
    case zuk_error_no_more_archived_files:
      return _("no more archived files");
    case zuk_error_malformed_archive:
      return _("malformed archive");
    case zuk_error_file_not_recognized:
      return _("file format not recognized");
    case zuk_error_file_ambiguously_recognized:
      return _("file format is ambiguous");
    case zuk_error_file_truncated:
      return _("file truncated");
    case zuk_error_bad_value:
      return _("bad value");
    case zuk_error_relocations_unsupported:
      return _("reading the relocations of this format is not supported");
  }
  // Reached only for a value outside the enumeration, such as an integer cast to the type.
  return _("unknown error");
}

void zuk_init() { current_error = zuk_error_none; }
// The library's own messages come from the archive reader of the ELF
// tools, which prefixes them with the tools' program name.
void zuk_set_error_program_name(const char* name) {
  if (name) tool_program_name = name;
}
void zuk_plugin_set_program_name(const char* name) { plugin_program_name = name; }
void zuk_plugin_set_plugin(const char* name) { plugin_name = name; }

// "plugin", "default" and no name all mean: recognise the format.
static bool resolve_target(const char* target, const Zuk_target** result) {
  *result = nullptr;
  // A true return with a null result means "recognise the format"; a null result with false means
  // the name is unknown.
  if (!target || strcmp(target, "plugin") == 0 || strcmp(target, "default") == 0) return true;
  *result = zuk_find_target(target);
  if (!*result) zuk::set_error(zuk_error_invalid_target);
  return *result != nullptr;
}

// Maps the file but does not look at its contents: the format stays unknown until zuk_check_format
// is called. The target name is resolved first, so a bad name fails without touching the file.
Zuk_file* zuk_openr(const char* name, const char* target) {
  const Zuk_target* requested;
  if (!resolve_target(target, &requested)) return nullptr;
  auto mapping = zuk::map_file(name);
  if (!mapping) return nullptr;
  Zuk_file* file = new_file(name);
  file->impl->mapping = mapping;
  file->impl->view = {mapping->data, mapping->size, false};
  file->impl->requested = requested;
  return file;
}

Zuk_file* zuk_openw(const char* name, const char* target) {
  // Looked up before the file is opened, so an unknown target name does not truncate an existing
  // file.
  const Zuk_target* requested = zuk_find_target(target ? target : "default");
  if (!requested) {
    zuk::set_error(zuk_error_invalid_target);
    return nullptr;
  }
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    zuk::set_error(zuk_error_system_call);
    return nullptr;
  }
  // The descriptor is needed only to create or empty the file. From here on the record lives in
  // memory, marked writable.
  close(fd);
  Zuk_file* file = new_file(name);
  file->impl->writable = true;
  file->impl->requested = requested;
  file->target = requested;
  return file;
}

bool zuk_close(Zuk_file* file) {
  if (!file) return true;
  // A member that zuk_get_elt_at_index handed out stays with its archive.
  if (file->parent_archive) {
    // Such a member may be handed out again for another symbol of the same member, so this close
    // reports success and frees nothing. The record goes when the archive is closed.
    auto extra = archive_extras.find(file->parent_archive);
    if (extra != archive_extras.end())
      for (auto& entry : extra->second.by_offset)
        if (entry.second == file) return true;
  }
  bool ok = true;
  // Output for the "ieee" target is produced here, at close, while the sections still exist. If
  // writing fails the file is freed all the same and only the result tells the caller.
  if (file->impl->writable && file->target && strcmp(file->target->name, "ieee") == 0) ok = zuk::write_ieee(file);
  zuk::close_file(file);
  return ok;
}

bool zuk_close_all_done(Zuk_file* file) { return zuk_close(file); }

bool zuk_check_format(Zuk_file* file, zuk_format format) { return zuk_check_format_matches(file, format, nullptr); }

bool zuk_check_format_matches(Zuk_file* file, zuk_format format, char*** matching) {
  if (matching) *matching = nullptr;
  Zuk_file_impl* impl = file->impl;
  if (impl->writable) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  // Once a format is settled, asking for the same one again is cheap and succeeds; asking for
  // another one fails without changing the file.
  if (file->format != zuk_unknown) {
    if (file->format == format) return true;
    zuk::set_error(zuk_error_file_not_recognized);
    return false;
  }
  bool thin;
  bool is_archive = archive_magic(impl->view, &thin);
  if (format == zuk_archive) {
    if (!is_archive) {
      zuk::set_error(zuk_error_file_not_recognized);
      return false;
    }
    return open_archive(file, thin);
  }
  if (is_archive || (format != zuk_object && format != zuk_core)) {
    zuk::set_error(zuk_error_file_not_recognized);
    return false;
  }
  // Reading is done once. A core file tested first as zuk_object is read, fails the test below and
  // stays zuk_unknown; a second call with zuk_core can then succeed on what was already read.
  if (!impl->elf && impl->native == zuk::Native_format::none) {
    bool elf_magic = impl->view.size >= 4 && memcmp(impl->view.data, "\177ELF", 4) == 0;
    if (elf_magic ? !zuk::read_elf(file) : !zuk::read_other_format(file)) return false;
  }
  bool core = impl->e_type == ET_CORE;
  // Both sides must agree: a core file is refused as an object, and anything else is refused as a
  // core.
  if (core != (format == zuk_core)) {
    zuk::set_error(zuk_error_file_not_recognized);
    return false;
  }
  file->format = format;
  return true;
}

bool zuk_set_format(Zuk_file* file, zuk_format format) {
  // A file being written has no contents to check, so the format is simply recorded, for ELF
  // targets and "ieee" only.
  if (file->impl->writable) {
    if (file->target->family != zuk_family_elf && strcmp(file->target->name, "ieee") != 0) {
      zuk::set_error(zuk_error_invalid_operation);
      return false;
    }
    file->format = format;
    return true;
  }
  return zuk_check_format(file, format);
}

Zuk_file* zuk_openr_next_archived_file(Zuk_file* archive, Zuk_file* previous) {
  zuk::Archive_state* state = archive->impl->archive;
  if (!state) {
    zuk::set_error(zuk_error_invalid_operation);
    return nullptr;
  }
  // The walk starts where the reader stopped after the archive's tables.
  uint64_t offset = state->reader.next_arhdr_offset;
  if (previous) {
    if (previous->parent_archive != archive) {
      zuk::set_error(zuk_error_invalid_operation);
      return nullptr;
    }
    // The position is kept in the previous member, so that member must still be open here: fetch
    // the next one before closing the previous.
    offset = previous->impl->next_header;
  }
  uint64_t next = 0;
  Zuk_file* member = open_member_at(archive, offset, &next);
  if (!member) return nullptr;
  member->impl->next_header = next;
  // Listed so that members the caller never closes are freed with the archive. Each walk makes new
  // records, even for a member that was opened before.
  archive->impl->members.push_back(member);
  return member;
}

zuk_map_index zuk_get_next_mapent(Zuk_file* archive, zuk_map_index previous, Zuk_map_entry** entry) {
  zuk::Archive_state* state = archive->impl->archive;
  if (!state) {
    zuk::set_error(zuk_error_invalid_operation);
    return zuk_no_more_symbols;
  }
  // The start marker maps to entry 0. At the end *entry is left untouched and no error is set.
  zuk_map_index index = previous == zuk_no_more_symbols ? 0 : previous + 1;
  if (index >= state->map.size()) return zuk_no_more_symbols;
  *entry = &state->map[index];
  return index;
}

Zuk_file* zuk_get_elt_at_index(Zuk_file* archive, zuk_map_index index) {
  zuk::Archive_state* state = archive->impl->archive;
  if (!state || index >= state->map.size()) {
    zuk::set_error(zuk_error_invalid_operation);
    return nullptr;
  }
  uint64_t offset = state->map[index].file_offset;
  // The reference stays good across open_member_at, which may look up the same table, because
  // std::map does not move its elements on insertion.
  Archive_extra& extra = archive_extras[archive];
  auto found = extra.by_offset.find(offset);
  // Several symbols usually come from one member and carry the same offset, so they all get the
  // same record.
  if (found != extra.by_offset.end()) return found->second;
  uint64_t next = 0;
  Zuk_file* member = open_member_at(archive, offset, &next);
  if (!member) return nullptr;
  member->impl->next_header = next;
  // Kept here and not in impl->members; being in both would make close_file free it twice.
  extra.by_offset[offset] = member;
  return member;
}

int64_t zuk_get_file_size(Zuk_file* file) { return static_cast<int64_t>(file->impl->view.size); }

time_t zuk_get_mtime(Zuk_file* file) {
  // Archive members answer from their header. Other files are looked up by path at the time of the
  // call, and a failed lookup gives 0 without setting the library error.
  if (file->impl->has_member_stat) return file->impl->member_stat.st_mtime;
  struct stat st;
  return stat(file->filename, &st) == 0 ? st.st_mtime : 0;
}

bool zuk_stat_arch_elt(Zuk_file* file, struct stat* result) {
  if (!file->impl->has_member_stat) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  *result = file->impl->member_stat;
  return true;
}

const char* zuk_get_filename(const Zuk_file* file) { return file->filename; }

bool zuk_archive_is_thin(const Zuk_file* file) {
  return file->impl && file->impl->archive && file->impl->archive->thin;
}
