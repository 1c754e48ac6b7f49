// The disassembly of -d, -D and -S: the sorted symbols that name places,
// the symbol lookup and address printing handed to the disassembler
// library, and the layout of every line (addresses, raw bytes, skipped zero
// runs, inline relocations, line numbers and source lines).
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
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

// What the library hands back to our callbacks as its application data.
struct Disassembly_context {
  Zuk_file* file = nullptr;
  Zuk_section* section = nullptr;
  // While set, a lookup accepts symbols of the current section only. It is set for a section's
  // first symbol and for the prefixed address of a line, and clear while operands are printed,
  // since those may point into other sections.
  bool require_section = false;
  // Sorted by ascending address; both the symbol lookup and the relocation listing depend on it.
  std::vector<Zuk_reloc*> dynamic_relocs;
  // Set only around the decoding of an instruction that a relocation falls on; print_address then
  // adds the address of the relocation's symbol.
  Zuk_reloc* current_reloc = nullptr;
};

// Ordered by symbol_sort_order, with the address as first key, which the binary search and the
// chunk walk rely on. The pointers are borrowed; disassemble_all_sections fills the list and
// empties it before returning.
std::vector<Zuk_symbol*> sorted_symbols;

// Line display state.
std::string previous_function;
// The all-ones value stands for no line yet. The three values are reset for each object file but
// not for each section, so a line that carries over into the next section is not announced twice.
unsigned previous_line = ~0u;
unsigned previous_discriminator = 0;

struct Source_file {
  std::string name;       // as the line information gives it
  std::string read_name;  // what was actually read
  std::string contents;
  std::vector<size_t> line_starts;
  // last_line is the line of the latest request, and max_printed the highest line requested so
  // far, which keeps context from being printed again.
  unsigned last_line = 0, max_printed = 0;
  bool first = true;
};
// Owns its entries. They are deleted when the object file is finished, so the record of printed
// lines does not carry over to the next one.
std::vector<Source_file*> source_cache;  // newest first

bool has_text(const char* s) { return s && *s; }

// Besides flagged symbols, a name ending in .o or .a counts, such as crt1.o. A null name has
// length 0 and fails the length test before any character is read.
bool is_file_symbol(const Zuk_symbol* s) {
  if (s->flags & ZUK_SYM_FILE) return true;
  size_t n = s->name ? strlen(s->name) : 0;
  return n >= 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

bool is_compiler_marker(const char* name) {
  return name && (strstr(name, "gnu_compiled") || strstr(name, "gcc2_compiled"));
}

// Sections that belong to a file rank by index; the special sections get values near the top of
// the range so that they sort after them, and a symbol without a section comes last.
unsigned section_rank(const Zuk_section* s) {
  if (!s) return ~0u;
  if (s->owner) return s->index;
  if (zuk_is_abs_section(s)) return 0xfffffff0u;
  if (zuk_is_com_section(s)) return 0xfffffff1u;
  if (zuk_is_und_section(s)) return 0xfffffff2u;
  return 0xfffffff3u;
}

// Positive when A sorts after B.
int symbol_sort_order(const Zuk_symbol* a, const Zuk_symbol* b) {
  // The address decides first, because the lookups search by it. All later keys only settle which
  // of several symbols at one address comes first, and so which one normally names the place.
  zuk_vma aa = zuk_symbol_address(a), ba = zuk_symbol_address(b);
  if (aa != ba) return aa < ba ? -1 : 1;
  unsigned ar = section_rank(a->section), br = section_rank(b->section);
  if (ar != br) return ar < br ? -1 : 1;
  const char* an = a->name ? a->name : "";
  const char* bn = b->name ? b->name : "";
  bool am = is_compiler_marker(an), bm = is_compiler_marker(bn);
  if (am != bm) return am ? 1 : -1;
  bool af = is_file_symbol(a), bf = is_file_symbol(b);
  if (af != bf) return af ? 1 : -1;
  // The exclusive or keeps just the flags that differ, so each test below decides only when
  // exactly one of the two symbols has the flag. Function and global symbols move forward,
  // debugging and local ones back.
  unsigned differ = a->flags ^ b->flags;
  if (differ & ZUK_SYM_DEBUGGING) return (a->flags & ZUK_SYM_DEBUGGING) ? 1 : -1;
  if (differ & ZUK_SYM_FUNCTION) return (a->flags & ZUK_SYM_FUNCTION) ? -1 : 1;
  if (differ & ZUK_SYM_LOCAL) return (a->flags & ZUK_SYM_LOCAL) ? 1 : -1;
  if (differ & ZUK_SYM_GLOBAL) return (a->flags & ZUK_SYM_GLOBAL) ? -1 : 1;
  bool elf = a->file && b->file && a->file->target && b->file->target && a->file->target->family == zuk_family_elf &&
             b->file->target->family == zuk_family_elf;
  if (elf) {
    // The larger symbol comes first, so a 64-byte function is preferred to a label of size 0 at
    // its start. Section and synthetic symbols count as size 0 and never win by size.
    auto size = [](const Zuk_symbol* s) -> uint64_t {
      return (s->flags & (ZUK_SYM_SECTION | ZUK_SYM_SYNTHETIC)) ? 0 : s->elf_size;
    };
    uint64_t as = size(a), bs = size(b);
    if (as != bs) return as > bs ? -1 : 1;
  }
  // Names with a leading dot go after the others, and the spelling settles the rest. Symbols equal
  // in everything keep their table order, because the caller sorts stably.
  bool ad = an[0] == '.', bd = bn[0] == '.';
  if (ad != bd) return ad ? 1 : -1;
  return strcmp(an, bn);
}

bool keep_symbol(const Zuk_symbol* s) {
  if (!s || !has_text(s->name)) return false;
  // Debugging and section symbols are dropped, except for the three names that mark the linkage
  // and offset tables.
  if (s->flags & (ZUK_SYM_DEBUGGING | ZUK_SYM_SECTION)) {
    if (strcmp(s->name, ".plt") != 0 && strcmp(s->name, ".got") != 0 && strcmp(s->name, ".plt.got") != 0) return false;
  }
  // Undefined and common symbols have no place in a section yet, so their values must not be used
  // to name addresses.
  if (!s->section || zuk_is_und_section(s->section) || zuk_is_com_section(s->section)) return false;
  return true;
}

Disassembly_context* context_of(disassemble_info* info) {
  return static_cast<Disassembly_context*>(info->application_data);
}

// The library may refuse symbols through its callback; without a callback each symbol is accepted.
bool valid_symbol(disassemble_info* info, Zuk_symbol* s) {
  return !info->symbol_is_valid || info->symbol_is_valid(s, info);
}

// The symbol that names ADDRESS, with its place in the sorted array.
Zuk_symbol* lookup_symbol_at_address(zuk_vma address, disassemble_info* info, long* place) {
  const long count = long(sorted_symbols.size());
  if (count == 0) return nullptr;
  Disassembly_context* ctx = context_of(info);
  Zuk_file* file = ctx->file;
  Zuk_section* section = ctx->section;
  // The last symbol at or below ADDRESS.
  long low = 0, high = count, thisplace = -1;
  // thisplace keeps the last index seen whose address is not above ADDRESS. With symbols at 0x10,
  // 0x20 and 0x30 and the address 0x28, the probes are index 1 and then 2, and thisplace stays 1.
  while (low < high) {
    long mid = low + (high - low) / 2;
    zuk_vma at = zuk_symbol_address(sorted_symbols[size_t(mid)]);
    if (at > address) {
      high = mid;
    } else {
      thisplace = mid;
      if (at == address) break;
      low = mid + 1;
    }
  }
  // ADDRESS lies before the first symbol. That symbol is the starting point, and the printing code
  // can show a negative distance from it.
  if (thisplace < 0) thisplace = 0;
  auto sym = [&](long i) { return sorted_symbols[size_t(i)]; };
  auto addr = [&](long i) { return zuk_symbol_address(sym(i)); };
  // Back to the first of the symbols at that address.
  while (thisplace > 0 && addr(thisplace) == addr(thisplace - 1) &&
         !(sym(thisplace - 1)->flags & (ZUK_SYM_DEBUGGING | ZUK_SYM_SECTION)))
    --thisplace;
  // The first of them in the current section that the library accepts.
  {
    zuk_vma at = addr(thisplace);
    // If no symbol of the run fits, thisplace stays where it is and the wider search below takes
    // over.
    for (long i = thisplace; i < count && addr(i) == at; ++i)
      if (sym(i)->section == section && valid_symbol(info, sym(i))) {
        thisplace = i;
        break;
      }
  }
  bool has_relocs = file->flags & ZUK_FILE_RELOCATABLE;
  // In a relocatable file several sections may start at address 0, so an address inside the
  // current section must be named by a symbol of that section. The subtraction is made only once
  // address is known to be at or above vma, so it cannot wrap.
  bool want_section = ctx->require_section ||
                      (has_relocs && section && address >= section->vma && address - section->vma < section->size);
  auto acceptable = [&](long i) { return valid_symbol(info, sym(i)) && (!want_section || sym(i)->section == section); };
  if (!acceptable(thisplace)) {
    long found = -1;
    // Backward from the end of the run at this address.
    long last = thisplace;
    while (last + 1 < count && addr(last + 1) == addr(thisplace)) ++last;
    // Lower symbols are preferred to higher ones. This finds the nearest acceptable one going
    // down, the next loop moves to the first acceptable one at that same address, and only if
    // there is none below does the search go upward.
    for (long i = last; i >= 0; --i)
      if (acceptable(i)) {
        found = i;
        break;
      }
    if (found >= 0) {
      zuk_vma at = addr(found);
      for (long i = found - 1; i >= 0 && addr(i) == at; --i)
        if (acceptable(i)) found = i;
    } else {
      for (long i = thisplace + 1; i < count; ++i)
        if (acceptable(i)) {
          found = i;
          break;
        }
    }
    if (found < 0) return nullptr;
    thisplace = found;
  }
  Zuk_symbol* result = sym(thisplace);
  // A dynamic relocation exactly at ADDRESS gives a better name than a symbol some bytes away: a
  // table slot gets the name of the symbol whose address it will hold.
  if (!want_section && !ctx->dynamic_relocs.empty() && zuk_symbol_address(result) != address &&
      !(result->flags & ZUK_SYM_SYNTHETIC)) {
    for (size_t i = ctx->dynamic_relocs.size(); i-- > 0;) {
      Zuk_reloc* r = ctx->dynamic_relocs[i];
      // The relocations ascend and are walked from the end, so the first lower address ends the
      // search.
      if (r->address < address) break;
      if (r->address == address && r->symbol && *r->symbol && !zuk_is_abs_section((*r->symbol)->section)) {
        result = *r->symbol;
        break;
      }
    }
  }
  // The place is the index of the sorted symbol even when a relocation's symbol is returned. The
  // caller that asks for a place sets require_section, which rules that case out.
  if (place) *place = thisplace;
  return result;
}

// All output goes through the record's print function, so the same code serves standard output and
// the instruction buffer. Without a symbol the section names the place: 0x1010 in .text at 0x1000
// prints as <.text+0x10>.
void print_address_with_symbol(Zuk_file* file, Zuk_section* section, Zuk_symbol* symbol, zuk_vma address,
                               disassemble_info* info, bool skip_zeroes) {
  info->fprintf_func(info->stream, "%s", address_digits(file, address, skip_zeroes).c_str());
  if (!symbol) {
    info->fprintf_func(info->stream, " <%s", section && section->name ? section->name : "");
    if (section && address != section->vma) {
      bool below = address < section->vma;
      info->fprintf_func(info->stream, below ? "-0x" : "+0x");
      info->fprintf_func(info->stream, "%s",
                         address_digits(file, below ? section->vma - address : address - section->vma, true).c_str());
    }
    info->fprintf_func(info->stream, ">");
  } else {
    info->fprintf_func(info->stream, " <");
    print_symbol_with_version(file, info, symbol);
    zuk_vma at = zuk_symbol_address(symbol);
    // No distance is printed when it is zero, nor for an undefined symbol in a linked file, whose
    // value is no place to measure from.
    if (at == address ||
        (zuk_is_und_section(symbol->section) && (file->flags & (ZUK_FILE_EXECUTABLE | ZUK_FILE_DYNAMIC)))) {
      info->fprintf_func(info->stream, ">");
    } else {
      bool below = address < at;
      info->fprintf_func(info->stream, below ? "-0x" : "+0x");
      info->fprintf_func(info->stream, "%s", address_digits(file, below ? at - address : address - at, true).c_str());
      info->fprintf_func(info->stream, ">");
    }
  }
  // With the section at 0x1000 and its bytes at file offset 0x200, the address 0x1010 shows as
  // 0x210.
  if (settings.file_offsets && section)
    info->fprintf_func(info->stream, " (File Offset: 0x%lx)",
                       static_cast<unsigned long>(section->file_offset + address - section->vma));
}

void print_address(zuk_vma address, disassemble_info* info, bool skip_zeroes) {
  Disassembly_context* ctx = context_of(info);
  if (sorted_symbols.empty()) {
    info->fprintf_func(info->stream, "0x%s", address_digits(ctx->file, address, skip_zeroes).c_str());
    if (settings.file_offsets && ctx->section)
      info->fprintf_func(info->stream, " (File Offset: 0x%lx)",
                         static_cast<unsigned long>(ctx->section->file_offset + address - ctx->section->vma));
    return;
  }
  Zuk_symbol* symbol = nullptr;
  bool found = false;
  // The instruction holds only part of the target here, so the address of the relocation's symbol
  // is added before anything is looked up.
  if (ctx->current_reloc && ctx->current_reloc->symbol && *ctx->current_reloc->symbol) {
    Zuk_symbol* s = *ctx->current_reloc->symbol;
    address += zuk_symbol_address(s);
    // An undefined symbol is used directly: keep_symbol left it out of the sorted list, so a
    // lookup would name some unrelated symbol.
    if (zuk_is_und_section(s->section)) {
      symbol = s;
      found = true;
    }
  }
  if (!found) symbol = lookup_symbol_at_address(address, info, nullptr);
  print_address_with_symbol(ctx->file, ctx->section, symbol, address, info, skip_zeroes);
}

void print_address_for_mnemo(uint64_t address, disassemble_info* info) {
  print_address(address, info, !settings.prefix_addresses);
}

// The lookup returns the nearest symbol, so its address has to be compared to know whether one
// really starts here.
bool symbol_at_address_for_mnemo(uint64_t address, disassemble_info* info) {
  Zuk_symbol* s = lookup_symbol_at_address(address, info, nullptr);
  return s && zuk_symbol_address(s) == address;
}

// One instruction's text, collected through the record's print function.
struct Text_buffer {
  std::vector<char> data = std::vector<char>(120);
  size_t used = 0;
};

// Appends after the text already collected and returns the formatted length. The stream must be a
// Text_buffer, so this function and the stream have to be set in the record together.
int print_to_buffer(void* stream, const char* format, ...) {
  auto* b = static_cast<Text_buffer*>(stream);
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first formatting uses up args, so a second attempt needs its own copy.
  va_copy(copy, args);
  int n = vsnprintf(b->data.data() + b->used, b->data.size() - b->used, format, args);
  va_end(args);
  // vsnprintf reports the full length even when it truncates. With 100 of 120 bytes used and 30 to
  // add, 131 are needed counting the terminator, so the buffer grows to 270 and the text is
  // formatted again at the same position.
  if (n >= 0 && b->used + size_t(n) + 1 > b->data.size()) {
    b->data.resize(b->data.size() * 2 + size_t(n));
    n = vsnprintf(b->data.data() + b->used, b->data.size() - b->used, format, copy);
  }
  va_end(copy);
  if (n > 0) b->used += size_t(n);
  return n;
}

// Expects a FILE as stream, unlike print_to_buffer; leaving one of the pair unchanged would cast
// the stream to the wrong type.
int print_to_stdout(void* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(static_cast<FILE*>(stream), format, args);
  va_end(args);
  return n;
}

// ---- Source lines --------------------------------------------------------------

Source_file* read_source_file(const std::string& shown, const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st;
  // Only a regular file has a size that says how much to read; a directory or device is treated as
  // not found.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  std::string contents(size_t(st.st_size), '\0');
  size_t got = contents.empty() ? 0 : fread(contents.data(), 1, contents.size(), f);
  fclose(f);
  if (got != contents.size()) return nullptr;
  auto* s = new Source_file;
  s->name = shown;
  s->read_name = path;
  s->contents = std::move(contents);
  const std::string& c = s->contents;
  size_t line_start = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '\n' && c[i] != '\r') continue;
    // A carriage return and line feed in either order make one line end, while two equal
    // characters make two. The text "a", CR, LF, "b", LF gives line starts 0 and 3; "a", LF, LF,
    // "b", LF gives 0, 2 and 3.
    if (i + 1 < c.size() && (c[i + 1] == '\n' || c[i + 1] == '\r') && c[i + 1] != c[i]) ++i;
    s->line_starts.push_back(line_start);
    line_start = i + 1;
  }
  source_cache.insert(source_cache.begin(), s);
  return s;
}

// Line LINE (1-based) without its terminator.
void print_source_line(const Source_file* s, unsigned line) {
  // Lines are counted from 1, so 0 has no text, and line information may name lines beyond the end
  // of the file.
  if (line == 0 || line > s->line_starts.size()) return;
  size_t start = s->line_starts[line - 1];
  size_t end = start;
  while (end < s->contents.size() && s->contents[end] != '\n' && s->contents[end] != '\r') ++end;
  fwrite(s->contents.data() + start, 1, end - start, stdout);
  putchar('\n');
}

// Prints the source up to LINE that has not been shown yet, with some context before it. The file
// is taken from the cache, else opened by its name, else sought by base name in the include
// directories.
void show_source_lines(Zuk_file* file, const std::string& name, bool prefixed, unsigned line) {
  Source_file* s = nullptr;
  for (Source_file* c : source_cache)
    if (c->name == name) {
      s = c;
      break;
    }
  if (!s) {
    (void)prefixed;
    s = read_source_file(name, name);
    if (!s) {
      std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
      for (const std::string& dir : settings.include_dirs) {
        // The entry is cached under the name asked for, not the path that was opened, so the next
        // request for that name finds it in the cache.
        s = read_source_file(name, dir + "/" + base);
        if (s) break;
      }
    }
    if (!s) return;
    struct stat source_stat;
    time_t object_time = zuk_get_mtime(file);
    // This is reached only when the file has just been read, so the warning appears once per
    // cached file. An object time of 0 counts as unknown and gives no warning.
    if (stat(s->read_name.c_str(), &source_stat) == 0 && object_time != 0 && source_stat.st_mtime > object_time)
      report_nonfatal_message(_("source file %s is more recent than object file\n"), s->name.c_str());
  }
  if (line == s->last_line) return;
  unsigned first = settings.file_start_context && s->first ? 1 : (line > 5 ? line - 5 : 1);
  if (first <= s->max_printed) {
    if (s->max_printed < line)
      first = s->max_printed + 1;
    else
      first = line;
  }
  // Lines past the file's end print nothing, so the walk stops at its last
  // line: a line table may say 0xffffffff, where an unsigned count to LINE
  // would wrap and never end.
  uint64_t last = std::min<uint64_t>(line, s->line_starts.size());
  for (uint64_t l = first; l <= last; ++l) print_source_line(s, unsigned(l));
  if (line > s->max_printed) s->max_printed = line;
  s->last_line = line;
  s->first = false;
}

// Prints what has changed since the previous call: the function, the file and line, and the source
// text. Where no line information is found it returns early and leaves the remembered values
// alone.
void show_line_info(Zuk_file* file, Zuk_section* section, zuk_vma offset) {
  const char* file_name = nullptr;
  const char* function = nullptr;
  unsigned line = 0, discriminator = 0;
  if (!zuk_find_nearest_line_discriminator(file, static_symbol_table(), section, offset, &file_name, &function, &line,
                                           &discriminator))
    return;
  if (!has_text(file_name)) file_name = nullptr;
  if (!has_text(function)) function = nullptr;
  std::string shown = file_name ? file_name : "";
  bool prefixed = false;
  if (file_name && settings.prefix && file_name[0] == '/') {
    const char* rest = file_name;
    // Each round drops one leading directory, but never the last component. With a prefix of /src
    // and a strip count of 2, /home/u/a.c becomes /u/a.c, then /a.c, and is shown as /src/a.c.
    for (int level = 0; level < settings.prefix_strip; ++level) {
      const char* next = strchr(rest + 1, '/');
      if (!next) break;
      rest = next;
    }
    std::string tail(rest, strnlen(rest, 4096));
    shown = std::string(settings.prefix, settings.prefix_length) + tail;
    prefixed = true;
  }
  if (settings.line_numbers) {
    if (function && previous_function != function) printf("%s():\n", function);
    // A new discriminator on the same line is reported as well, since it marks a different block
    // of code within that line.
    if (line != 0 && (line != previous_line || discriminator != previous_discriminator)) {
      const char* f = file_name ? shown.c_str() : "???";
      if (discriminator != 0)
        printf("%s:%u (discriminator %u)\n", f, line, discriminator);
      else
        printf("%s:%u\n", f, line);
    }
    if (settings.inlines) {
      const char* inl_file = nullptr;
      const char* inl_function = nullptr;
      unsigned inl_line = 0;
      // The call takes no address: it continues from the line lookup above and steps outward one
      // caller at a time. The limit ends a chain that would otherwise go on without end.
      for (int depth = 0; depth < 1000 && zuk_find_inliner_info(file, &inl_file, &inl_function, &inl_line); ++depth)
        printf("inlined by %s:%u (%s)\n", has_text(inl_file) ? inl_file : "??", inl_line,
               has_text(inl_function) ? inl_function : "??");
    }
  }
  if (settings.source && file_name && line != 0) show_source_lines(file, shown, prefixed, line);
  if (function) previous_function = function;
  // A place without a line number does not replace the remembered one, so returning to the same
  // line afterwards does not announce it again.
  if (line != 0) previous_line = line;
  previous_discriminator = discriminator;
}

// ---- One section ------------------------------------------------------------------

void print_relocation_line(Zuk_file* file, const Zuk_reloc* r, zuk_vma shown_address) {
  printf(settings.wide ? "\t" : "\t\t\t");
  printf("%s", address_digits(file, shown_address, true).c_str());
  if (!r->type)
    printf(": *unknown*\t");
  else if (r->type->name)
    printf(": %s\t", r->type->name);
  else
    printf(": %d\t", int(r->type->type));
  const Zuk_symbol* symbol = r->symbol ? *r->symbol : nullptr;
  if (symbol && has_text(symbol->name))
    print_symbol_with_version(file, nullptr, symbol);
  else if (symbol && symbol->section && symbol->section->name)
    printf("%s", symbol->section->name);
  else
    printf("*unknown*");
  if (r->addend != 0) {
    bool negative = r->addend < 0;
    printf(negative ? "-0x" : "+0x");
    // Negated as an unsigned value, because the most negative addend has no positive counterpart
    // in its signed type. An addend of -8 prints as -0x8.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(r->addend) : uint64_t(r->addend);
    printf("%s", address_digits(file, magnitude, true).c_str());
  }
  printf("\n");
}

// The zeros that stand for a section without contents (.bss under -D).
const unsigned char zero_block[64] = {};

// What disassemble_range needs for one section, shared by all its chunks. next_reloc only moves
// forward, so the chunks have to be handled in ascending order.
struct Range_state {
  Zuk_file* file;
  Zuk_section* section;
  const unsigned char* data;  // null: the section has no contents, all zeros
  unsigned char byte(uint64_t offset) const { return data ? data[offset] : 0; }
  disassemble_info* info;
  disassembler_ftype decode;
  Zuk_reloc** relocs;  // sorted; consumed forward
  long reloc_count;
  long next_reloc;
  zuk_vma reloc_base;  // added to a section offset to compare with relocation addresses
};

// Address text of the listing: the skip point applied, leading zeros blanked.
std::string column_address(Zuk_file* file, zuk_vma address, size_t skip) {
  // For 0000000000401000 and a skip of 8, the remaining 00401000 becomes 401000 behind two blanks.
  // The last digit is kept even if it is zero.
  std::string text = address_digits(file, address, false);
  text = text.substr(std::min(skip, text.size()));
  for (size_t i = 0; i + 1 < text.size() && text[i] == '0'; ++i) text[i] = ' ';
  return text;
}

// Lists the offsets from start up to stop. Each pass takes one item, which is an elided run of
// zeros, an instruction or a row of data bytes, and then the relocations that fall within it. Each
// pass must advance offset, or the loop would not end.
void disassemble_range(Range_state& st, uint64_t start, uint64_t stop, bool instructions) {
  Zuk_file* file = st.file;
  Zuk_section* section = st.section;
  disassemble_info* info = st.info;
  Disassembly_context* ctx = context_of(info);
  const unsigned opb = info->octets_per_byte ? info->octets_per_byte : 1;
  // A width set by the user wins. Otherwise data rows hold 16 bytes, and instruction rows 4 until
  // the decoder asks for another width.
  int octets_per_line = settings.insn_width ? settings.insn_width : instructions ? 4 : 16;
  size_t skip_address_chars = 0;
  if (!settings.prefix_addresses) {
    // The end address tells how many leading zeros all addresses of the section can spare.
    // 0000000000401200 has ten, and (10 - 1) rounded down to a multiple of 4 drops 8 digits, so
    // the column has one width throughout.
    std::string end_text = address_digits(file, section->vma + section->size / opb, false);
    size_t zeros = 0;
    while (zeros < end_text.size() && end_text[zeros] == '0') ++zeros;
    // An end address of zero above a nonzero start means that the sum wrapped around, so its zeros
    // say nothing about the other addresses.
    if (zeros == end_text.size() && section->vma != 0)
      skip_address_chars = 0;
    else if (zeros > 0)
      skip_address_chars = (zeros - 1) & ~size_t(3);
  }
  // show_raw_insn has three states: negative is off, positive is on, and zero is the default,
  // which shows the bytes in the normal layout but not with prefixed addresses.
  bool show_raw = settings.prefix_addresses ? settings.show_raw_insn > 0 : settings.show_raw_insn >= 0;
  uint64_t offset = start;
  int previous_octets = 0;
  Text_buffer text;
  while (offset < stop) {
    // A run of zeros is elided.
    uint64_t z = offset;
    if (!st.data)
      z = stop;
    else
      while (z < stop && st.data[z] == 0) ++z;
    uint64_t run = z - offset;
    int octets = 0;
    bool skipped = false;
    // With limits of 8 and 3, a run of 8 zeros is elided anywhere, a run of 2 only when it ends
    // the chunk, and a run of 5 is listed. After an instruction with delay slots nothing is
    // elided, because the zeros may be the instruction in the slot.
    if (!settings.disassemble_zeroes && !(info->insn_info_valid && info->branch_delay_insns > 0) && run > 0 &&
        (run >= info->skip_zeroes || (z == stop && run < info->skip_zeroes_at_end))) {
      // Cut to a multiple of 4, so a run of 10 skips 8 bytes and decoding resumes at the same
      // alignment. If nothing would be left, the whole run is skipped instead, since offset must
      // advance.
      if (z != stop) run &= ~uint64_t(3);
      if (run == 0) run = z - offset;
      if (settings.file_offsets && offset + run < stop)
        printf(_("\t... (skipping %d zeroes, resuming at file offset: 0x%lx)\n"), int(run),
               static_cast<unsigned long>(section->file_offset + offset + run));
      else
        printf("\t...\n");
      octets = int(run);
      skipped = true;
    }
    if (!skipped) {
      if (settings.line_numbers || settings.source) show_line_info(file, section, offset);
      if (settings.prefix_addresses) {
        bool saved = ctx->require_section;
        // The address of the line itself must be named by a symbol of this section. The old
        // setting is put back so that operands can still name places elsewhere.
        ctx->require_section = true;
        info->fprintf_func = print_to_stdout;
        info->stream = stdout;
        print_address(section->vma + offset, info, false);
        ctx->require_section = saved;
        printf(" ");
      } else {
        printf("%s:\t", column_address(file, section->vma + offset, skip_address_chars).c_str());
      }
      std::string item;
      int bytes_per_chunk = 1;
      if (instructions) {
        text.used = 0;
        text.data[0] = '\0';
        info->fprintf_func = print_to_buffer;
        info->stream = &text;
        // Cleared before each instruction, so a layout request from the previous one cannot
        // linger; zero means that the decoder asked for nothing.
        info->bytes_per_line = 0;
        info->bytes_per_chunk = 0;
        info->flags = 0;
        if (settings.disassemble_all) info->flags |= MNEMO_DISASSEMBLE_DATA;
        if (settings.machine) info->flags |= MNEMO_USER_SPECIFIED_MACHINE;
        ctx->current_reloc = nullptr;
        if (info->disassembler_needs_relocs && !(file->flags & (ZUK_FILE_EXECUTABLE | ZUK_FILE_DYNAMIC)) &&
            st.next_reloc < st.reloc_count) {
          zuk_vma at = st.relocs[st.next_reloc]->address - st.reloc_base;
          // The length of this instruction is not known until it is decoded, so the length of the
          // previous item stands in for it. The minimum of 1 lets the first instruction match a
          // relocation at its own offset.
          if (at >= offset && at < offset + uint64_t(std::max(previous_octets, 1))) {
            info->flags |= MNEMO_INSN_HAS_RELOC;
            ctx->current_reloc = st.relocs[st.next_reloc];
          }
        }
        if (!st.data) {
          // Zeros without end: the decoder sees a short block of them.
          info->buffer = zero_block;
          info->buffer_vma = section->vma + offset;
          info->buffer_length = std::min<uint64_t>(sizeof zero_block, stop - offset);
        }
        bool code_section = (section->flags & ZUK_SEC_CODE) && (section->flags & ZUK_SEC_HAS_CONTENTS);
        info->stop_vma = code_section && !settings.disassemble_all ? section->vma + stop : 0;
        octets = st.decode(section->vma + offset, info);
        info->fprintf_func = print_to_stdout;
        info->stream = stdout;
        info->stop_vma = 0;
        ctx->current_reloc = nullptr;
        if (!settings.insn_width && info->bytes_per_line != 0) octets_per_line = info->bytes_per_line;
        // A negative result means that the decoder gave up, and whatever text it produced is
        // printed; a length below one unit is reported as an error. The loop must end in both
        // cases, as there is no usable length to advance by.
        if (octets < int(opb)) {
          if (text.used) printf("%s", text.data.data());
          if (octets >= 0) {
            report_nonfatal_message(_("disassemble_fn returned length %d"), octets);
            exit_status = 1;
          }
          printf("\n");
          break;
        }
        // An instruction that runs past the chunk is cut there, so that the next symbol still
        // starts its own chunk at the right address.
        if (uint64_t(octets) > stop - offset) octets = int(stop - offset);
        item.assign(text.data.data(), text.used);
        bytes_per_chunk = info->bytes_per_chunk > 0 ? info->bytes_per_chunk : 1;
      } else {
        octets = int(std::min<uint64_t>(uint64_t(octets_per_line), stop - offset));
        for (int i = 0; i < octets; ++i) {
          unsigned char c = st.byte(offset + uint64_t(i));
          item += c >= 0x20 && c < 0x7f ? char(c) : '.';
        }
      }
      if (show_raw) {
        int shown = settings.wide || settings.prefix_addresses ? octets : std::min(octets, octets_per_line);
        auto print_bytes = [&](uint64_t from, int count) {
          int printed = 0;
          for (int j = 0; j < count; j += bytes_per_chunk) {
            // A group that would cross the end of the range is not read. It leaves one blank and
            // still counts as printed.
            if (offset + uint64_t(from + uint64_t(j)) + uint64_t(bytes_per_chunk) > stop) {
              printf(" ");
              printed += bytes_per_chunk;
              continue;
            }
            for (int k = 0; k < bytes_per_chunk; ++k) {
              // When display_endian is 1, the bytes of a group are printed in reverse: 11 22 33 44
              // in a group of 4 appears as 44332211.
              int pick = info->display_endian == 1 && bytes_per_chunk > 1 ? bytes_per_chunk - 1 - k : k;
              printf("%02x", st.byte(offset + from + uint64_t(j + pick)));
            }
            printf(" ");
            printed += bytes_per_chunk;
          }
          return printed;
        };
        int printed = print_bytes(0, shown);
        // Fills a short row with two blanks per missing byte and one per group, so the instruction
        // text starts in the same column on each line.
        for (int j = printed; j < octets_per_line; j += bytes_per_chunk) {
          for (int k = 0; k < bytes_per_chunk; ++k) printf("  ");
          printf(" ");
        }
        printf(instructions ? "\t" : "    ");
        printf("%s", item.c_str());
        // Bytes beyond the first row continue on rows of their own: 10 bytes at 4 per row give 4,
        // 4 and 2. In the wide and prefixed layouts the first row already holds them all.
        for (int done = shown; done < octets;) {
          int n = std::min(octets - done, octets_per_line);
          printf("\n");
          if (settings.prefix_addresses) {
            printf("%s ", address_digits(file, section->vma + offset + uint64_t(done), false).c_str());
          } else {
            printf("%s:\t", column_address(file, section->vma + offset + uint64_t(done), skip_address_chars).c_str());
          }
          print_bytes(uint64_t(done), n);
          done += n;
        }
      } else {
        printf("%s", item.c_str());
      }
      if (!settings.wide) printf("\n");
    }
    // Relocations below the end of this item.
    bool printed_reloc = false;
    while (st.next_reloc < st.reloc_count) {
      Zuk_reloc* r = st.relocs[st.next_reloc];
      zuk_vma at = r->address - st.reloc_base;
      if (at >= offset + uint64_t(octets)) break;
      // Advances even when relocations are not printed, since the decoder's relocation check above
      // looks only at the next one. Relocations inside an elided run are passed here too, because
      // octets covers that run.
      ++st.next_reloc;
      if (settings.relocations || settings.dynamic_relocations) {
        // With -w the first relocation goes on the instruction's own line.
        print_relocation_line(file, r, section->vma + at);
        printed_reloc = true;
      }
    }
    if (settings.wide && !skipped && !printed_reloc) printf("\n");
    previous_octets = octets;
    offset += uint64_t(octets);
  }
}

void disassemble_one_section(Zuk_file* file, Zuk_section* section, disassemble_info* info, disassembler_ftype decode) {
  Disassembly_context* ctx = context_of(info);
  // Unless everything or particular sections were asked for, only sections that have both contents
  // and code are listed.
  if (!(settings.disassemble_all || !settings.only_sections.empty() ||
        ((section->flags & ZUK_SEC_HAS_CONTENTS) && (section->flags & ZUK_SEC_CODE))))
    return;
  if (!section_is_selected(section)) return;
  const unsigned opb = info->octets_per_byte ? info->octets_per_byte : 1;
  uint64_t start = 0, stop = section->size / opb;
  // The address limits become offsets from the section's start: with the section at 0x1000, a
  // start address of 0x1010 gives 0x10. A section wholly outside the limits ends up with start not
  // below stop and is left out.
  if (settings.start_address != no_address && settings.start_address > section->vma)
    start = settings.start_address - section->vma;
  if (settings.stop_address != no_address) {
    if (settings.stop_address < section->vma) return;
    if (settings.stop_address - section->vma < stop) stop = settings.stop_address - section->vma;
  }
  if (start >= stop) return;

  std::vector<Zuk_reloc*> section_relocs;
  Range_state st{};
  st.file = file;
  st.section = section;
  st.info = info;
  st.decode = decode;
  if (settings.dynamic_relocations && !ctx->dynamic_relocs.empty()) {
    st.relocs = ctx->dynamic_relocs.data();
    st.reloc_count = long(ctx->dynamic_relocs.size());
    // Dynamic relocations hold full addresses, so the section's address is subtracted from them. A
    // section's own relocations keep a base of 0 and are compared directly as offsets.
    st.reloc_base = section->vma;
  } else if ((section->flags & ZUK_SEC_RELOC) && section->reloc_count > 0 &&
             (settings.relocations || info->disassembler_needs_relocs)) {
    long bound = checked_bound(file, zuk_get_reloc_upper_bound(file, section));
    if (bound < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
    if (bound > 0) {
      section_relocs.assign(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
      long count = zuk_canonicalize_reloc(file, section, section_relocs.data(), static_symbol_table());
      if (count < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
      // Drops the null slots left over from the upper bound, which the sort below would otherwise
      // dereference.
      section_relocs.resize(size_t(count));
      // disassemble_range consumes the relocations forward and needs them in ascending order. The
      // stable sort keeps several relocations at one address in their original order.
      std::stable_sort(section_relocs.begin(), section_relocs.end(),
                       [](const Zuk_reloc* a, const Zuk_reloc* b) { return a->address < b->address; });
      st.relocs = section_relocs.data();
      st.reloc_count = long(section_relocs.size());
    }
  }
  // Relocations before the range (for the dynamic ones, those of earlier
  // sections too) are passed over.
  while (st.next_reloc < st.reloc_count && (st.relocs[st.next_reloc]->address < st.reloc_base ||
                                            st.relocs[st.next_reloc]->address - st.reloc_base < start))
    ++st.next_reloc;

  // A section without contents (.bss) is zeros of its size: nothing is
  // read or allocated for it, whatever size it claims.
  unsigned char* data = nullptr;
  if ((section->flags & ZUK_SEC_HAS_CONTENTS) && !zuk_get_full_section_contents(file, section, &data)) {
    report_nonfatal_message(_("Reading section %s failed because: %s"), section->name, zuk_errmsg(zuk_get_error()));
    exit_status = 1;
    free(data);
    return;
  }
  st.data = data;
  ctx->section = section;
  info->section = section;
  info->buffer = data;
  info->buffer_vma = section->vma;
  info->buffer_length = section->size;

  printf(_("\nDisassembly of section %s:\n"), section->name);

  long place = 0;
  // The first symbol has to belong to this section even if another section has symbols at the same
  // address. The flag is cleared right after the lookup so that operands are not restricted.
  ctx->require_section = true;
  Zuk_symbol* symbol = lookup_symbol_at_address(section->vma + start, info, &place);
  ctx->require_section = false;

  const long count = long(sorted_symbols.size());
  uint64_t offset = start;
  while (offset < stop) {
    zuk_vma address = section->vma + offset;
    // Advance over the symbols at or below this address.
    while (symbol && place + 1 < count && zuk_symbol_address(sorted_symbols[size_t(place + 1)]) <= address &&
           sorted_symbols[size_t(place + 1)]->section == section &&
           valid_symbol(info, sorted_symbols[size_t(place + 1)]) &&
           zuk_symbol_address(sorted_symbols[size_t(place + 1)]) > zuk_symbol_address(symbol)) {
      ++place;
      symbol = sorted_symbols[size_t(place)];
    }
    if (symbol) {
      long run_end = place;
      while (run_end + 1 < count && zuk_symbol_address(sorted_symbols[size_t(run_end + 1)]) <= address) ++run_end;
      // Hands the library the run of symbols from the current one to the last at or below this
      // address. It points into sorted_symbols, so that list must not change while sections are
      // being listed.
      info->symbols = sorted_symbols.data() + place;
      info->num_symbols = int(run_end - place + 1);
      info->symtab_pos = int(place);
    } else {
      info->symbols = nullptr;
      info->num_symbols = 0;
      info->symtab_pos = -1;
    }
    if (!settings.prefix_addresses) {
      printf("\n");
      info->fprintf_func = print_to_stdout;
      info->stream = stdout;
      print_address_with_symbol(file, section, symbol, address, info, false);
      printf(":\n");
    }
    // The next symbol bounds this chunk.
    Zuk_symbol* next = nullptr;
    long next_place = -1;
    if (symbol) {
      for (long i = place + 1; i < count; ++i) {
        Zuk_symbol* s = sorted_symbols[size_t(i)];
        // Further symbols at the same address do not end the chunk; only a strictly higher one in
        // this section does.
        if (s->section == section && zuk_symbol_address(s) > zuk_symbol_address(symbol) && valid_symbol(info, s)) {
          next = s;
          next_place = i;
          break;
        }
      }
    }
    uint64_t chunk_end;
    // The lookup may return a symbol above the address when none lies below. With the section at
    // 0x1000 and its first symbol at 0x1010, the first 16 bytes form a chunk of their own, headed
    // with the symbol and -0x10.
    if (symbol && zuk_symbol_address(symbol) > address)
      chunk_end = zuk_symbol_address(symbol) - section->vma;
    else if (next)
      chunk_end = zuk_symbol_address(next) - section->vma;
    else
      chunk_end = stop;
    // A bound at or before the current offset would keep the loop from advancing, so the chunk
    // then runs to the end of the range.
    if (chunk_end > stop || chunk_end <= offset) chunk_end = stop;
    // Bytes are dumped as data only when the current symbol really covers them and is an object or
    // a compiler marker without the function flag. A symbol with neither flag counts as code.
    bool as_instructions = settings.disassemble_all || !symbol || symbol->section != section ||
                           zuk_symbol_address(symbol) > address || (symbol->flags & ZUK_SYM_FUNCTION) ||
                           (!(symbol->flags & ZUK_SYM_OBJECT) && !is_compiler_marker(symbol->name));
    disassemble_range(st, offset, chunk_end, as_instructions);
    offset = chunk_end;
    if (next && zuk_symbol_address(next) - section->vma <= offset) {
      symbol = next;
      place = next_place;
    }
  }
  free(data);
  // The record is used again for the next section, so it must not keep a pointer to the freed
  // bytes.
  info->buffer = nullptr;
  info->buffer_length = 0;
}

}  // namespace

void disassemble_all_sections(Zuk_file* file) {
  previous_function.clear();
  previous_line = ~0u;
  previous_discriminator = 0;

  const std::vector<Zuk_symbol*>& from =
      object_symbols.symbols.empty() ? object_symbols.dynamic : object_symbols.symbols;
  sorted_symbols.clear();
  for (Zuk_symbol* s : from)
    if (keep_symbol(s)) sorted_symbols.push_back(s);
  // These skip keep_symbol and are pointed to in place, so the synthetic array must not move while
  // the list is in use.
  for (long i = 0; i < object_symbols.synthetic_count; ++i) sorted_symbols.push_back(&object_symbols.synthetic[i]);
  std::stable_sort(sorted_symbols.begin(), sorted_symbols.end(),
                   [](const Zuk_symbol* a, const Zuk_symbol* b) { return symbol_sort_order(a, b) < 0; });

  Disassembly_context ctx;
  ctx.file = file;
  disassemble_info info;
  init_disassemble_info(&info, stdout, print_to_stdout);
  // The callbacks get their context back through this pointer. It refers to a local object, so the
  // record must not be used after this function returns.
  info.application_data = &ctx;
  info.print_address_func = print_address_for_mnemo;
  info.symbol_at_address_func = symbol_at_address_for_mnemo;

  zuk_architecture arch = zuk_get_arch(file);
  unsigned long mach = zuk_get_mach(file);
  // A machine named by the user replaces what the file says, and a name that is not recognized
  // ends the run.
  if (settings.machine) {
    const Zuk_arch_info* scanned = zuk_scan_arch(settings.machine);
    if (!scanned) exit_with_message(_("can't use supplied machine %s"), settings.machine);
    arch = scanned->arch;
    mach = scanned->mach;
  }
  zuk_endian order = file->target ? file->target->data_byte_order : zuk_endian_unknown;
  // A setting of 2 keeps the file's byte order; 0 forces big-endian and any other value
  // little-endian.
  if (settings.endian != 2) order = settings.endian == 0 ? zuk_endian_big : zuk_endian_little;
  disassembler_ftype decode = disassembler(arch, order == zuk_endian_big, mach, file);
  if (!decode) {
    // Named with its machine, as the file header shows it: the
    // architecture's default machine would name x86-64 "i386".
    report_nonfatal_message(_("can't disassemble for architecture %s\n"), zuk_printable_arch_mach(arch, mach));
    exit_status = 1;
    sorted_symbols.clear();
    return;
  }
  info.flavour = file->target ? file->target->family : zuk_family_unknown;
  info.arch = arch;
  info.mach = mach;
  info.disassembler_options = settings.disassembler_options.empty() ? nullptr : settings.disassembler_options.c_str();
  info.octets_per_byte = zuk_octets_per_byte(file);
  // These defaults are filled in before disassemble_init_for_target is called, so the target's
  // setup starts from a complete record.
  info.skip_zeroes = 8;
  info.skip_zeroes_at_end = 3;
  info.disassembler_needs_relocs = false;
  info.endian = int(order);
  if (order != zuk_endian_unknown) info.display_endian = int(order);
  disassemble_init_for_target(&info);

  long bound = checked_bound(file, zuk_get_dynamic_reloc_upper_bound(file));
  // A failed query is fatal only if dynamic relocations were asked for. Otherwise they merely help
  // to name addresses, and the listing goes on without them.
  if (bound < 0 && settings.dynamic_relocations) exit_on_zuk_error(zuk_get_archive_filename(file));
  if (bound > 0) {
    ctx.dynamic_relocs.assign(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
    long count = zuk_canonicalize_dynamic_reloc(file, ctx.dynamic_relocs.data(), dynamic_symbol_table());
    if (count < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
    ctx.dynamic_relocs.resize(size_t(count));
    // The lookup stops its backward walk at the first lower address, and the listing consumes
    // relocations forward, so an unsorted list would lose entries in both.
    std::stable_sort(ctx.dynamic_relocs.begin(), ctx.dynamic_relocs.end(),
                     [](const Zuk_reloc* a, const Zuk_reloc* b) { return a->address < b->address; });
  }

  info.symtab = sorted_symbols.data();
  info.symtab_size = int(sorted_symbols.size());
  for (unsigned i = 0; i < file->section_count; ++i) disassemble_one_section(file, &file->sections[i], &info, decode);
  sorted_symbols.clear();
  for (Source_file* s : source_cache) delete s;
  source_cache.clear();
}

}  // namespace dumper
