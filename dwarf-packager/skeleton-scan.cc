// The skeleton units of an executable built with split DWARF, and the
// check of a package against them. Each skeleton compile unit names the
// split-DWARF file that holds the rest of its unit and carries the dwo id
// that the package's compile-unit index is keyed by.
//
// Names are taken as stored: a relative name opens relative to the current
// directory, not to the unit's compilation directory.
#include <cstdio>
#include <cstring>

#include "dwarf-packager/package.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/debug/dwarf-units.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "utility/dwarf-numbers.h"

namespace quarry {

namespace {

class Dwo_name_info_reader : public Dwarf_info_reader {
 public:
  Dwo_name_info_reader(Relobj* object, unsigned int shndx, unsigned int abbrev_shndx, std::vector<Dwo_list_entry>* list)
      : Dwarf_info_reader(false, object, nullptr, 0, shndx, 0, 0), list_(list) {
    set_abbrev_shndx(abbrev_shndx);
  }

 protected:
  void on_compile_unit(int64_t, int64_t, Debug_info_entry* root) override {
    // DWARF 5 skeletons name the file with the standard attribute and keep
    // the id in the unit header.
    const bool dwarf5_skeleton = cu_version() >= 5 && unit_type() == DW_UT_skeleton;
    const char* name = root->attribute_string(DW_AT_GNU_dwo_name);
    if (name == nullptr && dwarf5_skeleton) name = root->attribute_string(DW_AT_dwo_name);
    if (name == nullptr) return;
    uint64_t dwo_id = dwarf5_skeleton ? unit_dwo_id() : root->attribute_unsigned(DW_AT_GNU_dwo_id);
    list_->push_back({dwo_id, name});
  }

 private:
  std::vector<Dwo_list_entry>* list_;
};

}  // namespace

void Split_dwarf_input::read_skeleton_units(std::vector<Dwo_list_entry>* list) {
  make_object(nullptr);
  unsigned int info_shndx = 0, abbrev_shndx = 0;
  for (unsigned int i = 1; i < object_->shnum(); ++i) {
    if (object_->section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = object_->section_name(i);
    const char* suffix = debug_section_suffix(name);
    if (suffix == nullptr) continue;
    if (strcmp(suffix, "info") == 0)
      info_shndx = i;
    else if (strcmp(suffix, "abbrev") == 0)
      abbrev_shndx = i;
  }
  if (info_shndx == 0) return;
  // The skeleton's names are string offsets that only the relocations of
  // an unlinked object make right: read as they stand they name other
  // strings (the compilation directory), and the packager would open those.
  // A linked program's relocations (--emit-relocs) are applied already.
  for (unsigned int i = 1; object_->elf_file_type() == elf::ET_REL && i < object_->shnum(); ++i) {
    const uint32_t type = object_->section_type(i);
    if ((type == elf::SHT_REL || type == elf::SHT_RELA) && object_->section_info(i) == info_shndx)
      report_fatal(_("%s: -e takes a linked program, not an object with relocations for its debug information"), name_);
  }
  Dwo_name_info_reader reader(static_cast<Relobj*>(object_), info_shndx, abbrev_shndx, list);
  reader.walk_debug_info();
}

bool Split_dwarf_input::verify_package(const std::vector<Dwo_list_entry>& list) {
  make_object(nullptr);
  unsigned int index_shndx = 0;
  for (unsigned int i = 1; i < object_->shnum(); ++i) {
    if (object_->section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = object_->section_name(i);
    const char* suffix = debug_section_suffix(name);
    if (suffix != nullptr && strcmp(suffix, "cu_index") == 0) index_shndx = i;
  }
  if (index_shndx == 0) report_fatal(_("%s: no .debug_cu_index section found"), name_);
  return verify_dwo_list(index_shndx, list);
}

bool Split_dwarf_input::verify_dwo_list(unsigned int index_shndx, const std::vector<Dwo_list_entry>& list) {
  internal_assert(index_shndx != 0);
  uint64_t length = 0;
  bool owned = false;
  const unsigned char* contents = uncompressed_section_bytes(object_, index_shndx, &length, &owned);
  Index_view view;
  // An index without units holds nothing that was listed.
  bool has_units = read_index_view(name_, object_->section_name(index_shndx).c_str(), contents, length,
                                   object_->is_big_endian(), &view);
  int missing = 0;
  for (const Dwo_list_entry& entry : list) {
    uint32_t slot;
    if (has_units && view.lookup(entry.dwo_id, &slot)) continue;
    printf(_("missing .dwo file: %016llx %s\n"), static_cast<unsigned long long>(entry.dwo_id), entry.name.c_str());
    ++missing;
  }
  fflush(stdout);
  report_info(_("Found %d missing .dwo files"), missing);
  if (owned) delete[] contents;
  return missing == 0;
}

}  // namespace quarry
