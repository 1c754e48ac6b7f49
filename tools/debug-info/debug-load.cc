// The debugging model of one object for -g and -e: the stab sections read
// entry by entry into the stabs reader (with a ring of the last sixteen
// entries to show where the reader failed), the stab symbols of a.out
// files, the ".debug" records of IEEE-695 files and the symbol tables of
// COFF files.
#include "tools/debug-info/debug-load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/debug-info/coff-debug.h"
#include "tools/debug-info/ieee-reader.h"
#include "tools/debug-info/stabs-reader.h"
#include "tools/object-file-common/object-file-common.h"
#include "utility/xmalloc.h"

namespace dumper {

namespace {

// Builds one object's debugging model by trying its possible sources in turn: pairs of stab
// sections, the stab symbols of an a.out target, the .debug section of an ieee target and, when no
// stabs were found, the symbols of a COFF file. Both stab paths put an entry into the ring just
// before the stabs reader gets it, so that a failure can be shown with the entries that led up to
// it. The ring is state of the whole file, so two loads must not overlap. A slot owns its string,
// and a null string marks a slot that holds no entry.
struct Saved_stab {
  int type = 0;
  int desc = 0;
  uint64_t value = 0;
  char* string = nullptr;
};

constexpr int saved_stab_count = 16;
Saved_stab saved_stabs[saved_stab_count];
int saved_stabs_index = 0;

uint64_t load_field(const unsigned char* p, int bytes, bool big) {
  uint64_t v = 0;
  // Big-endian fields are read from their far end: the bytes 12 34 give 0x1234 there and 0x3412
  // otherwise. Widening to 64 bits before the shift keeps the high bytes of a four-byte field
  // clear of the sign bit of int.
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[big ? bytes - 1 - i : i]) << (8 * i);
  return v;
}

}  // namespace

void remember_stab(int type, int desc, uint64_t value, const char* string) {
  Saved_stab& s = saved_stabs[saved_stabs_index];
  // Once the ring is full, the slot at the index holds the oldest entry, so its text is released
  // here. In an unfilled slot the pointer is null, which free accepts.
  free(s.string);
  s.type = type;
  s.desc = desc;
  s.value = value;
  // The slot keeps its own copy because the callers pass the text of a local string. Null is
  // stored as an empty string, since a null pointer would hide the entry from the report.
  s.string = xstrdup(string ? string : "");
  saved_stabs_index = (saved_stabs_index + 1) % saved_stab_count;
}

void forget_saved_stabs() {
  for (Saved_stab& s : saved_stabs) {
    free(s.string);
    // Without the reset, the next remember_stab on this slot would free the same string again.
    s.string = nullptr;
  }
  saved_stabs_index = 0;
}

void report_saved_stabs() {
  fputs(_("Last stabs entries before error:\n"), stderr);
  fputs("n_type n_desc n_value  string\n", stderr);
  // The index names the next slot to overwrite, so starting there prints oldest first. After 20
  // entries it is 4, and slots 4 to 15 come before 0 to 3; after 3 entries, slots 3 to 15 are
  // skipped as empty and 0 to 2 are printed.
  int i = saved_stabs_index;
  do {
    const Saved_stab& s = saved_stabs[i];
    if (s.string) {
      const char* name = zuk_get_stab_name(s.type);
      if (name)
        fprintf(stderr, "%-6s", name);
      else if (s.type == 0)
        fputs("HdrSym", stderr);
      else
        fprintf(stderr, "%-6d", s.type);
      fprintf(stderr, " %-6d ", s.desc);
      fprintf(stderr, "%016lx", static_cast<unsigned long>(s.value));
      if (s.type != 0) fprintf(stderr, " %s", s.string);
      fputc('\n', stderr);
    }
    i = (i + 1) % saved_stab_count;
  } while (i != saved_stabs_index);
}

namespace {

// Reads SECTION whole; with TERMINATE one NUL more. Null after a message.
unsigned char* read_whole(Zuk_file* file, Zuk_section* section, bool terminate) {
  // A non-null result belongs to the caller, who releases it with free.
  unsigned char* data = nullptr;
  if (!zuk_get_full_section_contents(file, section, &data)) {
    fprintf(stderr, "%s: %s: %s\n", zuk_get_archive_filename(file), section->name, zuk_errmsg(zuk_get_error()));
    free(data);
    return nullptr;
  }
  if (terminate) {
    auto* copy = static_cast<unsigned char*>(xmalloc(size_t(section->size) + 1));
    if (section->size) memcpy(copy, data, size_t(section->size));
    copy[section->size] = '\0';
    free(data);
    data = copy;
  }
  return data;
}

// Feeds one stab section to the reader; false when the reader failed.
bool read_stab_section(debug_info_model* model, stabs_reader_state* state, Zuk_file* file, const char* section_name,
                       const unsigned char* stabs, uint64_t stab_size, const char* strings, uint64_t string_size) {
  bool big = zuk_big_endian(file);
  const char* file_name = zuk_get_archive_filename(file);
  // Offsets in the entries count from the start of their own unit's strings. A type 0 entry opens
  // a unit and its value is the length of that unit's strings: headers with 0x20 and 0x30 give the
  // bases 0 and 0x20 and leave next_base at 0x50.
  uint64_t string_base = 0, next_base = 0;
  for (uint64_t at = 0; at + 12 <= stab_size; at += 12) {
    const unsigned char* e = stabs + at;
    uint64_t strx = load_field(e, 4, big);
    int type = e[4];
    int desc = int(load_field(e + 6, 2, big));
    uint64_t value = load_field(e + 8, 4, big);
    if (type == 0) {
      string_base = next_base;
      next_base += value;
      continue;
    }
    // This check also keeps the length passed to strnlen below from wrapping round. A bad entry is
    // reported and skipped, and reading goes on.
    if (string_base + strx >= string_size) {
      fprintf(stderr, _("%s: %s: stab entry %ld is corrupt, strx = 0x%x, type = %d\n"), file_name, section_name,
              long(at / 12), unsigned(strx), type);
      continue;
    }
    const char* s = strings + string_base + strx;
    std::string text(s, strnlen(s, size_t(string_size - (string_base + strx))));
    // A string ending in a backslash continues in the next entry's string.
    while (!text.empty() && text.back() == '\\' && at + 24 <= stab_size) {
      // Only the string of the continuing entry is used; type, desc and value stay those of the
      // first. The loop condition asks for 24 bytes so that the entry moved to is complete.
      at += 12;
      uint64_t next = string_base + load_field(stabs + at, 4, big);
      if (next >= string_size) {
        fprintf(stderr, _("%s: %s: stab entry %ld is corrupt\n"), file_name, section_name, long(at / 12));
        break;
      }
      text.pop_back();
      const char* more = strings + next;
      text.append(more, strnlen(more, size_t(string_size - next)));
    }
    remember_stab(type, desc, value, text.c_str());
    if (!stabs_process_entry(model, state, type, desc, value, text.c_str())) {
      report_saved_stabs();
      forget_saved_stabs();
      return false;
    }
  }
  return true;
}

}  // namespace

debug_info_model* load_debug_model(Zuk_file* file, Zuk_symbol** symbols, long symbol_count, bool quiet) {
  static const char* const pairs[][2] = {
      {".stab", ".stabstr"}, {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"}, {"$GDB_SYMBOLS$", "$GDB_STRINGS$"}};
  debug_info_model* model = debug_create_model();
  stabs_reader_state* state = nullptr;
  bool found = false;
  // Captures by reference, so it releases whatever state and model hold at the moment of failure.
  auto fail = [&]() -> debug_info_model* {
    stabs_free(state);
    debug_free_model(model);
    return nullptr;
  };
  for (const auto& pair : pairs) {
    Zuk_section* stab_section = zuk_get_section_by_name(file, pair[0]);
    Zuk_section* string_section = zuk_get_section_by_name(file, pair[1]);
    if (!stab_section || !string_section) continue;
    unsigned char* stabs = read_whole(file, stab_section, false);
    if (!stabs) return fail();
    unsigned char* strings = read_whole(file, string_section, true);
    if (!strings) {
      free(stabs);
      return fail();
    }
    // One reader state serves all section pairs, so it is created at the first pair and finished
    // only after the last.
    if (!state) state = stabs_begin(model, file, true, symbols, symbol_count);
    bool ok = read_stab_section(model, state, file, pair[0], stabs, stab_section->size,
                                reinterpret_cast<const char*>(strings), string_section->size);
    free(stabs);
    free(strings);
    if (!ok) return fail();
    forget_saved_stabs();
    found = true;
  }
  if (state) {
    bool ok = stabs_finish(model, state);
    stabs_free(state);
    // Clearing the pointer keeps fail from freeing the state a second time, and lets the a.out
    // pass below start a state of its own.
    state = nullptr;
    if (!ok) return fail();
  }
  const char* target = file->target ? file->target->name : "";
  // a.out keeps its stabs in the symbol table itself.
  if (strncmp(target, "a.out", 5) == 0) {
    for (long i = 0; i < symbol_count; ++i) {
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, symbols[i], &info);
      // Only symbols with the class letter '-' are stabs; the rest of the table is passed over.
      if (info.class_letter != '-') continue;
      if (!state) {
        state = stabs_begin(model, file, false, symbols, symbol_count);
        if (!state) return fail();
      }
      if (!info.name || !*info.name) return fail();
      std::string name = info.name;
      while (!name.empty() && name.back() == '\\' && i + 1 < symbol_count) {
        name.pop_back();
        // The index moves here too, so the outer loop does not read a continuation again as a stab
        // of its own.
        const char* more = symbols[++i]->name;
        name += more ? more : "";
      }
      remember_stab(info.stab_type, info.stab_desc, info.value, name.c_str());
      if (!stabs_process_entry(model, state, info.stab_type, info.stab_desc, info.value, name.c_str())) {
        report_saved_stabs();
        forget_saved_stabs();
        return fail();
      }
      found = true;
    }
    forget_saved_stabs();
    if (state) {
      bool ok = stabs_finish(model, state);
      stabs_free(state);
      state = nullptr;
      if (!ok) return fail();
    }
  }
  // IEEE-695 objects carry their records in a ".debug" section.
  if (strcmp(target, "ieee") == 0) {
    if (Zuk_section* debug = zuk_get_section_by_name(file, ".debug")) {
      unsigned char* bytes = read_whole(file, debug, false);
      if (!bytes) return fail();
      bool ok = ieee_read_debug_info(model, ieee_object_of(file), bytes, size_t(debug->size));
      free(bytes);
      if (ok) return model;
      return fail();
    }
  }
  // Stabs win over COFF symbols: the table below is read only when neither stab pass found
  // anything.
  if (found) return model;
  // COFF debugging symbols are the symbol table's own entries.
  if (file->target && file->target->family == zuk_family_coff && symbol_count > 0) {
    std::vector<coff_symbol> entries(static_cast<size_t>(symbol_count));
    for (long i = 0; i < symbol_count; ++i) {
      coff_symbol& c = entries[size_t(i)];
      const Zuk_symbol* sym = symbols[i];
      c.name = sym->name ? sym->name : "";
      c.address = zuk_symbol_address(sym);
      c.section_vma = sym->section ? sym->section->vma : 0;
      Zuk_coff_native native;
      if (!zuk_coff_get_syment(file, sym, &native)) {
        // The failure is kept with the entry rather than ending the load here, and the slot stays
        // in place, so that entry i still stands for symbol i.
        c.syment_fails = true;
        c.error = zuk_errmsg(zuk_get_error());
        continue;
      }
      c.ent.sclass = native.storage_class;
      c.ent.type = native.type;
      c.ent.numaux = native.aux_count;
      Zuk_coff_auxent aux;
      if (native.aux_count > 0) {
        if (!zuk_coff_get_auxent(file, sym, 0, &aux)) {
          c.auxent_fails = true;
          c.error = zuk_errmsg(zuk_get_error());
        } else {
          c.aux.tagndx = aux.tag_index;
          c.aux.size = unsigned(aux.size);
          c.aux.lnno = unsigned(aux.line);
          for (int d = 0; d < 4; ++d) c.aux.dimen[d] = aux.dimensions[d];
          c.aux.endndx = aux.end_index;
        }
      }
      if (const Zuk_lineno* lines = zuk_get_lineno(file, sym)) {
        c.lines.push_back({lines[0].line, lines[0].offset});
        for (size_t l = 1; lines[l].line != 0; ++l) c.lines.push_back({lines[l].line, lines[l].offset});
      }
    }
    // Compilers put the file symbol anywhere in the table, often last: what
    // comes before it belongs to no file, and is kept as the globals.
    if ((entries[0].syment_fails || entries[0].ent.sclass != C_FILE) && !debug_set_filename(model, "*globals*"))
      return fail();
    Zuk_coff_type_layout l = zuk_coff_type_layout(file);
    // The fields are filled by position and all have the same type, so a changed order would still
    // compile; type_shift must land in base_shift.
    coff_type_layout layout{l.base_mask, l.derived_mask, l.derived_shift, l.type_shift};
    if (coff_read_debug_info(entries.data(), entries.size(), layout, model)) return model;
    return fail();
  }
  // QUIET silences only this message; read errors and corrupt entries are reported regardless.
  if (!quiet) fprintf(stderr, _("%s: no recognized debugging information\n"), zuk_get_archive_filename(file));
  return fail();
}

}  // namespace dumper
