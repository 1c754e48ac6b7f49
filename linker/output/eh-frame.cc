// The unwind-frame merger and the unwind-frame header.
//
// Input .eh_frame sections are read record by record (the length-prefixed
// CIEs and FDEs of the unwind tables of the ELF ABI supplements); a section
// is taken over only when every record in it reads cleanly and every
// relocation in it lies where the format puts addresses. Until then nothing
// of it is committed: its new CIEs, its FDEs and its dropped ranges are
// staged, so a section rejected halfway leaves no trace and is laid out
// whole. Offsets noted in the objects' maps are relative to the start of
// the Eh_frame data, like those of the merge members.
#include "linker/output/eh-frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/output/leb128.h"
#include "linker/output/merge.h"
#include "linker/output/output-file.h"
#include "utility/align.h"

namespace quarry {

namespace {

template <bool big_endian>
uint64_t read_bytes(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    int shift = big_endian ? 8 * (n - 1 - i) : 8 * i;
    v |= static_cast<uint64_t>(p[i]) << shift;
  }
  return v;
}

template <bool big_endian>
void write_bytes(unsigned char* p, int n, uint64_t v) {
  for (int i = 0; i < n; ++i) {
    int shift = big_endian ? 8 * (n - 1 - i) : 8 * i;
    p[i] = static_cast<unsigned char>(v >> shift);
  }
}

// The byte size of a pointer of ENCODING's size class; 0 for a class the
// reader does not take. An 8-byte class cannot occur in 32-bit output.
int encoded_pointer_size(uint8_t encoding, int size) {
  switch (encoding & 7) {
    case 0:
      return size / 8;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return size == 64 ? 8 : 0;
    default:
      return 0;
  }
}

// A forward cursor over the relocations of one section, in the order the
// assembler writes them. Relocations of type 0 (no-ops) are passed over.
// The symbol and type fields are read the way the link's target reads its
// records, since some ABIs (MIPS64) lay r_info out differently.
template <int size, bool big_endian>
class Eh_reloc_cursor {
 public:
  bool initialize(Relobj* object, unsigned int reloc_shndx, unsigned int reloc_type) {
    if (reloc_shndx == 0) return true;
    if (link_params->target_valid() && link_params->target().get_size() == size &&
        link_params->target().is_big_endian() == big_endian)
      target_ = link_params->sized_target<size, big_endian>();
    if (reloc_shndx >= object->shnum()) return false;
    if (reloc_type != elf::SHT_REL && reloc_type != elf::SHT_RELA) return false;
    entry_size_ = (size / 8) * (reloc_type == elf::SHT_RELA ? 3 : 2);
    uint64_t length = 0;
    bytes_ = object->section_contents(reloc_shndx, &length, false);
    if (bytes_ == nullptr && length != 0) return false;
    if (length % entry_size_ != 0) return false;
    count_ = length / entry_size_;
    settle();
    return true;
  }
  // The offset of the current relocation, or -1 past the last.
  int64_t current_reloc_offset() const {
    if (index_ >= count_) return -1;
    return static_cast<int64_t>(read_bytes<big_endian>(entry(), size / 8));
  }
  // The symbol index of the current relocation, or -1 past the last.
  int64_t current_reloc_symndx() const {
    if (index_ >= count_) return -1;
    if (target_ != nullptr) return target_->do_reloc_info_symbol(entry());
    uint64_t info = read_bytes<big_endian>(entry() + size / 8, size / 8);
    return static_cast<int64_t>(size == 64 ? info >> 32 : info >> 8);
  }
  // Moves past the relocations before OFFSET; returns how many there were.
  int skip_relocs_before(uint64_t offset) {
    int skipped = 0;
    while (index_ < count_ && static_cast<uint64_t>(current_reloc_offset()) < offset) {
      ++index_;
      ++skipped;
      settle();
    }
    return skipped;
  }

 private:
  const unsigned char* entry() const { return bytes_ + index_ * entry_size_; }
  uint32_t type() const {
    if (target_ != nullptr) return target_->do_reloc_info_type(entry());
    uint64_t info = read_bytes<big_endian>(entry() + size / 8, size / 8);
    return static_cast<uint32_t>(size == 64 ? info & 0xffffffff : info & 0xff);
  }
  void settle() {
    while (index_ < count_ && type() == 0) ++index_;
  }

  const Sized_target<size, big_endian>* target_ = nullptr;
  const unsigned char* bytes_ = nullptr;
  uint64_t entry_size_ = 0;
  uint64_t count_ = 0;
  uint64_t index_ = 0;
};

using Cie_set = std::set<std::unique_ptr<Cie>, Cie_less>;

// The CIE that CANDIDATE, a mergeable CIE read after the first BEFORE CIEs
// of READ, stands for: one the merger holds, else a new one read earlier
// in the same section, else itself.
Cie* match_cie(const Cie_set& merged, const Eh_input_read& read, size_t before, Cie& candidate) {
  auto found = merged.find(candidate);
  if (found != merged.end()) return found->get();
  for (size_t k = 0; k < before; ++k) {
    const Eh_input_read::Read_cie& made = read.cies[k];
    if (made.mergeable && made.chosen == made.cie.get() && !Cie_less::less(*made.cie, candidate) &&
        !Cie_less::less(candidate, *made.cie))
      return made.cie.get();
  }
  return &candidate;
}

// One input section being read into OUT, whose bytes it reads. Nothing
// reaches the Eh_frame or the object's map before the whole section has
// been read. Read in order (with the merger's CIES), each CIE is matched
// at once and the FDEs read with the pointer encoding of the CIE matched;
// read ahead (without them), nothing is reported and nothing of the
// object's state beyond its file is asked.
template <int size, bool big_endian>
class Eh_section_reader {
 public:
  Eh_section_reader(const Eh_input_section& section, uint64_t length, const Cie_set* merged, Eh_input_read* out)
      : object_(section.object), in_(section), bytes_(out->bytes.get()), length_(length), merged_(merged), out_(out) {}

  bool read(unsigned int reloc_shndx, unsigned int reloc_type);

 private:
  static constexpr int pointer_size = size / 8;
  static constexpr uint64_t symbol_size = size == 32 ? 16 : 24;

  bool read_cie(uint64_t c, uint64_t e);
  bool read_fde(uint64_t f, uint64_t e, uint32_t cie_pointer);
  // A record no unwinder could read either (its extent, its version, its
  // strings or numbers running past its end) is the object's fault, not a
  // form this reader leaves alone: reported, and false.
  bool corrupt(uint64_t record, const char* what);
  // The same with the record's text that is at fault, quoted.
  bool corrupt(uint64_t record, const char* what, const std::string& text);
  bool read_uleb(uint64_t* p, uint64_t e);
  bool symbol_shndx(uint64_t symndx, unsigned int* shndx, bool* ordinary);
  uint64_t symbol_count() const { return in_.symbols == nullptr ? 0 : in_.symbols_size / symbol_size; }

  Relobj* object_;
  const Eh_input_section in_;
  const unsigned char* bytes_;
  uint64_t length_;
  const Cie_set* merged_;
  Eh_input_read* out_;
  Eh_reloc_cursor<size, big_endian> relocs_;
  // Section offsets of the CIEs' contents, rising, with their places in
  // the read's CIEs.
  std::vector<std::pair<uint64_t, uint32_t>> cie_offsets_;
};

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::corrupt(uint64_t record, const char* what) {
  // Read ahead, the walk reads the section again and reports it then.
  if (merged_ == nullptr) return false;
  report_object_error(object_, _("corrupt unwind record at offset %#llx of section %s: %s"),
                      static_cast<unsigned long long>(record), object_->section_name(in_.shndx).c_str(), what);
  return false;
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::corrupt(uint64_t record, const char* what, const std::string& text) {
  if (merged_ == nullptr) return false;
  std::string quoted;
  for (char ch : text) {
    if (ch >= 0x20 && ch < 0x7f) {
      quoted += ch;
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(ch));
      quoted += escape;
    }
  }
  report_object_error(object_, _("corrupt unwind record at offset %#llx of section %s: %s \"%s\""),
                      static_cast<unsigned long long>(record), object_->section_name(in_.shndx).c_str(), what,
                      quoted.c_str());
  return false;
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::read(unsigned int reloc_shndx, unsigned int reloc_type) {
  if (!relocs_.initialize(object_, reloc_shndx, reloc_type)) return false;
  if (length_ < 4) return corrupt(0, _("section shorter than a record's length"));
  // Room for every record at once: the reads of many objects run side by
  // side, and each growth of their heaps takes the process's memory lock.
  size_t records = 0;
  for (uint64_t q = 0; length_ - q >= 4;) {
    uint64_t record_length = read_bytes<big_endian>(bytes_ + q, 4);
    if (record_length == 0 || record_length > length_ - (q + 4)) break;
    ++records;
    q += 4 + record_length;
  }
  out_->steps.reserve(records);
  out_->fdes.reserve(records);
  uint64_t p = 0;
  for (;;) {
    // No relocation may apply to a length or an identifier field.
    if (relocs_.skip_relocs_before(p + 4) != 0) return false;
    uint64_t record_length = read_bytes<big_endian>(bytes_ + p, 4);
    if (record_length == 0) return p + 4 >= length_;  // the terminator ends the section
    // The 64-bit length form is not taken; the record must hold an
    // identifier and lie inside the section.
    if (record_length == 0xffffffff) return false;
    if (record_length > length_ - (p + 4)) return corrupt(p, _("length past the section's end"));
    if (record_length < 4) return corrupt(p, _("length shorter than its identifier"));
    if (relocs_.skip_relocs_before(p + 8) != 0) return false;
    uint32_t id = static_cast<uint32_t>(read_bytes<big_endian>(bytes_ + p + 4, 4));
    uint64_t end = p + 4 + record_length;
    bool ok = id == 0 ? read_cie(p + 8, end) : read_fde(p + 8, end, id);
    if (!ok) return false;
    if (end >= length_) return true;
    if (length_ - end < 4) return corrupt(end, _("section ends inside a record's length"));
    p = end;
  }
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::read_uleb(uint64_t* p, uint64_t e) {
  // Only the extent matters here; the value is never used.
  while (*p < e) {
    unsigned char byte = bytes_[(*p)++];
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::symbol_shndx(uint64_t symndx, unsigned int* shndx, bool* ordinary) {
  const unsigned char* sym = in_.symbols + symndx * symbol_size;
  // st_shndx: at 14 in the 32-bit record, at 6 in the 64-bit one.
  unsigned int st_shndx = static_cast<unsigned int>(read_bytes<big_endian>(sym + (size == 32 ? 14 : 6), 2));
  if (st_shndx < elf::SHN_LORESERVE) {
    *shndx = st_shndx;
    *ordinary = true;
  } else if (st_shndx == elf::SHN_XINDEX) {
    // The object's index table is read in order.
    if (merged_ == nullptr) return false;
    *shndx = object_->resolve_symbol_xindex(static_cast<unsigned int>(symndx), ordinary);
  } else {
    *shndx = st_shndx;
    *ordinary = false;
  }
  return true;
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::read_cie(uint64_t c, uint64_t e) {
  if (c >= e) return corrupt(c - 8, _("CIE without a version"));
  uint8_t version = bytes_[c];
  if (version != 1 && version != 3) return corrupt(c - 8, _("unknown CIE version"));
  const unsigned char* aug_start = bytes_ + c + 1;
  const void* nul = memchr(aug_start, 0, e - (c + 1));
  if (nul == nullptr) return corrupt(c - 8, _("CIE augmentation string runs past the record"));
  std::string augmentation(reinterpret_cast<const char*>(aug_start),
                           static_cast<const unsigned char*>(nul) - aug_start);
  uint64_t p = c + 1 + augmentation.size() + 1;
  bool mergeable = true;
  bool eh = augmentation.compare(0, 2, "eh") == 0;
  if (eh) {
    // The old form with the exception-table pointer right after the string.
    if (augmentation != "eh" || e - p < static_cast<uint64_t>(pointer_size)) return false;
    p += pointer_size;
    mergeable = false;
  }
  // Code and data alignment factors and the return-address column.
  if (!read_uleb(&p, e) || !read_uleb(&p, e) || (version == 1 ? p >= e : !read_uleb(&p, e)))
    return corrupt(c - 8, _("CIE fields run past the record"));
  if (version == 1) ++p;

  uint8_t fde_encoding = 0;
  bool has_personality = false;
  uint64_t personality_offset = 0;
  if (!eh) {
    size_t i = 0;
    if (!augmentation.empty() && augmentation[0] == 'z') {
      if (!read_uleb(&p, e)) return false;
      i = 1;
    }
    for (; i < augmentation.size(); ++i) {
      switch (augmentation[i]) {
        case 'L':
          if (p >= e) return false;
          ++p;
          break;
        case 'P': {
          if (p >= e) return false;
          uint8_t encoding = bytes_[p++];
          if ((encoding & 0x70) == 0x60 || (encoding & 0x70) == 0x70) return false;
          int n = encoded_pointer_size(encoding, size);
          if (n == 0) return false;
          if ((encoding & 0xf0) == 0x50) {
            // Aligned: the pointer starts at a multiple of its size,
            // counted from the CIE's contents.
            p = c + trove::align_to(p - c, static_cast<uint64_t>(n));
            if (p > e) return false;
          }
          if (e - p < static_cast<uint64_t>(n)) return false;
          has_personality = true;
          personality_offset = p;
          p += n;
          break;
        }
        case 'R': {
          if (p >= e) return false;
          fde_encoding = bytes_[p++];
          if (encoded_pointer_size(fde_encoding, size) == 0) return false;
          // The header reads start addresses back as absolute or
          // pc-relative values only; a CIE whose FDEs use another form is
          // kept whole, which also leaves the header without a table.
          if ((fde_encoding & 0x70) != 0x00 && (fde_encoding & 0x70) != 0x10) return false;
          if ((fde_encoding & 0x80) != 0) return false;
          break;
        }
        case 'S':
          break;
        case 'B':
        case 'G':
          // Pointer-authentication and memory-tagging frames: real forms,
          // kept whole as they are.
          return false;
        default:
          // No unwinder reads a CIE with a letter it does not know: what
          // follows the letter cannot be found.
          return corrupt(c - 8, _("unknown augmentation string"), augmentation);
      }
    }
  }

  std::string personality;
  if (has_personality) {
    // Exactly one relocation, at the personality pointer.
    if (relocs_.skip_relocs_before(personality_offset) != 0) return false;
    if (relocs_.current_reloc_offset() != static_cast<int64_t>(personality_offset)) return false;
    int64_t symndx = relocs_.current_reloc_symndx();
    if (symndx == -1) return false;
    if (static_cast<uint64_t>(symndx) < object_->local_symbol_count()) {
      mergeable = false;
    } else {
      if (static_cast<uint64_t>(symndx) >= symbol_count()) return false;
      uint64_t name = read_bytes<big_endian>(in_.symbols + symndx * symbol_size, 4);
      if (in_.symbol_names == nullptr || name >= in_.symbol_names_size) return false;
      const void* end = memchr(in_.symbol_names + name, 0, in_.symbol_names_size - name);
      if (end == nullptr) return false;
      personality.assign(reinterpret_cast<const char*>(in_.symbol_names + name),
                         static_cast<const unsigned char*>(end) - (in_.symbol_names + name));
    }
    // A second relocation at the same place is malformed input too.
    if (relocs_.skip_relocs_before(personality_offset + 1) != 1) return false;
  }
  if (relocs_.skip_relocs_before(e) != 0) return false;

  auto candidate = std::make_unique<Cie>();
  candidate->object = object_;
  candidate->shndx = in_.shndx;
  candidate->input_offset = c - 8;
  candidate->fde_encoding = fde_encoding;
  candidate->personality_name = std::move(personality);
  candidate->contents.assign(reinterpret_cast<const char*>(bytes_ + c), e - c);

  Cie* chosen = candidate.get();
  if (merged_ != nullptr && mergeable) chosen = match_cie(*merged_, *out_, out_->cies.size(), *candidate);
  const uint32_t index = static_cast<uint32_t>(out_->cies.size());
  out_->cies.push_back({std::move(candidate), mergeable, chosen});
  out_->steps.push_back({c - 8, e - (c - 8), index, 0, 0, Eh_input_read::cie_step, false});
  cie_offsets_.push_back({c, index});
  return true;
}

template <int size, bool big_endian>
bool Eh_section_reader<size, big_endian>::read_fde(uint64_t f, uint64_t e, uint32_t cie_pointer) {
  // The pointer leads back from its own field to a CIE read earlier in
  // this section; anything else (a later CIE, another section, the middle
  // of a record) is not taken.
  auto found = cie_offsets_.end();
  if (cie_pointer <= f + 4) {
    const uint64_t at = f + 4 - cie_pointer;
    found = std::lower_bound(cie_offsets_.begin(), cie_offsets_.end(), std::pair<uint64_t, uint32_t>{at, 0});
    if (found != cie_offsets_.end() && found->first != at) found = cie_offsets_.end();
  }
  if (found == cie_offsets_.end()) {
    if (merged_ == nullptr) return false;
    // A damaged record, not a form this reader leaves alone: the section
    // is then kept whole, and the search table cannot cover its FDEs.
    report_object_error(object_, _("bad CIE pointer in FDE at offset %#llx of section %s"),
                        static_cast<unsigned long long>(f - 8), object_->section_name(in_.shndx).c_str());
    return false;
  }
  const uint32_t cie_index = found->second;
  const Cie* cie = out_->cies[cie_index].chosen;
  int n = encoded_pointer_size(cie->fde_encoding, size);
  if (n == 0) return false;
  // The start address and the address range must both lie in the record.
  if (e - f < 2 * static_cast<uint64_t>(n)) return corrupt(f - 8, _("FDE shorter than its address range"));
  if (relocs_.skip_relocs_before(f) != 0) return false;

  if (relocs_.current_reloc_offset() != static_cast<int64_t>(f)) {
    // Without a relocation only an all-zero start (code that is gone)
    // can be read.
    for (int i = 0; i < n; ++i)
      if (bytes_[f + i] != 0) return false;
    out_->steps.push_back({f - 8, e - (f - 8), 0, 0, 0, Eh_input_read::dropped_step, false});
    return true;
  }
  int64_t symndx = relocs_.current_reloc_symndx();
  if (symndx == -1) return false;
  relocs_.skip_relocs_before(e);
  if (static_cast<uint64_t>(symndx) >= symbol_count()) return false;
  unsigned int shndx = 0;
  bool ordinary = false;
  if (!symbol_shndx(static_cast<uint64_t>(symndx), &shndx, &ordinary)) return false;
  uint64_t range = read_bytes<big_endian>(bytes_ + f + n, n);
  if (range == 0) {
    out_->steps.push_back({f - 8, e - (f - 8), 0, 0, 0, Eh_input_read::dropped_step, false});
    return true;
  }
  // Whether the code is kept is known when the section is added.
  Fde_record fde;
  fde.object = object_;
  fde.shndx = in_.shndx;
  fde.input_offset = f - 8;
  fde.contents = bytes_ + f;
  fde.contents_size = static_cast<uint32_t>(e - f);
  const uint32_t index = static_cast<uint32_t>(out_->fdes.size());
  out_->fdes.push_back(fde);
  out_->steps.push_back({f - 8, e - (f - 8), index, cie_index, shndx, Eh_input_read::fde_step, ordinary});
  return true;
}

int compare_bytes(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

bool Cie_less::less(const Cie& a, const Cie& b) {
  int c = compare_bytes(a.personality_name, b.personality_name);
  if (c != 0) return c < 0;
  return compare_bytes(a.contents, b.contents) < 0;
}

// Eh_frame.

Eh_frame::Eh_frame() : Output_section_data(Output_data::target_default_alignment()) {}
Eh_frame::~Eh_frame() {}

namespace {

// Reads SECTION: in order against MERGED, or ahead without it.
template <int size, bool big_endian>
std::unique_ptr<Eh_input_read> read_eh_input(const Eh_input_section& section, const Cie_set* merged) {
  Relobj* object = section.object;
  const unsigned int shndx = section.shndx;
  auto read = std::make_unique<Eh_input_read>();
  read->shndx = shndx;
  read->reloc_shndx = section.reloc_shndx;
  read->reloc_type = section.reloc_type;
  read->chosen = merged != nullptr;
  uint64_t length = 0;
  const unsigned char* bytes = object->section_contents(shndx, &length, false);
  if (length == 0) {
    read->outcome = eh_input_empty;
    return read;
  }
  if (bytes == nullptr) return read;
  if (length == 4 && read_bytes<big_endian>(bytes, 4) == 0) {
    read->outcome = eh_input_end_marker;
    return read;
  }
  // The FDEs kept point into this copy until they are written.
  read->bytes.reset(new unsigned char[length]);
  memcpy(read->bytes.get(), bytes, length);
  Eh_section_reader<size, big_endian> reader(section, length, merged, read.get());
  if (reader.read(section.reloc_shndx, section.reloc_type)) {
    read->outcome = eh_input_merged;
  } else {
    // The staged records go with the read; the section stays whole.
    read->bytes.reset();
    read->read_failed = true;
  }
  return read;
}

}  // namespace

template <int size, bool big_endian>
std::unique_ptr<Eh_input_read> read_eh_frame_ahead(const Eh_input_section& section) {
  return read_eh_input<size, big_endian>(section, nullptr);
}

bool Eh_frame::choose_cies(Eh_input_read* read) const {
  if (read->chosen) return true;
  for (size_t k = 0; k < read->cies.size(); ++k) {
    Eh_input_read::Read_cie& made = read->cies[k];
    if (!made.mergeable) continue;
    made.chosen = match_cie(merged_cies_, *read, k, *made.cie);
    // Read in order, its FDEs would have been read with the encoding of
    // the CIE matched.
    if (made.chosen->fde_encoding != made.cie->fde_encoding) return false;
  }
  read->chosen = true;
  return true;
}

void Eh_frame::commit(Relobj* object, std::unique_ptr<Eh_input_read> read) {
  // Another thread read the records: their lines are asked for at once
  // rather than one miss at a time.
  const char* steps = reinterpret_cast<const char*>(read->steps.data());
  const size_t step_bytes = read->steps.size() * sizeof(Eh_input_read::Step);
  for (size_t at = 0; at < step_bytes; at += 64) __builtin_prefetch(steps + at);
  Merged_offset_map* map = object->ensure_merged_offset_map();
  const unsigned int shnum = object->shnum();
  for (const Eh_input_read::Step& step : read->steps) {
    if (step.kind == Eh_input_read::cie_step) {
      const Eh_input_read::Read_cie& made = read->cies[step.index];
      if (made.chosen == made.cie.get()) continue;
    } else if (step.kind == Eh_input_read::fde_step) {
      if (!step.target_ordinary || step.target_shndx == 0 || step.target_shndx >= shnum ||
          object->is_section_included(step.target_shndx)) {
        read->cies[step.cie].chosen->fdes.push_back(&read->fdes[step.index]);
        continue;
      }
    }
    map->record_merge_mapping(this, read->shndx, static_cast<int64_t>(step.offset), step.length, -1);
  }
  for (Eh_input_read::Read_cie& made : read->cies) {
    if (made.chosen != made.cie.get()) continue;
    if (made.mergeable)
      merged_cies_.insert(std::move(made.cie));
    else
      unmergeable_cies_.push_back(std::move(made.cie));
  }
  reads_.push_back(std::move(read));
}

template <int size, bool big_endian>
Eh_input_result Eh_frame::add_eh_frame_input(Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
                                             const unsigned char* symbol_names, uint64_t symbol_names_size,
                                             unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type) {
  std::unique_ptr<Eh_input_read> read;
  if (Eh_input_reads* ahead = object->eh_frame_reads()) read = ahead->take(shndx);
  // A read ahead of the same relocations stands unless something in it is
  // to be reported, or a CIE it shares reads its FDEs otherwise.
  if (read != nullptr &&
      (read->reloc_shndx != reloc_shndx || read->reloc_type != reloc_type || read->outcome == eh_input_unparsed ||
       (read->outcome == eh_input_merged && !choose_cies(read.get()))))
    read.reset();
  if (read == nullptr)
    read = read_eh_input<size, big_endian>(
        {object, symbols, symbols_size, symbol_names, symbol_names_size, shndx, reloc_shndx, reloc_type},
        &merged_cies_);
  const Eh_input_result result = read->outcome;
  if (read->read_failed && header_ != nullptr) header_->note_unparsed_section();
  if (result == eh_input_merged) commit(object, std::move(read));
  return result;
}

void Eh_frame::add_ehframe_for_plt(const Output_data* plt, const unsigned char* cie_bytes, size_t cie_length,
                                   const unsigned char* fde_bytes, size_t fde_length) {
  Cie candidate;
  candidate.fde_encoding = 0x1b;  // pc-relative, signed 4 bytes
  candidate.contents.assign(reinterpret_cast<const char*>(cie_bytes), cie_length);
  auto found = merged_cies_.find(candidate);
  Cie* cie;
  if (found != merged_cies_.end()) {
    cie = found->get();
  } else {
    internal_assert(!offsets_assigned_);
    cie = merged_cies_.insert(std::make_unique<Cie>(std::move(candidate))).first->get();
  }
  auto made = std::make_unique<Made_fde>();
  made->bytes.assign(reinterpret_cast<const char*>(fde_bytes), fde_length);
  made->record.plt = plt;
  made->record.added_late = offsets_assigned_;
  made->record.contents = reinterpret_cast<const unsigned char*>(made->bytes.data());
  made->record.contents_size = static_cast<uint32_t>(fde_length);
  cie->fdes.push_back(&made->record);
  made_fdes_.push_back(std::move(made));
  if (offsets_assigned_) final_size_ += trove::align_to(fde_length + 8, do_alignment());
}

size_t Eh_frame::count_fdes() const {
  size_t count = 0;
  for (const auto& cie : unmergeable_cies_) count += cie->fdes.size();
  for (const auto& cie : merged_cies_) count += cie->fdes.size();
  return count;
}

// Unmergeable CIEs first, then the merged ones in their order, each with
// its FDEs; late PLT FDEs after everything.
uint64_t Eh_frame::layout_size(bool note_ranges) {
  uint64_t alignment = do_alignment();
  uint64_t o = 0;
  auto place = [&](Cie& cie) {
    cie.output_offset = o;
    if (note_ranges && cie.object != nullptr)
      cie.object->ensure_merged_offset_map()->record_merge_mapping(
          this, cie.shndx, static_cast<int64_t>(cie.input_offset), cie.contents.size() + 8, static_cast<int64_t>(o));
    o += trove::align_to(cie.contents.size() + 8, alignment);
    for (auto& fde : cie.fdes) {
      if (fde->object == nullptr && fde->added_late) continue;
      if (note_ranges && fde->object != nullptr)
        fde->object->ensure_merged_offset_map()->record_merge_mapping(
            this, fde->shndx, static_cast<int64_t>(fde->input_offset), fde->contents_size + 8, static_cast<int64_t>(o));
      o += trove::align_to(fde->contents_size + 8, alignment);
    }
  };
  for (auto& cie : unmergeable_cies_) place(*cie);
  for (auto& cie : merged_cies_) place(*cie);
  for (auto& cie : unmergeable_cies_)
    for (auto& fde : cie->fdes)
      if (fde->object == nullptr && fde->added_late) o += trove::align_to(fde->contents_size + 8, alignment);
  for (auto& cie : merged_cies_)
    for (auto& fde : cie->fdes)
      if (fde->object == nullptr && fde->added_late) o += trove::align_to(fde->contents_size + 8, alignment);
  return o;
}

void Eh_frame::do_refresh_current_size() {
  if (offsets_assigned_) {
    set_current_data_size_for_child(final_size_);
    return;
  }
  set_current_data_size_for_child(layout_size(false));
}

void Eh_frame::set_final_data_size() {
  if (offsets_assigned_) {
    set_data_size(final_size_);
    return;
  }
  final_size_ = layout_size(true);
  offsets_assigned_ = true;
  internal_assert(final_size_ % (do_alignment() == 0 ? 1 : do_alignment()) == 0);
  set_data_size(final_size_);
}

template <int size, bool big_endian>
void Eh_frame::write_records(unsigned char* view, uint64_t address, uint64_t base) {
  internal_check_function();
  uint64_t alignment = do_alignment();
  uint64_t o = 0;
  bool tell_header = header_ != nullptr && !header_->saw_unparsed_section();
  struct Late {
    Fde_record* fde;
    uint64_t cie_offset;
    uint8_t encoding;
  };
  std::vector<Late> late;
  auto write_fde = [&](Fde_record& fde, uint64_t cie_offset, uint8_t encoding) {
    internal_assert_in(alignment == 0 || o % alignment == 0);
    uint64_t rounded = trove::align_to(fde.contents_size + 8, alignment);
    internal_assert_in(o + rounded <= data_size());
    write_bytes<big_endian>(view + o, 4, rounded - 4);
    write_bytes<big_endian>(view + o + 4, 4, o + 4 - cie_offset);
    memcpy(view + o + 8, fde.contents, fde.contents_size);
    memset(view + o + 8 + fde.contents_size, 0, rounded - 8 - fde.contents_size);
    if (fde.object == nullptr) {
      internal_assert_in(fde.contents_size >= 8);
      for (int i = 0; i < 8; ++i) internal_assert_in(fde.contents[i] == 0);
      // The code the record covers, as the target places it: pc-relative
      // start, then its length. The whole PLT, unless the target says
      // otherwise; it can be written only once the PLT has its address and
      // final size.
      if (!fde.plt->address_is_set()) internal_unreachable();
      if (!fde.plt->size_is_final()) internal_unreachable();
      uint64_t plt_address = fde.plt->address();
      uint64_t plt_length = fde.plt->data_size();
      link_params->target().do_plt_fde_location(fde.plt, view + o + 8, &plt_address, &plt_length);
      int64_t distance = static_cast<int64_t>(plt_address - (address + o + 8));
      if (distance != static_cast<int32_t>(distance) || plt_length >= (uint64_t{1} << 32))
        report_warning(_("overflow in PLT unwind data; unwinding through PLT may fail"));
      write_bytes<big_endian>(view + o + 8, 4, static_cast<uint64_t>(distance));
      write_bytes<big_endian>(view + o + 12, 4, plt_length);
    }
    if (tell_header) header_->record_fde_offset(base + o, encoding);
    o += rounded;
  };
  auto write_cie = [&](Cie& cie) {
    internal_assert_in(alignment == 0 || o % alignment == 0);
    uint64_t rounded = trove::align_to(cie.contents.size() + 8, alignment);
    internal_assert_in(o + rounded <= data_size());
    cie.output_offset = o;
    write_bytes<big_endian>(view + o, 4, rounded - 4);
    write_bytes<big_endian>(view + o + 4, 4, 0);
    memcpy(view + o + 8, cie.contents.data(), cie.contents.size());
    memset(view + o + 8 + cie.contents.size(), 0, rounded - 8 - cie.contents.size());
    uint64_t cie_offset = o;
    o += rounded;
    for (auto& fde : cie.fdes) {
      if (fde->object == nullptr && fde->added_late)
        late.push_back({fde, cie_offset, cie.fde_encoding});
      else
        write_fde(*fde, cie_offset, cie.fde_encoding);
    }
  };
  for (auto& cie : unmergeable_cies_) write_cie(*cie);
  for (auto& cie : merged_cies_) write_cie(*cie);
  for (const Late& entry : late) write_fde(*entry.fde, entry.cie_offset, entry.encoding);
}

void Eh_frame::do_write(Output_image_file* file) {
  int64_t off = offset();
  uint64_t size = data_size();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(size));
  const Output_section* section = output_section();
  uint64_t base = section != nullptr && section->offset_is_set() ? static_cast<uint64_t>(off - section->offset()) : 0;
  uint64_t address = address_is_set() ? this->address() : 0;
  switch (link_params->size_and_endianness()) {
    case 0:
      write_records<32, false>(view, address, base);
      break;
    case 1:
      write_records<32, true>(view, address, base);
      break;
    case 2:
      write_records<64, false>(view, address, base);
      break;
    case 3:
      write_records<64, true>(view, address, base);
      break;
    default:
      internal_unreachable();
  }
}

void Eh_frame::do_write_to_buffer(unsigned char* buffer) {
  uint64_t address = address_is_set() ? this->address() : 0;
  switch (link_params->size_and_endianness()) {
    case 0:
      write_records<32, false>(buffer, address, 0);
      break;
    case 1:
      write_records<32, true>(buffer, address, 0);
      break;
    case 2:
      write_records<64, false>(buffer, address, 0);
      break;
    case 3:
      write_records<64, true>(buffer, address, 0);
      break;
    default:
      internal_unreachable();
  }
}

void Eh_frame::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** eh_frame"));
}

bool Eh_frame::do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                                   int64_t* output_offset) const {
  const Merged_offset_map* map = object->merged_offset_map();
  if (map == nullptr) return false;
  const Merged_range_list* list = map->get_input_merge_map(shndx);
  if (list == nullptr || list->owner() != this) return false;
  return list->get_output_offset(static_cast<int64_t>(offset), output_offset);
}

// Eh_frame_hdr.

void Eh_frame_hdr::set_final_data_size() {
  if (rebuilt_from_output_) {
    // An update keeps the room the full link gave (take_room); the full
    // link gives an entry to every 12 bytes of .eh_frame, patch space included, since no
    // FDE is shorter (length, CIE pointer and two 2-byte addresses).
    if (!size_is_final()) set_data_size(12 + 8 * (eh_frame_section_->size_with_patch_space() / 12));
    return;
  }
  // Without a table the count's encoding says "omitted"; an empty table
  // still has a count, 0, which every unwinder and reader takes.
  uint64_t size = 8;
  size_t count = eh_frame_->count_fdes();
  if (!saw_unparsed_section_) {
    size = 12 + 8 * static_cast<uint64_t>(count);
    fde_offsets_.reserve(count);
  }
  set_data_size(size);
}

namespace {

// The start address of the FDE at OFFSET of .eh_frame, read back after
// relocation; the reader let through only absolute and pc-relative forms.
template <int size, bool big_endian>
uint64_t get_fde_pc(uint64_t eh_frame_address, const unsigned char* bytes, uint64_t offset, uint8_t encoding) {
  const unsigned char* p = bytes + offset + 8;
  uint64_t value;
  switch (encoding & 7) {
    case 0:
      value = read_bytes<big_endian>(p, size / 8);
      break;
    case 2:
      value = read_bytes<big_endian>(p, 2);
      if ((encoding & 0x08) != 0) value = static_cast<uint64_t>(static_cast<int16_t>(value));
      break;
    case 3:
      value = read_bytes<big_endian>(p, 4);
      if ((encoding & 0x08) != 0) value = static_cast<uint64_t>(static_cast<int32_t>(value));
      break;
    case 4:
      internal_assert(size == 64);
      value = read_bytes<big_endian>(p, 8);
      break;
    default:
      internal_unreachable();
  }
  internal_assert((encoding & 0x80) == 0);
  switch (encoding & 0x70) {
    case 0x00:
      break;
    case 0x10:
      value += eh_frame_address + offset + 8;
      break;
    default:
      internal_unreachable();
  }
  if (size == 32) value &= 0xffffffff;
  return value;
}

// Writes the header's HEAD_SIZE bytes, the entries of TABLE (none when
// null) as distances from HEADER_ADDRESS, then zeros to SIZE_NOW. An
// update's table is rebuilt whole each time but mostly comes out as the
// previous output has it: with ONLY_CHANGES only what differs is stored.
template <bool big_endian>
void emit_header_table(unsigned char* view, uint64_t size_now, const unsigned char* head, uint64_t head_size,
                       const std::vector<std::pair<uint64_t, uint64_t>>* table, uint64_t header_address,
                       bool only_changes) {
  const uint64_t entries = table != nullptr ? table->size() : 0;
  internal_assert(head_size + 8 * entries <= size_now);
  if (!only_changes) {
    memset(view, 0, size_now);
    memcpy(view, head, head_size);
    unsigned char* p = view + head_size;
    for (uint64_t i = 0; i < entries; ++i, p += 8) {
      write_bytes<big_endian>(p, 4, (*table)[i].first - header_address);
      write_bytes<big_endian>(p + 4, 4, (*table)[i].second - header_address);
    }
    return;
  }
  store_changed(view, head, head_size);
  unsigned char* p = view + head_size;
  constexpr uint64_t batch = 512;
  unsigned char pieces[8 * batch];
  for (uint64_t first = 0; first < entries; first += batch) {
    const uint64_t n = std::min(batch, entries - first);
    for (uint64_t i = 0; i < n; ++i) {
      write_bytes<big_endian>(pieces + 8 * i, 4, (*table)[first + i].first - header_address);
      write_bytes<big_endian>(pieces + 8 * i + 4, 4, (*table)[first + i].second - header_address);
    }
    store_changed(p, pieces, 8 * n);
    p += 8 * n;
  }
  store_zeros_changed(p, static_cast<size_t>(view + size_now - p));
}

// The header of a table that is left out: the unwinder walks .eh_frame.
template <bool big_endian>
void emit_header_without_table(unsigned char* view, uint64_t size_now, uint64_t header_address,
                               uint64_t eh_frame_address, bool only_changes) {
  unsigned char head[8] = {1, 0x1b, 0xff, 0xff};
  write_bytes<big_endian>(head + 4, 4, eh_frame_address - (header_address + 4));
  emit_header_table<big_endian>(view, size_now, head, sizeof head, nullptr, header_address, only_changes);
}

// Sorts TABLE by start address by merging its strictly ascending runs,
// pairwise, until one is left.
void merge_ascending_runs(std::vector<std::pair<uint64_t, uint64_t>>* table) {
  auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::vector<size_t> starts = {0};
  for (size_t i = 1; i < table->size(); ++i)
    if (!by_start((*table)[i - 1], (*table)[i])) starts.push_back(i);
  while (starts.size() > 1) {
    std::vector<size_t> merged;
    for (size_t r = 0; r < starts.size(); r += 2) {
      merged.push_back(starts[r]);
      if (r + 1 == starts.size()) break;
      const size_t end = r + 2 < starts.size() ? starts[r + 2] : table->size();
      std::inplace_merge(table->begin() + static_cast<ptrdiff_t>(starts[r]),
                         table->begin() + static_cast<ptrdiff_t>(starts[r + 1]),
                         table->begin() + static_cast<ptrdiff_t>(end), by_start);
    }
    starts = std::move(merged);
  }
}

// The search table of TABLE's (start address, FDE address) pairs, sorted
// here, with the header before it; without a table when an entry does not
// fit. A REBUILT table may leave room unused.
template <bool big_endian>
void finish_header_table(unsigned char* view, uint64_t size_now, uint64_t header_address, uint64_t eh_frame_address,
                         std::vector<std::pair<uint64_t, uint64_t>>* table, bool rebuilt, bool only_changes) {
  // The frames mostly follow their code, so the table is often in order
  // already; strictly so, it is the one order a sort can give.
  auto strictly_before = [](const auto& a, const auto& b) { return a.first < b.first; };
  auto not_ascending = [&](const auto& a, const auto& b) { return !strictly_before(a, b); };
  if (std::adjacent_find(table->begin(), table->end(), not_ascending) != table->end()) {
    // An update that moved some inputs' code leaves a few ascending runs,
    // which merge in a pass or two. A merge keeps equal starts in table
    // order where the sort need not: with equal starts the sort decides,
    // as it always has.
    const std::vector<std::pair<uint64_t, uint64_t>> given = *table;
    merge_ascending_runs(table);
    auto same_start = [](const auto& a, const auto& b) { return a.first == b.first; };
    if (std::adjacent_find(table->begin(), table->end(), same_start) != table->end()) {
      *table = given;
      std::sort(table->begin(), table->end(), strictly_before);
    }
  }
  // A rebuilt table leaves its unused room as zeros past the count.
  internal_assert(rebuilt ? 12 + 8 * table->size() <= size_now : 12 + 8 * table->size() == size_now);
  // Every entry is a signed 4-byte distance from the header; one that does
  // not fit would send an unwinder to the wrong FDE, so the table goes.
  for (const auto& entry : *table) {
    int64_t start = static_cast<int64_t>(entry.first - header_address);
    int64_t fde = static_cast<int64_t>(entry.second - header_address);
    if (start != static_cast<int32_t>(start) || fde != static_cast<int32_t>(fde)) {
      report_warning(
          _("unwind table offset does not fit in 32 bits; writing .eh_frame_hdr "
            "without a search table"));
      emit_header_without_table<big_endian>(view, size_now, header_address, eh_frame_address, only_changes);
      return;
    }
  }
  unsigned char head[12] = {1, 0x1b};  // the .eh_frame pointer: pc-relative, signed 4 bytes
  write_bytes<big_endian>(head + 4, 4, eh_frame_address - (header_address + 4));
  head[2] = 0x03;  // the count: unsigned 4 bytes
  head[3] = 0x3b;  // entries: relative to the header, signed 4 bytes
  write_bytes<big_endian>(head + 8, 4, table->size());
  emit_header_table<big_endian>(view, size_now, head, sizeof head, table, header_address, only_changes);
}

}  // namespace

template <int size, bool big_endian>
void Eh_frame_hdr::write_header(unsigned char* view, uint64_t size_now, uint64_t header_address,
                                uint64_t eh_frame_address, const unsigned char* eh_frame_bytes,
                                uint64_t eh_frame_size) {
  if (saw_unparsed_section_) {
    internal_assert(size_now == 8);
    emit_header_without_table<big_endian>(view, size_now, header_address, eh_frame_address, false);
    return;
  }
  std::vector<std::pair<uint64_t, uint64_t>> table;
  table.reserve(fde_offsets_.size());
  for (const Fde_offset& fde : fde_offsets_) {
    internal_assert(fde.offset + 8 + static_cast<uint64_t>(encoded_pointer_size(fde.encoding, size)) <= eh_frame_size);
    table.push_back({get_fde_pc<size, big_endian>(eh_frame_address, eh_frame_bytes, fde.offset, fde.encoding),
                     eh_frame_address + fde.offset});
  }
  finish_header_table<big_endian>(view, size_now, header_address, eh_frame_address, &table, false, false);
}

namespace {

// The pointer encoding of the FDEs that use the CIE at OFFSET of BYTES,
// or -1 when the CIE cannot be read or its encoding is one the table's
// reader does not take.
template <int size, bool big_endian>
int rebuilt_cie_encoding(const unsigned char* bytes, uint64_t eh_size, uint64_t offset) {
  if (offset > eh_size || eh_size - offset < 9) return -1;
  const uint64_t length = read_bytes<big_endian>(bytes + offset, 4);
  if (length < 5 || length > eh_size - offset - 4) return -1;
  if (read_bytes<big_endian>(bytes + offset + 4, 4) != 0) return -1;
  const unsigned char* p = bytes + offset + 8;
  const unsigned char* end = bytes + offset + 4 + length;
  const unsigned version = *p++;
  const unsigned char* augmentation = p;
  while (p < end && *p != 0) ++p;
  if (p >= end) return -1;
  const std::string_view aug(reinterpret_cast<const char*>(augmentation), static_cast<size_t>(p - augmentation));
  ++p;
  uint64_t ignored;
  int64_t ignored_signed;
  if (!read_uleb128(&p, end, &ignored) || !read_sleb128(&p, end, &ignored_signed)) return -1;
  if (version == 1) {
    if (p >= end) return -1;
    ++p;
  } else if (!read_uleb128(&p, end, &ignored)) {
    return -1;
  }
  int encoding = 0;
  if (aug.empty()) return encoding;
  if (aug[0] != 'z' || !read_uleb128(&p, end, &ignored)) return -1;
  for (size_t i = 1; i < aug.size(); ++i) {
    switch (aug[i]) {
      case 'R':
        if (p >= end) return -1;
        encoding = *p++;
        break;
      case 'L':
        if (p >= end) return -1;
        ++p;
        break;
      case 'P': {
        if (p >= end) return -1;
        const uint8_t personality = *p++;
        const int n = encoded_pointer_size(personality, size);
        if (n == 0 || (personality & 0x70) == 0x50 || end - p < n) return -1;
        p += n;
        break;
      }
      case 'S':
      case 'B':
      case 'G':
        break;
      default:
        // What follows is not known, but the encoding may already be.
        i = aug.size();
        break;
    }
  }
  const int n = encoded_pointer_size(static_cast<uint8_t>(encoding), size);
  if (n == 0 || (encoding & 0x80) != 0) return -1;
  if ((encoding & 0x70) != 0x00 && (encoding & 0x70) != 0x10) return -1;
  if ((encoding & 0x07) == 0 && (encoding & 0x08) != 0) return -1;
  return encoding;
}

}  // namespace

template <int size, bool big_endian>
void Eh_frame_hdr::write_rebuilt_header(unsigned char* view, uint64_t view_size, uint64_t header_address,
                                        uint64_t eh_frame_address, const unsigned char* eh_frame_bytes,
                                        uint64_t eh_frame_size) {
  internal_assert(view_size >= 12);
  // The table's pairs as the walk finds them. No FDE is shorter than 16
  // bytes; room reserved and never reached costs no memory.
  std::vector<std::pair<uint64_t, uint64_t>> table;
  table.reserve(eh_frame_size / 16);
  std::unordered_map<uint64_t, int> encodings;
  uint64_t last_cie = ~uint64_t{0};
  int last_encoding = -1;
  bool readable = true;
  uint64_t at = 0;
  // Zero words are terminators (an input's, or crtend's) with more records
  // after them; a record that runs past the section ends the walk.
  while (readable && eh_frame_size - at >= 4) {
    const uint64_t length = read_bytes<big_endian>(eh_frame_bytes + at, 4);
    if (length == 0) {
      at += 4;
      continue;
    }
    if (length == 0xffffffff || length < 4 || length > eh_frame_size - at - 4) {
      readable = false;
      break;
    }
    const uint64_t id = read_bytes<big_endian>(eh_frame_bytes + at + 4, 4);
    if (id != 0) {
      if (id > at + 4) {
        readable = false;
        break;
      }
      const uint64_t cie = at + 4 - id;
      // An input's FDEs mostly share the CIE before them.
      if (cie != last_cie) {
        auto found = encodings.find(cie);
        if (found == encodings.end())
          found =
              encodings.emplace(cie, rebuilt_cie_encoding<size, big_endian>(eh_frame_bytes, eh_frame_size, cie)).first;
        last_cie = cie;
        last_encoding = found->second;
      }
      const int encoding = last_encoding;
      if (encoding < 0 ||
          length < 4 + static_cast<uint64_t>(encoded_pointer_size(static_cast<uint8_t>(encoding), size))) {
        readable = false;
        break;
      }
      // The frames of a discarded copy of code were relocated against
      // nothing: they describe no address of the program.
      const uint64_t start =
          get_fde_pc<size, big_endian>(eh_frame_address, eh_frame_bytes, at, static_cast<uint8_t>(encoding));
      if (start != 0) table.push_back({start, eh_frame_address + at});
    }
    at += 4 + length;
  }
  const uint64_t room = (view_size - 12) / 8;
  const bool only_changes = image_holds_previous_output();
  if (!readable || table.size() > room) {
    // Without a table the unwinder walks .eh_frame itself.
    emit_header_without_table<big_endian>(view, view_size, header_address, eh_frame_address, only_changes);
    return;
  }
  finish_header_table<big_endian>(view, view_size, header_address, eh_frame_address, &table, true, only_changes);
}

void Eh_frame_hdr::do_write(Output_image_file* file) {
  int64_t off = offset();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(data_size()));
  uint64_t eh_address = eh_frame_section_->address();
  uint64_t eh_size = eh_frame_section_->data_size();
  const unsigned char* eh_bytes = file->get_output_view(eh_frame_section_->offset(), static_cast<int64_t>(eh_size));
  switch (link_params->size_and_endianness()) {
    case 0:
      if (rebuilt_from_output_)
        write_rebuilt_header<32, false>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      else
        write_header<32, false>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      break;
    case 1:
      if (rebuilt_from_output_)
        write_rebuilt_header<32, true>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      else
        write_header<32, true>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      break;
    case 2:
      if (rebuilt_from_output_)
        write_rebuilt_header<64, false>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      else
        write_header<64, false>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      break;
    case 3:
      if (rebuilt_from_output_)
        write_rebuilt_header<64, true>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      else
        write_header<64, true>(view, data_size(), address(), eh_address, eh_bytes, eh_size);
      break;
    default:
      internal_unreachable();
  }
}

void Eh_frame_hdr::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** eh_frame_hdr"));
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                                         \
  template Eh_input_result Eh_frame::add_eh_frame_input<size, big_endian>(Relobj*, const unsigned char*, uint64_t,   \
                                                                          const unsigned char*, uint64_t,            \
                                                                          unsigned int, unsigned int, unsigned int); \
  template std::unique_ptr<Eh_input_read> read_eh_frame_ahead<size, big_endian>(const Eh_input_section&);            \
  template void Eh_frame_hdr::write_header<size, big_endian>(unsigned char*, uint64_t, uint64_t, uint64_t,           \
                                                             const unsigned char*, uint64_t);                        \
  template void Eh_frame_hdr::write_rebuilt_header<size, big_endian>(unsigned char*, uint64_t, uint64_t, uint64_t,   \
                                                                     const unsigned char*, uint64_t);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
