// Output_layout, second half: the finalisation that runs once all input is
// placed. It orders the segments, gives every section and segment its
// address, file offset and index, makes the symbol tables, string tables
// and section headers, and the special sections made in the middle stage:
// .dynamic, .interp, the notes (linker version, build ID) and the stack
// segment.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>
#include <cerrno>
#include <cstring>

#include "linker/base/descriptors.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/timer.h"
#include "linker/base/worker-team.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"

#include "linker/incremental/incremental.h"
#include "linker/script/script.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"
#include "utility/safe-ctype.h"

namespace quarry {

namespace {

// The order of program headers: PT_PHDR, PT_INTERP, the loads by address,
// then the rest by type, with PT_TLS and PT_GNU_RELRO last. The walk that
// writes headers follows this order, so every tie must be settled here.
bool segment_precedes(const Program_segment* a, const Program_segment* b, bool script_phdrs) {
  if (a == b) return false;
  uint32_t ta = a->type(), tb = b->type();
  if (ta == elf::PT_PHDR || tb == elf::PT_PHDR) {
    internal_assert(ta != tb);
    return ta == elf::PT_PHDR;
  }
  if (ta == elf::PT_INTERP || tb == elf::PT_INTERP) {
    internal_assert(ta != tb);
    return ta == elf::PT_INTERP;
  }
  if ((ta == elf::PT_LOAD) != (tb == elf::PT_LOAD)) return ta == elf::PT_LOAD;
  if (ta != elf::PT_LOAD) {
    auto rank = [](uint32_t t) { return t == elf::PT_GNU_RELRO ? 2 : t == elf::PT_TLS ? 1 : 0; };
    if (rank(ta) != rank(tb)) return rank(ta) < rank(tb);
    if (ta != tb) return ta < tb;
    if (a->flags() != b->flags()) return a->flags() < b->flags();
    internal_assert(script_phdrs);
    return false;
  }
  if (a->are_addresses_set() != b->are_addresses_set()) return a->are_addresses_set();
  if (a->are_addresses_set()) {
    bool a_empty = a->count_section_entries() == 0, b_empty = b->count_section_entries() == 0;
    if (a_empty != b_empty) return a_empty;
    uint64_t la = a->paddr(), lb = b->paddr();
    if (la != lb) return la < lb;
  }
  if (a->is_large_data_segment() != b->is_large_data_segment()) return !a->is_large_data_segment();
  uint32_t fa = a->flags(), fb = b->flags();
  if ((fa & elf::PF_W) != (fb & elf::PF_W)) return (fa & elf::PF_W) == 0;
  if ((fa & elf::PF_W) != 0) {
    bool da = a->segment_has_file_data(), db = b->segment_has_file_data();
    if (da != db) return da;
  }
  if ((fa & elf::PF_X) != (fb & elf::PF_X)) return (fa & elf::PF_X) != 0;
  if ((fa & elf::PF_R) != (fb & elf::PF_R)) return (fa & elf::PF_R) == 0;
  return false;
}

int symbol_size_for_target() {
  int size = link_params->target().get_size();
  if (size == 32) return elf::Elf_sizes<32>::sym_size;
  if (size == 64) return elf::Elf_sizes<64>::sym_size;
  internal_unreachable();
}

// Note header words are in the output's byte order.
void put_word(unsigned char* p, uint32_t value) {
  if (link_params->target().is_big_endian())
    elf::write_value<true>(p, value);
  else
    elf::write_value<false>(p, value);
}

// The threads of a pass over every object's local symbols: one for each
// eight objects read, up to the stage's helpers. An update's unchanged
// object takes its locals from the previous output's records at a small
// part of the cost of one read (a thousand of them are a few hundred
// microseconds), so it counts for 1/256 of one: helpers for less cost
// more to call in than they take over.
unsigned local_symbol_threads(const Object_registry* registry) {
  const size_t relobjs = registry->number_of_relobjs();
  size_t unchanged = 0;
  if (link_params->is_incremental_update())
    for (size_t i = 0; i < relobjs; ++i) unchanged += registry->relobj(i)->is_incremental_object() ? 1 : 0;
  const size_t weight = relobjs - unchanged + unchanged / 256;
  return static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), weight / 8 + 1));
}

// STEP (i) for every object I below COUNT on TEAM, each with its messages
// deferred: whether it ran through (STEP returned true), object by object.
// One that did not is left to the caller, to take in object order.
template <typename Step>
std::vector<char> run_deferring(Worker_team* team, size_t count, const Step& step) {
  std::vector<char> through(count, 0);
  team->for_each_index(count, [&](size_t i) {
    Diagnostic_deferral deferral;
    try {
      through[i] = step(i) ? 1 : 0;
    } catch (const Diagnostic_deferred&) {
    }
  });
  return through;
}

// Every object's locals numbered from INDEX in registry order, with their
// final values; returns the next index. The objects settle their values
// side by side and count what they keep; the numbers follow from the
// counts. An object whose settling has a message to give settles the rest
// in registry order, from the symbol that has it, so that the messages
// come as on one thread; the values and numbers come out the same.
uint32_t finalize_local_symbols(const Object_registry* registry, Global_symbol_table* symtab, uint32_t index,
                                int symsize) {
  const size_t relobjs = registry->number_of_relobjs();
  auto offset_of = [symsize](uint32_t at) { return static_cast<off_t>(uint64_t{at} * static_cast<uint64_t>(symsize)); };
  const unsigned threads = local_symbol_threads(registry);
  if (threads <= 1) {
    for (size_t i = 0; i < relobjs; ++i)
      index = registry->relobj(i)->finalize_local_symbols(index, offset_of(index), symtab);
    return index;
  }
  std::vector<Local_settling> progress(relobjs);
  Worker_team team(threads);
  const std::vector<char> settled = run_deferring(&team, relobjs, [&](size_t i) {
    registry->relobj(i)->do_settle_local_values(&progress[i], symtab);
    return true;
  });
  std::vector<uint32_t> first(relobjs);
  for (size_t i = 0; i < relobjs; ++i) {
    if (!settled[i]) registry->relobj(i)->do_settle_local_values(&progress[i], symtab);
    first[i] = index;
    index += progress[i].numbered;
  }
  team.for_each_index(relobjs, [&](size_t i) {
    const uint32_t end = registry->relobj(i)->do_number_local_symbols(first[i], offset_of(first[i]));
    internal_assert(end == first[i] + progress[i].numbered);
  });
  return index;
}

}  // namespace

// Between relaxation passes: segments back as saved (those made during the
// pass go), sections back to their saved members without places, and the
// data made for the pass (header fill, code padding) dropped.
void Output_layout::reset_for_relaxation(
    const std::vector<std::pair<Program_segment*, Program_segment>>& saved_segments) {
  std::vector<Program_segment*> kept;
  for (Program_segment* segment : segment_list_) {
    auto saved = std::find_if(saved_segments.begin(), saved_segments.end(),
                              [segment](const auto& entry) { return entry.first == segment; });
    if (saved == saved_segments.end()) {
      delete segment;
      continue;
    }
    *segment = saved->second;
    kept.push_back(segment);
  }
  segment_list_ = kept;
  tls_segment_ = relro_segment_ = interp_segment_ = nullptr;
  for (Program_segment* segment : segment_list_) {
    if (segment->type() == elf::PT_TLS) tls_segment_ = segment;
    if (segment->type() == elf::PT_GNU_RELRO) relro_segment_ = segment;
    if (segment->type() == elf::PT_INTERP) interp_segment_ = segment;
  }
  for (Output_section* os : section_list_) {
    os->restore_states();
    if (os->section_offsets_need_adjustment()) os->adjust_section_offsets();
    os->clear_address_and_offset();
  }
  // Which NOLOAD sections no segment maps is the script's to say again.
  // remove_if, not std::erase_if: the latter's reference_wrapper of the
  // lambda names its source path in the debug info, whatever the prefix map.
  unattached_section_list_.erase(
      std::remove_if(unattached_section_list_.begin(), unattached_section_list_.end(),
                     [](const Output_section* os) { return os->is_noload() && (os->flags() & elf::SHF_ALLOC) != 0; }),
      unattached_section_list_.end());
  for (Output_data* data : special_outputs_) data->clear_address_and_offset();
  for (Output_data* data : relaxation_outputs_) delete data;
  relaxation_outputs_.clear();
  for (Output_section_data* data : script_outputs_) delete data;
  script_outputs_.clear();
}

bool Output_layout::is_script_output(const Output_data* data) const {
  return std::find(script_outputs_.begin(), script_outputs_.end(), data) != script_outputs_.end();
}

// With relaxation debugging the second pass must lay every section out
// exactly as the first did.
void Output_layout::check_relaxation_pass(int pass, std::vector<Section_place>* first_pass) const {
  auto place_of = [](const Output_section* os) {
    return Section_place{os, os->address_is_set() ? os->address() : 0,
                         os->size_is_final() ? static_cast<int64_t>(os->data_size()) : -1,
                         os->offset_is_set() ? os->offset() : -1};
  };
  if (pass == 0) {
    for (const Output_section* os : section_list_) first_pass->push_back(place_of(os));
    return;
  }
  size_t i = 0;
  for (const Output_section* os : section_list_) {
    if (i >= first_pass->size()) report_fatal(_("Section_info of %s missing.\n"), os->name());
    const Section_place& before = (*first_pass)[i++];
    if (before.section != os)
      report_fatal(_("Section order changed.  Expecting %s but see %s\n"), before.section->name(), os->name());
    Section_place now = place_of(os);
    if (now.address != before.address || now.size != before.size || now.offset != before.offset)
      report_fatal(_("Section %s changed.\n"), os->name());
  }
}

// The file holds at least the bytes of every input section: their zeros
// are written while the relocations are scanned and the file is laid out (a
// larger file is zeroed further when its offsets are known, a smaller one
// cut). Compressed sections are smaller than their inputs, so they leave it.
void Output_layout::zero_input_bytes_ahead() const {
  if (output_file_ == nullptr || strcmp(link_params->options().compress_debug_sections(), "none") != 0) return;
  uint64_t known = 0;
  for (const Output_section* os : section_list_) known += os->file_bytes_known_early();
  zero_output_ahead(static_cast<int64_t>(std::min<uint64_t>(known, INT64_MAX)));
}

void Output_layout::finalize_sections(const Object_registry* registry, Global_symbol_table* symtab, Target* target) {
  target->do_finalize_sections(this, registry, symtab);

  // The strings of merged sections that are not loaded are pooled on other
  // threads while the loaded part is laid out, those not started ahead in
  // the middle stage among them.
  start_settling_merged_strings(false);

  // What the target's sections add.
  zero_input_bytes_ahead();

  // Local symbol names go into the pools before any offset is fixed. The
  // pools' maps are made for the names kept rather than for every local of
  // every input: most locals are dropped, and a map sized for all of them
  // is mostly fresh memory whose pages are touched once at random. The
  // tables' bytes do not depend on the maps' sizes.
  add_local_symbol_names(registry);

  if (have_stabstr_section_) link_stab_string_sections();
}

void Output_layout::create_dynamic_sections(const Object_registry* registry, Global_symbol_table* symtab,
                                            Target* target) {
  const General_options& options = link_params->options();
  if (options.relocatable() || link_params->doing_static_link()) return;
  // PT_PHDR is the first segment made, so that it leads the program
  // headers; a script's own PHDRS says where the headers go instead.
  if (!(have_sections_clause() && have_phdrs_clause())) phdr_segment_ = make_output_segment(elf::PT_PHDR, elf::PF_R);
  create_dynamic_symtab(registry, symtab);
  if ((!options.shared() || options.dynamic_linker() != nullptr) && interp_segment_ == nullptr) create_interp(target);
  complete_dynamic_tags(registry, symtab);
  // The local names are in the pool by now (finalize_sections).
  dynpool_->assign_string_offsets();
  create_version_sections(symtab);
  set_dynamic_symbol_size();
}

int64_t Output_layout::finalize_layout(const Object_registry* registry, Global_symbol_table* symtab, Target* target,
                                       const Task* task) {
  const General_options& options = link_params->options();
  bool relocatable = options.relocatable();
  Program_segment* phdr_seg = phdr_segment_;
  Output_segment_headers* segment_headers = nullptr;
  if (!relocatable) segment_headers = new Output_segment_headers(&segment_list_);
  file_header_ = new Output_file_header(target, symtab, segment_headers);
  special_outputs_.push_back(file_header_);
  if (segment_headers != nullptr) special_outputs_.push_back(segment_headers);

  // A target that grows stubs between passes lays the file out again after
  // each growth; every pass starts from the segments and sections as they
  // are now, so they are saved first. Relaxation debugging runs two passes
  // on any target and checks that the second changes nothing.
  bool debugging = link_params->is_debugging(DEBUG_RELAXATION);
  bool may_relax = target->do_relaxation_wanted();
  std::vector<std::pair<Program_segment*, Program_segment>> saved_segments;
  if (debugging || may_relax) {
    for (Program_segment* segment : segment_list_) saved_segments.emplace_back(segment, *segment);
    for (Output_section* os : section_list_) os->save_states();
    if (debugging) {
      for (Output_section* os : section_list_) internal_assert(os->do_address_and_offset_are_clear());
      for (Output_data* data : special_outputs_) internal_assert(data->do_address_and_offset_are_clear());
      for (Output_data* data : relaxation_outputs_) internal_assert(data->do_address_and_offset_are_clear());
      for (Output_data* data : script_outputs_) internal_assert(data->do_address_and_offset_are_clear());
    }
  }

  // Under SECTIONS the script gives the addresses and makes the segments,
  // again on every pass; it names the segment that holds the headers.
  // A script whose addresses fail (a region overflowed, a dot moved back)
  // ends the link here: segments laid out from them would only add faults
  // of their own, or an output of any size.
  auto header_segment = [&]() -> Program_segment* {
    if (!have_sections_clause()) return relocatable ? nullptr : find_first_load_seg(target);
    const int errors = link_params->errors()->error_count();
    Program_segment* segment = set_section_addresses_from_script(script_, symtab, this);
    if (link_params->errors()->error_count() != errors) cleanup_and_exit(1);
    return segment;
  };
  const int errors_before_layout = link_params->errors()->error_count();
  Program_segment* load_seg = header_segment();
  uint32_t shndx = 1;
  std::vector<Section_place> first_pass;
  int64_t offset = 0;
  for (int pass = 0;; ++pass) {
    offset = assign_addresses_for_pass(pass, target, &load_seg, phdr_seg, segment_headers, file_header_, &shndx);
    if (debugging) check_relaxation_pass(pass, &first_pass);
    bool again = debugging ? pass == 0 : may_relax && target->do_relax(pass + 1, registry, symtab, this, task);
    if (!again) break;
    reset_for_relaxation(saved_segments);
    if (have_sections_clause()) script_->sections_plan().forget_script_segments();
    load_seg = header_segment();
  }
  if (link_params->errors()->error_count() == errors_before_layout && !relocatable) {
    if (options.check_sections()) check_load_segment_addresses();
    // The headers start the file, so the segment that holds them must start
    // on a page in memory too; a script's segment whose lowest section is
    // loaded elsewhere (AT) can leave it no such start.
    if (file_header_->offset_is_set() && file_header_->offset() != 0)
      report_error(_("sections loaded on first page without room for file and program headers are not supported"));
  }
  // Segments that overlap or run backward are no layout: the headers, the
  // relocations and the sections written from it would only report faults
  // of their own (or fail on states the layout never reached).
  if (link_params->errors()->error_count() != errors_before_layout) cleanup_and_exit(1);

  // The loaded part of the file is laid out: its zeros may be written
  // while the rest is.
  zero_output_ahead(offset);

  // __ehdr_start names the file header as loaded, or nothing when no load
  // segment holds it.
  if (symtab != nullptr) {
    Global_symbol* ehdr_start = find_symbol_by_name(symtab, "__ehdr_start", nullptr);
    if (ehdr_start != nullptr && ehdr_start->is_predefined()) {
      if (load_seg != nullptr)
        ehdr_start->set_output_segment(load_seg, segment_start);
      else
        ehdr_start->mark_undefined();
    }
  }

  offset = set_section_offsets(offset, 0);
  set_section_indexes(&shndx);
  create_symtab_sections(registry, symtab, shndx, &offset);
  // A symbol that got no value would be applied as 0 by every relocation
  // against it, each with a fault of its own.
  if (link_params->errors()->error_count() != errors_before_layout) cleanup_and_exit(1);
  if (dynsym_section_ != nullptr) assign_local_dynsym_offsets(registry);
  // Script and --defsym assignments, now that every address is final.
  if (script_ != nullptr && symtab != nullptr) finalize_script_symbols(script_, symtab, this);
  if (incremental_inputs_ != nullptr) {
    incremental_inputs_->finalize_incremental_strtab();
    create_incremental_info_sections(symtab);
  }
  create_shstrtab();
  offset = set_section_offsets(offset, 0);
  set_section_indexes(&shndx);
  create_shdrs(&offset);
  if (!any_postprocessing_sections_) {
    offset = set_section_offsets(offset, 1);
    offset = set_section_offsets(offset, 2);
  }
  file_header_->attach_section_table(section_headers_, shstrtab_section_);
  // An update's file holds at least what its kept sections hold.
  if (incremental_base_ != nullptr) offset = std::max(offset, free_list_->length());
  offset = reserve_chunk_digests(offset);
  set_output_layout_complete(true);
  output_file_size_ = offset;
  return offset;
}

// The objects find their symbol tables, decide which locals they keep and
// list the names on several threads; the names then go into the pools one
// object after another, in the order that gives each its key and offset.
// An object whose mapping or listing has a message to give does that step
// again in that order, so that its messages come as on one thread; the
// decisions come out the same.
void Output_layout::add_local_symbol_names(const Object_registry* registry) {
  const size_t relobjs = registry->number_of_relobjs();
  const unsigned threads = local_symbol_threads(registry);
  if (threads <= 1) {
    for (size_t i = 0; i < relobjs; ++i) registry->relobj(i)->do_count_local_symbols(sympool_, dynpool_);
    return;
  }
  std::vector<Local_symbol_names> locals(relobjs);
  std::vector<char> mapped(relobjs, 0);
  Worker_team team(threads);
  const std::vector<char> listed = run_deferring(&team, relobjs, [&](size_t i) {
    registry->relobj(i)->do_map_local_symbols(&locals[i]);
    mapped[i] = 1;
    if (locals[i].in_order) return false;
    registry->relobj(i)->do_list_local_names(&locals[i]);
    return true;
  });
  // What the mapping has to say comes before any listing's message, as
  // when every object is mapped before the first is listed.
  for (size_t i = 0; i < relobjs; ++i)
    if (!mapped[i]) registry->relobj(i)->do_map_local_symbols(&locals[i]);
  size_t symtab_names = 0, dynsym_names = 0;
  for (const Local_symbol_names& names : locals) {
    symtab_names += names.symtab.size();
    dynsym_names += names.dynsym.size();
  }
  // Room for every name listed, repeats among them, so that the map does
  // not grow while they are added and the slots can be loaded ahead.
  sympool_->reserve_capacity(static_cast<uint32_t>(std::min<size_t>(symtab_names, 0xffffffffu)));
  if (dynsym_names != 0) dynpool_->reserve_capacity(static_cast<uint32_t>(std::min<size_t>(dynsym_names, 0xffffffffu)));
  auto add_names = [](Strtab_pool<char>* pool, const std::vector<Local_symbol_names::Name>& list) {
    constexpr size_t ahead = 8;
    for (size_t k = 0; k < list.size() && k < ahead; ++k) pool->prefetch_slot(list[k].hash);
    for (size_t k = 0; k < list.size(); ++k) {
      if (k + ahead < list.size()) pool->prefetch_slot(list[k + ahead].hash);
      const Local_symbol_names::Name& name = list[k];
      pool->add_with_hash(name.text, name.length, name.hash, true, nullptr);
    }
  };
  for (size_t i = 0; i < relobjs; ++i) {
    if (!listed[i]) registry->relobj(i)->do_list_local_names(&locals[i]);
    add_names(dynpool_, locals[i].dynsym);
    add_names(sympool_, locals[i].symtab);
  }
}

void Output_layout::start_settling_merged_strings(bool ahead) {
  if (link_params->options().relocatable() || link_params->is_incremental()) return;
  for (Output_section* os : section_list_)
    if (ahead || (os->flags() & elf::SHF_ALLOC) == 0) os->start_settling_merged_strings(ahead);
}

void Output_layout::set_section_indexes(uint32_t* shndx) {
  for (Output_section* os : unattached_section_list_) {
    if (!os->has_out_shndx()) {
      os->do_set_out_shndx(*shndx);
      ++*shndx;
    }
  }
}

Program_segment* Output_layout::find_first_load_seg(const Target* target) {
  const General_options& options = link_params->options();
  Program_segment* best = nullptr;
  for (Program_segment* segment : segment_list_) {
    if (segment->type() != elf::PT_LOAD || (segment->flags() & elf::PF_R) == 0) continue;
    if (!options.omagic() && (segment->flags() & elf::PF_W) != 0) continue;
    if (target->isolate_execinstr() && (segment->flags() & elf::PF_X) != 0) continue;
    if (best == nullptr || segment_precedes(segment, best, false)) best = segment;
  }
  if (best != nullptr) return best;
  internal_assert(!(have_sections_clause() && have_phdrs_clause()));
  return make_output_segment(elf::PT_LOAD, elf::PF_R);
}

int64_t Output_layout::assign_addresses_for_pass(int, Target* target, Program_segment** load_seg,
                                                 Program_segment* phdr_seg, Output_segment_headers* segment_headers,
                                                 Output_file_header* file_header, uint32_t* shndx) {
  const General_options& options = link_params->options();
  bool relocatable = options.relocatable();
  if (strcmp(options.oformat(), "elf") != 0 && strcmp(options.oformat(), "binary") == 0) *load_seg = nullptr;
  uint64_t page = abi_page_size();
  // The headers' segment starts on a page: an address that is not on one
  // leaves them out of every load.
  const bool headers_address_given =
      target->isolate_execinstr() ? options.Trodata_segment_given() : options.Ttext_given();
  const uint64_t headers_address = target->isolate_execinstr() ? options.Trodata_segment() : options.Ttext();
  if (headers_address_given && page != 0 && headers_address % page != 0) {
    *load_seg = nullptr;
    phdr_seg = nullptr;
  }
  internal_assert(phdr_seg == nullptr || *load_seg != nullptr || have_sections_clause());

  Output_data* fill = nullptr;
  if (*load_seg != nullptr && (*load_seg)->are_addresses_set() && !have_sections_clause() && !relocatable) {
    uint64_t headers = file_header->current_data_size() + segment_headers->current_data_size();
    uint64_t p = (*load_seg)->paddr();
    uint64_t new_p = page == 0 ? p - headers : (p - headers) / page * page;
    uint64_t d = p - new_p;
    if (p < d || (*load_seg)->vaddr() < d) {
      *load_seg = nullptr;
    } else {
      (*load_seg)->preset_addresses((*load_seg)->vaddr() - d, new_p);
      if (d != headers) fill = new Output_data_zero_fill(d - headers, 0);
    }
  }
  if (!relocatable) {
    internal_assert(segment_headers != nullptr);
    if (*load_seg != nullptr) {
      if (fill != nullptr) {
        relaxation_outputs_.push_back(fill);
        (*load_seg)->add_initial_output_data(fill);
      }
      (*load_seg)->add_initial_output_data(segment_headers);
      (*load_seg)->add_initial_output_data(file_header);
    }
    if (phdr_seg != nullptr) phdr_seg->add_initial_output_data(segment_headers);
    if (have_sections_clause() && have_phdrs_clause())
      script_->sections_plan().put_headers_in_phdrs(file_header, segment_headers);
  } else if (*load_seg != nullptr) {
    (*load_seg)->add_initial_output_data(file_header);
  }
  *shndx = 1;
  return relocatable ? set_relocatable_offsets(file_header, shndx) : set_segment_offsets(target, *load_seg, shndx);
}

int64_t Output_layout::set_segment_offsets(const Target* target, Program_segment* load_seg, uint32_t* shndx) {
  const General_options& options = link_params->options();
  // A script's segments may tie (PHDRS entries, or one PT_NOTE per run of
  // notes): the stable sort keeps them in the order they were made.
  bool script_segments = have_sections_clause();
  std::stable_sort(segment_list_.begin(), segment_list_.end(),
                   [script_segments](const Program_segment* a, const Program_segment* b) {
                     return segment_precedes(a, b, script_segments);
                   });

  // A section given its address (--section-start) makes its segment sort
  // before the one that holds the headers, which would leave the headers
  // in a segment that does not start the file. Without code isolated in
  // segments of its own there is no second pass that lays the earlier
  // segments out again, so the header segment is laid out first and the
  // load segments are put in address order afterwards.
  if (load_seg != nullptr && !target->isolate_execinstr()) {
    auto first = std::find_if(segment_list_.begin(), segment_list_.end(),
                              [](const Program_segment* s) { return s->type() == elf::PT_LOAD; });
    auto at = std::find(segment_list_.begin(), segment_list_.end(), load_seg);
    if (first != segment_list_.end() && at != segment_list_.end() && first < at) std::rotate(first, at, at + 1);
  }

  uint64_t page = abi_page_size();
  uint64_t start;
  if (options.Ttext_given())
    start = options.Ttext();
  else if (options.shared() || options.pie())
    start = 0;
  else
    start = std::max(target->default_text_segment_address(), page);

  int64_t off = 0;
  if (load_seg == nullptr) {
    for (Output_data* data : special_outputs_) {
      off = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(off), data->do_alignment()));
      data->assign_address_and_offset(0, off);
      off += static_cast<int64_t>(data->data_size());
    }
  }
  uint32_t increase_relro = have_sections_clause() ? 0 : increase_relro_;
  bool magic = options.omagic() || options.nmagic();
  uint64_t addr = start;
  bool first_load = true;
  // A target that keeps code in segments of its own starts the file with
  // the headers' segment even when code segments come before it in memory:
  // the file offset starts again at 0 there, and the segments before it are
  // laid out again after the last one, at their addresses.
  const bool isolate = target->isolate_execinstr();
  bool load_seg_after_others = false;
  uint32_t shndx_at_start = *shndx;
  uint32_t shndx_at_load_seg = 0;
  const size_t outputs_at_start = relaxation_outputs_.size();
  size_t outputs_at_load_seg = outputs_at_start;
  std::vector<std::pair<Program_segment*, uint64_t>> before_load_seg;
  Program_segment* previous = nullptr;
  bool incremental = link_params->is_incremental();
  uint64_t rosegment_gap = options.rosegment_gap_given() ? options.rosegment_gap() : target->rosegment_gap();

  for (Program_segment* segment : segment_list_) {
    if (segment->type() != elf::PT_LOAD) continue;
    if (!isolate) {
      internal_assert(segment != load_seg || first_load);
    } else if (segment == load_seg) {
      if (first_load) {
        load_seg = nullptr;
      } else {
        load_seg_after_others = true;
        shndx_at_load_seg = *shndx;
        outputs_at_load_seg = relaxation_outputs_.size();
        off = 0;
      }
    }
    first_load = false;

    bool given = false;
    uint64_t given_address = 0;
    bool writable = (segment->flags() & elf::PF_W) != 0;
    bool executable = (segment->flags() & elf::PF_X) != 0;
    if (segment->are_addresses_set()) {
      given = true;
      given_address = segment->paddr();
    } else if (options.Ttext_given() && (options.omagic() || !writable) &&
               (!target->isolate_execinstr() || executable)) {
      given = true;
      given_address = options.Ttext();
    } else if (options.Trodata_segment_given() && !writable && !executable) {
      given = true;
      given_address = options.Trodata_segment();
    } else if (options.Tdata_given() && writable && (!options.Tbss_given() || segment->segment_has_file_data())) {
      given = true;
      given_address = options.Tdata();
    } else if (options.Tbss_given() && writable && !segment->segment_has_file_data()) {
      given = true;
      given_address = options.Tbss();
    }
    if (!magic) segment->raise_min_p_align(page);

    uint32_t saved_shndx = *shndx;
    int64_t saved_off = off;
    uint64_t aligned_addr = 0;
    uint64_t max_align = segment->segment_max_alignment();
    if (given) {
      addr = given_address;
    } else {
      if (max_align > page) addr = trove::align_to(addr, max_align);
      aligned_addr = addr;
      if (segment == load_seg) {
        internal_assert(off == 0);
        addr = std::max(addr, start + (rosegment_gap == 0xffffffffu ? 0 : rosegment_gap));
        addr = trove::align_to(addr, page);
        aligned_addr = addr;
      } else if (page != 0 && addr % page != 0) {
        uint64_t previous_addr = addr;
        addr += page;
        off = off + static_cast<int64_t>((addr - previous_addr) % page);
      }
    }
    // The offset keeps the address's remainder modulo the segment's
    // alignment (p_offset and p_vaddr must agree modulo p_align): the page
    // and the sections' alignment normally, the sections' alone with -N or
    // -n, where rounding the offset up on its own would leave the sections
    // of a segment at other offsets than their addresses ask for.
    auto congruent_offset = [&](int64_t o, uint64_t address) {
      uint64_t modulus = magic ? max_align : std::max(page, max_align);
      if (modulus == 0) return o;
      uint64_t uo = static_cast<uint64_t>(o);
      uint64_t want = address % modulus;
      uint64_t have = uo % modulus;
      uo += (want + modulus - have) % modulus;
      return static_cast<int64_t>(uo);
    };
    // A segment loaded elsewhere (a script's AT) still keeps its file
    // offset congruent with its virtual address.
    off = congruent_offset(off, given ? segment->vaddr() : addr);

    uint32_t increase = increase_relro;
    bool has_relro = false;
    uint64_t end = segment->set_section_addresses(target, this, false, addr, &increase, &has_relro, &off, shndx);

    // A small segment whose start and end fall on two common pages is
    // moved so that it fits one page when it can.
    if (!given && !has_relro && aligned_addr != addr && !incremental) {
      uint64_t c = common_page_size();
      uint64_t first = c - aligned_addr % c;
      uint64_t last = end % c;
      if (c != 0 && first != 0 && last != 0 && aligned_addr / c != end / c && first + last <= c) {
        *shndx = saved_shndx;
        addr = trove::align_to(trove::align_to(aligned_addr, c), max_align);
        if (page != 0 && addr % page != 0) addr += page;
        off = congruent_offset(saved_off, addr);
        increase = increase_relro;
        end = segment->set_section_addresses(target, this, true, addr, &increase, &has_relro, &off, shndx);
      }
    }
    increase_relro = increase;
    addr = end;
    if (isolate && load_seg != nullptr && !load_seg_after_others) before_load_seg.emplace_back(segment, end);
  }

  if (load_seg_after_others) {
    // The code segments before the headers' segment follow the file's last
    // segment, each at the address it has, from the first page after it.
    // The padding the first pass gave them is made again.
    off = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(off), page));
    for (size_t i = outputs_at_start; i < outputs_at_load_seg; ++i) delete relaxation_outputs_[i];
    relaxation_outputs_.erase(relaxation_outputs_.begin() + static_cast<std::ptrdiff_t>(outputs_at_start),
                              relaxation_outputs_.begin() + static_cast<std::ptrdiff_t>(outputs_at_load_seg));
    uint32_t index = shndx_at_start;
    uint32_t after = *shndx;
    for (const auto& [segment, end] : before_load_seg) {
      uint32_t increase = 0;
      bool has_relro = false;
      uint64_t again =
          segment->set_section_addresses(target, this, true, segment->vaddr(), &increase, &has_relro, &off, &index);
      internal_assert(again == end);
    }
    internal_assert(index == shndx_at_load_seg);
    *shndx = after;
  }

  // Given addresses (-Tdata, --section-start) may place a load segment below
  // one laid out before it. The program headers must list load segments in
  // ascending address order and the section headers follow the segments'
  // order, so such a layout is refused with the two ranges rather than
  // written out of order; --no-check-sections lets it through as it is.
  for (Program_segment* segment : segment_list_) {
    if (segment->type() != elf::PT_LOAD) continue;
    if (!options.check_sections()) break;
    if (previous != nullptr && previous->paddr() > segment->paddr())
      report_error(_("load segment [0x%llx -> 0x%llx] placed below the preceding load segment "
                     "[0x%llx -> 0x%llx]"),
                   static_cast<unsigned long long>(segment->paddr()),
                   static_cast<unsigned long long>(segment->paddr() + segment->memsz()),
                   static_cast<unsigned long long>(previous->paddr()),
                   static_cast<unsigned long long>(previous->paddr() + previous->memsz()));
    else if (previous != nullptr && previous->paddr() + previous->memsz() > segment->paddr())
      report_error(_("load segment overlap [0x%llx -> 0x%llx] and [0x%llx -> 0x%llx]"),
                   static_cast<unsigned long long>(previous->paddr()),
                   static_cast<unsigned long long>(previous->paddr() + previous->memsz()),
                   static_cast<unsigned long long>(segment->paddr()),
                   static_cast<unsigned long long>(segment->paddr() + segment->memsz()));
    previous = segment;
  }
  for (Program_segment* segment : segment_list_) {
    if (segment->type() == elf::PT_LOAD || segment->type() == elf::PT_GNU_STACK) continue;
    segment->set_offset(segment->type() == elf::PT_GNU_RELRO ? increase_relro : 0);
    if (segment->type() == elf::PT_TLS) segment->set_tls_offsets();
  }
  return off;
}

// Two loads over the same addresses cannot both be mapped. The file may
// hold loads out of address order (a script's AT loads one below another
// that runs before it): the program headers list them by address.
void Output_layout::check_load_segment_addresses() const {
  std::vector<const Program_segment*> loads;
  for (const Program_segment* segment : segment_list_)
    if (segment->type() == elf::PT_LOAD && segment->memsz() != 0) loads.push_back(segment);
  std::stable_sort(loads.begin(), loads.end(),
                   [](const Program_segment* a, const Program_segment* b) { return a->vaddr() < b->vaddr(); });
  for (size_t i = 1; i < loads.size(); ++i) {
    const Program_segment* previous = loads[i - 1];
    const Program_segment* segment = loads[i];
    if (previous->vaddr() + previous->memsz() > segment->vaddr())
      report_error(_("load segment overlap [0x%llx -> 0x%llx] and [0x%llx -> 0x%llx]"),
                   static_cast<unsigned long long>(previous->vaddr()),
                   static_cast<unsigned long long>(previous->vaddr() + previous->memsz()),
                   static_cast<unsigned long long>(segment->vaddr()),
                   static_cast<unsigned long long>(segment->vaddr() + segment->memsz()));
  }
}

int64_t Output_layout::set_relocatable_offsets(Output_data* file_header, uint32_t* shndx) {
  file_header->assign_address_and_offset(0, 0);
  int64_t off = static_cast<int64_t>(file_header->data_size());
  for (Output_section* os : section_list_) {
    if ((os->flags() & elf::SHF_ALLOC) == 0 && os->type() != elf::SHT_GROUP) continue;
    if (!os->address_is_set()) os->set_address(0);
    off = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(off), os->addralign()));
    os->set_file_offset(off);
    // Sizing a section may take a while (merged strings are pooled here);
    // everything before it is in place.
    zero_output_ahead(off);
    os->finalize_data_size();
    // A script's dot moves can grow a section past what the file's offsets
    // and sizes hold (32 bits in an ELF32 file): no segment check sees it
    // here.
    const uint64_t top = link_params->target().get_size() == 32 ? uint64_t{1} << 32 : uint64_t{INT64_MAX};
    if (static_cast<uint64_t>(off) > top || os->data_size() > top - static_cast<uint64_t>(off))
      report_fatal(_("section %s of size %#llx does not fit in the address space"), os->name(),
                   static_cast<unsigned long long>(os->data_size()));
    if (os->type() != elf::SHT_NOBITS) off += static_cast<int64_t>(os->data_size());
    os->do_set_out_shndx(*shndx);
    ++*shndx;
  }
  return off;
}

int64_t Output_layout::set_section_offsets(int64_t off, int pass) {
  int64_t max_end = off;
  if (pass == 0) {
    for (Output_section* os : unattached_section_list_) {
      if (os->requires_postprocessing()) {
        os->create_postprocessing_buffer();
        any_postprocessing_sections_ = true;
      }
    }
  }
  for (Output_section* os : unattached_section_list_) {
    if (os == symtab_section_) continue;
    if (os->offset_is_set() && os->size_is_final()) continue;
    bool after = os->after_input_sections();
    if (pass == 0 && after) continue;
    if (pass == 1 && (!after || os->type() == elf::SHT_STRTAB)) continue;
    if (pass == 2 && (!after || os->type() != elf::SHT_STRTAB)) continue;
    // An update puts the tables it makes anew into the free room at the end
    // of the file (which holds the previous update's tables): their sizes
    // are known only once they are placed.
    if (incremental_base_ != nullptr) off = free_list_->tail_start();
    off = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(off), os->addralign()));
    os->set_file_offset(off);
    // Sizing a section may take a while (merged strings are pooled here);
    // everything before it is in place.
    zero_output_ahead(off);
    os->finalize_data_size();
    if (incremental_base_ != nullptr && os->type() != elf::SHT_NOBITS &&
        allocate_file_space(os->name(), os->data_size(), os->addralign(), off) != off)
      internal_unreachable();
    if (os->type() != elf::SHT_NOBITS) off += static_cast<int64_t>(os->data_size());
    if (off > max_end) max_end = off;
    if (pass != 2) namepool_->add_c_string(os->name(), false, nullptr);
  }
  return max_end;
}

void Output_layout::create_symtab_sections(const Object_registry* registry, Global_symbol_table* symtab, uint32_t shndx,
                                           int64_t* offset) {
  const General_options& options = link_params->options();
  int symsize = symbol_size_for_target();
  uint64_t align = Output_data::target_default_alignment();

  uint32_t index = 1;
  for (Output_section* os : section_list_) {
    if (os->needs_symtab_index()) {
      os->set_symtab_index(index);
      ++index;
    } else {
      os->set_symtab_index(0xffffffff);
    }
  }
  // Section symbols come first, then each object's locals in registry
  // order.
  index = finalize_local_symbols(registry, symtab, index, symsize);
  uint32_t local_count = index;
  // The globals are written at their file offsets, so .symtab is placed
  // before they are numbered.
  const bool update = incremental_base_ != nullptr;
  int64_t symtab_offset_start =
      static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(update ? free_list_->tail_start() : *offset), align));
  uint64_t symtab_size = uint64_t{local_count} * static_cast<uint64_t>(symsize);
  if (symtab != nullptr) {
    unsigned int locals = local_count;
    // The globals of .dynsym follow its local and forced-local entries.
    off_t dynoff = 0;
    size_t dyncount = 0;
    if (dynsym_section_ != nullptr) {
      dynoff = static_cast<off_t>(dynsym_section_->offset() + int64_t{local_dynsym_count_} * symsize);
      uint64_t rest = dynsym_section_->data_size() - uint64_t{local_dynsym_count_} * static_cast<uint64_t>(symsize);
      internal_assert(rest % static_cast<uint64_t>(symsize) == 0);
      dyncount = rest / static_cast<uint64_t>(symsize);
    }
    off_t end = symtab->finalize(static_cast<off_t>(symtab_offset_start) + static_cast<off_t>(symtab_size), dynoff,
                                 local_dynsym_count_, dyncount, sympool_, &locals);
    local_count = locals;
    symtab_size = static_cast<uint64_t>(end - symtab_offset_start);
  }
  if (options.strip_all()) return;

  sympool_->assign_string_offsets();
  Output_section* os = choose_table_section(".symtab", elf::SHT_SYMTAB);
  symtab_section_ = os;
  os->append_section_data(new Output_data_fixed_space(symtab_size, align, "** symtab"));

  if (shndx > 0xfeff) {
    Output_section* xos = choose_table_section(".symtab_shndx", elf::SHT_SYMTAB_SHNDX);
    symtab_xindex_ = new Output_symtab_xindex(symtab_size / static_cast<uint64_t>(symsize));
    xos->append_section_data(symtab_xindex_);
    xos->set_entsize(4);
    xos->set_link_section(os);
    xos->set_after_input_sections();
    any_postprocessing_sections_ = true;
  }
  Output_section* strtab = choose_table_section(".strtab", elf::SHT_STRTAB);
  strtab->append_section_data(new Output_data_strtab(sympool_));

  os->set_file_offset(symtab_offset_start);
  os->finalize_data_size();
  if (update && allocate_file_space(os->name(), os->data_size(), align, symtab_offset_start) != symtab_offset_start)
    internal_unreachable();
  os->set_link_section(strtab);
  os->set_info(local_count);
  os->set_entsize(static_cast<uint64_t>(symsize));
  int64_t end = symtab_offset_start + static_cast<int64_t>(os->data_size());
  if (end > *offset) *offset = end;
}

// A table the file cannot do without once it is made (the section names,
// the symbol table with its names and extended indexes, which the symbol
// writers fill): a script may place it but not discard it, as
// /DISCARD/ : { *(*) } would.
Output_section* Output_layout::choose_table_section(const char* name, uint32_t type) {
  Output_section* os = choose_output_section(nullptr, name, type, 0, false, PLACE_UNSET, false, false, false);
  if (os != nullptr) return os;
  Strtab_key key = 0;
  const char* pooled = namepool_->add_c_string(name, true, &key);
  return find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, 0, PLACE_UNSET, false);
}

// Not allocated, after the input sections (the relocation pass fills the
// relocation records): what a later incremental update reads back.
void Output_layout::create_incremental_info_sections(Global_symbol_table* symtab) {
  Incremental_input_log* log = incremental_inputs_;
  if (log == nullptr) internal_unreachable();
  log->create_data_sections(symtab);
  auto make = [this](const char* name, uint32_t type) {
    Strtab_key key = 0;
    const char* pooled = namepool_->add_c_string(name, false, &key);
    return find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, 0, PLACE_UNSET, false);
  };
  Output_section* inputs = make(".gnu_incremental_inputs", elf::SHT_GNU_INCREMENTAL_INPUTS);
  Output_section* syms = make(".gnu_incremental_symtab", elf::SHT_GNU_INCREMENTAL_SYMTAB);
  Output_section* relocs = make(".gnu_incremental_relocs", elf::SHT_GNU_INCREMENTAL_RELOCS);
  Output_section* got_plt = make(".gnu_incremental_got_plt", elf::SHT_GNU_INCREMENTAL_GOT_PLT);
  Output_section* strtab = make(".gnu_incremental_strtab", elf::SHT_STRTAB);
  inputs->append_section_data(log->inputs_data());
  syms->append_section_data(log->symtab_data());
  syms->set_entsize(4);
  relocs->append_section_data(log->relocs_data());
  relocs->set_entsize(incremental_reloc_entry_size());
  got_plt->append_section_data(log->got_plt_data());
  strtab->append_section_data(new Output_data_strtab(log->string_pool()));
  for (Output_section* os : {inputs, syms, relocs, got_plt}) os->set_after_input_sections();
  inputs->set_link_section(strtab);
  syms->set_link_section(inputs);
  relocs->set_link_section(inputs);
  got_plt->set_link_section(inputs);
}

void Output_layout::create_shstrtab() {
  const char* name = namepool_->add_c_string(".shstrtab", false, nullptr);
  Output_section* os = choose_table_section(name, elf::SHT_STRTAB);
  if (strcmp(link_params->options().compress_debug_sections(), "none") != 0) os->set_after_input_sections();
  os->append_section_data(new Output_data_strtab(namepool_));
  shstrtab_section_ = os;
}

void Output_layout::create_shdrs(int64_t* offset) {
  section_headers_ = new Output_section_headers(this);
  const bool update = incremental_base_ != nullptr;
  int64_t off = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(update ? free_list_->tail_start() : *offset),
                                                     section_headers_->do_alignment()));
  section_headers_->assign_address_and_offset(0, off);
  if (update && allocate_file_space("section headers", section_headers_->data_size(), section_headers_->do_alignment(),
                                    off) != off)
    internal_unreachable();
  int64_t end = off + static_cast<int64_t>(section_headers_->data_size());
  if (end > *offset) *offset = end;
}

int64_t Output_layout::symbol_table_section_offset() const {
  return symtab_section_ == nullptr ? 0 : symtab_section_->offset();
}

uint32_t Output_layout::symbol_table_section_index() const {
  return symtab_section_ == nullptr ? 0 : symtab_section_->do_out_shndx();
}

void Output_layout::link_stab_string_sections() {
  for (Output_section* os : section_list_) {
    const char* name = os->name();
    size_t n = strlen(name);
    if (os->type() != elf::SHT_STRTAB || strncmp(name, ".stab", 5) != 0 || n < 8 || strcmp(name + n - 3, "str") != 0)
      continue;
    std::string base(name, n - 3);
    if (Output_section* stab = lookup_output_section_by_name(base.c_str())) stab->set_link_section(os);
  }
}

void Output_layout::create_interp(const Target* target) {
  internal_assert(interp_segment_ == nullptr);
  const char* path = link_params->options().dynamic_linker();
  if (path == nullptr) path = target->dynamic_linker();
  internal_assert(path != nullptr);
  Output_data_const* data = new Output_data_const(std::string(path, strlen(path) + 1), 1);
  Output_section* os = choose_output_section(nullptr, ".interp", elf::SHT_PROGBITS, elf::SHF_ALLOC, false, PLACE_INTERP,
                                             false, false, false);
  if (os != nullptr) os->append_section_data(data);
}

// The middle stage's special sections.

void Output_layout::create_notes_and_stack_segment() {
  create_linker_version_note();
  create_executable_stack_info();
  create_build_id();
  create_gnu_property_note();
}

// The one property note of the output: the features of the target's voted
// property that every relocatable input claimed, none when one of them
// lacks them all.
void Output_layout::create_gnu_property_note() {
  if (!any_and_features_vote_ || and_features_ == 0) return;
  const Target& target = link_params->target();
  uint64_t word = target.get_size() / 8;
  // One property: type, size, the feature word, padded to the class's word.
  uint64_t descsz = 8 + trove::align_to(4, word);
  uint64_t padding = 0;
  Output_section* os =
      make_note_section("GNU", elf::NT_GNU_PROPERTY_TYPE_0, ".note.gnu.property", descsz, true, &padding);
  if (os == nullptr) return;
  os->raise_alignment(word);
  unsigned char* desc = new unsigned char[descsz]();
  put_word(desc, target.and_feature_property());
  put_word(desc + 4, 4);
  put_word(desc + 8, and_features_);
  os->append_section_data(new Output_data_const_buffer(desc, descsz, 4, "** fill"));
  // The loader finds the note through a header of its own. A script's
  // PHDRS list every header itself.
  if (link_params->options().relocatable() || (have_sections_clause() && have_phdrs_clause())) return;
  Program_segment* segment = make_output_segment(elf::PT_GNU_PROPERTY, elf::PF_R);
  segment->add_output_section_to_nonload(os, elf::PF_R);
}

Output_section* Output_layout::make_note_section(const char* owner, uint32_t note_type, const char* name,
                                                 uint64_t descsz, bool allocate, uint64_t* trailing_padding) {
  size_t namesz = strlen(owner) + 1;
  size_t header_size = 12 + trove::align_to(namesz, 4);
  // Owned by the section data, which lives as long as the output.
  unsigned char* header = new unsigned char[header_size]();
  put_word(header, static_cast<uint32_t>(namesz));
  put_word(header + 4, static_cast<uint32_t>(descsz));
  put_word(header + 8, note_type);
  memcpy(header + 12, owner, namesz - 1);
  uint64_t flags = allocate ? uint64_t{elf::SHF_ALLOC} : 0;
  Output_section* os = choose_output_section(nullptr, name, elf::SHT_NOTE, flags, false,
                                             allocate ? PLACE_NOTE_RO : PLACE_UNSET, false, false, true);
  *trailing_padding = trove::align_to(descsz, 4) - descsz;
  if (os == nullptr) {
    delete[] header;
    return nullptr;
  }
  os->append_section_data(new Output_data_const_buffer(header, header_size, 4, "** note header"));
  return os;
}

void Output_layout::create_linker_version_note() {
  if (link_params->options().relocatable() || link_params->is_incremental_update()) return;
  std::string desc = std::string("quarry ") + version_number_string();
  uint64_t padding = 0;
  Output_section* os =
      make_note_section("GNU", elf::NT_GNU_QUARRY_VERSION, ".note.gnu.quarry-version", desc.size(), false, &padding);
  if (os == nullptr) return;
  os->append_section_data(new Output_data_const(desc, 4));
  if (padding != 0) os->append_section_data(new Output_data_zero_fill(padding, 0));
}

void Output_layout::note_input_stack_requirements(bool seen_note, uint64_t note_flags, const Object* object) {
  bool warn = link_params->options().warn_execstack();
  if (seen_note) {
    input_with_gnu_stack_note_ = true;
    if ((note_flags & elf::SHF_EXECINSTR) != 0) {
      input_requires_executable_stack_ = true;
      if (warn) report_warning(_("%s: requires executable stack"), object->name().c_str());
    }
  } else {
    input_without_gnu_stack_note_ = true;
    if (warn && link_params->target().is_default_stack_executable())
      report_warning(_("%s: missing .note.GNU-stack section implies executable stack"), object->name().c_str());
  }
}

void Output_layout::create_executable_stack_info() {
  const General_options& options = link_params->options();
  bool executable;
  if (options.exec_stack_mode() == 1) {
    executable = true;
  } else if (options.exec_stack_mode() == 2) {
    executable = false;
    if (input_requires_executable_stack_ && options.warn_execstack())
      report_warning(_("one or more inputs require executable stack, but -z noexecstack was given"));
  } else {
    if (!input_with_gnu_stack_note_ && (!options.stack_size_given() || options.relocatable())) return;
    executable = input_requires_executable_stack_ ||
                 (input_without_gnu_stack_note_ && link_params->target().is_default_stack_executable());
  }
  if (options.relocatable()) {
    const char* name = namepool_->add_c_string(".note.GNU-stack", false, nullptr);
    Output_section* os =
        choose_output_section(nullptr, name, elf::SHT_PROGBITS, executable ? uint64_t{elf::SHF_EXECINSTR} : 0, false,
                              PLACE_UNSET, false, false, false);
    (void)os;
    return;
  }
  if (have_sections_clause() && have_phdrs_clause()) return;
  uint32_t flags = elf::PF_R | elf::PF_W | (executable ? uint32_t{elf::PF_X} : 0);
  Program_segment* stack = make_output_segment(elf::PT_GNU_STACK, flags);
  stack->set_memsz(options.stack_size());
  if (stack->min_p_align() <= 15) stack->raise_min_p_align(16);
}

void Output_layout::create_build_id() {
  const General_options& options = link_params->options();
  // The option's initial text is "tree"; only a --build-id that was given
  // asks for a note.
  if (!options.build_id_given()) return;
  const char* style = options.build_id();
  if (style == nullptr || strcmp(style, "none") == 0) return;
  build_id_style_ = style;

  std::string desc;
  uint64_t descsz;
  bool hashed = false;
  if (strcmp(style, "md5") == 0 || strcmp(style, "uuid") == 0) {
    descsz = 16;
    hashed = style[0] == 'm';
  } else if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0) {
    descsz = 20;
    hashed = true;
  } else if (strncmp(style, "0x", 2) == 0) {
    init_hex_value_table();
    const char* p = style + 2;
    while (*p != '\0') {
      if (*p == '-' || *p == ':') {
        ++p;
        continue;
      }
      if (!ISXDIGIT(p[0]) || !ISXDIGIT(p[1])) report_fatal(_("--build-id argument '%s' not a valid hex number"), style);
      desc.push_back(static_cast<char>((hex_value(p[0]) << 4) | hex_value(p[1])));
      p += 2;
    }
    descsz = desc.size();
  } else {
    report_fatal(_("unrecognized --build-id argument '%s'"), style);
  }

  if (strcmp(style, "uuid") == 0) {
    desc.assign(16, '\0');
    int descriptor = descriptor_cache.open(-1, "/dev/urandom", O_RDONLY, 0);
    if (descriptor < 0) {
      report_error(_("--build-id=uuid failed: could not open /dev/urandom: %s"), strerror(errno));
    } else {
      ssize_t got = ::read(descriptor, desc.data(), 16);
      if (got < 0)
        report_error(_("/dev/urandom: read failed: %s"), strerror(errno));
      else if (got != 16)
        report_error(_("/dev/urandom: expected %zu bytes, got %zd bytes"), size_t{16}, got);
      descriptor_cache.release(descriptor, true);
    }
  }

  uint64_t padding = 0;
  Output_section* os = make_note_section("GNU", elf::NT_GNU_BUILD_ID, ".note.gnu.build-id", descsz, true, &padding);
  if (os == nullptr) return;
  if (hashed) {
    internal_assert(padding == 0);
    build_id_fill_ = new Output_data_zero_fill(descsz, 4);
    os->append_section_data(build_id_fill_);
  } else {
    os->append_section_data(new Output_data_const(desc, 4));
    if (padding != 0) os->append_section_data(new Output_data_zero_fill(padding, 0));
  }
}

void Output_layout::make_dynamic_section_and_symbol(Global_symbol_table* symtab) {
  if (link_params->doing_static_link()) return;
  Output_section* os = choose_output_section(nullptr, ".dynamic", elf::SHT_DYNAMIC, elf::SHF_WRITE | elf::SHF_ALLOC,
                                             false, PLACE_RELRO, true, false, false);
  dynamic_section_ = os;
  if (os == nullptr) return;
  if (symtab != nullptr)
    dynamic_symbol_ = symtab->define_in_output_data("_DYNAMIC", nullptr, origin_predefined, os, 0, 0, elf::STT_OBJECT,
                                                    elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  dynamic_data_ = new Output_data_dynamic(dynpool_);
  os->append_section_data(dynamic_data_);
}

void Output_layout::set_dynamic_symbol_size() {
  if (dynamic_data_ == nullptr) return;
  dynamic_data_->finalize_data_size();
  if (dynamic_symbol_ == nullptr) return;
  uint64_t size = dynamic_data_->data_size();
  int target_size = link_params->target().get_size();
  if (target_size == 32)
    static_cast<Sized_global_symbol<32>*>(dynamic_symbol_)->set_symsize(static_cast<uint32_t>(size));
  else if (target_size == 64)
    static_cast<Sized_global_symbol<64>*>(dynamic_symbol_)->set_symsize(size);
  else
    internal_unreachable();
}

void Output_layout::create_dynamic_symtab(const Object_registry* registry, Global_symbol_table* symtab) {
  const General_options& options = link_params->options();
  int symsize = symbol_size_for_target();
  uint64_t align = Output_data::target_default_alignment();

  // Section symbols first, then each object's local dynamic symbols, then
  // the globals.
  unsigned int index = 1;
  for (Output_section* os : section_list_) {
    if (os->needs_dynsym_index()) {
      os->set_dynsym_index(index);
      ++index;
    } else {
      os->set_dynsym_index(0xffffffff);
    }
  }
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
    index = registry->relobj(i)->do_set_local_dynsym_indexes(index);
  local_dynsym_count_ = index;
  unsigned int forced_local = 0;
  if (symtab != nullptr) {
    delete versions_;
    versions_ = new Version_registry(symtab->version_script(), dynpool_);
    index = symtab->set_dynsym_indexes(index, &forced_local, &dynamic_symbols_, dynpool_, versions_);
  }
  dynsym_count_ = index;

  Output_section* dynsym = choose_output_section(nullptr, ".dynsym", elf::SHT_DYNSYM, elf::SHF_ALLOC, false,
                                                 PLACE_DYNLINK, false, false, false);
  if (dynsym == nullptr) return;
  note_table_grows_on_update(dynsym);
  dynsym_section_ = dynsym;
  dynsym->append_section_data(
      new Output_data_fixed_space(uint64_t{dynsym_count_} * static_cast<uint64_t>(symsize), align, "** dynsym"));
  dynsym->set_info(local_dynsym_count_ + forced_local);
  dynsym->set_entsize(static_cast<uint64_t>(symsize));
  if (dynamic_data_ != nullptr) {
    dynamic_data_->add_address_entry(elf::DT_SYMTAB, dynsym);
    dynamic_data_->add_number_entry(elf::DT_SYMENT, static_cast<uint32_t>(symsize));
  }

  if (allocated_output_section_count() > 0xfeff) {
    Output_section* xos = choose_output_section(nullptr, ".dynsym_shndx", elf::SHT_SYMTAB_SHNDX, elf::SHF_ALLOC, false,
                                                PLACE_DYNLINK, false, false, false);
    dynsym_xindex_ = new Output_symtab_xindex(dynsym_count_);
    xos->append_section_data(dynsym_xindex_);
    xos->set_entsize(4);
    xos->set_link_section(dynsym);
    xos->set_after_input_sections();
    any_postprocessing_sections_ = true;
  }

  Output_section* dynstr = choose_output_section(nullptr, ".dynstr", elf::SHT_STRTAB, elf::SHF_ALLOC, false,
                                                 PLACE_DYNLINK, false, false, false);
  note_table_grows_on_update(dynstr);
  dynstr->append_section_data(new Output_data_strtab(dynpool_));
  dynsym->set_link_section(dynstr);
  if (dynamic_section_ != nullptr) dynamic_section_->set_link_section(dynstr);
  if (dynamic_data_ != nullptr) {
    dynamic_data_->add_address_entry(elf::DT_STRTAB, dynstr);
    dynamic_data_->add_size_entry(elf::DT_STRSZ, dynstr);
  }

  const char* style = options.hash_style();
  bool gnu = strcmp(style, "gnu") == 0 || strcmp(style, "both") == 0;
  bool sysv = strcmp(style, "sysv") == 0 || strcmp(style, "both") == 0;
  unsigned int hashed_from = local_dynsym_count_ + forced_local;
  // Forced-local entries sit among the locals and are never listed in
  // dynamic_symbols_: every listed symbol is a hashed global.
  const std::vector<Global_symbol*>& hashed = dynamic_symbols_;
  // .gnu.hash settles the final .dynsym order of the globals, which the
  // chains of .hash are indexed by.
  if (gnu) {
    unsigned char* contents = nullptr;
    size_t size = 0;
    if (symtab != nullptr) symtab->forget_dynsym_name_keys();
    create_gnu_hash_table(hashed, hashed_from, &contents, &size);
    Output_section* os = choose_output_section(nullptr, ".gnu.hash", elf::SHT_GNU_HASH, elf::SHF_ALLOC, false,
                                               PLACE_DYNLINK, false, false, false);
    note_table_grows_on_update(os);
    os->append_section_data(new Output_data_const_buffer(contents, size, align, "** hash"));
    os->set_link_section(dynsym);
    if (link_params->target().get_size() == 32) os->set_entsize(4);
    if (dynamic_data_ != nullptr) dynamic_data_->add_address_entry(elf::DT_GNU_HASH, os);
  }
  if (sysv) {
    unsigned char* contents = nullptr;
    size_t size = 0;
    create_elf_hash_table(hashed, hashed_from, &contents, &size);
    Output_section* os = choose_output_section(nullptr, ".hash", elf::SHT_HASH, elf::SHF_ALLOC, false, PLACE_DYNLINK,
                                               false, false, false);
    note_table_grows_on_update(os);
    os->append_section_data(new Output_data_const_buffer(contents, size, align, "** hash"));
    os->set_link_section(dynsym);
    os->set_entsize(link_params->target().hash_entry_size() / 8);
    if (dynamic_data_ != nullptr) dynamic_data_->add_address_entry(elf::DT_HASH, os);
  }
}

namespace {

template <int size, bool big_endian>
void version_section_contents(const Version_registry* versions, const Global_symbol_table* symtab,
                              const Strtab_pool<char>* dynpool, unsigned int local_count,
                              const std::vector<Global_symbol*>& symbols, unsigned char* contents[3], size_t lengths[3],
                              unsigned int counts[2]) {
  versions->symbol_section_contents<size, big_endian>(symtab, dynpool, local_count, symbols, &contents[0], &lengths[0]);
  if (versions->any_definitions())
    versions->def_section_contents<size, big_endian>(dynpool, &contents[1], &lengths[1], &counts[0]);
  if (versions->any_needs())
    versions->need_section_contents<size, big_endian>(dynpool, &contents[2], &lengths[2], &counts[1]);
}

}  // namespace

void Output_layout::create_version_sections(const Global_symbol_table* symtab) {
  if (versions_ == nullptr || symtab == nullptr) return;
  if (!versions_->any_definitions() && !versions_->any_needs()) return;
  unsigned char* contents[3] = {nullptr, nullptr, nullptr};
  size_t lengths[3] = {0, 0, 0};
  unsigned int counts[2] = {0, 0};
  // Forced-local entries follow the locals in .dynsym: .gnu.version has an
  // entry for each of them too.
  const unsigned int local_count = dynsym_count_ - static_cast<unsigned int>(dynamic_symbols_.size());
  switch (link_params->size_and_endianness()) {
    case 0:
      version_section_contents<32, false>(versions_, symtab, dynpool_, local_count, dynamic_symbols_, contents, lengths,
                                          counts);
      break;
    case 1:
      version_section_contents<32, true>(versions_, symtab, dynpool_, local_count, dynamic_symbols_, contents, lengths,
                                         counts);
      break;
    case 2:
      version_section_contents<64, false>(versions_, symtab, dynpool_, local_count, dynamic_symbols_, contents, lengths,
                                          counts);
      break;
    case 3:
      version_section_contents<64, true>(versions_, symtab, dynpool_, local_count, dynamic_symbols_, contents, lengths,
                                         counts);
      break;
    default:
      internal_unreachable();
  }
  const Output_data* dynstr = dynsym_section_ != nullptr ? dynsym_section_->link_section() : nullptr;
  Output_section* versym = choose_output_section(nullptr, ".gnu.version", elf::SHT_GNU_versym, elf::SHF_ALLOC, false,
                                                 PLACE_DYNLINK, false, false, false);
  note_table_grows_on_update(versym);
  if (versym != nullptr) {
    versym->append_section_data(new Output_data_const_buffer(contents[0], lengths[0], 2, "** versions"));
    versym->set_entsize(2);
    versym->set_link_section(dynsym_section_);
    if (dynamic_data_ != nullptr) dynamic_data_->add_address_entry(elf::DT_VERSYM, versym);
  }
  if (contents[1] != nullptr) {
    Output_section* verdef = choose_output_section(nullptr, ".gnu.version_d", elf::SHT_GNU_verdef, elf::SHF_ALLOC,
                                                   false, PLACE_DYNLINK, false, false, false);
    if (verdef != nullptr) {
      verdef->append_section_data(new Output_data_const_buffer(contents[1], lengths[1], 4, "** version defs"));
      verdef->set_link_section(dynstr);
      verdef->set_info(counts[0]);
      if (dynamic_data_ != nullptr) {
        dynamic_data_->add_address_entry(elf::DT_VERDEF, verdef);
        dynamic_data_->add_number_entry(elf::DT_VERDEFNUM, counts[0]);
      }
    }
  }
  if (contents[2] != nullptr) {
    Output_section* verneed = choose_output_section(nullptr, ".gnu.version_r", elf::SHT_GNU_verneed, elf::SHF_ALLOC,
                                                    false, PLACE_DYNLINK, false, false, false);
    if (verneed != nullptr) {
      verneed->append_section_data(new Output_data_const_buffer(contents[2], lengths[2], 4, "** version refs"));
      verneed->set_link_section(dynstr);
      verneed->set_info(counts[1]);
      if (dynamic_data_ != nullptr) {
        dynamic_data_->add_address_entry(elf::DT_VERNEED, verneed);
        dynamic_data_->add_number_entry(elf::DT_VERNEEDNUM, counts[1]);
      }
    }
  }
}

void Output_layout::assign_local_dynsym_offsets(const Object_registry* registry) {
  int symsize = symbol_size_for_target();
  int64_t offset = dynsym_section_->offset() + symsize;
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    unsigned int count = registry->relobj(i)->do_set_local_dynsym_offset(static_cast<off_t>(offset));
    offset += int64_t{count} * symsize;
  }
}

void Output_layout::add_target_dynamic_tags(bool use_rel, const Output_data* plt_got, const Output_data* plt_rel,
                                            const Output_data* dyn_rel, bool add_debug, bool dynrel_includes_plt,
                                            uint32_t dyn_relative_count) {
  Output_data_dynamic* dynamic = dynamic_data_;
  if (dynamic == nullptr) return;
  auto in_section = [](const Output_data* data) { return data != nullptr && data->output_section() != nullptr; };
  if (in_section(plt_got)) dynamic->add_address_entry(elf::DT_PLTGOT, plt_got);
  if (in_section(plt_rel)) {
    dynamic->add_size_entry(elf::DT_PLTRELSZ, plt_rel->output_section());
    dynamic->add_address_entry(elf::DT_JMPREL, plt_rel->output_section());
    dynamic->add_number_entry(elf::DT_PLTREL, use_rel ? elf::DT_REL : elf::DT_RELA);
  }
  bool have_dyn = in_section(dyn_rel);
  if (have_dyn || (dynrel_includes_plt && in_section(plt_rel))) {
    const Output_section* first = have_dyn ? dyn_rel->output_section() : plt_rel->output_section();
    dynamic->add_address_entry(use_rel ? elf::DT_REL : elf::DT_RELA, first);
    const Output_section* second =
        have_dyn && dynrel_includes_plt && in_section(plt_rel) ? plt_rel->output_section() : nullptr;
    dynamic->add_size_entry(use_rel ? elf::DT_RELSZ : elf::DT_RELASZ, first, second);
    int size = link_params->target().get_size();
    internal_assert(size == 32 || size == 64);
    uint32_t entry = use_rel ? (size == 32 ? 8 : 16) : (size == 32 ? 12 : 24);
    dynamic->add_number_entry(use_rel ? elf::DT_RELENT : elf::DT_RELAENT, entry);
    if (link_params->options().combreloc() && have_dyn && dyn_relative_count != 0)
      dynamic->add_number_entry(use_rel ? elf::DT_RELCOUNT : elf::DT_RELACOUNT, dyn_relative_count);
  }
  if (add_debug && !link_params->options().shared()) dynamic->add_number_entry(elf::DT_DEBUG, 0);
}

void Output_layout::add_constant_dynamic_tag(int32_t tag, uint32_t value) {
  if (dynamic_data_ != nullptr) dynamic_data_->add_number_entry(tag, value);
}

void Output_layout::complete_dynamic_tags(const Object_registry* registry, Global_symbol_table* symtab) {
  const General_options& options = link_params->options();
  bool script_phdrs = have_sections_clause() && have_phdrs_clause();
  if (dynamic_section_ != nullptr && !script_phdrs) {
    Program_segment* segment = make_output_segment(elf::PT_DYNAMIC, elf::PF_R | elf::PF_W);
    segment->add_output_section_to_nonload(dynamic_section_, elf::PF_R | elf::PF_W);
  }
  Output_data_dynamic* dynamic = dynamic_data_;
  if (dynamic == nullptr) return;

  for (size_t i = 0; i < registry->number_of_dynobjs(); ++i) {
    Dynobj* object = registry->dynobj(i);
    // An --as-needed library that no symbol needed is left out.
    if (object->as_needed() && !object->is_needed()) continue;
    dynamic->add_string_entry(elf::DT_NEEDED, object->soname().c_str());
  }
  if (options.shared() && options.soname() != nullptr) dynamic->add_string_entry(elf::DT_SONAME, options.soname());

  if (symtab != nullptr) {
    auto defined = [&](const char* name) -> const Global_symbol* {
      const Global_symbol* symbol = find_symbol_by_name(symtab, name, nullptr);
      if (symbol == nullptr || !symbol->is_defined()) return nullptr;
      if (symbol->source() == source_object && symbol->object()->is_dynamic()) return nullptr;
      return symbol;
    };
    if (const Global_symbol* init = defined(options.init())) dynamic->add_symbol_value_entry(elf::DT_INIT, init);
    if (const Global_symbol* fini = defined(options.fini())) dynamic->add_symbol_value_entry(elf::DT_FINI, fini);
  }

  for (Output_section* os : section_list_) {
    // Only loaded arrays are run; one in a section that is not loaded
    // (damaged input) has no address to give.
    if ((os->flags() & elf::SHF_ALLOC) == 0) continue;
    switch (os->type()) {
      case elf::SHT_INIT_ARRAY:
        dynamic->add_address_entry(elf::DT_INIT_ARRAY, os);
        dynamic->add_size_entry(elf::DT_INIT_ARRAYSZ, os);
        break;
      case elf::SHT_FINI_ARRAY:
        dynamic->add_address_entry(elf::DT_FINI_ARRAY, os);
        dynamic->add_size_entry(elf::DT_FINI_ARRAYSZ, os);
        break;
      case elf::SHT_PREINIT_ARRAY:
        dynamic->add_address_entry(elf::DT_PREINIT_ARRAY, os);
        dynamic->add_size_entry(elf::DT_PREINIT_ARRAYSZ, os);
        break;
      default:
        break;
    }
  }

  if (!options.rpath().empty()) {
    std::string joined;
    std::vector<std::string> seen;
    for (const Search_dir_entry& entry : options.rpath()) {
      if (std::find(seen.begin(), seen.end(), entry.name()) != seen.end()) continue;
      seen.push_back(entry.name());
      if (!joined.empty()) joined += ':';
      joined += entry.name();
    }
    dynamic->add_string_entry(options.enable_new_dtags() ? elf::DT_RUNPATH : elf::DT_RPATH, joined.c_str());
  }
  if (options.filter() != nullptr) dynamic->add_string_entry(elf::DT_FILTER, options.filter());
  {
    // The set has no order of its own; the tags go in name order so the
    // output does not depend on hashing.
    std::vector<std::string> auxiliary(options.auxiliary().begin(), options.auxiliary().end());
    std::sort(auxiliary.begin(), auxiliary.end());
    for (const std::string& name : auxiliary) dynamic->add_string_entry(elf::DT_AUXILIARY, name.c_str());
  }

  bool textrel = false;
  if (have_sections_clause()) {
    for (const Output_section* os : section_list_)
      if ((os->flags() & elf::SHF_ALLOC) != 0 && (os->flags() & elf::SHF_WRITE) == 0 && os->has_dynamic_reloc())
        textrel = true;
  } else {
    for (const Program_segment* segment : segment_list_)
      if (segment->type() == elf::PT_LOAD && (segment->flags() & elf::PF_W) == 0 &&
          segment->any_data_has_dynamic_reloc())
        textrel = true;
  }
  uint32_t flags = 0;
  if (textrel) {
    dynamic->add_number_entry(elf::DT_TEXTREL, 0);
    if (options.text())
      report_error(_("read-only segment has dynamic relocations"));
    else if (options.warn_shared_textrel() && options.shared())
      report_warning(_("shared library text segment is not shareable"));
    flags |= elf::DF_TEXTREL;
  }
  if (options.shared() && has_static_tls_) flags |= elf::DF_STATIC_TLS;
  if (options.origin()) flags |= elf::DF_ORIGIN;
  bool symbolic = options.Bsymbolic() && !options.dynamic_list_given();
  if (symbolic) {
    flags |= elf::DF_SYMBOLIC;
    dynamic->add_number_entry(elf::DT_SYMBOLIC, 0);
  }
  if (options.now()) flags |= elf::DF_BIND_NOW;
  if (flags != 0 || options.now() || symbolic) dynamic->add_number_entry(elf::DT_FLAGS, flags);

  uint32_t flags_1 = 0;
  if (options.initfirst()) flags_1 |= elf::DF_1_INITFIRST;
  if (options.global()) flags_1 |= elf::DF_1_GLOBAL;
  if (options.interpose()) flags_1 |= elf::DF_1_INTERPOSE;
  if (options.loadfltr()) flags_1 |= elf::DF_1_LOADFLTR;
  if (options.nodefaultlib()) flags_1 |= elf::DF_1_NODEFLIB;
  if (options.nodelete()) flags_1 |= elf::DF_1_NODELETE;
  if (options.nodlopen()) flags_1 |= elf::DF_1_NOOPEN;
  if (options.nodump()) flags_1 |= elf::DF_1_NODUMP;
  // These describe a shared object's life; an executable has none of them.
  if (!options.shared()) flags_1 &= ~uint32_t{elf::DF_1_INITFIRST | elf::DF_1_NODELETE | elf::DF_1_NOOPEN};
  if (options.origin()) flags_1 |= elf::DF_1_ORIGIN;
  if (options.now()) flags_1 |= elf::DF_1_NOW;
  if (options.Bgroup()) flags_1 |= elf::DF_1_GROUP;
  // Tells the loader, and whoever inspects the file, that this object of
  // type ET_DYN is a program: the C library refuses to dlopen it.
  if (options.pie() && !options.shared()) flags_1 |= elf::DF_1_PIE;
  if (flags_1 != 0) dynamic->add_number_entry(elf::DT_FLAGS_1, flags_1);
}

void create_notes_and_stack_segment(Output_layout* layout) { layout->create_notes_and_stack_segment(); }

void make_dynamic_section_and_symbol(Output_layout* layout, Global_symbol_table* symtab) {
  layout->make_dynamic_section_and_symbol(symtab);
}

}  // namespace quarry
