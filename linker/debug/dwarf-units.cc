// The reader of an input's debugging information: the values of each
// attribute form, the debug sections found by name with their relocation
// mappers, the abbreviation tables, the entries and their attributes, the
// walk over a section's units, the range lists and the public-name tables.
#include "linker/debug/dwarf-units.h"

#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/debug/reloc-mapper.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/output/leb128.h"

namespace quarry {

namespace {

// Builds the number byte by byte, so P needs no alignment and odd widths work, such as the 3 of
// DW_FORM_strx3: 01 02 03 is 0x010203 big-endian and 0x030201 little-endian. WIDTH is at most 8,
// and the caller has checked that the bytes exist.
uint64_t read_uint(const unsigned char* p, unsigned int width, bool big_endian) {
  uint64_t value = 0;
  for (unsigned int i = 0; i < width; ++i) {
    unsigned int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    value |= static_cast<uint64_t>(p[i]) << shift;
  }
  return value;
}

// Contents of SHNDX through the decompressing access; null for an empty or
// missing section.
const unsigned char* section_bytes(Relobj* object, unsigned int shndx, uint64_t* length, bool* owns) {
  *length = 0;
  *owns = false;
  // Index 0 is ELF's null section, which lets the lookups in this file return 0 for "not found"
  // and pass it on here.
  if (shndx == 0 || shndx >= object->shnum()) return nullptr;
  // When OWNS comes back true the caller must delete[] the bytes; otherwise they are only
  // borrowed.
  const unsigned char* bytes = uncompressed_section_bytes(object, shndx, length, owns);
  if (bytes == nullptr) *length = 0;
  return bytes;
}

// Where input section SHNDX begins inside its output section. Offsets that carry no section of
// their own are reduced by this amount before they index the input's bytes. A discarded section,
// or an answer of all ones, counts as 0.
uint64_t output_offset_of(Relobj* object, unsigned int shndx) {
  if (!object->is_section_included(shndx)) return 0;
  uint64_t offset = object->do_output_section_offset(shndx);
  return offset == ~uint64_t{0} ? 0 : offset;
}

// DW_FORM_strx and the GNU form lie outside the consecutive run 0x25 to 0x28, so they are tested
// on their own.
bool is_string_index_form(uint32_t form) {
  return form == DW_FORM_strx || (form >= DW_FORM_strx1 && form <= DW_FORM_strx4) || form == DW_FORM_GNU_str_index;
}

bool is_address_index_form(uint32_t form) {
  return form == DW_FORM_addrx || (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4) || form == DW_FORM_GNU_addr_index;
}

// Reads one value of FORM at *P, which must stay before END. Fixed-size
// forms say how many bytes they take in *WIDTH so that the caller can ask
// for a relocation; a form this reader does not know, or bytes that run
// past END, give false.
struct Form_value {
  // A number, offset or index as stored; for inline strings and blocks it is the address of the
  // bytes in the section buffer, so it is good only while that buffer lives.
  uint64_t value = 0;
  // The length of a block, 0 for other forms.
  uint32_t aux = 0;
  // Whether a relocation may apply to the value; read_attributes then asks the mapper.
  bool relocatable = false;
};

bool read_form(const Dwarf_info_reader* reader, uint32_t form, int64_t implicit_const, const unsigned char** p,
               const unsigned char* end, Form_value* out) {
  // Q advances in place of *P, which is moved only on success, so a failed read leaves the
  // caller's cursor where it was.
  const unsigned char* q = *p;
  bool big_endian = reader->is_big_endian();
  auto fixed = [&](unsigned int width) {
    // The width is compared with the bytes left, so no pointer past END is ever formed.
    if (static_cast<uint64_t>(end - q) < width) return false;
    out->value = read_uint(q, width, big_endian);
    q += width;
    return true;
  };
  auto uleb = [&]() { return read_uleb128(&q, end, &out->value); };
  auto block = [&](uint64_t length) {
    if (length > static_cast<uint64_t>(end - q)) return false;
    // The block is not copied: value points at its first byte and aux holds its length.
    out->aux = static_cast<uint32_t>(length);
    out->value = reinterpret_cast<uintptr_t>(q);
    q += length;
    return true;
  };
  unsigned int address_width = reader->address_size() == 4 ? 4 : 8;
  unsigned int offset_width = reader->offset_size() == 4 ? 4 : 8;
  bool ok;
  switch (form) {
    case DW_FORM_addr:
      ok = fixed(address_width);
      out->relocatable = true;
      break;
    case DW_FORM_block2:
      // The length lands in value first and is replaced by the block's address, so the two calls
      // must run in this order. Little-endian 02 00 AA BB gives aux 2, value pointing at AA, and 4
      // bytes consumed.
      ok = fixed(2) && block(out->value);
      break;
    case DW_FORM_block4:
      ok = fixed(4) && block(out->value);
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      ok = fixed(2);
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
      ok = fixed(4);
      // Before DWARF 4 brought DW_FORM_sec_offset, section offsets were written as data4 or data8,
      // so these can carry a relocation.
      out->relocatable = true;
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
      ok = fixed(8);
      out->relocatable = true;
      break;
    case DW_FORM_ref_sig8:
      // A type signature is a hash and not an address, so no relocation is looked up for it.
      ok = fixed(8);
      break;
    case DW_FORM_string: {
      // The terminator must lie before END, which lets later code treat the address as an ordinary
      // C string.
      const void* nul = memchr(q, 0, static_cast<size_t>(end - q));
      ok = nul != nullptr;
      if (ok) {
        out->value = reinterpret_cast<uintptr_t>(q);
        q = static_cast<const unsigned char*>(nul) + 1;
      }
      break;
    }
    case DW_FORM_block:
    case DW_FORM_exprloc:
      ok = uleb() && block(out->value);
      break;
    case DW_FORM_block1:
      ok = fixed(1) && block(out->value);
      break;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      ok = fixed(1);
      break;
    case DW_FORM_sdata: {
      int64_t value;
      ok = read_sleb128(&q, end, &value);
      // The cast keeps the sign-extended bits, so -1 is stored as all ones and attribute_signed
      // casts it back to -1.
      out->value = static_cast<uint64_t>(value);
      break;
    }
    case DW_FORM_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_line_strp:
      ok = fixed(offset_width);
      out->relocatable = true;
      break;
    case DW_FORM_strp_sup:
      // The offset points into a supplementary object file, so no relocation to a section of this
      // object is sought.
      ok = fixed(offset_width);
      break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
      ok = uleb();
      break;
    case DW_FORM_ref_addr: {
      // DWARF 2 gave this form the size of an address and later versions the size of an offset.
      // With 8-byte addresses and 32-bit DWARF it takes 8 bytes in version 2 but 4 in version 3.
      unsigned int width = reader->cu_version() < 3 ? reader->address_size() : offset_width;
      ok = fixed(width == 4 ? 4 : 8);
      out->relocatable = true;
      break;
    }
    case DW_FORM_flag_present:
      // The presence of the attribute is the value, and no bytes are consumed.
      out->value = 1;
      ok = true;
      break;
    case DW_FORM_implicit_const:
      // The value comes from the abbreviation through IMPLICIT_CONST, and the cursor stays put.
      out->value = static_cast<uint64_t>(implicit_const);
      ok = true;
      break;
    case DW_FORM_ref_sup4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
      ok = fixed(4);
      break;
    case DW_FORM_ref_sup8:
      ok = fixed(8);
      break;
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      ok = fixed(1);
      break;
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      ok = fixed(2);
      break;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      ok = fixed(3);
      break;
    case DW_FORM_data16:
      // Sixteen bytes do not fit in value, so they are handed on as a block, by address.
      ok = block(16);
      break;
    default:
      // The size of an unknown form is unknown too, so nothing after it in the entry can be
      // located.
      ok = false;
      break;
  }
  if (ok) *p = q;
  return ok;
}

// The actual form of an attribute whose form is DW_FORM_indirect.
bool resolve_indirect(uint32_t* form, const unsigned char** p, const unsigned char* end) {
  // Indirection may nest; a chain of them is bounded by the bytes.
  while (*form == DW_FORM_indirect) {
    uint64_t actual;
    // A code above 32 bits is refused because cutting it down could turn it into a known form:
    // 0x100000008 would become DW_FORM_string.
    if (!read_uleb128(p, end, &actual) || actual > 0xffffffffu) return false;
    *form = static_cast<uint32_t>(actual);
  }
  return true;
}

// The forms whose value read_attributes may take as the place of another entry. DW_FORM_data4 and
// DW_FORM_data8 are left out because they also hold plain numbers; attribute_section_offset admits
// them itself.
bool is_reference_class(uint32_t form) {
  switch (form) {
    case DW_FORM_addr:
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_sec_offset:
      return true;
    default:
      return false;
  }
}

// Whether FORM holds a constant that reads the same signed or unsigned.
bool is_constant_form(uint32_t form) {
  // DW_FORM_sdata and DW_FORM_udata are absent on purpose: attribute_signed accepts only the first
  // of them and attribute_unsigned only the second.
  switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_flag:
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections found by name and their relocations.

unsigned int find_debug_section(Relobj* object, const char* tail) {
  // TAIL is the name without its prefix. Whole names are compared, so "str" finds ".debug_str" or
  // ".zdebug_str" but not ".debug_str_offsets". The first match in section order wins, and 0 means
  // none.
  std::string plain = std::string(".debug_") + tail;
  std::string packed = std::string(".zdebug_") + tail;
  for (unsigned int i = 1; i < object->shnum(); ++i) {
    std::string name = object->section_name(i);
    if (name == plain || name == packed) return i;
  }
  return 0;
}

unsigned int find_reloc_section_for(Relobj* object, unsigned int shndx, unsigned int* type) {
  *type = 0;
  for (unsigned int i = 0; i < object->shnum(); ++i) {
    uint32_t t = object->section_type(i);
    // The info field of a relocation section holds the index of the section it applies to. Section
    // 0 has neither type, so a result of 0 can only mean that none was found.
    if ((t == elf::SHT_REL || t == elf::SHT_RELA) && object->section_info(i) == shndx) {
      *type = t;
      return i;
    }
  }
  return 0;
}

namespace {

// A mapper of the relocations that apply to section SHNDX of OBJECT, their
// section's type (SHT_REL or SHT_RELA, 0 for none) stored in RELOC_TYPE.
Elf_reloc_mapper* mapper_for_section(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                                     unsigned int shndx, unsigned int* reloc_type) {
  // With no relocation section both the index and the type are 0, and a mapper is still made and
  // prepared with them. The caller owns the result.
  unsigned int reloc_shndx = find_reloc_section_for(object, shndx, reloc_type);
  Elf_reloc_mapper* mapper = make_elf_reloc_mapper(object, symbols, symbols_size);
  mapper->do_prepare_relocs(reloc_shndx, *reloc_type);
  return mapper;
}

}  // namespace

Dwarf_side_section::~Dwarf_side_section() { release(); }

// Goes back to the state with nothing loaded. output_offset_ is left alone because load sets it
// just before calling this, and clearing it here would lose the new value.
void Dwarf_side_section::release() {
  if (owns_) delete[] contents_;
  contents_ = nullptr;
  owns_ = false;
  size_ = 0;
  delete mapper_;
  mapper_ = nullptr;
  shndx_ = 0;
}

bool Dwarf_side_section::load(Relobj* object, const unsigned char* symbols, int64_t symbols_size, unsigned int shndx,
                              const char* name) {
  // SHNDX 0 asks for the section by NAME, and whatever is already loaded serves. A nonzero index
  // comes from a relocation and must match exactly, or the section is replaced.
  if (shndx == 0) {
    if (shndx_ != 0) return true;
    shndx = find_debug_section(object, name);
    if (shndx == 0) return false;
    // Found by name, the section is addressed by offsets counted from the start of the output
    // section, so its own start there has to be remembered.
    output_offset_ = output_offset_of(object, shndx);
  } else {
    if (shndx == shndx_) return true;
    // An offset that came with a relocation already counts from the start of this input section.
    output_offset_ = 0;
  }
  release();
  object_ = object;
  contents_ = section_bytes(object, shndx, &size_, &owns_);
  if (contents_ == nullptr) return false;
  // Set only after the bytes are there: after a failure the index stays 0 and the next call tries
  // again.
  shndx_ = shndx;
  last_offset_ = 0;
  // For an incremental object mapper_ stays null, and read_relocated returns the stored values
  // unchanged.
  if (!object->is_incremental_object()) {
    mapper_ = mapper_for_section(object, symbols, symbols_size, shndx, &reloc_type_);
  }
  return true;
}

bool Dwarf_side_section::read_relocated(uint64_t offset, unsigned int width, uint64_t* value, unsigned int* shndx) {
  *shndx = 0;
  // OFFSET is compared first so that the subtraction cannot wrap.
  if (contents_ == nullptr || offset > size_ || size_ - offset < width) return false;
  *value = read_uint(contents_ + offset, width, object_->is_big_endian());
  if (mapper_ == nullptr) return true;
  // Lookups come in any order here: going back restarts the cursor.
  if (offset < last_offset_) mapper_->do_restore_position(0);
  // Remembered so that the next call can tell whether it goes backwards.
  last_offset_ = offset;
  uint64_t target = 0;
  unsigned int target_shndx = mapper_->do_target_of_reloc(static_cast<int64_t>(offset), &target);
  // SHT_REL keeps the addend in the section bytes, so the stored value is added: 0x10 stored and a
  // target of 0x400 give 0x410. For SHT_RELA the target replaces the stored value. With no
  // relocation here the value stands and *SHNDX stays 0.
  if (target_shndx != 0) {
    *value = reloc_type_ == elf::SHT_REL ? target + *value : target;
    *shndx = target_shndx;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Abbreviations.

Abbreviation_table::~Abbreviation_table() {
  free_abbrev_entries();
  release_contents();
}

// end_ and read_position_ point into contents_, so all three are dropped together. shndx_ is left
// to the caller, which must clear it before loading anew.
void Abbreviation_table::release_contents() {
  if (owns_contents_) delete[] contents_;
  contents_ = end_ = read_position_ = nullptr;
  owns_contents_ = false;
}

// Entries hold plain pointers to these abbreviations, so no Debug_info_entry of the previous table
// may be in use when this runs.
void Abbreviation_table::free_abbrev_entries() {
  for (auto& entry : direct_) entry.reset();
  high_codes_.clear();
}

// Only places the cursor at the start of a table; find_abbreviation does the parsing. The
// section's bytes are kept when just the offset changes, as units of one section usually differ
// only in that.
bool Abbreviation_table::load_abbreviations(Relobj* object, unsigned int shndx, uint64_t offset) {
  free_abbrev_entries();
  uint64_t reduced = offset;
  if (shndx == 0) {
    // Without a relocation the offset counts from the output section: with the input's part
    // starting at 0x200, an OFFSET of 0x230 means byte 0x30 here.
    shndx = shndx_ != 0 ? shndx_ : find_debug_section(object, "abbrev");
    if (shndx == 0) return false;
    reduced -= output_offset_of(object, shndx);
  }
  if (shndx != shndx_) {
    release_contents();
    // Cleared during the load so that a failure does not leave the index of a section whose bytes
    // are gone.
    shndx_ = 0;
    uint64_t length = 0;
    contents_ = section_bytes(object, shndx, &length, &owns_contents_);
    if (contents_ == nullptr) return false;
    end_ = contents_ + length;
    shndx_ = shndx;
  }
  // Kept as the caller gave it, not reduced, because do_walk compares it with the next unit's
  // offset to see whether the table can be reused.
  offset_ = offset;
  // An offset outside the section reads no abbreviations.
  read_position_ = reduced <= static_cast<uint64_t>(end_ - contents_) ? contents_ + reduced : end_;
  return true;
}

// Parses on demand. Declarations are read from read_position_ up to the wanted code, and those
// passed on the way are stored. In a table of codes 1 to 4, asking for 3 parses three
// declarations; 2 is then found at once, and 4 continues from where parsing stopped. Null means
// the code is not there or the table is damaged.
const Abbreviation_entry* Abbreviation_table::find_abbreviation(uint64_t code) {
  auto found = high_codes_.find(code);
  if (found != high_codes_.end()) return found->second.get();
  if (code < direct_.size() && direct_[code] != nullptr) return direct_[code].get();
  while (read_position_ != nullptr && read_position_ < end_) {
    // P runs ahead, and read_position_ follows only after a whole declaration, so a damaged one
    // never leaves the cursor in its middle.
    const unsigned char* p = read_position_;
    uint64_t new_code;
    if (!read_uleb128(&p, end_, &new_code)) return nullptr;
    if (new_code == 0) {
      // Code 0 ends this table. The bytes after it belong to another unit's table, so the cursor
      // is moved to the end to keep later lookups from reading them.
      read_position_ = end_;
      return nullptr;
    }
    auto entry = std::make_unique<Abbreviation_entry>();
    entry->code = new_code;
    uint64_t tag;
    // The test of P covers the children byte that is read directly two lines below.
    if (!read_uleb128(&p, end_, &tag) || p >= end_) return nullptr;
    entry->tag = static_cast<uint32_t>(tag);
    entry->has_children = *p++ == 1;
    entry->attributes.reserve(10);
    for (;;) {
      uint64_t attribute, form;
      if (!read_uleb128(&p, end_, &attribute) || !read_uleb128(&p, end_, &form)) return nullptr;
      // Only a pair of zeros ends the list.
      if (attribute == 0 && form == 0) break;
      int64_t implicit_const = 0;
      // This form alone has a third field, which must be consumed or the following pairs would be
      // read out of step.
      if (form == DW_FORM_implicit_const && !read_sleb128(&p, end_, &implicit_const)) return nullptr;
      if (attribute == DW_AT_sibling) entry->has_sibling_attribute = true;
      entry->attributes.push_back({static_cast<uint32_t>(attribute), static_cast<uint32_t>(form), implicit_const});
    }
    read_position_ = p;
    // Taken before the entry is moved into a table; moving the unique_ptr does not move the
    // object, so the pointer stays good.
    Abbreviation_entry* result = entry.get();
    if (new_code < direct_.size())
      direct_[new_code] = std::move(entry);
    else
      high_codes_[new_code] = std::move(entry);
    if (new_code == code) return result;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Entries.

Debug_info_entry::Debug_info_entry(Dwarf_info_reader* reader, int64_t offset, Debug_info_entry* parent)
    : reader_(reader), offset_(offset), depth_(parent != nullptr ? parent->depth_ + 1 : 0) {
  // Reads just the abbreviation code; attributes wait until something asks for them. OFFSET counts
  // from the start of the unit, header included. On any failure abbrev_ stays null.
  const unsigned char* p = reader->unit_bytes() + offset;
  const unsigned char* end = reader->unit_end();
  if (offset < 0 || offset >= reader->cu_length() || p >= end) {
    reader->report_corrupt_debug_info();
    return;
  }
  uint64_t code;
  const unsigned char* q = p;
  if (!read_uleb128(&q, end, &code)) {
    reader->report_corrupt_debug_info();
    return;
  }
  // The length of the code itself, so attributes begin at offset_ plus this.
  attributes_offset_ = q - p;
  if (code == 0) {
    // A null entry closes its parent's list of children, and the byte after it is the parent's
    // next sibling. A one-byte null entry at 0x50 gives the parent 0x51. sibling_offset relies on
    // this side effect.
    if (parent != nullptr) parent->sibling_offset_ = offset + attributes_offset_;
    return;
  }
  abbrev_ = reader->abbreviations()->direct(code);
  if (abbrev_ == nullptr) abbrev_ = reader->abbreviations()->find_abbreviation(code);
}

// Decodes all attributes once and keeps them. As a by-product it notes the names, the references
// to other entries, and where the first child or next sibling starts. A failure leaves
// attributes_read_ false.
bool Debug_info_entry::read_attributes() {
  if (attributes_read_) return true;
  if (abbrev_ == nullptr) return false;
  const unsigned char* unit = reader_->unit_bytes();
  const unsigned char* end = reader_->unit_end();
  const unsigned char* p = unit + offset_ + attributes_offset_;
  if (offset_ >= reader_->cu_length()) {
    reader_->report_corrupt_debug_info();
    return false;
  }
  // An earlier attempt may have failed halfway and left some attributes behind.
  attributes_.clear();
  attributes_.reserve(abbrev_->attributes.size());
  for (const Abbreviation_entry::Spec& spec : abbrev_->attributes) {
    uint32_t form = spec.form;
    if (!resolve_indirect(&form, &p, end)) return false;
    // Taken after the indirection is resolved, because a relocation applies to the value and not
    // to the form code in front of it.
    int64_t place = p - unit;
    Form_value v;
    if (!read_form(reader_, form, spec.implicit_const, &p, end, &v)) return false;
    uint32_t aux = v.aux;
    bool relocated = false;
    if (v.relocatable) {
      // For a relocatable form aux becomes the index of the section the value refers to, 0 when no
      // relocation applies; for a block it remains the length.
      aux = reader_->resolve_relocated_value(place, &v.value);
      relocated = aux != 0;
    }
    if (is_reference_class(form)) {
      // Sibling offsets count from the start of the unit, as offset_ does. A relocated value
      // refers to a section instead, so it is not used.
      if (spec.attribute == DW_AT_sibling && !relocated)
        sibling_offset_ = static_cast<int64_t>(v.value);
      else if (spec.attribute == DW_AT_abstract_origin)
        abstract_origin_ = static_cast<int64_t>(v.value);
      else if (spec.attribute == DW_AT_specification)
        completed_declaration_ = static_cast<int64_t>(v.value);
    }
    // Names are only noted here. In a DWARF 5 root entry an indexed name can precede the attribute
    // that gives the base of the index table, so it cannot be looked up yet.
    if (spec.attribute == DW_AT_name)
      capture_name(form, v.value, aux, &name_ref_, &name_);
    else if (spec.attribute == DW_AT_linkage_name || spec.attribute == DW_AT_MIPS_linkage_name)
      capture_name(form, v.value, aux, &linkage_ref_, &linkage_name_);
    attributes_.push_back({spec.attribute, form, v.value, aux});
  }
  // The byte after the attributes is the first child when there are children, otherwise the next
  // sibling.
  int64_t after = p - unit;
  if (abbrev_->has_children)
    child_offset_ = after;
  else
    sibling_offset_ = after;
  attributes_read_ = true;
  return true;
}

void Debug_info_entry::capture_name(uint32_t form, uint64_t value, uint32_t aux, Name_ref* ref,
                                    const char** inline_name) {
  // An inline string is usable at once. The other forms are recorded with the kind of lookup they
  // need; an index takes section 0 because the string section becomes known only when the offset
  // table is read.
  if (form == DW_FORM_string) {
    *inline_name = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
  } else if (form == DW_FORM_strp) {
    *ref = {name_offset, static_cast<int64_t>(value), aux};
  } else if (form == DW_FORM_line_strp) {
    *ref = {name_line_offset, static_cast<int64_t>(value), aux};
  } else if (is_string_index_form(form)) {
    *ref = {name_index, static_cast<int64_t>(value), 0};
  }
}

const char* Debug_info_entry::resolve_name(const Name_ref& ref) {
  switch (ref.kind) {
    case name_offset:
      return reader_->string_at_offset(static_cast<uint64_t>(ref.value), ref.shndx);
    case name_line_offset:
      return reader_->line_string_at_offset(static_cast<uint64_t>(ref.value), ref.shndx);
    case name_index:
      return reader_->string_at_index(static_cast<uint64_t>(ref.value));
    case name_none:
      break;
  }
  return nullptr;
}

// Steps over the attributes without storing them and returns the unit offset behind them. 0 stands
// for failure, which is unambiguous because the unit header occupies the start of the unit.
int64_t Debug_info_entry::skip_attributes() {
  if (abbrev_ == nullptr) internal_unreachable();
  const unsigned char* unit = reader_->unit_bytes();
  const unsigned char* end = reader_->unit_end();
  if (offset_ >= reader_->cu_length()) {
    reader_->report_corrupt_debug_info();
    return 0;
  }
  const unsigned char* p = unit + offset_ + attributes_offset_;
  for (const Abbreviation_entry::Spec& spec : abbrev_->attributes) {
    uint32_t form = spec.form;
    if (!resolve_indirect(&form, &p, end)) return 0;
    Form_value v;
    if (!read_form(reader_, form, spec.implicit_const, &p, end, &v)) return 0;
  }
  return p - unit;
}

int64_t Debug_info_entry::child_offset() {
  // An entry with no abbreviation, such as a null entry, must not be asked for children or
  // siblings; callers look at its tag first.
  if (abbrev_ == nullptr) internal_unreachable();
  if (!abbrev_->has_children) return 0;
  if (child_offset_ == 0) child_offset_ = skip_attributes();
  return child_offset_;
}

// Takes the cheapest source that works: the stored offset, the end of the attributes for an entry
// without children, DW_AT_sibling, and last a walk over the children. 0 means the position could
// not be found.
int64_t Debug_info_entry::sibling_offset() {
  if (abbrev_ == nullptr) internal_unreachable();
  if (sibling_offset_ != 0) return sibling_offset_;
  if (!abbrev_->has_children) {
    sibling_offset_ = skip_attributes();
    return sibling_offset_;
  }
  if (abbrev_->has_sibling_attribute) {
    if (!read_attributes()) return 0;
    if (sibling_offset_ != 0) return sibling_offset_;
  }
  // Walk the children to the null entry that ends them; each step moves
  // forward, so a damaged unit cannot loop, and the depth is bounded.
  if (depth_ >= max_entry_depth) {
    reader_->report_nesting_too_deep();
    return 0;
  }
  int64_t next = child_offset();
  while (next > 0) {
    // Constructing the child that is the closing null entry stores this entry's sibling_offset_.
    // That is where the result below comes from; it stays 0 if the walk breaks off earlier.
    Debug_info_entry child(reader_, next, this);
    if (child.tag() == 0) break;
    // Recursion goes one level deeper for a child that has children of its own and no usable
    // DW_AT_sibling.
    int64_t after = child.sibling_offset();
    if (after <= next) break;
    next = after;
  }
  return sibling_offset_;
}

// The string is looked up on the first call and then kept. It points into section bytes and is not
// a copy, so it must not be used once the reader has released that section. Null means no name or
// an unreadable one.
const char* Debug_info_entry::name() {
  if (name_ != nullptr) return name_;
  if (!read_attributes()) return nullptr;
  if (name_ == nullptr && name_ref_.kind != name_none) name_ = resolve_name(name_ref_);
  return name_;
}

const char* Debug_info_entry::linkage_name() {
  if (linkage_name_ != nullptr) return linkage_name_;
  if (!read_attributes()) return nullptr;
  if (linkage_name_ == nullptr && linkage_ref_.kind != name_none) linkage_name_ = resolve_name(linkage_ref_);
  return linkage_name_;
}

// The result points into attributes_ and lives no longer than the entry. If an attribute is
// repeated the first one is returned.
const Entry_attribute* Debug_info_entry::find_attribute(uint32_t attribute) {
  if (!read_attributes()) return nullptr;
  for (const Entry_attribute& a : attributes_)
    if (a.attribute == attribute) return &a;
  return nullptr;
}

// Handles the same string forms as capture_name, for any attribute. An absent attribute and one of
// another form both give null.
const char* Debug_info_entry::attribute_string(uint32_t attribute) {
  const Entry_attribute* a = find_attribute(attribute);
  if (a == nullptr) return nullptr;
  if (a->form == DW_FORM_string) return reinterpret_cast<const char*>(a->value);
  if (a->form == DW_FORM_strp) return reader_->string_at_offset(a->value, a->aux);
  if (a->form == DW_FORM_line_strp) return reader_->line_string_at_offset(a->value, a->aux);
  if (is_string_index_form(a->form)) return reader_->string_at_index(a->value);
  return nullptr;
}

int64_t Debug_info_entry::attribute_signed(uint32_t attribute) {
  const Entry_attribute* a = find_attribute(attribute);
  if (a == nullptr) return 0;
  // Fixed-size constants are zero-extended, so a data1 byte of ff reads as 255; only DW_FORM_sdata
  // can give a negative number. An absent attribute reads as 0, the same as a stored 0.
  if (is_constant_form(a->form) || a->form == DW_FORM_sdata) return static_cast<int64_t>(a->value);
  return 0;
}

uint64_t Debug_info_entry::attribute_unsigned(uint32_t attribute) {
  const Entry_attribute* a = find_attribute(attribute);
  if (a == nullptr) return 0;
  // DW_FORM_ref_sig8 is admitted so that an 8-byte signature can be fetched as a number.
  if (is_constant_form(a->form) || a->form == DW_FORM_udata || a->form == DW_FORM_ref_sig8) return a->value;
  return 0;
}

int64_t Debug_info_entry::attribute_section_offset(uint32_t attribute, unsigned int* shndx) {
  const Entry_attribute* a = find_attribute(attribute);
  if (a == nullptr) return -1;
  // data4 and data8 are accepted because older DWARF writes section offsets that way. Anything
  // else gives -1 and leaves *SHNDX as it was.
  if (!is_reference_class(a->form) && a->form != DW_FORM_data4 && a->form != DW_FORM_data8 &&
      a->form != DW_FORM_ref_sig8)
    return -1;
  *shndx = a->aux;
  return static_cast<int64_t>(a->value);
}

// Gives the address directly or through the address table. -1 means there is none, which includes
// constants: a DW_AT_high_pc written as a length has to be read with attribute_unsigned.
int64_t Debug_info_entry::attribute_address(uint32_t attribute, unsigned int* shndx) {
  const Entry_attribute* a = find_attribute(attribute);
  if (a == nullptr) return -1;
  if (a->form == DW_FORM_addr) {
    *shndx = a->aux;
    return static_cast<int64_t>(a->value);
  }
  if (is_address_index_form(a->form)) {
    uint64_t address;
    if (!reader_->address_at_index(a->value, &address, shndx)) return -1;
    return static_cast<int64_t>(address);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The unit walk.

Dwarf_info_reader::Dwarf_info_reader(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                                     int64_t symbols_size, unsigned int shndx, unsigned int reloc_shndx,
                                     unsigned int reloc_type)
    : is_type_unit_(is_type_unit),
      object_(object),
      symbols_(symbols),
      symbols_size_(symbols_size),
      shndx_(shndx),
      reloc_shndx_(reloc_shndx),
      reloc_type_(reloc_type),
      big_endian_(object->is_big_endian()),
      ranges_(this) {}

Dwarf_info_reader::~Dwarf_info_reader() {
  // The unit bytes are not freed here because walk_debug_info releases them itself before it
  // returns.
  delete mapper_;
  if (owns_strings_) delete[] strings_;
}

void Dwarf_info_reader::report_corrupt_debug_info() {
  report_warning(_("%s: corrupt debug info in %s"), object_->name().c_str(), object_->section_name(shndx_).c_str());
}

unsigned int Dwarf_info_reader::resolve_relocated_value(int64_t place, uint64_t* value) {
  if (mapper_ == nullptr) return 0;
  uint64_t target = 0;
  // PLACE counts from the unit while relocations count from the section: place 0x20 in a unit at
  // 0x100 is looked up at 0x120.
  unsigned int shndx = mapper_->do_target_of_reloc(unit_offset_ + place, &target);
  if (shndx != 0) *value = reloc_type_ == elf::SHT_REL ? target + *value : target;
  return shndx;
}

const char* Dwarf_info_reader::string_at_offset(uint64_t offset, unsigned int string_shndx) {
  // STRING_SHNDX 0 accepts whichever string section is loaded. A different nonzero index replaces
  // it, which ends the life of strings handed out from the old one.
  if (strings_ == nullptr || (string_shndx != 0 && string_shndx != string_shndx_)) {
    unsigned int shndx = string_shndx;
    if (shndx == 0) {
      shndx = find_debug_section(object_, "str");
      if (shndx == 0) return nullptr;
      // Only a section found by name needs this, since its offsets come without a relocation and
      // count from the output section.
      strings_output_offset_ = output_offset_of(object_, shndx);
    }
    if (owns_strings_) delete[] strings_;
    strings_ = strings_end_ = nullptr;
    string_shndx_ = 0;
    uint64_t length = 0;
    strings_ = section_bytes(object_, shndx, &length, &owns_strings_);
    if (strings_ == nullptr) return nullptr;
    strings_end_ = strings_ + length;
    string_shndx_ = shndx;
  }
  uint64_t at = offset - strings_output_offset_;
  uint64_t size = static_cast<uint64_t>(strings_end_ - strings_);
  // AT may have wrapped if OFFSET is the smaller one; the first test catches that before AT is
  // used.
  if (offset < strings_output_offset_ || at >= size) return nullptr;
  // The string must end inside the section.
  if (memchr(strings_ + at, 0, static_cast<size_t>(size - at)) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(strings_ + at);
}

// Two lookups in a row: the index selects an entry of the offset table, and that entry, with the
// section its relocation names, selects the string.
const char* Dwarf_info_reader::string_at_index(uint64_t index) {
  if (!str_offsets_.load(object_, symbols_, symbols_size_, str_offsets_shndx_, "str_offsets")) return nullptr;
  // Without a base the table's first entry follows its header.
  uint64_t base = str_offsets_base_ != 0 ? str_offsets_base_ : (offset_size_ == 8 ? 16 : 8);
  if (str_offsets_shndx_ == 0) base -= str_offsets_.output_offset();
  // Makes sure that base plus the scaled index cannot wrap; read_relocated then checks the result
  // against the table's size.
  if (index > (~uint64_t{0} - base) / offset_size_) return nullptr;
  uint64_t offset = 0;
  unsigned int shndx = 0;
  if (!str_offsets_.read_relocated(base + index * offset_size_, offset_size_, &offset, &shndx)) return nullptr;
  return string_at_offset(offset, shndx);
}

const char* Dwarf_info_reader::line_string_at_offset(uint64_t offset, unsigned int shndx) {
  if (!line_strings_.load(object_, symbols_, symbols_size_, shndx, "line_str")) return nullptr;
  uint64_t at = offset;
  // Only an offset without a relocation counts from the output section and needs reducing.
  if (shndx == 0) {
    if (at < line_strings_.output_offset()) return nullptr;
    at -= line_strings_.output_offset();
  }
  uint64_t size = line_strings_.size();
  if (at >= size) return nullptr;
  const unsigned char* s = line_strings_.contents() + at;
  if (memchr(s, 0, static_cast<size_t>(size - at)) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(s);
}

bool Dwarf_info_reader::address_at_index(uint64_t index, uint64_t* address, unsigned int* shndx) {
  *shndx = 0;
  if (!addr_.load(object_, symbols_, symbols_size_, addr_shndx_, "addr")) return false;
  unsigned int width = address_size_ == 4 ? 4 : 8;
  // The default skips the table's header: a 4-byte length, a 2-byte version and two single size
  // bytes.
  uint64_t base = addr_base_ != 0 ? addr_base_ : 8;
  if (addr_shndx_ == 0) base -= addr_.output_offset();
  if (index > (~uint64_t{0} - base) / width) return false;
  // The entry's relocation supplies both the address and the section it lies in; without one
  // *SHNDX is 0.
  return addr_.read_relocated(base + index * width, width, address, shndx);
}

// Must run before the unit is handed on, because indexed strings, addresses and range lists are
// found relative to these bases. Values of the previous unit are cleared first, also for versions
// before 5, which have no such attributes.
void Dwarf_info_reader::read_unit_bases(Debug_info_entry* root) {
  str_offsets_base_ = addr_base_ = rnglists_base_ = 0;
  str_offsets_shndx_ = addr_shndx_ = rnglists_base_shndx_ = 0;
  if (version_ < 5 || root->tag() == 0) return;
  unsigned int shndx = 0;
  int64_t value = root->attribute_section_offset(DW_AT_str_offsets_base, &shndx);
  // -1 means the attribute is absent; the base then stays 0 and string_at_index uses the position
  // after the header.
  if (value != -1) {
    str_offsets_base_ = static_cast<uint64_t>(value);
    str_offsets_shndx_ = shndx;
  }
  shndx = 0;
  value = root->attribute_section_offset(DW_AT_addr_base, &shndx);
  if (value != -1) {
    addr_base_ = static_cast<uint64_t>(value);
    addr_shndx_ = shndx;
  }
  shndx = 0;
  value = root->attribute_section_offset(DW_AT_rnglists_base, &shndx);
  if (value != -1) {
    rnglists_base_ = static_cast<uint64_t>(value);
    rnglists_base_shndx_ = shndx;
  }
}

// Loads the section, prepares its relocations and passes each unit to on_compile_unit or
// on_type_unit. The bytes exist only during the walk, so those handlers must copy inline strings
// they want to keep. An empty or missing section yields no calls.
void Dwarf_info_reader::walk_debug_info() {
  uint64_t length = 0;
  bool owns = false;
  contents_ = section_bytes(object_, shndx_, &length, &owns);
  if (contents_ == nullptr || length == 0) {
    if (owns) delete[] contents_;
    contents_ = nullptr;
    return;
  }
  end_ = contents_ + length;
  uint64_t output_offset = output_offset_of(object_, shndx_);
  // A mapper from an earlier walk is dropped, so walking again does not leak it.
  delete mapper_;
  mapper_ = make_elf_reloc_mapper(object_, symbols_, symbols_size_);
  mapper_->do_prepare_relocs(reloc_shndx_, reloc_type_);
  if (big_endian_)
    do_walk<true>(output_offset);
  else
    do_walk<false>(output_offset);
  if (owns) delete[] contents_;
  contents_ = end_ = nullptr;
}

// One round per unit: header, abbreviations, root entry, handler. The next unit is found from this
// one's length, so a header that cannot be believed ends the whole walk.
template <bool big_endian>
void Dwarf_info_reader::do_walk(uint64_t output_offset) {
  const uint64_t section_size = static_cast<uint64_t>(end_ - contents_);
  uint64_t offset = 0;
  while (offset < section_size) {
    const unsigned char* start = contents_ + offset;
    uint64_t left = section_size - offset;
    unit_offset_ = static_cast<int64_t>(offset);
    nesting_reported_ = false;
    if (left < 4) {
      report_corrupt_debug_info();
      return;
    }
    uint64_t unit_length = read_uint(start, 4, big_endian);
    unsigned int length_size = 4;
    offset_size_ = 4;
    // This value is an escape for 64-bit DWARF: the real length follows in 8 bytes, 12 in all, and
    // offsets in the unit are 8 bytes wide.
    if (unit_length == 0xffffffffu) {
      if (left < 12) {
        report_corrupt_debug_info();
        return;
      }
      unit_length = read_uint(start + 4, 8, big_endian);
      length_size = 12;
      offset_size_ = 8;
    }
    // The stored length does not count its own field, while unit_length_ does: 0x2c in 32-bit
    // DWARF makes a unit of 0x30 bytes. LEFT is known to be at least LENGTH_SIZE, so the
    // subtraction cannot wrap.
    if (unit_length > left - length_size) {
      report_corrupt_debug_info();
      return;
    }
    unit_length_ = static_cast<int64_t>(length_size + unit_length);
    const unsigned char* p = start + length_size;
    const unsigned char* unit_end = start + unit_length_;
    // Two bytes of version, the abbreviation offset and one byte of address size, the whole rest
    // of a header before DWARF 5.
    if (unit_length < offset_size_ + 3) {
      report_corrupt_debug_info();
      return;
    }
    version_ = static_cast<unsigned int>(read_uint(p, 2, big_endian));
    p += 2;
    // DWARF 5 puts the unit type and the address size before the
    // abbreviation offset.
    unsigned int unit_type = 0;
    unit_type_ = 0;
    unit_dwo_id_ = 0;
    if (version_ >= 5) {
      if (static_cast<uint64_t>(unit_end - p) < 2 + offset_size_) {
        report_corrupt_debug_info();
        return;
      }
      unit_type = unit_type_ = p[0];
      address_size_ = p[1];
      p += 2;
    }
    // Where the field lies in the unit, needed to find its relocation once P has moved on.
    int64_t abbrev_place = p - start;
    uint64_t abbrev_offset = read_uint(p, offset_size_, big_endian);
    p += offset_size_;
    unsigned int abbrev_shndx = abbrev_shndx_;
    if (reloc_shndx_ != 0) {
      uint64_t target = 0;
      abbrev_shndx = mapper_->do_target_of_reloc(unit_offset_ + abbrev_place, &target);
      // When the section has relocations, the abbreviation section is known only through this
      // field's own; without it the walk cannot go on.
      if (abbrev_shndx == 0) return;
      abbrev_offset = reloc_type_ == elf::SHT_REL ? target + abbrev_offset : target;
    }
    // Older headers put the address size here, behind the abbreviation offset.
    if (version_ < 5) address_size_ = *p++;
    bool type_unit = is_type_unit_;
    uint64_t signature = 0;
    uint64_t type_offset = 0;
    if (version_ >= 5) {
      // Type units live in .debug_info from DWARF 5 on; skeleton and split
      // units carry the identifier that ties them together in the header.
      type_unit = unit_type == 2 || unit_type == 6;
      // DWARF 5 numbers skeleton units 4 and split compile units 5; the 2 and 6 above are type
      // units and split type units.
      if (unit_type == 4 || unit_type == 5) {
        if (unit_end - p < 8) {
          report_corrupt_debug_info();
          return;
        }
        unit_dwo_id_ = read_uint(p, 8, big_endian);
        p += 8;
      }
    }
    if (type_unit) {
      // A type unit's header ends with the 8-byte signature and the offset of the type's entry.
      if (static_cast<uint64_t>(unit_end - p) < 8 + offset_size_) {
        report_corrupt_debug_info();
        return;
      }
      signature = read_uint(p, 8, big_endian);
      type_offset = read_uint(p + 8, offset_size_, big_endian);
      p += 8 + offset_size_;
    }
    // Neighbouring units that share a table keep the abbreviations already parsed.
    if (abbrevs_.section_index() == 0 || abbrevs_.section_index() != abbrev_shndx || abbrevs_.offset() != abbrev_offset)
      abbrevs_.load_abbreviations(object_, abbrev_shndx, abbrev_offset);
    {
      // The root entry starts right after the header. The enclosing block destroys it before the
      // next round can free the abbreviations it points to.
      Debug_info_entry root(this, p - start, nullptr);
      if (root.tag() != 0) {
        read_unit_bases(&root);
        if (type_unit)
          on_type_unit(static_cast<int64_t>(output_offset) + unit_offset_, unit_length_, type_offset, signature, &root);
        else
          on_compile_unit(static_cast<int64_t>(output_offset) + unit_offset_, unit_length_, &root);
      }
    }
    // Goes by the header and not by how far the entries were read, so damaged entries cost only
    // their own unit.
    offset += static_cast<uint64_t>(unit_length_);
  }
}

// ---------------------------------------------------------------------------
// Range lists.

Range_list_table::~Range_list_table() {
  if (owns_) delete[] contents_;
  delete mapper_;
}

bool Range_list_table::load_range_section(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                                          unsigned int ranges_shndx) {
  if (shndx_ != 0) {
    // The requested section is already in memory, mapper included.
    if (ranges_shndx == shndx_) return true;
    // No section was named, so the one loaded earlier is used again.
    if (ranges_shndx == 0) ranges_shndx = shndx_;
  } else if (ranges_shndx == 0) {
    if (object->shnum() <= 1) return false;
    ranges_shndx = find_debug_section(object, "ranges");
    if (ranges_shndx == 0) return false;
    output_offset_ = output_offset_of(object, ranges_shndx);
  }
  if (ranges_shndx != shndx_) {
    if (owns_) delete[] contents_;
    contents_ = end_ = nullptr;
    owns_ = false;
    shndx_ = 0;
    uint64_t length = 0;
    contents_ = section_bytes(object, ranges_shndx, &length, &owns_);
    if (contents_ == nullptr) return false;
    end_ = contents_ + length;
    shndx_ = ranges_shndx;
  }
  delete mapper_;
  mapper_ = nullptr;
  // An incremental object gets no mapper; its entries are read as plain numbers.
  if (object->is_incremental_object()) return true;
  mapper_ = mapper_for_section(object, symbols, symbols_size, shndx_, &reloc_type_);
  return true;
}

// PLACE counts from the start of the range section. Returns the section the value refers to, or 0
// with *VALUE unchanged when no relocation applies.
unsigned int Range_list_table::resolve(int64_t place, uint64_t* value) {
  if (mapper_ == nullptr) return 0;
  uint64_t target = 0;
  unsigned int shndx = mapper_->do_target_of_reloc(place, &target);
  if (shndx != 0) *value = reloc_type_ == elf::SHT_REL ? target + *value : target;
  return shndx;
}

namespace {

void warn_mixed_range_sections(const Relobj* object) {
  report_warning(_("%s: DWARF info may be corrupt; offsets in a range list entry are in "
                   "different sections"),
                 object->name().c_str());
}

}  // namespace

// Null means that no range section could be loaded; otherwise the caller owns the list, which may
// be empty. Ranges with a relocation carry their section, the others section 0.
Range_list* Range_list_table::read_range_list(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                                              unsigned int address_size, unsigned int ranges_shndx,
                                              uint64_t ranges_offset) {
  if (!load_range_section(object, symbols, symbols_size, ranges_shndx)) return nullptr;
  auto list = std::make_unique<Range_list>();
  uint64_t size = static_cast<uint64_t>(end_ - contents_);
  if (ranges_offset < output_offset_) return list.release();
  uint64_t offset = ranges_offset - output_offset_;
  unsigned int width = address_size == 4 ? 4 : 8;
  // The largest address of the given width marks an entry that sets a new base instead of a range.
  uint64_t all_ones = width == 4 ? 0xffffffffu : ~uint64_t{0};
  uint64_t base = 0;
  bool big_endian = object->is_big_endian();
  // Only whole entries are read; a partial one at the end ends the list.
  while (offset < size && size - offset >= 2 * uint64_t{width}) {
    const unsigned char* p = contents_ + offset;
    uint64_t start = read_uint(p, width, big_endian);
    uint64_t end = read_uint(p + width, width, big_endian);
    unsigned int shndx = 0;
    bool skip = false;
    if (mapper_ != nullptr) {
      unsigned int start_shndx = resolve(static_cast<int64_t>(offset), &start);
      unsigned int end_shndx = resolve(static_cast<int64_t>(offset + width), &end);
      // A relocated pair is finished in this branch even if both values come out as 0, because
      // only an unrelocated pair of zeros ends the list. Ranges in discarded sections are dropped.
      if (start_shndx != 0) {
        if (end_shndx != start_shndx) {
          warn_mixed_range_sections(object);
          skip = true;
        } else if (!object->is_section_included(start_shndx)) {
          skip = true;
        } else {
          list->push_back({start_shndx, base + start, base + end});
          skip = true;
        }
      } else {
        shndx = end_shndx;
      }
    }
    if (!skip) {
      if (start == 0 && end == 0) break;
      // After an entry of all ones and 0x1000, the pair 0x10, 0x20 stands for 0x1010 to 0x1020.
      if (start == all_ones) {
        base = end;
      } else if (shndx != 0) {
        // Only the end was relocated, so the two ends have no section in common.
        warn_mixed_range_sections(object);
      } else {
        list->push_back({0, base + start, base + end});
      }
    }
    offset += 2 * uint64_t{width};
  }
  return list.release();
}

Range_list* Range_list_table::read_rnglists(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                                            uint32_t form, uint64_t value, unsigned int shndx) {
  Dwarf_info_reader* reader = reader_;
  // An index is resolved against the table the unit's base points to, so the section comes from
  // the base's relocation and not from the attribute's.
  unsigned int from = form == DW_FORM_rnglistx ? reader->rnglists_base_shndx() : shndx;
  if (!rnglists_.load(object, symbols, symbols_size, from, "rnglists")) return nullptr;
  unsigned int offset_size = reader->offset_size();
  uint64_t offset;
  if (form == DW_FORM_rnglistx) {
    uint64_t base = reader->rnglists_base();
    // The default skips the header: length, version, two size bytes and a 4-byte count make 4 + 2
    // + 2 + 4 = 12, or 20 with the 12-byte length.
    if (base == 0) base = offset_size == 8 ? 20 : 12;
    if (from == 0) base -= rnglists_.output_offset();
    // An index out of reach gives an empty list, while null is kept for a section that could not
    // be loaded.
    if (value > (~uint64_t{0} - base) / offset_size) return new Range_list;
    uint64_t entry = 0;
    unsigned int ignored;
    if (!rnglists_.read_relocated(base + value * offset_size, offset_size, &entry, &ignored)) return new Range_list;
    // Entries of the offset table count from the base: base 12 and entry 8 put the list at 20.
    offset = base + entry;
  } else {
    offset = value;
    if (shndx == 0) offset -= rnglists_.output_offset();
  }
  auto list = std::make_unique<Range_list>();
  const uint64_t size = rnglists_.size();
  const unsigned char* contents = rnglists_.contents();
  unsigned int width = reader->address_size() == 4 ? 4 : 8;
  uint64_t base = 0;
  unsigned int base_shndx = 0;
  // Both this and the next helper advance *AT only after a successful read.
  auto address = [&](uint64_t* at, uint64_t* result, unsigned int* result_shndx) {
    if (!rnglists_.read_relocated(*at, width, result, result_shndx)) return false;
    *at += width;
    return true;
  };
  auto uleb = [&](uint64_t* at, uint64_t* result) {
    if (*at >= size) return false;
    const unsigned char* p = contents + *at;
    if (!read_uleb128(&p, contents + size, result)) return false;
    *at = static_cast<uint64_t>(p - contents);
    return true;
  };
  auto add = [&](unsigned int s, uint64_t low, uint64_t high) {
    // Section 0 means the address had no relocation, so there is no section whose inclusion could
    // be checked.
    if (s != 0 && !object->is_section_included(s)) return;
    list->push_back({s, low, high});
  };
  // An entry's two ends must lie in one section.
  auto add_bounds = [&](unsigned int low_shndx, unsigned int high_shndx, uint64_t low, uint64_t high) {
    if (low_shndx != high_shndx)
      warn_mixed_range_sections(object);
    else
      add(low_shndx, low, high);
  };
  // Each entry consumes at least one byte, so the walk ends.
  while (offset < size) {
    uint8_t kind = contents[offset++];
    uint64_t a = 0, b = 0;
    unsigned int sa = 0, sb = 0;
    bool ok = true;
    switch (kind) {
      case 0:  // end of list
        return list.release();
      case 1:  // base address by index
        ok = uleb(&offset, &a) && reader->address_at_index(a, &base, &base_shndx);
        break;
      case 2:  // start and end by index
        // The index is passed by value, so each variable can be overwritten with the address it
        // selected.
        ok = uleb(&offset, &a) && uleb(&offset, &b) && reader->address_at_index(a, &a, &sa) &&
             reader->address_at_index(b, &b, &sb);
        if (ok) add_bounds(sa, sb, a, b);
        break;
      case 3:  // start by index, length
        ok = uleb(&offset, &a) && uleb(&offset, &b) && reader->address_at_index(a, &a, &sa);
        // A start of 0x1000 and a length of 0x20 give 0x1000 to 0x1020. One section index is
        // enough because the end is derived from the start.
        if (ok) add(sa, a, a + b);
        break;
      case 4:  // offsets from the base
        ok = uleb(&offset, &a) && uleb(&offset, &b);
        // Such offsets carry no relocation, so they take the section of the latest base entry.
        if (ok) add(base_shndx, base + a, base + b);
        break;
      case 5:  // base address
        ok = address(&offset, &base, &base_shndx);
        break;
      case 6:  // start and end
        ok = address(&offset, &a, &sa) && address(&offset, &b, &sb);
        if (ok) add_bounds(sa, sb, a, b);
        break;
      case 7:  // start, length
        ok = address(&offset, &a, &sa) && uleb(&offset, &b);
        if (ok) add(sa, a, a + b);
        break;
      default:
        // The operands of an unknown kind cannot be skipped, so reading stops and the ranges found
        // so far are returned.
        ok = false;
        break;
    }
    if (!ok) break;
  }
  return list.release();
}

// ---------------------------------------------------------------------------
// Public names and types.

Pubnames_table::Pubnames_table(const Dwarf_info_reader* reader, bool is_types)
    : big_endian_(reader->is_big_endian()), is_types_(is_types) {}

Pubnames_table::~Pubnames_table() {
  if (owns_) delete[] contents_;
  delete mapper_;
}

// Takes the first section of either flavour and records in gnu_style_ whether its entries carry an
// extra attribute byte, which next_name must step over. Returns false when there is none or it has
// no contents.
bool Pubnames_table::read_name_section(Relobj* object, const unsigned char* symbols, int64_t symbols_size) {
  const char* plain = is_types_ ? "pubtypes" : "pubnames";
  const char* prefixed = is_types_ ? "gnu_pubtypes" : "gnu_pubnames";
  if (object->shnum() <= 1) return false;
  unsigned int shndx = 0;
  for (unsigned int i = 1; i < object->shnum() && shndx == 0; ++i) {
    std::string name = object->section_name(i);
    const char* rest = nullptr;
    if (name.compare(0, 7, ".debug_") == 0)
      rest = name.c_str() + 7;
    else if (name.compare(0, 8, ".zdebug_") == 0)
      rest = name.c_str() + 8;
    if (rest == nullptr) continue;
    if (strcmp(rest, plain) == 0) {
      shndx = i;
      gnu_style_ = false;
    } else if (strcmp(rest, prefixed) == 0) {
      shndx = i;
      gnu_style_ = true;
    }
  }
  if (shndx == 0) return false;
  uint64_t length = 0;
  contents_ = section_bytes(object, shndx, &length, &owns_);
  if (contents_ == nullptr) return false;
  end_ = contents_ + length;
  if (object->is_incremental_object()) return true;
  mapper_ = mapper_for_section(object, symbols, symbols_size, shndx, &reloc_type_);
  return true;
}

bool Pubnames_table::read_header(int64_t offset) {
  if (contents_ == nullptr) internal_unreachable();
  uint64_t size = static_cast<uint64_t>(end_ - contents_);
  // The 32-bit header is 4 + 2 + 4 + 4 = 14 bytes, and at least one byte must follow it.
  if (offset < 0 || static_cast<uint64_t>(offset) + 14 >= size) return false;
  bool big_endian = big_endian_;
  const unsigned char* p = contents_ + offset;
  uint64_t length = read_uint(p, 4, big_endian);
  p += 4;
  if (length == 0xffffffffu) {
    if (static_cast<uint64_t>(end_ - p) < 8) return false;
    length = read_uint(p, 8, big_endian);
    p += 8;
    offset_size_ = 8;
    // Keeps the addition of the 12-byte length field from wrapping.
    if (length > ~uint64_t{0} - 12) return false;
    unit_length_ = static_cast<int64_t>(length + 12);
  } else {
    offset_size_ = 4;
    unit_length_ = static_cast<int64_t>(length + 4);
  }
  // A set that claims more bytes than the section has is cut off at the section's end.
  set_end_ = length < static_cast<uint64_t>(end_ - p) ? p + length : end_;
  if (end_ - p < 2) return false;
  // Name tables have the version number 2, separate from that of the units they describe.
  if (read_uint(p, 2, big_endian) != 2) return false;
  const unsigned char* info_offset_field = p + 2;
  if (static_cast<uint64_t>(end_ - info_offset_field) < offset_size_) return false;
  // The unit's offset comes from the relocation of the field; without one
  // (SHT_REL, or an object with no relocations) the field itself says it.
  uint64_t stored = read_uint(info_offset_field, offset_size_, big_endian);
  cu_offset_ = stored;
  if (mapper_ != nullptr) {
    uint64_t target = 0;
    unsigned int shndx = mapper_->do_target_of_reloc(info_offset_field - contents_, &target);
    if (shndx != 0) cu_offset_ = reloc_type_ == elf::SHT_REL ? target + stored : target;
  }
  // Skips the version and two offset-sized fields, the unit's offset and its length, to reach the
  // first name.
  p += 2 + 2 * offset_size_;
  if (p >= end_) return false;
  position_ = p;
  return true;
}

const char* Pubnames_table::next_name(uint8_t* attribute_byte) {
  *attribute_byte = 0;
  // Each entry starts with an offset, and a lone one with nothing after it ends the set. Null is
  // also returned before read_header has succeeded.
  if (position_ == nullptr || static_cast<uint64_t>(set_end_ - position_) <= offset_size_) return nullptr;
  const unsigned char* p = position_ + offset_size_;
  if (gnu_style_) {
    *attribute_byte = *p++;
    if (p >= set_end_) return nullptr;
  }
  const void* nul = memchr(p, 0, static_cast<size_t>(set_end_ - p));
  // A name that does not end inside its set ends the set.
  if (nul == nullptr) {
    position_ = set_end_;
    return nullptr;
  }
  // The next entry starts after the terminator: in a 32-bit GNU table "main" takes 4 + 1 + 5 = 10
  // bytes. The name returned points into contents_ and lives as long as the table.
  position_ = static_cast<const unsigned char*>(nul) + 1;
  return reinterpret_cast<const char*>(p);
}

}  // namespace quarry
