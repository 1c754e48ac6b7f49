// The end of the link as the output sees it: the write tasks that fill
// disjoint ranges of the image in parallel, the chunk hashes of a tree
// build ID, and the close. The order in which they are queued is the
// schedule's (linker/schedule.cc).
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/incremental/incremental.h"
#include "linker/options/options.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/layout.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"
#include "utility/checksum.h"

namespace quarry {

namespace {

std::vector<std::pair<unsigned int, unsigned int>>* xindex_entries(Output_symtab_xindex* xindex) {
  return xindex != nullptr ? xindex->entries() : nullptr;
}

}  // namespace

// Every output section writes its own range of the file, so the sections
// may be written side by side; the largest start first, lest one of them
// start last and hold the task. An update's hash passes each section once
// it is written: on one thread they go in file order, so that the hash
// can start at the front.
void Output_layout::write_output_sections(Output_image_file* file) const {
  struct Own_write {
    uint64_t bytes;
    Output_section* os;
    uint32_t piece;
  };
  Build_id_follower* follower = own_write_pieces_.empty() ? nullptr : build_id_follower_.get();
  std::vector<Own_write> sections;
  for (size_t k = 0; k < section_list_.size(); ++k) {
    Output_section* os = section_list_[k];
    if (!os->after_input_sections())
      sections.push_back({os->own_write_size(), os, follower != nullptr ? own_write_pieces_[k] : 0});
  }
  auto write = [&](const Own_write& own) {
    own.os->do_write(file);
    if (follower != nullptr) follower->piece_done(own.piece);
  };
  unsigned threads = helper_threads(Helper_stage::final);
  if (threads <= 1 || sections.size() < 2) {
    if (follower != nullptr)
      std::stable_sort(sections.begin(), sections.end(),
                       [](const Own_write& a, const Own_write& b) { return a.os->offset() < b.os->offset(); });
    for (const Own_write& own : sections) write(own);
    return;
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Own_write& a, const Own_write& b) { return a.bytes > b.bytes; });
  // Writes of a few bytes are not worth a thread of their own.
  constexpr uint64_t bytes_per_thread = 64 * 1024;
  uint64_t total = 0;
  size_t large = 0;
  for (const Own_write& own : sections) {
    total += own.bytes;
    if (own.bytes >= bytes_per_thread) ++large;
  }
  threads = static_cast<unsigned>(std::min<uint64_t>({threads, large + 1, total / bytes_per_thread + 1}));
  Worker_team team(threads);
  team.for_each_index(sections.size(), [&](size_t k) { write(sections[k]); });
}

void Output_layout::release_merged_strings() {
  for (Output_section* os : section_list_) os->release_merged_strings();
}

void Output_layout::write_data(const Global_symbol_table* symtab, Output_image_file* file) const {
  const General_options& options = link_params->options();
  int symsize = link_params->target().get_size() == 32 ? 16 : 24;
  if (!options.strip_all() && symtab != nullptr) {
    for (const Output_section* os : section_list_) {
      if (!os->needs_symtab_index()) continue;
      internal_assert(symtab_section_ != nullptr);
      uint32_t index = os->symtab_index();
      internal_assert(index != 0 && index != 0xffffffff);
      Global_symbol_table::write_section_symbol(os, xindex_entries(symtab_xindex_), file,
                                                symtab_section_->offset() + int64_t{index} * symsize);
    }
    for (const Output_section* os : section_list_) {
      if (!os->needs_dynsym_index()) continue;
      internal_assert(dynsym_section_ != nullptr);
      uint32_t index = os->dynsym_index();
      internal_assert(index != 0 && index != 0xffffffff);
      Global_symbol_table::write_section_symbol(os, xindex_entries(dynsym_xindex_), file,
                                                dynsym_section_->offset() + int64_t{index} * symsize);
    }
  }
  for (Output_data* data : special_outputs_) data->do_write(file);
  for (Output_data* data : relaxation_outputs_) data->do_write(file);
}

void Output_layout::write_sections_after_input_sections(Output_image_file* file) {
  if (any_postprocessing_sections_) {
    int64_t off = set_section_offsets(file->size(), 1);
    off = set_section_offsets(off, 2);
    if (off > file->size()) {
      file->resize_image(off);
      output_file_size_ = off;
    }
  }
  // An update's hash passes each section once it is written (the unwind
  // lookup table, in the loaded part, before the large tables at the end).
  size_t written = 0;
  for (Output_section* os : section_list_) {
    if (!os->after_input_sections()) continue;
    os->do_write(file);
    if (!after_input_pieces_.empty()) build_id_follower_->piece_done(after_input_pieces_[written++]);
  }
  // Last: postprocessing may have changed section names' offsets.
  section_headers_->do_write(file);
  if (!after_input_pieces_.empty()) build_id_follower_->piece_done(after_input_pieces_[written]);
}

// The hash can follow the writes only where it knows who writes what: the
// relocation tasks, and the writers of the symbols, the sections' own data,
// the headers, and what follows the input sections. Sections written through
// a buffer, and the relocations that -r, --emit-relocs and incremental
// output write as well, are left to the close.
const Streamed_sections* Output_layout::follow_build_id(Output_image_file* file, bool whole_file,
                                                        const Object_registry* registry) {
  // Below this the hash takes a few milliseconds: not worth a thread.
  constexpr int64_t smallest_image = int64_t{4} << 20;
  // A band of pieces costs a task per object; a section smaller than this
  // (or than a thirty-second of the image) joins the band before it.
  const uint64_t smallest_band = std::max<uint64_t>(uint64_t{1} << 20, static_cast<uint64_t>(output_file_size_) / 32);
  const General_options& options = link_params->options();
  const uint32_t relobjs = static_cast<uint32_t>(registry->number_of_relobjs());
  if (incremental_base_ != nullptr) {
    // The image holds the previous build ID, and every style hashes the
    // note's bytes as zeros: they are, whether or not a writer rewrites
    // them.
    if (build_id_fill_ != nullptr)
      memset(file->get_output_view(build_id_fill_->offset(), static_cast<int64_t>(build_id_fill_->data_size())), 0,
             build_id_fill_->data_size());
    if (build_id_fill_ != nullptr && whole_file) follow_update_build_id(file, registry);
    // The previous output's chunk digests are read before anything can
    // write over them: its free room, where they lie, may take new data.
    Output_image_file* previous = incremental_base_->output_file();
    if (!whole_file && chunk_digests_.offset >= 0 && previous != nullptr && previous->size() > 0 &&
        read_chunk_digests(previous->get_input_view(0, previous->size()), previous->size(), chunk_digests_.chunk,
                           &chunk_digests_.previous))
      chunk_digests_.previous_size = previous->size();
    return nullptr;
  }
  if (build_id_fill_ == nullptr || !whole_file || helper_threads(Helper_stage::final) < 2 || relobjs == 0 ||
      output_file_size_ < smallest_image || any_postprocessing_sections_ || options.relocatable() ||
      options.emit_relocs() || link_params->is_incremental())
    return nullptr;
  const bool sha1 = build_id_style_ == "sha1" || build_id_style_ == "tree";
  if (!sha1 && build_id_style_ != "md5") return nullptr;
  Streamed_sections plan;
  for (const Output_section* os : section_list_) {
    // The unwind lookup table reads the unwind data, which the rest of
    // the relocation writes; what else waits for the input sections may
    // read any of them.
    if (os->after_input_sections() && os != eh_frame_hdr_section_) return nullptr;
    // Bytes that relocation tasks alone write, each input section at a
    // place of its own. What is allocated stays with the rest: the front
    // of the file, which the hash reads first.
    if ((os->flags() & elf::SHF_ALLOC) != 0 || os->type() != elf::SHT_PROGBITS || os->requires_postprocessing() ||
        os->data_size() == 0)
      continue;
    bool plain = true;
    for (const Input_section& member : os->input_sections()) plain &= member.is_input_section();
    if (plain) plan.sections.push_back(os);
  }
  if (plan.sections.empty()) return nullptr;
  // The bands' tasks relocate objects side by side, each holding only the
  // object's own file: members read through their archive's file share it.
  std::vector<const File_read*> files;
  for (uint32_t n = 0; n < relobjs; ++n) {
    const Relobj* object = registry->relobj(n);
    if (!object->has_input_file()) return nullptr;
    files.push_back(&object->input_file()->file());
  }
  std::sort(files.begin(), files.end());
  if (std::adjacent_find(files.begin(), files.end()) != files.end()) return nullptr;
  std::stable_sort(plan.sections.begin(), plan.sections.end(),
                   [](const Output_section* a, const Output_section* b) { return a->offset() < b->offset(); });
  uint32_t bands = 0;
  for (const Output_section* os : plan.sections) {
    if (bands == 0 || os->data_size() >= smallest_band) ++bands;
    plan.band_of.push_back(bands - 1);
  }
  plan.bands = bands;
  // Each piece's lowest byte: where its object's first section in the
  // band lands.
  std::vector<int64_t> lowest(size_t{bands} * relobjs, -1);
  for (uint32_t n = 0; n < relobjs; ++n) {
    const Relobj* object = registry->relobj(n);
    for (unsigned int i = 1; i < object->shnum(); ++i) {
      const Output_section* os = object->do_output_section(i);
      if (os == nullptr || (os->flags() & elf::SHF_ALLOC) != 0) continue;
      auto found = std::find(plan.sections.begin(), plan.sections.end(), os);
      if (found == plan.sections.end()) continue;
      const uint64_t at = object->do_output_section_offset(i);
      const int64_t start = os->offset() + (at == ~uint64_t{0} ? 0 : static_cast<int64_t>(at));
      const uint32_t band = plan.band_of[static_cast<size_t>(found - plan.sections.begin())];
      int64_t& low = lowest[size_t{band} * relobjs + n];
      if (low < 0 || start < low) low = start;
    }
  }
  std::vector<int64_t> starts;
  plan.tasks_left = std::make_unique<std::atomic<uint32_t>[]>(relobjs);
  for (uint32_t n = 0; n < relobjs; ++n) plan.tasks_left[n].store(1, std::memory_order_relaxed);
  for (uint32_t k = 0; k < bands; ++k)
    for (uint32_t n = 0; n < relobjs; ++n) {
      const int64_t low = lowest[size_t{k} * relobjs + n];
      if (low < 0) continue;
      plan.pieces.push_back({k, n});
      starts.push_back(low);
      plan.tasks_left[n].fetch_add(1, std::memory_order_relaxed);
    }
  auto follower = std::make_unique<Build_id_follower>(file, output_file_size_, sha1, relobjs + 4, std::move(starts));
  if (!follower->start()) return nullptr;
  streamed_sections_ = std::move(plan);
  build_id_follower_ = std::move(follower);
  return &streamed_sections_;
}

// An update's image starts as the previous output: what the final stage
// does not write is final from the layout on, and most of what it writes
// lies in a few places known now. So the hash follows the writers of an
// update on a thread of its own, one thread or many: up to the lowest
// byte a writer still to finish may write. The headers' writer (the file
// header leads the file) and the relocation of every object read again
// may write anywhere: the hash starts when they are done. The sections'
// writer is passed section by section. The symbols' writer fills .symtab
// and .dynsym; the latter lies at the front, and an update mostly leaves
// it as it was, so the hash takes its bytes from a copy and checks them
// once the writer is done. An unchanged object writes only its local
// symbols and its relocation records, in .symtab and the records'
// section; and each section written after the input sections, then the
// section headers, are passed as they are written. A writer that the
// stage gains must be counted here, or the hash may read bytes before
// they are final.
void Output_layout::follow_update_build_id(Output_image_file* file, const Object_registry* registry) {
  // Below this the close hashes the file in well under a millisecond.
  constexpr int64_t smallest_image = int64_t{1} << 20;
  const General_options& options = link_params->options();
  const bool sha1 = build_id_style_ == "sha1" || build_id_style_ == "tree";
  if ((!sha1 && build_id_style_ != "md5") || output_file_size_ < smallest_image || file->is_temporary() ||
      section_headers_ == nullptr || any_postprocessing_sections_ || options.relocatable() || options.emit_relocs())
    return;
  const uint32_t relobjs = static_cast<uint32_t>(registry->number_of_relobjs());
  // The headers' writer.
  uint32_t rest = 1;
  std::vector<int64_t> starts;
  std::vector<uint32_t> tasks;
  std::vector<uint32_t> object_pieces(relobjs, Build_id_follower::rest);
  int64_t unchanged_floor = output_file_size_;
  if (symtab_section_ != nullptr) unchanged_floor = std::min(unchanged_floor, symtab_section_->offset());
  for (const Output_section* os : section_list_)
    if (os->type() == elf::SHT_GNU_INCREMENTAL_RELOCS) unchanged_floor = std::min(unchanged_floor, os->offset());
  uint32_t unchanged = 0;
  for (uint32_t n = 0; n < relobjs; ++n) {
    const Relobj* object = registry->relobj(n);
    if (object->registry_index() != n) return;
    if (!object->is_incremental_object()) {
      ++rest;
      continue;
    }
    object_pieces[n] = static_cast<uint32_t>(starts.size());
    ++unchanged;
  }
  if (unchanged != 0) {
    starts.push_back(unchanged_floor);
    tasks.push_back(unchanged);
  }
  // The symbols' writer: a table below the other, if small enough, is
  // guessed.
  constexpr int64_t largest_guess = int64_t{1} << 20;
  std::vector<std::pair<int64_t, int64_t>> tables;
  for (const Output_section* os : {dynsym_section_, symtab_section_})
    if (os != nullptr && os->data_size() != 0)
      tables.emplace_back(os->offset(), os->offset() + static_cast<int64_t>(os->data_size()));
  std::sort(tables.begin(), tables.end());
  const bool guess_first =
      tables.size() == 2 && tables[0].second <= tables[1].first && tables[0].second - tables[0].first <= largest_guess;
  const uint32_t symbols_piece = static_cast<uint32_t>(starts.size());
  starts.push_back(tables.empty() ? output_file_size_ : tables[guess_first ? 1 : 0].first);
  tasks.push_back(1);
  // The sections' writer: a piece per section.
  std::vector<uint32_t> own_pieces(section_list_.size(), 0);
  for (size_t k = 0; k < section_list_.size(); ++k) {
    const Output_section* os = section_list_[k];
    if (os->after_input_sections()) continue;
    own_pieces[k] = static_cast<uint32_t>(starts.size());
    starts.push_back(os->offset());
    tasks.push_back(1);
  }
  // Piece K of what follows the input sections: every byte that the task
  // writes from its section K on lies at or above the lowest start of
  // those sections and the headers (the inputs' data fills the sections
  // after its own too).
  std::vector<int64_t> after;
  for (const Output_section* os : section_list_)
    if (os->after_input_sections()) after.push_back(os->offset());
  after.push_back(section_headers_->offset());
  for (size_t k = after.size() - 1; k-- > 0;) after[k] = std::min(after[k], after[k + 1]);
  std::vector<size_t> after_pieces;
  for (int64_t start : after) {
    after_pieces.push_back(starts.size());
    starts.push_back(start);
    tasks.push_back(1);
  }
  auto follower =
      std::make_unique<Build_id_follower>(file, output_file_size_, sha1, rest, std::move(starts), std::move(tasks));
  follower->set_object_pieces(std::move(object_pieces));
  follower->set_writer_piece(Build_id_follower::symbols_writer, symbols_piece);
  follower->set_writer_piece(Build_id_follower::sections_writer, Build_id_follower::reports_itself);
  if (guess_first) follower->guess(symbols_piece, tables[0].first, tables[0].second);
  if (!follower->start()) return;
  build_id_follower_ = std::move(follower);
  after_input_pieces_ = std::move(after_pieces);
  own_write_pieces_ = std::move(own_pieces);
}

// The tree hash of an incremental output: its chunk digests lie past the
// last byte its headers describe, and the file grows by them; an update's
// file may be longer (its free room at the end), and the digests lie in
// that room. Only where the tree's chunks are hashed at all, in chunks
// enough to tell apart, and where no section is sized after the layout
// (which would move that last byte).
int64_t Output_layout::reserve_chunk_digests(int64_t file_size) {
  const General_options& options = link_params->options();
  const uint64_t chunk = options.build_id_chunk_size_for_treehash();
  if (!link_params->is_incremental() || build_id_fill_ == nullptr || build_id_style_ != "tree" || chunk == 0 ||
      any_postprocessing_sections_ || options.relocatable() || strcmp(options.oformat(), "binary") == 0)
    return file_size;
  // What the section headers describe, as a reader of the file finds it.
  int64_t end = section_headers_ != nullptr ? section_headers_->offset() + section_headers_->data_size() : 0;
  for (const Output_section* os : section_list_)
    if (os->type() != elf::SHT_NOBITS && os->data_size() != 0)
      end = std::max(end, os->offset() + static_cast<int64_t>(os->data_size()));
  end = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(end), 8));
  // The digests' size and the chunks' count depend on each other; a few
  // rounds settle them (each round adds 16 bytes a chunk, far less than one).
  uint64_t count = 0;
  int64_t size = file_size;
  for (int round = 0; round < 4; ++round) {
    size = std::max(file_size, end + chunk_digests_size(count));
    const uint64_t chunks = (static_cast<uint64_t>(size) + chunk - 1) / chunk;
    if (chunks == count) break;
    count = chunks;
  }
  if (count < 2 || count > UINT32_MAX || (static_cast<uint64_t>(size) + chunk - 1) / chunk != count ||
      static_cast<uint64_t>(size) < options.build_id_min_file_size_for_treehash())
    return file_size;
  chunk_digests_.offset = end;
  chunk_digests_.chunk = chunk;
  chunk_digests_.count = count;
  return size;
}

unsigned char* Output_layout::queue_chunk_hashes(Output_image_file* output, uint64_t chunk, Task_token* blocker,
                                                 Task_scheduler* workqueue, size_t* digests_size) {
  const int64_t size = output->size();
  // A chunk larger than the file is the whole file; the sums below stay small.
  chunk = std::min<uint64_t>(chunk, static_cast<uint64_t>(size));
  const uint64_t count = (static_cast<uint64_t>(size) + chunk - 1) / chunk;
  Chunk_digest_plan& plan = chunk_digests_;
  if (plan.offset >= 0 && (plan.chunk != chunk || plan.count != count)) internal_unreachable();
  auto chunk_of = [chunk](int64_t offset) { return static_cast<uint64_t>(offset) / chunk; };
  auto chunk_end = [chunk, size](uint64_t i) { return std::min<int64_t>(static_cast<int64_t>((i + 1) * chunk), size); };
  std::vector<bool> needed(count, true);
  // The chunks the digests lie in are hashed at the close, once they are
  // written; the first of them up to the digests now.
  uint64_t deferred_from = count, deferred_to = count;
  if (plan.offset >= 0) {
    // The headers are written by now, and no page of the image is given
    // back yet: whether they say what the layout did.
    int64_t end = -1;
    plan.headers_agree = described_end(output->get_input_view(0, size), size, &end) && end == plan.offset;
    deferred_from = chunk_of(plan.offset);
    deferred_to = chunk_of(plan.offset + chunk_digests_size(count) - 1) + 1;
  }
  unsigned char* digests = new unsigned char[count * 16];
  memset(digests, 0, count * 16);
  // An update takes the previous output's digest of a chunk that it did
  // not write, that covers the same bytes as then, and that holds neither
  // the note (zero while the chunks are hashed, filled after) nor either
  // output's digests.
  std::vector<bool> written;
  int64_t page = 0;
  if (plan.previous_size >= 0 && output->written_pages(&written, &page)) {
    const int64_t note_from = build_id_fill_->offset();
    const int64_t note_to = note_from + static_cast<int64_t>(build_id_fill_->data_size());
    const uint64_t kept = plan.previous.digests.size() / 16;
    for (uint64_t i = 0; i < std::min(count, kept); ++i) {
      const int64_t from = static_cast<int64_t>(i * chunk), to = chunk_end(i);
      if (to != std::min<int64_t>(static_cast<int64_t>((i + 1) * chunk), plan.previous_size)) continue;
      if ((i >= deferred_from && i < deferred_to) || (from < note_to && note_from < to) ||
          (from < plan.previous.to && plan.previous.from < to))
        continue;
      bool touched = false;
      for (int64_t p = from / page; p <= (to - 1) / page && !touched; ++p)
        touched = static_cast<size_t>(p) >= written.size() || written[static_cast<size_t>(p)];
      if (touched) continue;
      memcpy(digests + i * 16, plan.previous.digests.data() + i * 16, 16);
      needed[i] = false;
      plan.reused.push_back(i);
    }
  }
  // The kept digests count only as the previous output's own: its note is
  // the SHA-1 over them and the digests of the chunks they lie in, which
  // are hashed from the previous output meanwhile (the close checks).
  std::vector<std::pair<uint64_t, uint64_t>> old_runs;
  Output_image_file* previous = incremental_base_ != nullptr ? incremental_base_->output_file() : nullptr;
  if (!plan.reused.empty()) {
    const int64_t note_from = build_id_fill_->offset();
    const uint64_t old_count = plan.previous.digests.size() / 16;
    const uint64_t old_first = static_cast<uint64_t>(plan.previous.from) / chunk;
    const uint64_t old_end = std::min(old_count, static_cast<uint64_t>(plan.previous.to - 1) / chunk + 1);
    if (previous == nullptr || build_id_fill_->data_size() != 20 || note_from + 20 > plan.previous_size ||
        old_first >= old_end) {
      for (uint64_t i : plan.reused) needed[i] = true;
      plan.reused.clear();
    } else {
      const unsigned char* note = previous->get_input_view(note_from, 20);
      plan.previous_note.assign(note, note + 20);
      plan.previous_own_first = old_first;
      plan.previous_own.assign((old_end - old_first) * 16, 0);
      for (uint64_t i = old_first; i < old_end; i += md5_lanes())
        old_runs.emplace_back(i, std::min(old_end, i + md5_lanes()));
    }
  }
  if (link_params->is_debugging(DEBUG_INCREMENTAL)) {
    const uint64_t again = static_cast<uint64_t>(std::count(needed.begin(), needed.end(), true));
    link_params->errors()->emit_debug("build ID: %llu of %llu chunks hashed, %llu kept",
                                      static_cast<unsigned long long>(again), static_cast<unsigned long long>(count),
                                      static_cast<unsigned long long>(count - again));
  }
  for (uint64_t i = deferred_from; i < deferred_to; ++i) needed[i] = false;
  // Each task takes as many consecutive chunks as the digest hashes side
  // by side.
  const uint64_t per_task = md5_lanes();
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (uint64_t i = 0; i < count;) {
    if (!needed[i]) {
      ++i;
      continue;
    }
    uint64_t end = i + 1;
    while (end < count && needed[end] && end - i < per_task) ++end;
    runs.emplace_back(i, end);
    i = end;
  }
  // The digest takes whole 64-byte blocks from the chunk's start, which a
  // chunk size need not keep aligned.
  const int64_t prefix_start = static_cast<int64_t>(deferred_from * chunk);
  const bool prefix = plan.offset >= 0 && (plan.offset - prefix_start) / 64 > 0;
  blocker->add_blockers(static_cast<int32_t>(runs.size() + old_runs.size() + (prefix ? 1 : 0)));
  // The hash is the last pass over the image: what it has read is
  // unmapped as it goes, all but the note that the close fills (and the
  // chunks of the digests, which it reads last).
  output->begin_last_pass(build_id_fill_->offset(),
                          build_id_fill_->offset() + static_cast<int64_t>(build_id_fill_->data_size()));
  for (const auto& [first, end] : runs) {
    const int64_t start = static_cast<int64_t>(first * chunk);
    workqueue->enqueue_task(new Hash_task(output, start, chunk_end(end - 1) - start, static_cast<int64_t>(chunk),
                                          digests + first * 16, blocker));
  }
  for (const auto& [first, end] : old_runs) {
    const int64_t start = static_cast<int64_t>(first * chunk);
    const int64_t stop = std::min<int64_t>(static_cast<int64_t>(end * chunk), plan.previous_size);
    workqueue->enqueue_task(new Hash_task(previous, start, stop - start, static_cast<int64_t>(chunk),
                                          plan.previous_own.data() + (first - plan.previous_own_first) * 16, blocker));
  }
  if (prefix) {
    plan.prefix_end = prefix_start + (plan.offset - prefix_start) / 64 * 64;
    workqueue->enqueue_task(new Hash_task(output, prefix_start, plan.prefix_end - prefix_start,
                                          static_cast<int64_t>(chunk), digests + deferred_from * 16, blocker,
                                          &plan.prefix));
  }
  *digests_size = count * 16;
  return digests;
}

// Digests kept by a previous output whose note they do not give (changed
// since that link) are not taken: those chunks are hashed here instead.
void Output_layout::check_kept_chunk_digests(Output_image_file* file, unsigned char* digests) {
  Chunk_digest_plan& plan = chunk_digests_;
  if (plan.reused.empty()) return;
  std::vector<unsigned char> old = plan.previous.digests;
  memcpy(old.data() + plan.previous_own_first * 16, plan.previous_own.data(), plan.previous_own.size());
  unsigned char id[20];
  sha1_of_buffer(old.data(), old.size(), id);
  if (memcmp(id, plan.previous_note.data(), 20) == 0) return;
  if (link_params->is_debugging(DEBUG_INCREMENTAL))
    link_params->errors()->emit_debug("build ID: the previous output's chunk digests do not give its note");
  const int64_t size = file->size();
  for (uint64_t i : plan.reused) {
    const int64_t from = static_cast<int64_t>(i * plan.chunk);
    const int64_t to = std::min<int64_t>(from + static_cast<int64_t>(plan.chunk), size);
    md5_of_buffer(file->get_input_view(from, to - from), static_cast<size_t>(to - from), digests + i * 16);
  }
}

// The chunks that hold the digests, once they are written: the first from
// its part before them. The digests go where the headers say the file's
// described bytes end; should they say otherwise, they are left out (the
// next update then hashes every chunk).
void Output_layout::finish_chunk_digests(Output_image_file* file, unsigned char* digests) {
  const Chunk_digest_plan& plan = chunk_digests_;
  const int64_t size = file->size();
  const int64_t to = plan.offset + chunk_digests_size(plan.count);
  const uint64_t first = static_cast<uint64_t>(plan.offset) / plan.chunk;
  const uint64_t last = static_cast<uint64_t>(to - 1) / plan.chunk;
  if (plan.headers_agree) {
    for (uint64_t i = first; i <= last; ++i) memset(digests + i * 16, 0, 16);
    write_chunk_digests(file->get_output_view(plan.offset, to - plan.offset), link_params->target().is_big_endian(),
                        plan.chunk, size, digests, plan.count);
  }
  for (uint64_t i = first; i <= last; ++i) {
    const int64_t from = static_cast<int64_t>(i * plan.chunk);
    const int64_t chunk_to = std::min<int64_t>(from + static_cast<int64_t>(plan.chunk), size);
    md5_ctx state;
    int64_t at = from;
    if (i == first && plan.prefix_end > from) {
      state = plan.prefix;
      at = plan.prefix_end;
    } else {
      md5_start(&state);
    }
    md5_add_bytes(file->get_input_view(at, chunk_to - at), static_cast<size_t>(chunk_to - at), &state);
    md5_finish_digest(&state, digests + i * 16);
  }
}

void Output_layout::write_build_id(Output_image_file* file, unsigned char* digests, size_t digests_size) {
  if (build_id_fill_ == nullptr) return;
  unsigned char* view =
      file->get_output_view(build_id_fill_->offset(), static_cast<int64_t>(build_id_fill_->data_size()));
  if (digests != nullptr) {
    check_kept_chunk_digests(file, digests);
    if (chunk_digests_.offset >= 0) finish_chunk_digests(file, digests);
    sha1_of_buffer(digests, digests_size, view);
    delete[] digests;
    return;
  }
  if (build_id_follower_ != nullptr) {
    build_id_follower_->finish(view, build_id_fill_->offset(),
                               build_id_fill_->offset() + static_cast<int64_t>(build_id_fill_->data_size()));
    return;
  }
  // The description bytes are still zero while the file is hashed. The
  // hash is the last pass over the file: what it has read is unmapped
  // while it goes on, all but the note it fills.
  const unsigned char* bytes = file->get_output_view(0, output_file_size_);
  const bool sha1 = build_id_style_ == "sha1" || build_id_style_ == "tree";
  if (!sha1 && build_id_style_ != "md5") internal_unreachable();
  file->begin_last_pass(build_id_fill_->offset(),
                        build_id_fill_->offset() + static_cast<int64_t>(build_id_fill_->data_size()));
  // A whole number of the digests' 64-byte blocks.
  constexpr size_t piece = size_t{2} << 20;
  const size_t total = static_cast<size_t>(output_file_size_);
  sha1_ctx sha1_state;
  md5_ctx md5_state;
  if (sha1)
    sha1_start(&sha1_state);
  else
    md5_start(&md5_state);
  for (size_t done = 0; done < total;) {
    const size_t length = std::min(piece, total - done);
    if (sha1)
      sha1_add_bytes(bytes + done, length, &sha1_state);
    else
      md5_add_bytes(bytes + done, length, &md5_state);
    done += length;
    file->passed(static_cast<int64_t>(done));
  }
  if (sha1)
    sha1_finish_digest(&sha1_state, view);
  else
    md5_finish_digest(&md5_state, view);
}

void Output_layout::write_binary(Output_image_file* image) const {
  internal_assert(strcmp(link_params->options().oformat(), "binary") == 0);
  uint64_t size = 0;
  for (const Program_segment* segment : segment_list_)
    if (segment->type() == elf::PT_LOAD && segment->filesz() > 0 && segment->paddr() + segment->filesz() > size)
      size = segment->paddr() + segment->filesz();
  Output_image_file binary(link_params->options().output());
  binary.open_output(static_cast<int64_t>(size));
  for (const Program_segment* segment : segment_list_) {
    if (segment->type() != elf::PT_LOAD || segment->filesz() == 0) continue;
    int64_t length = static_cast<int64_t>(segment->filesz());
    memcpy(binary.get_output_view(static_cast<int64_t>(segment->paddr()), length),
           image->get_output_view(segment->offset(), length), static_cast<size_t>(length));
  }
  binary.close_output_file();
}

void finish_output_file(const General_options& options, Output_layout* layout, Output_image_file* output,
                        bool runs_alone, unsigned char* digests, size_t digests_size) {
  // While the build ID is worked out on this thread, the memory the link
  // no longer needs is handed back on another: the pages of the inputs'
  // mappings, the merged strings (written by now; only the statistics ask
  // for them later) and what the allocator holds free. Only when nothing
  // else runs or can start: no task may touch a file's views meanwhile.
  std::thread release;
  // A build-ID note to fill and no chunk digests: the whole file is hashed.
  const bool hashes_whole_file = layout->build_id_fill() != nullptr && digests == nullptr;
  if (hashes_whole_file && runs_alone) {
    const bool keep_strings = options.stats();
    start_thread(&release, [keep_strings, layout] {
      File_read::forget_mapped_pages();
      if (!keep_strings) layout->release_merged_strings();
#ifdef __GLIBC__
      malloc_trim(0);
#endif
    });
  }
  layout->write_build_id(output, digests, digests_size);
  if (strcmp(options.oformat(), "binary") == 0) layout->write_binary(output);
  output->close_output_file();
  if (release.joinable()) release.join();
}

// The write tasks. Each holds its blockers: the queue lowers them when the
// task has run.

Task_token* Write_symbols_task::blocking_token() { return nullptr; }
void Write_symbols_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, final_blocker_); }
void Write_symbols_task::run(Task_scheduler*) {
  if (symtab_ != nullptr)
    symtab_->write_globals(sympool_, dynpool_, xindex_entries(layout_->symtab_xindex()),
                           xindex_entries(layout_->dynsym_xindex()), output_);
  if (follower_ != nullptr) follower_->writer_done(Build_id_follower::symbols_writer);
}
std::string Write_symbols_task::task_name() const { return "Write_symbols_task"; }

Task_token* Write_sections_task::blocking_token() { return nullptr; }
void Write_sections_task::fill_lock_set(Task_lock_set* lock_set) {
  lock_set->add(this, output_sections_blocker_);
  if (input_sections_blocker_ != nullptr) lock_set->add(this, input_sections_blocker_);
  lock_set->add(this, final_blocker_);
}
void Write_sections_task::run(Task_scheduler*) {
  layout_->write_output_sections(output_);
  if (follower_ != nullptr) follower_->writer_done(Build_id_follower::sections_writer);
}
std::string Write_sections_task::task_name() const { return "Write_sections_task"; }

Task_token* Write_data_task::blocking_token() { return nullptr; }
void Write_data_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, final_blocker_); }
void Write_data_task::run(Task_scheduler*) {
  layout_->write_data(symtab_, output_);
  if (follower_ != nullptr) follower_->writer_done(Build_id_follower::headers_writer);
}
std::string Write_data_task::task_name() const { return "Write_data_task"; }

Task_token* Write_after_input_sections_task::blocking_token() {
  internal_assert(input_sections_blocker_->is_blocker());
  return input_sections_blocker_->is_blocked() ? input_sections_blocker_ : nullptr;
}
void Write_after_input_sections_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, final_blocker_); }
void Write_after_input_sections_task::run(Task_scheduler*) {
  layout_->write_sections_after_input_sections(output_);
  if (follower_ != nullptr) follower_->rest_done();
}
std::string Write_after_input_sections_task::task_name() const { return "Write_after_input_sections_task"; }

Task_token* Hash_task::blocking_token() { return nullptr; }
void Hash_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, final_blocker_); }
void Hash_task::run(Task_scheduler*) {
  // The chunks go side by side a step at a time, and what each step has
  // read is given back while the next runs: the image is unmapped behind
  // the hash, not after it.
  constexpr size_t step = size_t{512} << 10;
  const unsigned char* bytes = output_->get_input_view(offset_, size_);
  md5_ctx states[16];
  md5_ctx* each[16];
  const unsigned char* at[16];
  size_t whole[16], lens[16];
  const void* data[16];
  size_t count = 0;
  for (int64_t from = 0; from < size_; from += chunk_) {
    if (count == 16) internal_unreachable();
    md5_start(&states[count]);
    each[count] = &states[count];
    at[count] = bytes + from;
    whole[count] = static_cast<size_t>(std::min(chunk_, size_ - from)) & ~size_t{63};
    ++count;
  }
  for (size_t done = 0;; done += step) {
    bool any = false;
    for (size_t j = 0; j < count; ++j) {
      lens[j] = done < whole[j] ? std::min(step, whole[j] - done) : 0;
      data[j] = at[j] + std::min(done, whole[j]);
      any |= lens[j] != 0;
    }
    if (!any) break;
    md5_add_blocks_side_by_side(each, data, lens, count);
    for (size_t j = 0; j < count; ++j) {
      if (lens[j] == 0) continue;
      const int64_t start = offset_ + (at[j] - bytes) + static_cast<int64_t>(done);
      output_->passed_range(start, start + static_cast<int64_t>(lens[j]));
    }
  }
  for (size_t j = 0; j < count; ++j) {
    const size_t length = static_cast<size_t>(std::min(chunk_, size_ - (at[j] - bytes)));
    md5_add_bytes(at[j] + whole[j], length - whole[j], &states[j]);
    if (unfinished_ != nullptr) {
      if (count != 1 || length != whole[j]) internal_unreachable();
      *unfinished_ = states[j];
      continue;
    }
    md5_finish_digest(&states[j], destination_ + 16 * j);
  }
}
std::string Hash_task::task_name() const { return "Hash_task"; }

// What the middle stage calls that has nothing to do until its producers
// exist.

void report_layout_statistics(const Output_layout* layout) { layout->report_statistics(); }

void Output_layout::report_statistics() const {
  namepool_->print_pool_statistics("section name pool");
  sympool_->print_pool_statistics("output symbol name pool");
  dynpool_->print_pool_statistics("dynamic name pool");
  for (Output_section* os : section_list_) os->print_merge_stats_of_members();
}

void Output_layout::print_layout_to_map_file(Map_file_writer* map_file) const {
  for (const Program_segment* segment : segment_list_) segment->write_segment_sections_to_map(map_file);
  for (const Output_section* os : unattached_section_list_) os->do_print_to_mapfile(map_file);
}

}  // namespace quarry
