// The check and rewrite of one ELF file header, and the walk that applies it
// to every member of an ordinary or thin archive. Only three fields ever
// change (e_machine, e_type and EI_OSABI); the rest of the header is written
// back exactly as it was read, in the file's own byte order.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/archive.h"
#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/header-editor/header-editor.h"

namespace hdrtweak {

edit_request request;

namespace {

// The identification bytes and header fields this tool reads.
constexpr unsigned ident_size = 16;
constexpr unsigned ident_class = 4;
constexpr unsigned ident_data = 5;
constexpr unsigned ident_version = 6;
constexpr unsigned ident_osabi = 7;
constexpr unsigned type_offset = 16;
constexpr unsigned machine_offset = 18;
constexpr unsigned header32_size = 52;
constexpr unsigned header64_size = 64;
constexpr int class_either = 3;
constexpr uint64_t unbounded = ~uint64_t(0);

// A header as read, patched and ready to go back where it came from.
struct header_image {
  unsigned char bytes[header64_size];
  unsigned size = 0;
  off_t start = 0;
  bool write = false;
};

// The class that a machine's ABI fixes, for files checked without
// --input-mach: a 32-bit x86 file of class 2, say, is not what it claims.
int class_of_machine(unsigned machine) {
  switch (machine) {
    case 3:
    case 6:
      return 1;  // i386, IAMCU
    case 180:
    case 181:
      return 2;  // L1OM, K1OM
    default:
      return class_either;
  }
}

// Reads the header at FILE's position (at most AVAILABLE bytes belong to
// it), runs every check, and patches IMAGE. 0 with IMAGE->write telling
// whether the header must go back; 1 after a report. Nothing is written here,
// so a failed check leaves the file as it was.
int check_elf_header(const char* name, FILE* file, uint64_t available, header_image* image) {
  image->write = false;
  image->start = ftello(file);
  unsigned char* h = image->bytes;
  if (image->start < 0 || available < ident_size || fread(h, 1, ident_size, file) != ident_size) {
    error(_("%s: Failed to read ELF header\n"), name);
    return 1;
  }
  select_byte_order(h[ident_data]);
  switch (h[ident_class]) {
    case 1:
      image->size = header32_size;
      break;
    case 2:
      image->size = header64_size;
      break;
    default:
      error(_("Unsupported EI_CLASS: %d\n"), h[ident_class]);
      error(_("%s: Failed to read ELF header\n"), name);
      return 1;
  }
  // An archive member shorter than a header must not have the next
  // member's header bytes patched as if they were its own.
  unsigned rest = image->size - ident_size;
  if (available < image->size || fread(h + ident_size, 1, rest, file) != rest) {
    error(_("%s: Failed to read ELF header\n"), name);
    return 1;
  }
  unsigned e_type = static_cast<unsigned>(load_value(h + type_offset, 2));
  unsigned e_machine = static_cast<unsigned>(load_value(h + machine_offset, 2));
  if (fseeko(file, image->start, SEEK_SET) != 0) {
    error(_("%s: Failed to seek to ELF header\n"), name);
    return 1;
  }
  if (memcmp(h,
             "\x7f"
             "ELF",
             4) != 0) {
    error(_("%s: Not an ELF file - wrong magic bytes at the start\n"), name);
    return 1;
  }
  if (h[ident_version] != 1) {
    error(_("%s: Unsupported EI_VERSION: %d is not %d\n"), name, h[ident_version], 1);
    return 1;
  }

  const edit_request& r = request;
  // A file that already has the wanted machine has made its machine change
  // (a second run over the same files must succeed), so the checks on the
  // machine it had before no longer apply; a type or OS/ABI change asked in
  // the same run is still made, under its own checks.
  bool machine_done = r.output_machine != -1 && static_cast<unsigned>(r.output_machine) == e_machine;
  if (machine_done && r.output_type == -1 && r.output_osabi == -1) return 0;
  int file_class = h[ident_class];
  if (!machine_done) {
    int wanted = r.input_machine != -1 ? r.input_class : class_of_machine(e_machine);
    if (wanted != class_either && wanted != file_class) {
      error(_("%s: Unmatched input EI_CLASS: %d is not %d\n"), name, file_class, wanted);
      return 1;
    }
  }
  if (r.output_class != class_either && r.output_class != file_class) {
    error(_("%s: Unmatched output EI_CLASS: %d is not %d\n"), name, file_class, r.output_class);
    return 1;
  }
  if (!machine_done && r.input_machine != -1 && static_cast<unsigned>(r.input_machine) != e_machine) {
    error(_("%s: Unmatched e_machine: %d is not %d\n"), name, e_machine, r.input_machine);
    return 1;
  }
  if (r.input_type != -1 && static_cast<unsigned>(r.input_type) != e_type) {
    error(_("%s: Unmatched e_type: %d is not %d\n"), name, e_type, r.input_type);
    return 1;
  }
  if (r.input_osabi != -1 && r.input_osabi != h[ident_osabi]) {
    error(_("%s: Unmatched EI_OSABI: %d is not %d\n"), name, h[ident_osabi], r.input_osabi);
    return 1;
  }

  if (r.output_machine != -1) store_value(h + machine_offset, static_cast<unsigned>(r.output_machine), 2);
  if (r.output_type != -1) store_value(h + type_offset, static_cast<unsigned>(r.output_type), 2);
  if (r.output_osabi != -1) h[ident_osabi] = static_cast<unsigned char>(r.output_osabi);
  image->write = true;
  return 0;
}

// One write of the whole image at its start; flushed here so that a failure
// is reported under the name it belongs to.
int write_elf_header(const char* name, FILE* file, const header_image& image) {
  if (fseeko(file, image.start, SEEK_SET) != 0) {
    error(_("%s: Failed to seek to ELF header\n"), name);
    return 1;
  }
  if (fwrite(image.bytes, 1, image.size, file) != image.size || fflush(file) != 0) {
    error(_("%s: Failed to update ELF header: %s\n"), name, strerror(errno));
    return 1;
  }
  return 0;
}

// A member header that passed its checks, waiting for the walk to finish.
struct pending_edit {
  std::string display_name;
  std::string path;  // empty: the member lies inside the archive itself
  header_image image;
};

// Opens a file that a thin archive names, for the check and for the write.
FILE* open_member_file(const char* path) {
  FILE* file = open_regular_file(path, nullptr, true);
  if (!file) error(_("Input file '%s' is not readable\n"), path);
  return file;
}

// Checks the member header at OFFSET of the file at PATH and queues it.
int check_member_file(const char* display, const char* path, off_t offset, uint64_t available,
                      std::vector<pending_edit>* edits, bool* member_failed) {
  FILE* file = open_member_file(path);
  if (!file) return 1;
  pending_edit edit{display, path, {}};
  int result = 0;
  if (fseeko(file, offset, SEEK_SET) != 0) {
    error(_("%s: failed to seek to archive member\n"), path);
    result = 1;
  } else if (check_elf_header(display, file, available, &edit.image) != 0) {
    *member_failed = true;
  } else if (edit.image.write) {
    edits->push_back(std::move(edit));
  }
  fclose(file);
  return result;
}

// Bytes of member data that the header's size field grants.
uint64_t member_data_size(const archive_member_header& header) {
  int64_t size = archive_member_size(header);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

int rewrite_elf_header(const char* display_name, FILE* file) {
  header_image image;
  if (check_elf_header(display_name, file, unbounded, &image) != 0) return 1;
  return image.write ? write_elf_header(display_name, file, image) : 0;
}

// The walk checks every member before it writes any: a member that fails its
// own checks is reported and skipped, but an archive whose structure breaks
// part way (or that names a file outside its directory) is left exactly as
// it was, not half rewritten.
int update_archive_members(const char* archive_name, FILE* file, bool is_thin) {
  archive_reader_state archive;
  archive_reader_state nested;
  std::vector<pending_edit> edits;
  bool member_failed = false;
  int result = 0;

  if (open_archive_state(&archive, archive_name, file, is_thin, false) != 0) {
    release_archive_state(&archive);
    return 1;
  }
  for (;;) {
    if (archive.next_arhdr_offset > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(file, static_cast<off_t>(archive.next_arhdr_offset), SEEK_SET) != 0) {
      error(_("%s: failed to seek to next archive header\n"), archive_name);
      result = 1;
      break;
    }
    size_t got = fread(&archive.arhdr, 1, archive_header_size, file);
    if (got == 0) break;
    if (got != archive_header_size) {
      error(_("%s: failed to read archive header\n"), archive_name);
      result = 1;
      break;
    }
    if (memcmp(archive.arhdr.magic, "`\n", 2) != 0) {
      error(_("%s: did not find a valid archive header\n"), archive_name);
      result = 1;
      break;
    }
    archive.next_arhdr_offset += archive_header_size;
    uint64_t size = member_data_size(archive.arhdr);
    uint64_t padded = size + (size & 1);

    // A name the reader could only partly resolve (a nested archive it
    // could not open or read) has been reported already; writing at the
    // offset it named would hit whatever lies there.
    unsigned long errors_before = reported_error_count();
    const char* member = read_member_name(&archive, &nested);
    char* display = member && reported_error_count() == errors_before
                        ? format_member_display_name(&archive, &nested, member)
                        : nullptr;
    if (!display) {
      error(_("%s: bad archive file name\n"), archive_name);
      result = 1;
      break;
    }

    if (!archive.is_thin_archive) {
      archive.next_arhdr_offset += padded;
      pending_edit edit{display, "", {}};
      if (check_elf_header(display, file, size, &edit.image) != 0)
        member_failed = true;
      else if (edit.image.write)
        edits.push_back(std::move(edit));
    } else if (!archive.thin_member_path || !is_contained_member_path(archive.thin_member_path)) {
      error(_("%s: refusing a thin archive member named by an absolute path or through '..'\n"), display);
      result = 1;
    } else if (archive.nested_member_origin != 0) {
      if (!nested.file) {
        error(_("%s: bad archive file name\n"), archive_name);
        result = 1;
      } else {
        uint64_t data = archive.nested_member_origin + archive_header_size;
        if (data > static_cast<uint64_t>(INT64_MAX)) {
          error(_("%s: failed to seek to archive member\n"), nested.file_name);
          result = 1;
        } else {
          // read_member_name left the nested member's own header in the
          // nested state; its size bounds the member's ELF header.
          result = check_member_file(display, nested.file_name, static_cast<off_t>(data),
                                     member_data_size(nested.arhdr), &edits, &member_failed);
        }
      }
    } else {
      char* path = resolve_thin_member_path(archive_name, member, strlen(member));
      if (!path)
        result = 1;
      else
        result = check_member_file(display, path, 0, unbounded, &edits, &member_failed);
      free(path);
    }
    free(display);
    if (result != 0) break;
  }

  if (result == 0) {
    for (const pending_edit& edit : edits) {
      if (edit.path.empty()) {
        result |= write_elf_header(edit.display_name.c_str(), file, edit.image);
        continue;
      }
      FILE* member_file = open_member_file(edit.path.c_str());
      if (!member_file) {
        result = 1;
        continue;
      }
      result |= write_elf_header(edit.display_name.c_str(), member_file, edit.image);
      if (fclose(member_file) != 0) {
        error(_("%s: Failed to update ELF header: %s\n"), edit.display_name.c_str(), strerror(errno));
        result = 1;
      }
    }
  }

  if (nested.file) fclose(nested.file);
  nested.file = nullptr;
  release_archive_state(&nested);
  release_archive_state(&archive);
  return result | (member_failed ? 1 : 0);
}

}  // namespace hdrtweak
