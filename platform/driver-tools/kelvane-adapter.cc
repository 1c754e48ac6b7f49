// The drivers' object-copying tool for split debugging information, as
// the -gsplit-dwarf specs run it after the assembler:
//
//   kelvane --extract-dwo OBJECT DWO   the object's ".dwo" sections, alone
//                                      in a new relocatable object DWO
//   kelvane --strip-dwo OBJECT         OBJECT without them
//
// The objects are the assembler's: 64-bit little-endian ELF relocatable
// files. Everything read from them is checked before use; a file that is
// not such an object, or whose sections do not fit in it, is refused and
// nothing is written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "utility/elf-numbers.h"
#include "utility/output-file.h"

namespace {

constexpr size_t header_size = 64, section_header_size = 64, symbol_size = 24;

uint64_t get(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}
void put(std::string& b, size_t at, int bytes, uint64_t v) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

struct section {
  std::string name;
  uint32_t name_offset, type;
  uint64_t flags, address, offset, size;
  uint32_t link, info;
  uint64_t align, entry_size;
  std::string data;  // empty for SHT_NOBITS
};

struct object {
  std::string header;  // the ELF header as read
  std::vector<section> sections;
  size_t names = 0;  // e_shstrndx
};

bool fail(const std::string& file, const std::string& why) {
  fprintf(stderr, "kelvane: error: %s: %s\n", file.c_str(), why.c_str());
  return false;
}

bool read_file(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return fail(path, strerror(errno));
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok ? true : fail(path, "cannot be read");
}

bool read_object(const std::string& path, object& o) {
  std::string b;
  if (!read_file(path, b)) return false;
  if (b.size() < header_size || b.compare(0, 4,
                                          "\x7f"
                                          "ELF") != 0)
    return fail(path, "not an ELF file");
  if (uint8_t(b[EI_CLASS]) != ELFCLASS64 || uint8_t(b[EI_DATA]) != ELFDATA2LSB)
    return fail(path, "not a 64-bit little-endian ELF file");
  if (get(b, 16, 2) != ET_REL) return fail(path, "not a relocatable object");
  uint64_t table = get(b, 40, 8), entry = get(b, 58, 2), count = get(b, 60, 2);
  o.names = size_t(get(b, 62, 2));
  if (count == 0 || o.names == SHN_XINDEX) return fail(path, "more sections than this tool handles");
  if (entry != section_header_size || table > b.size() || count > (b.size() - table) / section_header_size)
    return fail(path, "the section headers lie outside the file");
  if (o.names >= count) return fail(path, "no section names");
  o.header = b.substr(0, header_size);
  for (uint64_t i = 0; i < count; ++i) {
    size_t at = size_t(table + i * section_header_size);
    section s{"",
              uint32_t(get(b, at, 4)),
              uint32_t(get(b, at + 4, 4)),
              get(b, at + 8, 8),
              get(b, at + 16, 8),
              get(b, at + 24, 8),
              get(b, at + 32, 8),
              uint32_t(get(b, at + 40, 4)),
              uint32_t(get(b, at + 44, 4)),
              get(b, at + 48, 8),
              get(b, at + 56, 8),
              ""};
    if (s.type != SHT_NOBITS && s.type != SHT_NULL) {
      if (s.offset > b.size() || s.size > b.size() - s.offset)
        return fail(path, "section " + std::to_string(i) + " lies outside the file");
      s.data = b.substr(size_t(s.offset), size_t(s.size));
    }
    o.sections.push_back(s);
  }
  const std::string& names = o.sections[o.names].data;
  for (section& s : o.sections) {
    if (s.name_offset >= names.size() && !(s.name_offset == 0 && names.empty()))
      return fail(path, "a section name lies outside the names");
    if (!names.empty()) s.name = std::string(names.c_str() + s.name_offset);
    if (s.type == SHT_SYMTAB_SHNDX) return fail(path, "more sections than this tool handles");
  }
  return true;
}

bool is_dwo(const section& s) { return s.name.size() > 4 && s.name.compare(s.name.size() - 4, 4, ".dwo") == 0; }

// The object of KEPT sections of O (KEPT[0] must be 0), section indexes
// renumbered, as bytes; "" and a message when a symbol or group would lose
// its section.
bool write_object(const std::string& path, const object& o, const std::vector<size_t>& kept, std::string& out) {
  std::vector<uint32_t> renumbered(o.sections.size(), 0);
  for (size_t k = 0; k < kept.size(); ++k) renumbered[kept[k]] = uint32_t(k);
  std::vector<section> sections;
  std::string names(1, '\0');
  for (size_t old : kept) {
    section s = o.sections[old];
    // The names stay as they are when their table is kept (the symbols'
    // names may share it).
    if (old != 0 && renumbered[o.names] == 0) {
      s.name_offset = uint32_t(names.size());
      names += s.name + '\0';
    }
    if (s.link >= o.sections.size()) return fail(path, "a section links to no section");
    s.link = renumbered[s.link];
    bool info_is_section = s.type == SHT_REL || s.type == SHT_RELA || (s.flags & SHF_INFO_LINK);
    if (info_is_section) {
      if (s.info >= o.sections.size() || (s.info != 0 && renumbered[s.info] == 0))
        return fail(path, "a section applies to a section that is not kept");
      s.info = renumbered[s.info];
    }
    if (s.type == SHT_SYMTAB) {
      if (s.entry_size != symbol_size || s.data.size() % symbol_size != 0) return fail(path, "bad symbol table");
      for (size_t at = 0; at < s.data.size(); at += symbol_size) {
        uint64_t index = get(s.data, at + 6, 2);
        if (index == SHN_UNDEF || index >= SHN_LORESERVE) continue;
        if (index >= o.sections.size()) return fail(path, "a symbol is in no section");
        if (renumbered[index] == 0) {
          // Only local symbols (the section's own, the mapping symbols)
          // may go with it: they stay, unnamed and absolute, so that the
          // symbols' numbers (which relocations use) stay as they are.
          if ((uint8_t(s.data[at + 4]) >> 4) != STB_LOCAL)
            return fail(path, "a global symbol is defined in a section that is not kept");
          put(s.data, at, 4, 0);
          put(s.data, at + 4, 1, STT_NOTYPE);
          put(s.data, at + 6, 2, SHN_ABS);
          put(s.data, at + 8, 8, 0);
          put(s.data, at + 16, 8, 0);
          continue;
        }
        put(s.data, at + 6, 2, renumbered[index]);
      }
    }
    if (s.type == SHT_GROUP) {
      if (s.data.size() % 4 != 0) return fail(path, "bad section group");
      std::string members = s.data.substr(0, std::min<size_t>(4, s.data.size()));
      for (size_t at = 4; at + 4 <= s.data.size(); at += 4) {
        uint64_t member = get(s.data, at, 4);
        if (member >= o.sections.size()) return fail(path, "a section group names no section");
        if (renumbered[member] == 0) continue;
        members.append(4, '\0');
        put(members, members.size() - 4, 4, renumbered[member]);
      }
      s.data = members;
      s.size = members.size();
    }
    sections.push_back(s);
  }
  size_t names_index = renumbered[o.names];
  if (names_index == 0) {
    // A new table of names (the extracted object has none of its own).
    section s{".shstrtab", 0, SHT_STRTAB, 0, 0, 0, 0, 0, 0, 1, 0, ""};
    s.name_offset = uint32_t(names.size());
    names += s.name + '\0';
    names_index = sections.size();
    sections.push_back(s);
    sections[names_index].data = names;
    sections[names_index].size = names.size();
  }
  out = o.header;
  for (size_t i = 1; i < sections.size(); ++i) {
    section& s = sections[i];
    if (s.type == SHT_NOBITS) {
      s.offset = out.size();
      continue;
    }
    uint64_t align = s.align > 1 ? s.align : 1;
    if (align > 4096) align = 4096;
    out.append(size_t((align - out.size() % align) % align), '\0');
    s.offset = out.size();
    s.size = s.data.size();
    out += s.data;
  }
  out.append((8 - out.size() % 8) % 8, '\0');
  uint64_t table = out.size();
  for (const section& s : sections) {
    size_t at = out.size();
    out.append(section_header_size, '\0');
    put(out, at, 4, s.name_offset);
    put(out, at + 4, 4, s.type);
    put(out, at + 8, 8, s.flags);
    put(out, at + 16, 8, s.address);
    put(out, at + 24, 8, s.type == SHT_NULL ? 0 : s.offset);
    put(out, at + 32, 8, s.size);
    put(out, at + 40, 4, s.link);
    put(out, at + 44, 4, s.info);
    put(out, at + 48, 8, s.align);
    put(out, at + 56, 8, s.entry_size);
  }
  put(out, 40, 8, table);
  put(out, 60, 2, sections.size());
  put(out, 62, 2, names_index);
  return true;
}

// Writes BYTES in place of PATH once they are whole, as the package
// builder writes its package: through PATH's links, never replacing a
// device, a FIFO or a file with other names, and leaving no half-written
// object behind a failed run.
bool write_file(const std::string& path, const std::string& bytes) {
  Output_file output;
  if (int error = output.open(path.c_str())) return fail(path, strerror(error));
  if (fwrite(bytes.data(), 1, bytes.size(), output.stream()) != bytes.size()) return fail(path, strerror(errno));
  if (int error = output.commit()) return fail(path, strerror(error));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "--extract-dwo" && argc == 4) || (mode == "--strip-dwo" && argc == 3))) {
    fprintf(stderr, "usage: kelvane --extract-dwo OBJECT DWO | --strip-dwo OBJECT\n");
    return 1;
  }
  std::string path = argv[2];
  bool extract = mode == "--extract-dwo";
  // The object stays as it is when the extracted sections would take its
  // place, whatever the names that lead to it.
  if (extract && same_existing_file(argv[2], argv[3])) {
    fail(argv[3], "output is the same file as input " + path);
    return 1;
  }
  object o;
  if (!read_object(path, o)) return 1;
  std::vector<size_t> kept = {0};
  for (size_t i = 1; i < o.sections.size(); ++i) {
    const section& s = o.sections[i];
    // A relocation section goes with the section it applies to.
    bool relocations = s.type == SHT_REL || s.type == SHT_RELA;
    bool dwo = is_dwo(s) || (relocations && s.info < o.sections.size() && is_dwo(o.sections[s.info]));
    if (extract && dwo && relocations) {
      fail(path, "a split debugging section has relocations");
      return 1;
    }
    if (dwo == extract) kept.push_back(i);
  }
  std::string bytes;
  if (!write_object(path, o, kept, bytes)) return 1;
  return write_file(extract ? argv[3] : path, bytes) ? 0 : 1;
}
