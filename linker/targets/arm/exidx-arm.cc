// The ARM unwind index of a final link: the merge of an input's entries
// that repeat the one before, the EXIDX_CANTUNWIND entry and the merged
// index section, and the fix-up that orders the index tables as their code
// and ends the coverage of code that has no table.
#include "linker/targets/arm/exidx-arm.h"

#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/relax-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry::arm {

namespace {

// Second word of an index entry whose code cannot be unwound. It also ends the range of the entry
// before it.
constexpr uint32_t exidx_cantunwind = 1;

}  // namespace

// Decides which entries go, without changing CONTENTS, and returns their size in bytes. STATE
// carries the last entry from table to table, so tables must be passed in output order. MAP gets
// the last byte of each run with its new offset, or -1 for a deleted run. It gains nothing when
// all entries stay or all go, so the caller must tell those cases apart by the result.
uint32_t process_exidx_entries(const unsigned char* contents, uint32_t size, bool big_endian, bool merge,
                               Exidx_merge_state* state, std::map<int64_t, int64_t>* map) {
  uint32_t deleted = 0;
  bool previous_deleted = false;
  // For a kept run, the bytes deleted so far are exactly those in front of it. So a change of run
  // must be noted before the current entry is added to the count.
  auto note_run = [&](int64_t last_byte, bool run_deleted) {
    (*map)[last_byte] = run_deleted ? -1 : last_byte - deleted;
  };
  bool noted = false;
  for (uint32_t i = 0; i + 8 <= size; i += 8) {
    const uint32_t w = big_endian ? elf::read_value<true, uint32_t>(contents + i + 4)
                                  : elf::read_value<false, uint32_t>(contents + i + 4);
    bool drop;
    if (w == exidx_cantunwind) {
      // Two cantunwind entries in a row say nothing more than one.
      drop = state->last_kind == Exidx_merge_state::cantunwind;
      state->last_kind = Exidx_merge_state::cantunwind;
    } else if ((w & 0x80000000u) != 0) {
      // An inline entry holds the whole unwinding description in its second word, so equal words
      // unwind alike and the earlier entry can cover both ranges.
      drop = merge && state->last_kind == Exidx_merge_state::inline_entry && state->last_inline == w;
      state->last_kind = Exidx_merge_state::inline_entry;
      state->last_inline = w;
    } else {
      // Two table references with equal words are not the same thing: the word is relative to its
      // own place. Remembering the kind also stops an inline entry after it from merging with one
      // before it.
      drop = false;
      state->last_kind = Exidx_merge_state::table;
    }
    // A run ends where the decision changes. After a cantunwind, a table of cantunwind and an
    // inline entry notes 7 as -1 at I = 8, and the closing call below notes 15 as 7.
    if (drop != previous_deleted && i > 0) {
      note_run(static_cast<int64_t>(i) - 1, previous_deleted);
      noted = true;
    }
    if (drop) deleted += 8;
    previous_deleted = drop;
  }
  if (noted) note_run(static_cast<int64_t>(size) - 1, previous_deleted);
  return deleted;
}

// Exidx_cantunwind.

template <bool big_endian>
void Exidx_cantunwind<big_endian>::do_write(Output_image_file* file) {
  // Fills in the eight bytes of the entry: the first word points to the end of the covered code,
  // where its unwinding stops, and the second is the marker. This needs the final addresses of
  // both the code and the entry.
  unsigned char* view = file->get_output_view(offset(), 8);
  Output_section* os = object_->do_output_section(text_shndx_);
  if (os == nullptr) internal_unreachable();
  uint64_t text_address, text_size;
  if (object_->do_output_offset_is_invalid(text_shndx_)) {
    // The code carries a stub table: the entry starts past the stubs.
    const Arm_input_section<big_endian>* relaxed = target_->replaced_input_section(object_, text_shndx_);
    if (relaxed == nullptr) internal_unreachable();
    text_address = relaxed->address();
    text_size = relaxed->data_size();
  } else {
    const Exidx_input_record* record = object_->exidx_record_for_text(text_shndx_);
    if (record == nullptr) internal_unreachable();
    text_address = os->address() + object_->do_output_section_offset(text_shndx_);
    text_size = record->text_size;
  }
  const uint32_t v = static_cast<uint32_t>(text_address + text_size - address());
  // A PREL31 value must lie from -0x40000000 up to 0x3fffffff; the addition moves that range to 0
  // to 0x7fffffff. The top bit is then cleared in the stored word: code ending at 0x8100 with the
  // entry at 0x9000 gives 0xfffff100, stored as 0x7ffff100.
  if (((v + 0x40000000u) & 0x80000000u) != 0) report_error(_("PREL31 overflow in EXIDX_CANTUNWIND entry"));
  elf::write_value<big_endian>(view, v & 0x7fffffffu);
  elf::write_value<big_endian>(view + 4, exidx_cantunwind);
}

template <bool big_endian>
void Exidx_cantunwind<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, "** ARM cantunwind");
}

// Exidx_merged_section.

template <bool big_endian>
Exidx_merged_section<big_endian>::Exidx_merged_section(Arm_relobj<big_endian>* object, const Exidx_input_record& record,
                                                       Offset_map map, uint32_t deleted, const unsigned char* contents)
    : Output_relaxed_input_section(object, record.exidx_shndx, record.alignment),
      map_(std::move(map)),
      input_size_(record.size) {
  // A table that stays whole or goes whole must not come here: its map would have no runs to copy.
  if (deleted == 0 || deleted >= record.size) internal_unreachable();
  const uint32_t size = record.size - deleted;
  contents_.resize(size);
  // P is the next input byte and Q the next output byte. With runs 7 to 7, 15 to -1 and 23 to 15,
  // bytes 0-7 stay, 8-15 are skipped and 16-23 land at 8-15. The checks make sure that each kept
  // run has the same length on both sides.
  int64_t p = 0, q = 0;
  for (const auto& [key, value] : map_) {
    if (key < p) internal_unreachable();
    if (value != -1) {
      if (key >= input_size_ || value >= size || p + value != key + q) internal_unreachable();
      memcpy(contents_.data() + q, contents + p, static_cast<size_t>(key - p + 1));
      q = value + 1;
    }
    p = key + 1;
  }
  set_current_data_size(size);
  set_size_fixed();
}

// Returns false for a section that is not this one's input. True with -1 means the offset is this
// section's but has no place in the output, being deleted or past the end.
template <bool big_endian>
bool Exidx_merged_section<big_endian>::do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                                                           int64_t* output_offset) const {
  if (object != relobj() || shndx != this->shndx()) return false;
  if (offset >= input_size_) {
    *output_offset = -1;
    return true;
  }
  // Keys are last bytes, so the first key not below the offset names its run. With the run 23 to
  // 15, offset 20 lies three bytes before the end and maps to 12.
  auto run = map_.lower_bound(static_cast<int64_t>(offset));
  if (run == map_.end()) internal_unreachable();
  *output_offset = run->second == -1 ? -1 : run->second - (run->first - static_cast<int64_t>(offset));
  return true;
}

template <bool big_endian>
void Exidx_merged_section<big_endian>::do_write(Output_image_file* file) {
  if (relobj()->do_output_section(shndx()) == nullptr) internal_unreachable();
  memcpy(file->get_output_view(offset(), static_cast<int64_t>(contents_.size())), contents_.data(), contents_.size());
}

// The fix-up.

template <bool big_endian>
void fix_exidx_coverage(Target_arm<big_endian>* target, Output_layout* layout, const Object_registry* objects,
                        Global_symbol_table* symtab, bool merge) {
  // With several index sections the first is the one rebuilt, and each further one is reported.
  Output_section* exidx = nullptr;
  for (Output_section* os : layout->section_list()) {
    if (os->type() != elf::SHT_ARM_EXIDX) continue;
    if (exidx == nullptr)
      exidx = os;
    else
      report_error(_("multiple SHT_ARM_EXIDX sections %s and %s in a non-relocatable link"), exidx->name(), os->name());
  }
  if (exidx == nullptr) return;

  // The code the tables cover, in output address order.
  std::vector<Arm_relobj<big_endian>*> relobjs;
  for (size_t i = 0; i < objects->number_of_relobjs(); ++i)
    if (auto* object = dynamic_cast<Arm_relobj<big_endian>*>(objects->relobj(i))) relobjs.push_back(object);
  struct By_address {
    bool operator()(const Output_section* a, const Output_section* b) const { return a->address() < b->address(); }
  };
  // Ordering is by address, so the output sections must have their addresses before this runs. The
  // index must be sorted by code address, because the unwinder searches it that way.
  std::set<Output_section*, By_address> text_sections;
  for (Arm_relobj<big_endian>* object : relobjs) {
    for (const Exidx_input_record& record : object->exidx_records()) {
      if (record.has_errors) continue;
      Output_section* os = object->do_output_section(record.text_shndx);
      if (os != nullptr && (os->flags() & elf::SHF_ALLOC) != 0) text_sections.insert(os);
    }
  }
  std::vector<std::pair<Relobj*, unsigned int>> text_order;
  // Code of no bytes needs no cover: a cantunwind entry for it would
  // share its address with the next table's first entry.
  for (Output_section* os : text_sections)
    for (const Input_section& member : os->input_sections())
      if ((member.is_input_section() || member.is_relaxed()) && member.entry_final_size() != 0)
        text_order.emplace_back(member.relobj(), member.shndx());

  // The member list is rebuilt below, so the address and offset found for the old one no longer
  // hold.
  exidx->discard_states();
  exidx->clear_address_and_offset();
  std::vector<Input_section> taken;
  exidx->take_input_sections(0, std::string(), &taken);
  // A script's padding or alignment behind the table's inputs stays as
  // data; the layout frees it before the next pass, whose walk of the
  // script makes it again behind the rebuilt table. Left here, it would
  // outlive its bytes.
  std::vector<const Output_data*> script_data;
  for (const Input_section& member : exidx->input_sections())
    if (member.is_plain_data() && layout->is_script_output(member.output_section_data()))
      script_data.push_back(member.output_section_data());
  // Removed only after the walk above, as removal changes the list being walked.
  for (const Output_data* data : script_data) exidx->remove_section_data(data);
  if (!exidx->input_sections().empty()) report_error(_("Found non-EXIDX input sections in EXIDX output section"));
  struct Key_hash {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& key) const {
      return reinterpret_cast<uintptr_t>(key.first) ^ key.second;
    }
  };
  std::unordered_map<std::pair<const Relobj*, unsigned int>, size_t, Key_hash> taken_index;
  for (size_t k = 0; k < taken.size(); ++k) {
    if (!taken[k].is_input_section()) internal_unreachable();
    taken_index.emplace(std::make_pair(taken[k].relobj(), taken[k].shndx()), k);
  }
  // Marks the tables whose code was met in the walk; those left unmarked are dropped at the end.
  std::vector<bool> processed(taken.size(), false);
  const bool keep_entries = arm_settings().emit_relocs;

  // One state serves all tables, so an entry can merge with the last one of another object's
  // table.
  Exidx_merge_state state;
  Arm_relobj<big_endian>* last_object = nullptr;
  unsigned int last_text = 0;
  Output_section* first_text = nullptr;
  // Ends the coverage of the last table behind its code. It does nothing before the first table,
  // where no entry reaches yet, or after a cantunwind, so a stretch of several uncovered sections
  // gets a single entry.
  auto append_cantunwind = [&] {
    if (state.last_kind == Exidx_merge_state::cantunwind || last_object == nullptr) return;
    exidx->append_section_data(new Exidx_cantunwind<big_endian>(target, last_object, last_text));
    state.last_kind = Exidx_merge_state::cantunwind;
  };
  for (const auto& [relobj, text] : text_order) {
    auto* object = dynamic_cast<Arm_relobj<big_endian>*>(relobj);
    const Exidx_input_record* record = object != nullptr ? object->exidx_record_for_text(text) : nullptr;
    if (record == nullptr) {
      append_cantunwind();
      continue;
    }
    auto found = taken_index.find({object, record->exidx_shndx});
    if (found == taken_index.end()) {
      // A linker script may have placed the table elsewhere, so this is only a warning there.
      // Either way the code is then treated as uncovered.
      if (layout->have_sections_clause())
        report_warning(_("unwinding may not work because EXIDX input section %u of %s is not in "
                         "EXIDX output section"),
                       record->exidx_shndx, object->name().c_str());
      else
        report_error(_("unwinding may not work because EXIDX input section %u of %s is not in "
                       "EXIDX output section"),
                     record->exidx_shndx, object->name().c_str());
      append_cantunwind();
      continue;
    }
    processed[found->second] = true;
    uint64_t length = 0;
    const unsigned char* contents = object->section_contents(record->exidx_shndx, &length, false);
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(length, record->size));
    uint32_t deleted = 0;
    std::map<int64_t, int64_t> map;
    if (size % 8 != 0) {
      report_error(_("uneven .ARM.exidx section size in %s section %u"), object->name().c_str(), record->exidx_shndx);
      // An uneven table stays as it is. With its last entry unknown, the next one must not merge
      // with it, and a cantunwind after it must not be left out.
      state.last_kind = Exidx_merge_state::none;
    } else {
      deleted = process_exidx_entries(contents, size, big_endian, merge, &state, &map);
      // The relocations an --emit-relocs link keeps were chosen for every
      // entry before any could go: the tables stay whole (a repeated entry
      // costs eight bytes and changes no unwinding).
      if (keep_entries) {
        deleted = 0;
        map.clear();
      }
    }
    // Set even when the table is about to go: its code is then covered by an earlier entry, so a
    // cantunwind must start behind this code, not behind the code of the table that stayed.
    last_object = object;
    last_text = record->text_shndx;
    if (first_text == nullptr && deleted != size) first_text = object->do_output_section(record->text_shndx);
    // An empty table also comes here, with both at 0, even when entries are to be kept.
    if (deleted == size) {
      // Every entry repeats what came before: the table goes.
      object->drop_output_section(record->exidx_shndx);
      object->mark_local_symbol_count_stale();
    } else if (deleted != 0) {
      auto* merged = new Exidx_merged_section<big_endian>(object, *record, std::move(map), deleted, contents);
      exidx->add_relaxed_section_entry(layout, merged, object->section_name(record->exidx_shndx));
      // A table with gaps has no single offset to add; input offsets go through the runs of
      // do_map_input_offset instead.
      object->do_set_section_offset(record->exidx_shndx, ~uint64_t{0});
      // The merged section's do_write copies unrelocated bytes into the output, which would wipe
      // out relocations applied earlier.
      object->set_relocs_must_follow_section_writes();
      object->mark_local_symbol_count_stale();
    } else {
      exidx->add_input_section_record(taken[found->second]);
    }
  }
  // Without this, the last entry would cover every address above the last code.
  append_cantunwind();
  // Tables of code that no output section holds in order (folded code)
  // go with it.
  for (size_t k = 0; k < taken.size(); ++k) {
    if (processed[k]) continue;
    auto* object = dynamic_cast<Arm_relobj<big_endian>*>(taken[k].relobj());
    if (object == nullptr) internal_unreachable();
    object->drop_output_section(taken[k].shndx());
    object->mark_local_symbol_count_stale();
  }
  // The link goes to the code of the first table that stayed, and is not set here when none did.
  if (first_text != nullptr) exidx->set_link_section(first_text);
  exidx->set_entsize(8);
  // Saved last, so that the saved state holds the rebuilt list and its link.
  exidx->save_states();
  (void)symtab;
}

// The member definitions are in this file, so both byte orders are instantiated here for other
// files to link against.
template class Exidx_cantunwind<false>;
template class Exidx_cantunwind<true>;
template class Exidx_merged_section<false>;
template class Exidx_merged_section<true>;
template void fix_exidx_coverage<false>(Target_arm<false>*, Output_layout*, const Object_registry*,
                                        Global_symbol_table*, bool);
template void fix_exidx_coverage<true>(Target_arm<true>*, Output_layout*, const Object_registry*, Global_symbol_table*,
                                       bool);

}  // namespace quarry::arm
