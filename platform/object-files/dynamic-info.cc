// The dynamic part of the ELF private header that dissect -p prints: the
// dynamic section's entries, then the version definitions and references
// of a dynamic object. Everything is read from the mapped file through
// bounded views; a damaged table ends its own listing and nothing else.
#include <cinttypes>
#include <cstdio>

#include "platform/object-files/object-file-internal.h"
#include "utility/elf-numbers.h"

namespace zuk {

namespace {

struct Tag_name {
  uint64_t tag;
  const char* name;
  bool text;  // the value is an offset into the dynamic string table
};

// The generic ABI's tags and the GNU ones a linked program carries.
constexpr Tag_name tag_names[] = {
    {DT_NEEDED, "NEEDED", true},
    {DT_PLTRELSZ, "PLTRELSZ", false},
    {DT_PLTGOT, "PLTGOT", false},
    {DT_HASH, "HASH", false},
    {DT_STRTAB, "STRTAB", false},
    {DT_SYMTAB, "SYMTAB", false},
    {DT_RELA, "RELA", false},
    {DT_RELASZ, "RELASZ", false},
    {DT_RELAENT, "RELAENT", false},
    {DT_STRSZ, "STRSZ", false},
    {DT_SYMENT, "SYMENT", false},
    {DT_INIT, "INIT", false},
    {DT_FINI, "FINI", false},
    {DT_SONAME, "SONAME", true},
    {DT_RPATH, "RPATH", true},
    {DT_SYMBOLIC, "SYMBOLIC", false},
    {DT_REL, "REL", false},
    {DT_RELSZ, "RELSZ", false},
    {DT_RELENT, "RELENT", false},
    {DT_PLTREL, "PLTREL", false},
    {DT_DEBUG, "DEBUG", false},
    {DT_TEXTREL, "TEXTREL", false},
    {DT_JMPREL, "JMPREL", false},
    {DT_BIND_NOW, "BIND_NOW", false},
    {DT_INIT_ARRAY, "INIT_ARRAY", false},
    {DT_FINI_ARRAY, "FINI_ARRAY", false},
    {DT_INIT_ARRAYSZ, "INIT_ARRAYSZ", false},
    {DT_FINI_ARRAYSZ, "FINI_ARRAYSZ", false},
    {DT_RUNPATH, "RUNPATH", true},
    {DT_FLAGS, "FLAGS", false},
    {DT_PREINIT_ARRAY, "PREINIT_ARRAY", false},
    {DT_PREINIT_ARRAYSZ, "PREINIT_ARRAYSZ", false},
    {DT_SYMTAB_SHNDX, "SYMTAB_SHNDX", false},
    {DT_RELRSZ, "RELRSZ", false},
    {DT_RELR, "RELR", false},
    {DT_RELRENT, "RELRENT", false},
    {DT_GNU_HASH, "GNU_HASH", false},
    {DT_VERSYM, "VERSYM", false},
    {DT_RELACOUNT, "RELACOUNT", false},
    {DT_RELCOUNT, "RELCOUNT", false},
    {DT_FLAGS_1, "FLAGS_1", false},
    {DT_VERDEF, "VERDEF", false},
    {DT_VERDEFNUM, "VERDEFNUM", false},
    {DT_VERNEED, "VERNEED", false},
    {DT_VERNEEDNUM, "VERNEEDNUM", false},
    {DT_AUXILIARY, "AUXILIARY", true},
    {DT_FILTER, "FILTER", true},
};

// A version chain is never longer than its section holds entries; the
// bound keeps a chain that loops back on itself finite.
constexpr uint64_t max_chain = 1 << 20;

struct Table {
  Byte_view view;
  const unsigned char* strings = nullptr;
  uint64_t string_size = 0;
};

// Section I's bytes and those of the string table it links to; false when
// either does not lie in the file.
bool section_table(const Zuk_file_impl* impl, size_t i, Table* t) {
  const Elf_shdr& s = impl->shdrs[i];
  if (s.type == SHT_NOBITS || !impl->view.contains(s.offset, s.size)) return false;
  t->view = Byte_view{impl->view.data + s.offset, s.size, impl->view.big};
  if (s.link < impl->shdrs.size()) {
    const Elf_shdr& str = impl->shdrs[s.link];
    if (str.type != SHT_NOBITS && impl->view.contains(str.offset, str.size)) {
      t->strings = impl->view.data + str.offset;
      t->string_size = str.size;
    }
  }
  return true;
}

const char* text_at(const Table& t, uint64_t offset) {
  const char* text = t.strings ? table_string(t.strings, t.string_size, offset) : nullptr;
  return text ? text : "<corrupt>";
}

void print_dynamic(const Zuk_file_impl* impl, const Table& t, FILE* stream) {
  const unsigned width = impl->is64 ? 8 : 4;
  fprintf(stream, "\nDynamic Section:\n");
  for (uint64_t at = 0; at + 2 * width <= t.view.size; at += 2 * width) {
    uint64_t tag = t.view.get(at, width), value = t.view.get(at + width, width);
    if (tag == DT_NULL) break;
    const Tag_name* known = nullptr;
    for (const Tag_name& n : tag_names)
      if (n.tag == tag) known = &n;
    char unknown[24];
    if (!known) snprintf(unknown, sizeof unknown, "0x%" PRIx64, tag);
    fprintf(stream, "  %-20s ", known ? known->name : unknown);
    if (known && known->text)
      fprintf(stream, "%s\n", text_at(t, value));
    else if (impl->is64)
      fprintf(stream, "0x%016" PRIx64 "\n", value);
    else
      fprintf(stream, "0x%08" PRIx64 "\n", value);
  }
}

// Verdef: version (2), flags (2), index (2), aux count (2), hash (4), aux
// offset (4), next offset (4); each aux: name (4), next (4).
void print_definitions(const Table& t, FILE* stream) {
  fprintf(stream, "\nVersion definitions:\n");
  uint64_t at = 0;
  for (uint64_t n = 0; n < max_chain && t.view.contains(at, 20); ++n) {
    unsigned flags = unsigned(t.view.get(at + 2, 2)), index = unsigned(t.view.get(at + 4, 2));
    unsigned aux_count = unsigned(t.view.get(at + 6, 2));
    uint64_t hash = t.view.get(at + 8, 4), aux = at + t.view.get(at + 12, 4), next = t.view.get(at + 16, 4);
    for (unsigned a = 0; a < aux_count && t.view.contains(aux, 8); ++a) {
      const char* name = text_at(t, t.view.get(aux, 4));
      if (a == 0)
        fprintf(stream, "%u 0x%02x 0x%08" PRIx64 " %s\n", index, flags, hash, name);
      else
        fprintf(stream, "\t%s\n", name);
      uint64_t step = t.view.get(aux + 4, 4);
      if (step == 0) break;
      aux += step;
    }
    if (next == 0) break;
    at += next;
  }
}

// Verneed: version (2), aux count (2), file (4), aux offset (4), next (4);
// each aux: hash (4), flags (2), other (2), name (4), next (4).
void print_references(const Table& t, FILE* stream) {
  fprintf(stream, "\nVersion References:\n");
  uint64_t at = 0;
  for (uint64_t n = 0; n < max_chain && t.view.contains(at, 16); ++n) {
    unsigned aux_count = unsigned(t.view.get(at + 2, 2));
    fprintf(stream, "  required from %s:\n", text_at(t, t.view.get(at + 4, 4)));
    uint64_t aux = at + t.view.get(at + 8, 4), next = t.view.get(at + 12, 4);
    for (unsigned a = 0; a < aux_count && t.view.contains(aux, 16); ++a) {
      uint64_t hash = t.view.get(aux, 4);
      unsigned flags = unsigned(t.view.get(aux + 4, 2)), other = unsigned(t.view.get(aux + 6, 2));
      fprintf(stream, "    0x%08" PRIx64 " 0x%02x %02u %s\n", hash, flags, other, text_at(t, t.view.get(aux + 8, 4)));
      uint64_t step = t.view.get(aux + 12, 4);
      if (step == 0) break;
      aux += step;
    }
    if (next == 0) break;
    at += next;
  }
}

}  // namespace

void print_dynamic_information(const Zuk_file_impl* impl, FILE* stream) {
  for (size_t i = 1; i < impl->shdrs.size(); ++i) {
    Table t;
    if (impl->shdrs[i].type == SHT_DYNAMIC && section_table(impl, i, &t)) print_dynamic(impl, t, stream);
  }
  for (size_t i = 1; i < impl->shdrs.size(); ++i) {
    Table t;
    if (impl->shdrs[i].type == SHT_GNU_verdef && section_table(impl, i, &t)) print_definitions(t, stream);
  }
  for (size_t i = 1; i < impl->shdrs.size(); ++i) {
    Table t;
    if (impl->shdrs[i].type == SHT_GNU_verneed && section_table(impl, i, &t)) print_references(t, stream);
  }
}

}  // namespace zuk
