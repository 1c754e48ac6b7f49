// The table displays of one object: section headers (-h), symbol tables
// (-t, -T), the relocation records of each section (-r) and the dynamic ones
// (-R), and the hexadecimal and text dump of section contents (-s).
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disassembler/disassembler.h"
#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/dumper/dumper.h"
#include "tools/object-file-common/object-file-common.h"

namespace dumper {

namespace {

// Computed on the first relocation listing and kept for the whole run, so
// the columns of every file line up alike.
int relocation_width = -1;

bool is_elf(const Zuk_file* file) { return file->target && file->target->family == zuk_family_elf; }
bool is_coff(const Zuk_file* file) { return file->target && file->target->family == zuk_family_coff; }

int widest_section_name(Zuk_file* file) {
  int widest = 0;
  for (unsigned i = 0; i < file->section_count; ++i) {
    const Zuk_section* s = &file->sections[i];
    if (!section_is_selected(s)) continue;
    int n = int(strlen(s->name ? s->name : ""));
    if (n > widest) widest = n;
  }
  return widest;
}

struct Section_flag {
  uint64_t bit;
  const char* name;
};
// The print order of the flags the library has; the ones it never sets
// (constructors, ROM, never-load, sorted entries) cannot show.
constexpr Section_flag leading_section_flags[] = {
    {ZUK_SEC_HAS_CONTENTS, "CONTENTS"},
    {ZUK_SEC_ALLOC, "ALLOC"},
    {ZUK_SEC_LOAD, "LOAD"},
    {ZUK_SEC_RELOC, "RELOC"},
    {ZUK_SEC_READONLY, "READONLY"},
    {ZUK_SEC_CODE, "CODE"},
    {ZUK_SEC_DATA, "DATA"},
    {ZUK_SEC_DEBUGGING, "DEBUGGING"},
    {ZUK_SEC_EXCLUDE, "EXCLUDE"},
    {ZUK_SEC_SMALL_DATA, "SMALL_DATA"},
};

void print_section_header_entry(Zuk_file* file, const Zuk_section* s, int name_width) {
  printf("%3u %-*s %08lx  ", s->index, name_width, s->name ? s->name : "",
         static_cast<unsigned long>(s->size / zuk_octets_per_byte(file)));
  zuk_fprintf_vma(file, stdout, s->vma);
  printf("  ");
  // The library keeps one address per section: the load address is the same.
  zuk_fprintf_vma(file, stdout, s->vma);
  printf("  %08lx  2**%u", static_cast<unsigned long>(s->file_offset), s->align_power);
  if (!settings.wide) printf("\n%16s", "");
  printf("  ");
  const char* separator = "";
  auto flag = [&](const char* name) {
    printf("%s%s", separator, name);
    separator = ", ";
  };
  for (const Section_flag& f : leading_section_flags)
    if (s->flags & f.bit) flag(f.name);
  if (is_elf(file) && (s->flags & ZUK_SEC_PURECODE)) flag("PURECODE");
  if (s->flags & ZUK_SEC_THREAD_LOCAL) flag("THREAD_LOCAL");
  if (s->flags & ZUK_SEC_GROUP) flag("GROUP");
  // A COMDAT group member of an ELF file keeps one copy and drops the rest.
  if (s->flags & ZUK_SEC_LINK_ONCE) flag("LINK_ONCE_DISCARD");
  (void)is_coff;
  printf("\n");
}

std::string demangled_or_empty(Zuk_file* file, const char* name) {
  if (!settings.demangle || !name || !*name) return {};
  char* text = zuk_demangle(file, name, ZUK_DEMANGLE_PARAMS | ZUK_DEMANGLE_QUALIFIERS);
  if (!text) return {};
  std::string result = text;
  free(text);
  return result;
}

void print_signed_hex(Zuk_file* file, int64_t addend) {
  if (addend < 0) {
    printf("-0x");
    zuk_fprintf_vma(file, stdout, zuk_vma(0) - zuk_vma(addend));
  } else {
    printf("+0x");
    zuk_fprintf_vma(file, stdout, zuk_vma(addend));
  }
}

}  // namespace

void adjust_section_address(Zuk_section* section, bool) {
  // The library keeps one address per section, so the load address moves
  // with it.
  if (section->flags & ZUK_SEC_DEBUGGING) return;
  section->vma += settings.adjust_vma;
}

std::string address_digits(Zuk_file* file, zuk_vma value, bool skip_zeroes) {
  char buffer[32];
  zuk_sprintf_vma(file, buffer, value);
  const char* p = buffer;
  if (skip_zeroes)
    while (p[0] == '0' && p[1] != '\0') ++p;
  return p;
}

void print_symbol_with_version(Zuk_file* file, void* info_pointer, const Zuk_symbol* symbol) {
  auto* info = static_cast<disassemble_info*>(info_pointer);
  std::string name = symbol->name ? symbol->name : "";
  std::string demangled = demangled_or_empty(file, symbol->name);
  if (!demangled.empty()) name = demangled;
  std::string version;
  bool hidden = false;
  if (!(symbol->flags & (ZUK_SYM_SECTION | ZUK_SYM_SYNTHETIC))) {
    const char* v = zuk_get_symbol_version_string(file, symbol, false, &hidden);
    if (v) version = v;
    if (zuk_is_und_section(symbol->section)) hidden = true;
  }
  std::string text = name;
  if (!version.empty()) text += (hidden ? "@" : "@@") + version;
  if (info)
    info->fprintf_func(info->stream, "%s", text.c_str());
  else
    fputs(text.c_str(), stdout);
}

void print_section_headers(Zuk_file* file) {
  printf(_("Sections:\n"));
  int name_width = 13;
  if (settings.wide) {
    int widest = widest_section_name(file);
    if (widest > name_width) name_width = widest;
  }
  int address_width = zuk_get_arch_size(file) == 32 ? 10 : 18;
  printf(_("Idx %-*s Size      %-*s%-*sFile off  Algn"), name_width, "Name", address_width, "VMA", address_width,
         "LMA");
  if (settings.wide) printf(_("  Flags"));
  printf("\n");
  for (unsigned i = 0; i < file->section_count; ++i) {
    const Zuk_section* s = &file->sections[i];
    if (!section_is_selected(s)) continue;
    print_section_header_entry(file, s, name_width);
  }
}

void print_symbol_table(Zuk_file* file, bool dynamic) {
  const std::vector<Zuk_symbol*>& table = dynamic ? object_symbols.dynamic : object_symbols.symbols;
  printf(dynamic ? _("DYNAMIC SYMBOL TABLE:\n") : _("SYMBOL TABLE:\n"));
  if (table.empty()) printf(_("no symbols\n"));
  for (size_t i = 0; i < table.size(); ++i) {
    const Zuk_symbol* s = table[i];
    if (!s) {
      printf(_("no information for symbol number %ld\n"), long(i));
      continue;
    }
    if (!s->file) {
      printf(_("could not determine the type of symbol number %ld\n"), long(i));
      continue;
    }
    if (s->section && !section_is_selected(s->section)) continue;
    if (!settings.special_syms && zuk_is_target_special_symbol(file, s)) continue;
    std::string demangled = demangled_or_empty(file, s->name);
    if (demangled.empty()) {
      zuk_print_symbol(file, stdout, s);
    } else {
      Zuk_symbol shown = *s;
      shown.name = demangled.c_str();
      zuk_print_symbol(file, stdout, &shown);
    }
    printf("\n");
  }
  printf("\n");
}

void print_relocation_set(Zuk_file* file, Zuk_section* section, Zuk_reloc** relocs, long count) {
  if (relocation_width < 0) {
    char buffer[32];
    zuk_sprintf_vma(file, buffer, ~zuk_vma(0));
    relocation_width = int(strlen(buffer)) - 7;
  }
  printf("OFFSET %*s TYPE %*s VALUE \n", relocation_width, "", 12, "");
  std::string last_function, last_file;
  unsigned last_line = 0, last_discriminator = 0;
  const bool sparc_v9 = is_elf(file) && zuk_get_arch(file) == zuk_arch_sparc && zuk_get_mach(file) == zuk_mach_sparc_v9;
  for (long i = 0; i < count; ++i) {
    const Zuk_reloc* r = relocs[i];
    if (!r) break;
    if (settings.start_address != no_address && r->address < settings.start_address) continue;
    if (settings.stop_address != no_address && r->address > settings.stop_address) continue;
    if (settings.line_numbers && section) {
      const char* file_name = nullptr;
      const char* function = nullptr;
      unsigned line = 0, discriminator = 0;
      if (zuk_find_nearest_line_discriminator(file, static_symbol_table(), section, r->address, &file_name, &function,
                                              &line, &discriminator)) {
        if (function && *function && last_function != function) {
          printf("%s():\n", function);
          last_function = function;
        }
        std::string shown_file = file_name && *file_name ? file_name : "";
        if (line != 0 && (line != last_line || discriminator != last_discriminator || shown_file != last_file)) {
          const char* f = shown_file.empty() ? "???" : shown_file.c_str();
          if (discriminator != 0)
            printf("%s:%u (discriminator %u)\n", f, line, discriminator);
          else
            printf("%s:%u\n", f, line);
          last_line = line;
          last_discriminator = discriminator;
          last_file = shown_file;
        }
      }
    }
    zuk_fprintf_vma(file, stdout, r->address);
    // SPARC V9 splits R_SPARC_OLO10 into a LO10 and a 13 at one address: the
    // pair shows as the one relocation it was.
    const Zuk_reloc* second = nullptr;
    if (sparc_v9 && i + 1 < count && relocs[i + 1] && r->type && relocs[i + 1]->type && r->type->name &&
        relocs[i + 1]->type->name && strcmp(r->type->name, "R_SPARC_LO10") == 0 &&
        strcmp(relocs[i + 1]->type->name, "R_SPARC_13") == 0 && relocs[i + 1]->address == r->address)
      second = relocs[i + 1];
    if (second)
      printf(" %-16s  ", "R_SPARC_OLO10");
    else if (!r->type)
      printf(" *unknown*         ");
    else if (r->type->name)
      printf(" %-16s  ", r->type->name);
    else
      printf(" %-16d  ", int(r->type->type));
    const Zuk_symbol* symbol = r->symbol ? *r->symbol : nullptr;
    if (symbol && symbol->name && *symbol->name)
      print_symbol_with_version(file, nullptr, symbol);
    else if (symbol && symbol->section && symbol->section->name)
      printf("[%s]", symbol->section->name);
    else
      printf("*unknown*");
    if (r->addend != 0) print_signed_hex(file, r->addend);
    if (second) {
      printf("+0x");
      zuk_fprintf_vma(file, stdout, zuk_vma(second->addend));
      ++i;
    }
    printf("\n");
  }
}

void print_section_relocations(Zuk_file* file, Zuk_section* section) {
  if (zuk_is_abs_section(section) || zuk_is_und_section(section) || zuk_is_com_section(section)) return;
  if (!section_is_selected(section)) return;
  if (!(section->flags & ZUK_SEC_RELOC) || section->reloc_count == 0) return;
  long bound = zuk_get_reloc_upper_bound(file, section);
  if (bound < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
  printf("RELOCATION RECORDS FOR [%s]:", section->name);
  if (bound == 0) {
    printf(" (none)\n\n");
    return;
  }
  int64_t file_size = zuk_get_file_size(file);
  if (file_size >= 0 && (uint64_t(bound) > uint64_t(file_size) || section->reloc_count > uint64_t(file_size))) {
    printf(" (too many: 0x%x)\n", section->reloc_count);
    zuk_set_error(zuk_error_file_truncated);
    exit_on_zuk_error(zuk_get_archive_filename(file));
  }
  std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
  long count = zuk_canonicalize_reloc(file, section, relocs.data(), static_symbol_table());
  if (count < 0) {
    printf("\n");
    report_nonfatal_message(_("failed to read relocs in: %s"), zuk_get_archive_filename(file));
    exit_on_zuk_error(_("error message was"));
  }
  if (count == 0) {
    printf(" (none)\n\n");
    return;
  }
  printf("\n");
  print_relocation_set(file, section, relocs.data(), count);
  printf("\n");
}

void print_dynamic_relocations(Zuk_file* file) {
  long bound = checked_bound(file, zuk_get_dynamic_reloc_upper_bound(file));
  if (bound < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
  printf("DYNAMIC RELOCATION RECORDS");
  if (bound == 0) {
    printf(" (none)\n\n");
    return;
  }
  std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
  long count = zuk_canonicalize_dynamic_reloc(file, relocs.data(), dynamic_symbol_table());
  if (count < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
  if (count == 0) {
    printf(" (none)\n\n");
    return;
  }
  printf("\n");
  print_relocation_set(file, nullptr, relocs.data(), count);
  printf("\n");
}

void print_section_contents(Zuk_file* file, Zuk_section* section) {
  if (!section_is_selected(section)) return;
  if (!(section->flags & ZUK_SEC_HAS_CONTENTS) || section->size == 0) return;
  unsigned opb = zuk_octets_per_byte(file);
  uint64_t start = 0;
  uint64_t stop = section->size / opb;
  if (settings.start_address != no_address && settings.start_address > section->vma)
    start = settings.start_address - section->vma;
  if (settings.stop_address != no_address) {
    if (settings.stop_address < section->vma) return;
    if (settings.stop_address - section->vma < stop) stop = settings.stop_address - section->vma;
  }
  if (start >= stop) return;
  printf(_("Contents of section %s:"), section->name);
  if (settings.file_offsets)
    printf(_("  (Starting at file offset: 0x%lx)"), static_cast<unsigned long>(section->file_offset + start));
  printf("\n");
  unsigned char* data = nullptr;
  if (!zuk_get_full_section_contents(file, section, &data)) {
    report_nonfatal_message(_("Reading section %s failed because: %s"), section->name, zuk_errmsg(zuk_get_error()));
    exit_status = 1;
    free(data);
    return;
  }
  std::string first = address_digits(file, section->vma + start, true);
  std::string last = address_digits(file, section->vma + stop - 1, true);
  size_t width = std::max<size_t>(std::max(first.size(), last.size()), 4);
  const uint64_t stop_octet = stop * opb;
  for (uint64_t addr_offset = start * opb; addr_offset < stop_octet; addr_offset += 16) {
    char buffer[32];
    zuk_sprintf_vma(file, buffer, section->vma + addr_offset / opb);
    size_t n = strlen(buffer);
    printf(" %s ", buffer + (n > width ? n - width : 0));
    for (uint64_t j = addr_offset; j < addr_offset + 16; ++j) {
      if (j < stop_octet)
        printf("%02x", data[j]);
      else
        printf("  ");
      if ((j & 3) == 3) printf(" ");
    }
    printf(" ");
    for (uint64_t j = addr_offset; j < addr_offset + 16; ++j) {
      if (j >= stop_octet)
        printf(" ");
      else
        printf("%c", data[j] >= 0x20 && data[j] < 0x7f ? data[j] : '.');
    }
    printf("\n");
  }
  free(data);
}

}  // namespace dumper
