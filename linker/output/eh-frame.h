// Unwind frames: the one .eh_frame member that stands for every input
// .eh_frame section it can parse (CIEs shared, FDEs of dropped code gone),
// and the .eh_frame_hdr search table built from the records it writes.
#ifndef LINKER_OUTPUT_EH_FRAME_H
#define LINKER_OUTPUT_EH_FRAME_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Eh_frame_hdr;
class Relobj;

// What became of one input .eh_frame section.
enum Eh_input_result : int {
  eh_input_empty = 0,       // no bytes
  eh_input_unparsed = 1,    // rejected: the caller lays it out whole
  eh_input_merged = 2,      // its records were taken over
  eh_input_end_marker = 3,  // exactly one zero length word
};

// One kept FDE: its bytes after the CIE pointer, which lie in the read of
// its section (or, for a linker-made one, with no object, describing a
// PLT, in the merger's own copy).
struct Fde_record {
  Relobj* object = nullptr;
  unsigned int shndx = 0;
  uint32_t contents_size = 0;
  const Output_data* plt = nullptr;
  const unsigned char* contents = nullptr;
  uint64_t input_offset = 0;
  bool added_late = false;
};

// One kept CIE: its bytes after the identifier, and the FDEs that use it.
struct Cie {
  Relobj* object = nullptr;
  unsigned int shndx = 0;
  uint64_t input_offset = 0;
  uint8_t fde_encoding = 0;
  std::string personality_name;
  std::string contents;
  std::vector<Fde_record*> fdes;
  // Set while writing: the CIE's offset inside the Eh_frame data.
  uint64_t output_offset = 0;
};

// One input .eh_frame section as read, before anything of it reaches the
// merger or the object's map. Reading asks nothing of the link's state, so
// it is done while the inputs are read, side by side; what depends on the
// order of the walk (which CIEs are shared, which FDEs' code was dropped)
// is decided when the section is added.
struct Eh_input_read {
  enum Step_kind : uint8_t { cie_step, fde_step, dropped_step };
  // A record in section order: a CIE (INDEX into CIES), an FDE that is
  // kept while its code is (INDEX into FDES, with the CIE it uses and the
  // section of the code it describes, from its start's symbol), or a
  // record dropped whatever the link keeps. One array, read in order by
  // the walk.
  struct Step {
    uint64_t offset;
    uint64_t length;
    uint32_t index;
    uint32_t cie;
    unsigned int target_shndx;
    Step_kind kind;
    bool target_ordinary;
  };
  struct Read_cie {
    std::unique_ptr<Cie> cie;
    bool mergeable;
    // Read in order: the CIE its FDEs attach to (itself when new).
    Cie* chosen;
  };

  unsigned int shndx = 0;
  unsigned int reloc_shndx = 0;
  unsigned int reloc_type = 0;
  // eh_input_merged when every record read cleanly; eh_input_unparsed when
  // the section is to be read again in order, which reports what is wrong.
  Eh_input_result outcome = eh_input_unparsed;
  // Whether the records were read and one was not taken.
  bool read_failed = false;
  // Whether the CIEs were matched against the merger's while read.
  bool chosen = false;
  // The section's bytes, which the FDEs point into.
  std::unique_ptr<unsigned char[]> bytes;
  std::vector<Step> steps;
  std::vector<Read_cie> cies;
  std::vector<Fde_record> fdes;
};

// The reads of one object's .eh_frame sections made ahead of the walk.
struct Eh_input_reads {
  // In the order of their section indexes, which shndxs holds.
  std::vector<std::unique_ptr<Eh_input_read>> sections;
  std::vector<unsigned int> shndxs;
  void add(unsigned int shndx, std::unique_ptr<Eh_input_read> read) {
    shndxs.push_back(shndx);
    sections.push_back(std::move(read));
  }
  // Hands over the read of section SHNDX; null if there is none, or if it
  // was taken already.
  std::unique_ptr<Eh_input_read> take(unsigned int shndx) {
    auto at = std::lower_bound(shndxs.begin(), shndxs.end(), shndx);
    if (at == shndxs.end() || *at != shndx) return nullptr;
    return std::move(sections[static_cast<size_t>(at - shndxs.begin())]);
  }
};

// An input .eh_frame section with what reading it takes: its object's
// symbols and their names, and its relocation section (0 for none).
struct Eh_input_section {
  Relobj* object;
  const unsigned char* symbols;
  uint64_t symbols_size;
  const unsigned char* symbol_names;
  uint64_t symbol_names_size;
  unsigned int shndx;
  unsigned int reloc_shndx;
  unsigned int reloc_type;
};

// Reads SECTION without reporting anything: a section with something to
// report, or a form the reader leaves to the walk, reads as
// eh_input_unparsed.
template <int size, bool big_endian>
std::unique_ptr<Eh_input_read> read_eh_frame_ahead(const Eh_input_section& section);

// Personality name first, then the bytes; both bytewise unsigned.
struct Cie_less {
  using is_transparent = void;
  bool operator()(const std::unique_ptr<Cie>& a, const std::unique_ptr<Cie>& b) const { return less(*a, *b); }
  bool operator()(const std::unique_ptr<Cie>& a, const Cie& b) const { return less(*a, b); }
  bool operator()(const Cie& a, const std::unique_ptr<Cie>& b) const { return less(a, *b); }
  static bool less(const Cie& a, const Cie& b);
};

class Eh_frame : public Output_section_data {
 public:
  Eh_frame();
  ~Eh_frame() override;

  void attach_header(Eh_frame_hdr* header) { header_ = header; }
  template <int size, bool big_endian>
  Eh_input_result add_eh_frame_input(Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
                                     const unsigned char* symbol_names, uint64_t symbol_names_size, unsigned int shndx,
                                     unsigned int reloc_shndx, unsigned int reloc_type);
  void add_ehframe_for_plt(const Output_data* plt, const unsigned char* cie, size_t cie_length,
                           const unsigned char* fde, size_t fde_length);
  size_t count_fdes() const;

  void set_final_data_size() override;
  void do_refresh_current_size() override;
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override;

 private:
  uint64_t layout_size(bool note_ranges);
  template <int size, bool big_endian>
  void write_records(unsigned char* view, uint64_t address, uint64_t base);
  // Matches READ's CIEs against those taken so far; false when one matched
  // a CIE whose FDEs read with another pointer encoding, a read to redo.
  bool choose_cies(Eh_input_read* read) const;
  void commit(Relobj* object, std::unique_ptr<Eh_input_read> read);

  Eh_frame_hdr* header_ = nullptr;
  // The committed reads, which own the bytes of their FDEs, and the
  // linker-made FDEs with their bytes.
  std::vector<std::unique_ptr<Eh_input_read>> reads_;
  struct Made_fde {
    Fde_record record;
    std::string bytes;
  };
  std::vector<std::unique_ptr<Made_fde>> made_fdes_;
  std::set<std::unique_ptr<Cie>, Cie_less> merged_cies_;
  std::vector<std::unique_ptr<Cie>> unmergeable_cies_;
  bool offsets_assigned_ = false;
  uint64_t final_size_ = 0;
};

// .eh_frame_hdr: the pointer to .eh_frame and, when every input .eh_frame
// section was parsed, the FDEs sorted by the start of the code they cover.
class Eh_frame_hdr : public Output_section_data {
 public:
  Eh_frame_hdr(Output_section* eh_frame_section, const Eh_frame* eh_frame)
      : Output_section_data(4), eh_frame_section_(eh_frame_section), eh_frame_(eh_frame) {}

  void record_fde_offset(uint64_t offset, uint8_t encoding) { fde_offsets_.push_back({offset, encoding}); }
  void note_unparsed_section() { saw_unparsed_section_ = true; }
  bool saw_unparsed_section() const { return saw_unparsed_section_; }
  // An incremental link keeps each input's frames as they are and an
  // update rewrites only some of them: the table is found again by walking
  // the written .eh_frame, and gets room for as many FDEs as that section
  // can ever hold, so that every update can rewrite it whole in place.
  void set_rebuilt_from_output() { rebuilt_from_output_ = true; }
  void take_room(uint64_t bytes) { set_data_size(bytes); }

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

  // The header's VIEW_SIZE bytes (the size set from the FDE count) given
  // the two sections' addresses and the finished .eh_frame bytes.
  template <int size, bool big_endian>
  void write_header(unsigned char* view, uint64_t view_size, uint64_t header_address, uint64_t eh_frame_address,
                    const unsigned char* eh_frame_bytes, uint64_t eh_frame_size);
  // The same for a header rebuilt from the written .eh_frame: the FDEs are
  // found by walking its records, filler and terminators included.
  template <int size, bool big_endian>
  void write_rebuilt_header(unsigned char* view, uint64_t view_size, uint64_t header_address, uint64_t eh_frame_address,
                            const unsigned char* eh_frame_bytes, uint64_t eh_frame_size);

 private:
  struct Fde_offset {
    uint64_t offset;
    uint8_t encoding;
  };

  Output_section* eh_frame_section_;
  const Eh_frame* eh_frame_;
  std::vector<Fde_offset> fde_offsets_;
  bool saw_unparsed_section_ = false;
  bool rebuilt_from_output_ = false;
};

}  // namespace quarry

#endif
