// The layout of one link: the output sections, the program segments, the
// three string pools of the output and the sections the linker makes
// itself; how input sections find their output sections; the finalisation
// that gives everything its address and file offset; and the tasks that
// write the output file.
#ifndef LINKER_OUTPUT_LAYOUT_H
#define LINKER_OUTPUT_LAYOUT_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/workqueue.h"
#include "linker/base/zeroed-array.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/chunk-digests.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"

namespace quarry {

class Version_registry;

class General_options;
class Eh_frame;
class Gdb_index;
class Global_symbol;
class Global_symbol_table;
class Incremental_binary;
class Incremental_input_log;
class Object_registry;
class Output_reduced_debug_abbrev_section;
class Output_reduced_debug_info_section;
class Relobj;
class Reloc_strategy_record;
struct Section_output_name;
template <int size, bool big_endian>
class Sized_relobj_file;
class Script_state;
class Target;

// One signature of the table that decides which copy of a COMDAT group or
// link-once section stays: the first one laid out.
class Kept_section {
 public:
  // A member of a COMDAT group: its name (a view into the names of the
  // group's object, which stay mapped), its section index and size.
  struct Member {
    const char* name;
    size_t length;
    unsigned int shndx;
    uint64_t size;
  };

  Kept_section(Relobj* object, unsigned int shndx) : object_(object), shndx_(shndx) {}
  Relobj* object() const { return object_; }
  unsigned int shndx() const { return shndx_; }
  bool is_comdat() const { return is_comdat_; }
  bool is_group_name() const { return is_group_name_; }
  void set_is_comdat() { is_comdat_ = true; }
  void set_is_group_name() { is_group_name_ = true; }
  void set_object(Relobj* object, unsigned int shndx) {
    object_ = object;
    shndx_ = shndx;
  }
  // A COMDAT group's members by name, set by
  // Output_layout::add_comdat_sections; the first entry of a name stays.
  bool find_comdat_section(std::string_view name, unsigned int* shndx, uint64_t* size) const;
  // The member of a one-member group, when the group has exactly one.
  bool find_single_comdat_section(unsigned int* shndx, uint64_t* size) const;
  void set_linkonce_size(uint64_t size) { linkonce_size_ = size; }
  uint64_t linkonce_size() const { return linkonce_size_; }

 private:
  friend class Output_layout;
  // Up to this many members are looked through in order; a longer list is
  // sorted by name.
  static constexpr uint32_t linear_members = 16;

  Relobj* object_;
  unsigned int shndx_;
  bool is_comdat_ = false;
  bool is_group_name_ = false;
  uint32_t member_count_ = 0;
  const Member* members_ = nullptr;
  uint64_t linkonce_size_ = 0;
};

// The input section flags that say nothing of the output section an input
// goes to: merge, strings, link, group and compression bits, and the mark
// that keeps a section from garbage collection. A relocatable link keeps
// the mark and SHF_LINK_ORDER for the next link.
inline constexpr uint64_t relocatable_input_only_section_flags =
    elf::SHF_MERGE | elf::SHF_STRINGS | elf::SHF_INFO_LINK | elf::SHF_GROUP | elf::SHF_COMPRESSED;
inline constexpr uint64_t input_only_section_flags =
    relocatable_input_only_section_flags | elf::SHF_LINK_ORDER | elf::SHF_GNU_RETAIN;

class Output_layout {
 public:
  Output_layout(uint32_t number_of_input_files, Script_state* script);
  ~Output_layout();
  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  // Null unless the link writes incremental information.
  Incremental_input_log* incremental_inputs() const { return incremental_inputs_; }
  // The previous output's reader, or null.
  Incremental_binary* incremental_base() const { return incremental_base_; }
  bool any_section_needs_own_segment() const { return unique_segment_for_sections_; }
  bool is_section_ordering_specified() const { return section_ordering_specified_; }

  // What link-time plug-ins ask of the layout: the permission to order
  // sections and the order they give, and sections kept in segments of
  // their own.
  void set_section_ordering_specified() { section_ordering_specified_ = true; }
  void set_unique_segment_for_sections_specified() { unique_segment_for_sections_ = true; }
  using Plugin_section_order = std::map<std::pair<const Relobj*, uint32_t>, uint32_t>;
  void update_plugin_section_order(const Relobj* object, uint32_t shndx, uint32_t position) {
    plugin_section_order_[{object, shndx}] = position;
  }
  const Plugin_section_order& plugin_section_order() const { return plugin_section_order_; }
  struct Unique_segment_request {
    std::string name;
    uint64_t flags;
    uint64_t align;
  };
  void insert_section_segment_map(const Relobj* object, uint32_t shndx, const Unique_segment_request* request);
  bool any_postprocessing_sections() const { return any_postprocessing_sections_; }
  Strtab_pool<char>* sympool() { return sympool_; }
  Strtab_pool<char>* dynpool() { return dynpool_; }
  Strtab_pool<char>* namepool() { return namepool_; }
  const Strtab_pool<char>* namepool() const { return namepool_; }
  int64_t output_file_size() const { return output_file_size_; }
  Script_state* script_state() const { return script_; }
  bool have_sections_clause() const;
  // Whether any input section was placed yet: a SECTIONS clause met after
  // that comes too late.
  bool have_added_input_section() const { return input_section_added_; }
  bool have_phdrs_clause() const;

  // Placing input sections; one instance per size and byte order. The
  // offset out is all ones when the output section places the section's
  // contents itself.
  // Whether the input section goes to the output at all; it depends only on
  // the section and the options.
  template <int size, bool big_endian>
  static bool include_section(Relobj* object, const char* name, const unsigned char* shdr);
  // Whether an input section of NAME may be sorted in its output section or
  // moved from .ctors or .dtors to the init or fini array; for any other
  // name the placement compares no further.
  static bool is_sorted_input_name(const char* name);
  // OUTPUT_NAME, when given, is the section's mapped name worked out ahead
  // by input_output_section_name.
  template <int size, bool big_endian>
  Output_section* place_input_section(Sized_relobj_file<size, big_endian>* object, unsigned int shndx, const char* name,
                                      const unsigned char* shdr, unsigned int reloc_shndx, unsigned int reloc_type,
                                      uint64_t* offset, const Section_output_name* output_name = nullptr) {
    return do_place_input_section<size, big_endian>(object, shndx, name, shdr, reloc_shndx, reloc_type, offset,
                                                    output_name);
  }
  template <int size, bool big_endian>
  Output_section* do_place_input_section(Relobj* object, unsigned int shndx, const char* name,
                                         const unsigned char* shdr, unsigned int reloc_shndx, unsigned int reloc_type,
                                         uint64_t* offset, const Section_output_name* output_name = nullptr);
  // The name of the output section that an input section of NAME in OBJECT
  // goes to without a script and outside -r (a compressed debug name is
  // made plain first). It depends on nothing the walk changes, so the
  // reading threads work it out ahead.
  static const char* input_output_section_name(const Relobj* object, const char* name);
  // ".ARM.exidx" for an ARM unwind-index section of NAME, or null: every
  // such section goes to the one table a final link sorts and checks.
  static const char* unwind_index_section_name(const char* name);
  void note_placed_bytes(const Output_section* os, uint64_t flags, uint64_t size);
  // The offset out of a placement whose add waits for
  // add_deferred_input_sections, which gives the object its offset then.
  static constexpr uint64_t deferred_offset = ~uint64_t{0} - 1;
  // Whether the ordered walk leaves the adding of plain input sections to
  // their output sections for later: for an archive's members (their adds
  // run while the walk goes on with what follows the archive), with helper
  // threads, on links whose placement needs nothing the adds build. The
  // input names and section headers must then stay mapped.
  bool defers_input_sections();
  void set_walking_archive(bool walking) { walking_archive_ = walking; }
  // The waiting adds, each output section's in walk order, the sections
  // side by side. Before anything reads a member list or a size.
  void add_deferred_input_sections();
  // The same, begun on a thread of its own while the walk goes on with
  // inputs that place no section (the shared libraries after an archive);
  // the walk waits for it before it lays out the next object.
  void start_deferred_input_sections();
  void wait_for_deferred_input_sections();
  // An .eh_frame input section, through the unwind-frame merger. The
  // offset out is all ones when the merger took the section over.
  template <int size, bool big_endian>
  Output_section* layout_eh_frame(Sized_relobj_file<size, big_endian>* object, const unsigned char* symbols,
                                  uint64_t symbols_size, const unsigned char* symbol_names, uint64_t names_size,
                                  unsigned int shndx, const unsigned char* shdr, unsigned int reloc_shndx,
                                  unsigned int reloc_type, uint64_t* offset) {
    return do_layout_eh_frame<size, big_endian>(object, symbols, symbols_size, symbol_names, names_size, shndx, shdr,
                                                reloc_shndx, reloc_type, offset);
  }
  template <int size, bool big_endian>
  Output_section* do_layout_eh_frame(Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
                                     const unsigned char* symbol_names, uint64_t names_size, unsigned int shndx,
                                     const unsigned char* shdr, unsigned int reloc_shndx, unsigned int reloc_type,
                                     uint64_t* offset);
  // The .eh_frame output section, made on first need (null when a script
  // discards it), with its merger and, under --eh-frame-hdr, the header.
  Output_section* make_unwind_frame_section(const Relobj* object);
  // An incremental update keeps a section of the previous output where it
  // was: the section named NAME with BASE_HEADER (that output's section
  // header) is made with the old address, file offset, size and alignment,
  // and its bytes leave the file's free space. Null for a section that
  // cannot be updated in place.
  template <int size, bool big_endian>
  Output_section* make_fixed_output_section(const char* name, const unsigned char* base_header);
  // The free byte ranges of the output file in an incremental update.
  Free_list* free_list() { return free_list_.get(); }
  // An incremental update starts from the previous output (BASE, of
  // IMAGE_SIZE bytes): all of the file is free until its kept sections are
  // made, and the file may grow.
  void attach_incremental_base(Incremental_binary* base, int64_t image_size);
  // The section index NAME had in the previous output (the first of that
  // name), 0 for none, and its size there.
  void note_previous_section(const char* name, uint32_t shndx, uint64_t size) {
    previous_sections_.emplace(name, Previous_section{shndx, size});
  }
  uint32_t previous_section_index(const char* name) const {
    auto it = previous_sections_.find(name);
    return it != previous_sections_.end() ? it->second.shndx : 0;
  }
  // Whether section NAME is larger than the previous output's section of
  // that name.
  bool section_outgrew_previous(const char* name, uint64_t size) const {
    auto it = previous_sections_.find(name);
    return it != previous_sections_.end() && size > it->second.size;
  }
  // An update: LENGTH bytes at ALIGNMENT for section NAME in the file's free
  // space (at or past MINIMUM), or the fallback when none is left.
  int64_t allocate_file_space(const char* name, uint64_t length, uint64_t alignment, int64_t minimum);
  // A target's unwind information for its PLT.
  void register_plt_unwind_info(const Output_data* plt, const unsigned char* cie, size_t cie_length,
                                const unsigned char* fde, size_t fde_length);
  // The merged records go into .eh_frame once, before any end marker.
  void attach_eh_frame_data();
  Eh_frame* eh_frame_data() const { return eh_frame_data_; }
  Output_section* eh_frame_section() const { return eh_frame_section_; }
  Output_section* eh_frame_hdr_section() const { return eh_frame_hdr_section_; }
  // A kept section group of a relocatable (-r) link.
  template <int size, bool big_endian>
  void layout_group(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object, unsigned int group_shndx,
                    const char* group_name, const char* signature, const unsigned char* shdr, uint32_t flags,
                    std::vector<unsigned int>* members);
  // The output relocation section of one input relocation section of a
  // -r or --emit-relocs link, whose relocations apply to DATA_SECTION;
  // RECORD gets the output data that holds them. Null when a script
  // discards the section or --strip-all leaves no symbol table.
  template <int size, bool big_endian>
  Output_section* layout_reloc(Sized_relobj_file<size, big_endian>* object, unsigned int reloc_shndx,
                               const unsigned char* shdr, Output_section* data_section, Reloc_strategy_record* record);
  // Once symbols are final: the info symbol of each group laid out before
  // its signature symbol was known.
  void resolve_group_signatures(Global_symbol_table* symtab);

  // With --gdb-index: one object's .debug_info (or, with IS_TYPE_UNIT,
  // .debug_types) section goes into the debugger index, whose output
  // section is made on first use; nothing when a script discards it.
  void scan_object_for_gdb_index(bool is_type_unit, Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
                                 unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type);

  // Output sections of the linker's own data.
  Output_section* choose_output_section(const Relobj* object, const char* name, uint32_t type, uint64_t flags,
                                        bool is_input_section, Placement_order order, bool is_relro, bool is_reloc,
                                        bool match_input_spec);
  // Whether a SECTIONS script names the input section under KEEP, which
  // makes it a root of garbage collection.
  bool script_keeps_input_section(const Relobj* object, const char* name) const;
  // An output section a SECTIONS description makes without input sections;
  // SCRIPT_TYPE 1 is NOLOAD.
  Output_section* create_script_output_section(const char* name, int script_type);
  // Called by the makers of the dynamic tables an update makes again: they
  // grow by each new dynamic symbol or relocation (with -E, by every new
  // global), so an incremental link leaves room after them in their
  // segment, as after the sections kept in place. OS may be null.
  static void note_table_grows_on_update(Output_section* os);
  // ORDER is a Placement_order.
  Output_section* place_section_data(const char* name, uint32_t type, uint64_t flags, Output_section_data* data,
                                     int order, bool is_relro);
  // True when this copy of SIGNATURE is the one kept; *KEPT is the entry.
  bool register_comdat_signature(std::string_view signature, Relobj* object, unsigned int shndx, bool is_comdat,
                                 bool is_group_name, Kept_section** kept, bool lasting = false) {
    return register_comdat_signature(signature, comdat_signature_hash(signature), object, shndx, is_comdat,
                                     is_group_name, kept, lasting);
  }
  // The same with the signature's hash, worked out ahead by
  // comdat_signature_hash. With LASTING the signature's bytes stay mapped
  // for the whole link and are not copied.
  bool register_comdat_signature(std::string_view signature, uint64_t hash, Relobj* object, unsigned int shndx,
                                 bool is_comdat, bool is_group_name, Kept_section** kept, bool lasting = false);
  // Room for COUNT members of a group being registered, filled by the
  // caller and handed to add_comdat_sections before the next call.
  Kept_section::Member* comdat_member_room(size_t count);
  // Once every input is in, no group is admitted any more: the signatures'
  // map and the groups' member lists go (the kept sections stay). A later
  // admission is an internal error.
  void release_comdat_lookup();
  // KEPT's members: the first COUNT entries of the last room given out.
  void add_comdat_sections(Kept_section* kept, Kept_section::Member* members, size_t count);
  // Starts loading the place of a signature of HASH, ahead of its
  // registration.
  void prefetch_comdat_signature(uint64_t hash) const;
  static uint64_t comdat_signature_hash(std::string_view signature) {
    // The pool is private to the signatures, so any hash kept consistently
    // serves; the library's takes the long mangled names eight bytes a step.
    return std::hash<std::string_view>{}(signature);
  }
  uint32_t find_section_order_index(const std::string& name) const;
  bool ctors_section_moved_to_init_array(const Relobj* object, uint32_t shndx) const;

  Output_section* lookup_output_section_by_name(const char* name) const;
  Program_segment* lookup_segment_by_type_and_flags(uint32_t p_type, uint32_t set, uint32_t clear) const;
  void gather_allocated_output_sections(std::vector<Output_section*>* out) const;
  void gather_executable_output_sections(std::vector<Output_section*>* out) const;

  // Segments and addresses.
  Program_segment* make_output_segment(uint32_t p_type, uint32_t p_flags);
  // A script's allocated NOLOAD section that no segment may map (another
  // section lies at its addresses) is laid out with the sections outside
  // segments. The script says so for each pass of the layout.
  void keep_out_of_segments(Output_section* section);
  void attach_sections_to_segments(Target* target);
  void attach_allocated_section_to_segment(const Target* target, Output_section* section);
  // The layout's three steps, in this order, once every relocation is
  // scanned. finalize_sections: the target's own sections and tags, the
  // merged strings started, the local symbol names pooled.
  // create_dynamic_sections: PT_PHDR, .dynsym, .interp, the dynamic tags
  // and the version sections of a dynamic output (nothing for -r or
  // -static). finalize_layout: every address, offset and index; returns
  // the file's size.
  void finalize_sections(const Object_registry* registry, Global_symbol_table* symtab, Target* target);
  void create_dynamic_sections(const Object_registry* registry, Global_symbol_table* symtab, Target* target);
  int64_t finalize_layout(const Object_registry* registry, Global_symbol_table* symtab, Target* target,
                          const Task* task);
  // Starts pooling the strings of merged sections once no input section is
  // added to them any more. AHEAD, in the middle stage: of every merged
  // section, since the layout is far off; otherwise only of those that are
  // not loaded (debug strings), since nothing asks for their sizes before
  // the loaded part is laid out. AHEAD as for
  // Output_merge_string::start_settling.
  void start_settling_merged_strings(bool ahead);
  // The names of the local symbols kept, added to the .symtab and .dynsym
  // pools before any offset is fixed.
  void add_local_symbol_names(const Object_registry* registry);
  Program_segment* tls_segment() const { return tls_segment_; }
  // Data placed outside every section (a segment's padding), written with
  // the headers and dropped between passes.
  void add_relaxation_output(Output_data* data) { relaxation_outputs_.push_back(data); }
  // A script's fill or data statement, which its section holds and writes:
  // the layout only owns it and drops it between passes.
  void add_script_output(Output_section_data* data) { script_outputs_.push_back(data); }
  // Whether DATA is a script's fill or data statement, to be made again by
  // the next pass.
  bool is_script_output(const Output_data* data) const;
  uint32_t allocated_output_section_count() const;
  uint64_t abi_page_size() const;
  uint64_t common_page_size() const;

  // Special sections.
  void create_notes_and_stack_segment();
  void make_dynamic_section_and_symbol(Global_symbol_table* symtab);
  void add_constant_dynamic_tag(int32_t tag, uint32_t value);
  // The PLT and relocation tags of a target, from its finalise-sections hook.
  void add_target_dynamic_tags(bool use_rel, const Output_data* plt_got, const Output_data* plt_rel,
                               const Output_data* dyn_rel, bool add_debug, bool dynrel_includes_plt,
                               uint32_t dyn_relative_count);
  Output_data_dynamic* dynamic_data() const { return dynamic_data_; }
  Output_section* dynamic_section() const { return dynamic_section_; }
  Output_section* symtab_section() const { return symtab_section_; }
  // The write stage's shared blockers and the output file live as long as
  // the layout: many tasks wait on one blocker, so none of them frees it.
  Task_token* make_write_blocker(int32_t count);
  void adopt_output_file(Output_image_file* file) { output_file_.reset(file); }
  Output_image_file* output_file() const { return output_file_.get(); }
  // Has the output file, once adopted, ready as many bytes as the input
  // sections hold.
  void zero_input_bytes_ahead() const;
  // The file is known to reach LENGTH bytes: the output file, once adopted,
  // may ready them ahead of its opening.
  void zero_output_ahead(int64_t length) const {
    if (output_file_ != nullptr) output_file_->zero_ahead(length);
  }
  // The output file, adopted before any input is placed, readies the bytes
  // of the input sections as the placing (one thread, in order) reaches
  // them, so that its zeros are written beside the walk over the inputs
  // rather than after it. Only for a link that keeps every placed section.
  void zero_while_placing() { zero_while_placing_ = true; }
  Output_section* dynsym_section() const { return dynsym_section_; }
  Output_symtab_xindex* symtab_xindex() const { return symtab_xindex_; }
  Output_symtab_xindex* dynsym_xindex() const { return dynsym_xindex_; }
  int64_t symbol_table_section_offset() const;
  uint32_t symbol_table_section_index() const;
  void note_input_stack_requirements(bool seen_note, uint64_t note_flags, const Object* object);
  // Each relocatable input's feature bits of the target's voted property:
  // the output keeps those that every input has.
  void note_input_and_features(uint32_t features) {
    and_features_ &= features;
    any_and_features_vote_ = true;
  }
  void set_static_tls_used() { has_static_tls_ = true; }
  // The RELRO segment reaches BYTES further into the data after it (the
  // reserved words of a target's .got.plt, which the dynamic linker writes
  // only before relocation ends).
  void increase_relro(uint32_t bytes) { increase_relro_ += bytes; }

  // Writing.
  void write_output_sections(Output_image_file* file) const;
  // Frees the pooled strings of every string merge, once all is written.
  void release_merged_strings();
  void write_data(const Global_symbol_table* symtab, Output_image_file* file) const;
  void write_sections_after_input_sections(Output_image_file* file);
  void write_build_id(Output_image_file* file, unsigned char* digests, size_t digests_size);
  // An incremental output hashed as a tree keeps its chunks' digests past
  // its last described byte, where FILE_SIZE (the layout's) ends: the size
  // with them.
  int64_t reserve_chunk_digests(int64_t file_size);
  // Queues the MD5s of the chunks of OUTPUT, CHUNK bytes each, that must
  // be hashed (an update takes the previous output's digests of what it
  // did not write), each task adding to BLOCKER; returns the digest array
  // (16 bytes a chunk) and its size.
  unsigned char* queue_chunk_hashes(Output_image_file* output, uint64_t chunk, Task_token* blocker,
                                    Task_scheduler* workqueue, size_t* digests_size);
  // With a whole-file build ID, on a large enough image and with threads
  // for the final stage, the output sections whose input sections the
  // stage relocates band by band (a piece per object and band), so that
  // the hash can follow the writes; null where it cannot follow them (then
  // the close hashes the whole file). Before the bands one task relocates
  // the rest of REGISTRY's relocatable objects, the front of the file, and
  // four tasks write the symbols, the output sections' own data, the
  // headers and what follows the input sections, which then needs only
  // the rest.
  // In an update, the hash follows the write tasks on a thread of its own
  // instead (null is returned all the same).
  const Streamed_sections* follow_build_id(Output_image_file* file, bool whole_file, const Object_registry* registry);
  Build_id_follower* build_id_follower() const { return build_id_follower_.get(); }
  void write_binary(Output_image_file* image) const;
  const Output_section_data* build_id_fill() const { return build_id_fill_; }

  void print_layout_to_map_file(Map_file_writer* map_file) const;
  void report_statistics() const;

  // What the header writers read.
  const std::vector<Program_segment*>& segment_list() const { return segment_list_; }
  const std::vector<Output_section*>& section_list() const { return section_list_; }
  const std::vector<Output_section*>& unattached_section_list() const { return unattached_section_list_; }

  // The section ordering of --section-ordering-file.
  void load_section_ordering_file();

 private:
  // The add of one input section to OS, after its placement: the offset
  // add_input_section answers.
  template <int size, bool big_endian>
  int64_t add_to_output_section(Output_section* os, Relobj* object, unsigned int shndx, const char* name,
                                const unsigned char* shdr, unsigned int reloc_shndx, bool must_sort, bool script);
  template <int size, bool big_endian>
  static void add_deferred_inputs(Output_layout* layout, Output_section* os,
                                  const std::vector<Output_section::Deferred_input>& inputs);
  // Takes the sections with deferred inputs, each once, the longest first.
  std::vector<Output_section*> take_deferring_sections();
  static void add_inputs_of(const std::vector<Output_section*>& sections);
  Output_section* find_or_make_output_section(const char* name, uint32_t key, uint32_t type, uint64_t flags,
                                              Placement_order order, bool is_relro);
  Output_section* build_output_section(const char* name, uint32_t type, uint64_t flags, Placement_order order,
                                       bool is_relro);
  Output_section* choose_script_output_section(const Relobj* object, const char* name, uint32_t type, uint64_t flags,
                                               Placement_order order, bool is_relro, bool is_input_section);
  Placement_order default_section_order(const Output_section* section, bool is_local_relro) const;
  static const char* default_output_section_name(const Relobj* object, const char* name);
  Program_segment* find_first_load_seg(const Target* target);
  int64_t assign_addresses_for_pass(int pass, Target* target, Program_segment** load_seg, Program_segment* phdr_seg,
                                    Output_segment_headers* segment_headers, Output_file_header* file_header,
                                    uint32_t* shndx);
  struct Section_place {
    const Output_section* section;
    uint64_t address;
    int64_t size;
    int64_t offset;
  };
  void reset_for_relaxation(const std::vector<std::pair<Program_segment*, Program_segment>>& saved_segments);
  void check_relaxation_pass(int pass, std::vector<Section_place>* first_pass) const;
  int64_t set_segment_offsets(const Target* target, Program_segment* load_seg, uint32_t* shndx);
  void check_load_segment_addresses() const;
  int64_t set_relocatable_offsets(Output_data* file_header, uint32_t* shndx);
  int64_t set_section_offsets(int64_t offset, int pass);
  void set_section_indexes(uint32_t* shndx);
  void create_symtab_sections(const Object_registry* registry, Global_symbol_table* symtab, uint32_t shndx,
                              int64_t* offset);
  void create_shstrtab();
  void create_incremental_info_sections(Global_symbol_table* symtab);
  Output_section* choose_table_section(const char* name, uint32_t type);
  void create_shdrs(int64_t* offset);
  void create_interp(const Target* target);
  void create_executable_stack_info();
  void create_gnu_property_note();
  void create_build_id();
  void follow_update_build_id(Output_image_file* file, const Object_registry* registry);
  void finish_chunk_digests(Output_image_file* file, unsigned char* digests);
  void check_kept_chunk_digests(Output_image_file* file, unsigned char* digests);
  void create_linker_version_note();
  Output_section* make_note_section(const char* owner, uint32_t note_type, const char* name, uint64_t descsz,
                                    bool allocate, uint64_t* trailing_padding);
  void complete_dynamic_tags(const Object_registry* registry, Global_symbol_table* symtab);
  void create_dynamic_symtab(const Object_registry* registry, Global_symbol_table* symtab);
  // .gnu.version, .gnu.version_d and .gnu.version_r of a dynamic link,
  // once the dynamic name pool has its offsets.
  void create_version_sections(const Global_symbol_table* symtab);
  void set_dynamic_symbol_size();
  void assign_local_dynsym_offsets(const Object_registry* registry);
  void link_stab_string_sections();

  uint32_t number_of_input_files_;
  Script_state* script_;
  Strtab_pool<char>* namepool_;
  Strtab_pool<char>* sympool_;
  Strtab_pool<char>* dynpool_;
  // The COMDAT and link-once signatures: a name's key in the pool (its
  // ordinal of first addition) numbers its entry of kept_sections_, which
  // never moves once made. The pool keeps each name's hash beside it, so a
  // lookup touches one slot and, on a match, the one copy of the name.
  Strtab_pool<char>* signature_names_;
  std::deque<Kept_section> kept_sections_;
  // Blocks holding the groups' member lists, each list in one piece:
  // mapped, so that letting them go hands their pages back at once.
  std::vector<Zeroed_array<Kept_section::Member>> comdat_member_blocks_;
  // With helper threads, the next block of the usual size, made present by
  // a thread of its own while the last one fills.
  Zeroed_array<Kept_section::Member> comdat_next_block_;
  std::future<void> comdat_next_block_made_;
  Zeroed_array<Kept_section::Member> take_comdat_member_block();
  bool comdat_lookup_released_ = false;
  size_t comdat_member_used_ = 0;
  size_t comdat_member_room_ = 0;
  struct Section_key {
    const char* name;
    uint32_t type;
    uint64_t flags;
    bool operator==(const Section_key& other) const {
      return name == other.name && type == other.type && flags == other.flags;
    }
  };
  struct Section_key_hash {
    size_t operator()(const Section_key& key) const {
      return reinterpret_cast<uintptr_t>(key.name) + key.type + key.flags;
    }
  };
  std::unordered_map<Section_key, Output_section*, Section_key_hash> section_name_map_;
  // Per output section name: 1 when an allocated section has it, 2 when an
  // unallocated one has.
  std::unordered_map<std::string, int> section_kinds_by_name_;
  std::vector<Program_segment*> segment_list_;
  std::vector<Output_section*> section_list_;
  std::vector<Output_section*> unattached_section_list_;
  std::vector<Output_data*> special_outputs_;
  std::vector<Output_data*> relaxation_outputs_;
  // Kept apart from relaxation_outputs_: their sections write them, and a
  // second write from the headers' task would race with it.
  std::vector<Output_section_data*> script_outputs_;
  Output_section_headers* section_headers_ = nullptr;
  Output_file_header* file_header_ = nullptr;
  Program_segment* tls_segment_ = nullptr;
  Program_segment* relro_segment_ = nullptr;
  Program_segment* interp_segment_ = nullptr;
  Program_segment* phdr_segment_ = nullptr;
  uint32_t increase_relro_ = 0;
  Output_section* symtab_section_ = nullptr;
  Output_symtab_xindex* symtab_xindex_ = nullptr;
  Output_section* dynsym_section_ = nullptr;
  Output_symtab_xindex* dynsym_xindex_ = nullptr;
  Output_section* dynamic_section_ = nullptr;
  Output_data_dynamic* dynamic_data_ = nullptr;
  Output_section* shstrtab_section_ = nullptr;
  struct Pending_group_signature {
    Output_section* section;
    const char* signature;
  };
  std::vector<Pending_group_signature> pending_group_signatures_;
  Output_reduced_debug_abbrev_section* reduced_debug_abbrev_ = nullptr;
  Output_reduced_debug_info_section* reduced_debug_info_ = nullptr;
  Output_section* eh_frame_section_ = nullptr;
  Eh_frame* eh_frame_data_ = nullptr;
  bool eh_frame_data_attached_ = false;
  Output_section* eh_frame_hdr_section_ = nullptr;
  Output_section_data* build_id_fill_ = nullptr;
  Streamed_sections streamed_sections_;
  std::unique_ptr<Build_id_follower> build_id_follower_;
  // In an update: the follower's piece of each section written after the
  // input sections, in section-list order, and last of the headers.
  std::vector<size_t> after_input_pieces_;
  // In an update: the follower's piece of each section whose own data the
  // sections' writer writes, by place in the section list.
  std::vector<uint32_t> own_write_pieces_;
  // The chunk digests this output keeps: where, in chunks of what size,
  // how many; the previous output's, in an update that can use them; and
  // the MD5 of the first chunk they lie in, up to them (the rest is hashed
  // once they are written).
  struct Chunk_digest_plan {
    int64_t offset = -1;
    uint64_t chunk = 0;
    uint64_t count = 0;
    Kept_chunk_digests previous;
    int64_t previous_size = -1;
    md5_ctx prefix;
    int64_t prefix_end = -1;
    // The headers as written end where the digests were laid out.
    bool headers_agree = false;
    // The chunks whose kept digests an update takes; the previous note, and
    // the digests of the previous output's chunks from PREVIOUS_OWN_FIRST
    // on that held its digests, to check them by.
    std::vector<uint64_t> reused;
    std::vector<unsigned char> previous_note;
    uint64_t previous_own_first = 0;
    std::vector<unsigned char> previous_own;
  };
  Chunk_digest_plan chunk_digests_;
  Gdb_index* gdb_index_data_ = nullptr;
  Global_symbol* dynamic_symbol_ = nullptr;
  // What the .dynsym numbering left for the symbol-table finalisation.
  std::vector<Global_symbol*> dynamic_symbols_;
  unsigned int local_dynsym_count_ = 0;
  unsigned int dynsym_count_ = 0;
  // The output's version definitions and needs (dynamic links only).
  Version_registry* versions_ = nullptr;
  std::vector<std::unique_ptr<Task_token>> write_blockers_;
  std::unique_ptr<Output_image_file> output_file_;
  std::string build_id_style_;
  int64_t output_file_size_ = -1;
  bool input_section_added_ = false;
  // The zeros readied while placing: whether they are, the bytes placed
  // and the bytes last raised.
  bool zero_while_placing_ = false;
  uint64_t placed_bytes_ = 0;
  uint64_t placed_bytes_raised_ = 0;
  // defers_input_sections: -1 until first asked.
  int defer_input_sections_ = -1;
  bool walking_archive_ = false;
  // The sections that took deferred inputs (one may come more than once).
  std::vector<Output_section*> deferring_sections_;
  // The sections whose adds run on deferred_adds_ (when it is joinable).
  std::vector<Output_section*> adding_sections_;
  std::thread deferred_adds_;
  // A merge of constants records its input's ranges in the object's own
  // map, which the adds of the object's other sections to other output
  // sections could reach at the same time: such adds go one at a time.
  Lock_wrapper constant_merge_lock_{Lock_kind::mutex};
  bool sections_are_attached_ = false;
  bool input_requires_executable_stack_ = false;
  bool input_with_gnu_stack_note_ = false;
  bool input_without_gnu_stack_note_ = false;
  uint32_t and_features_ = ~uint32_t{0};
  bool any_and_features_vote_ = false;
  bool has_static_tls_ = false;
  bool any_postprocessing_sections_ = false;
  bool have_stabstr_section_ = false;
  bool section_ordering_specified_ = false;
  bool unique_segment_for_sections_ = false;
  Plugin_section_order plugin_section_order_;
  std::map<std::pair<const Relobj*, uint32_t>, const Unique_segment_request*> segment_requests_;
  Incremental_input_log* incremental_inputs_ = nullptr;
  std::unique_ptr<Free_list> free_list_;
  Incremental_binary* incremental_base_ = nullptr;
  struct Previous_section {
    uint32_t shndx;
    uint64_t size;
  };
  std::unordered_map<std::string, Previous_section> previous_sections_;
  std::unordered_map<std::string, uint32_t> section_order_map_;
  std::vector<std::string> section_order_patterns_;
  struct Object_section_hash {
    size_t operator()(const std::pair<const Relobj*, uint32_t>& key) const {
      return reinterpret_cast<uintptr_t>(key.first) ^ key.second;
    }
  };
  std::unordered_set<std::pair<const Relobj*, uint32_t>, Object_section_hash> moved_ctors_;
};

// Free byte ranges of a section kept in place by an incremental update.
// The free byte ranges of a file or of one output section, for placing
// changed contents in the space of an earlier output. Ranges are kept in
// increasing order, never overlapping; holes of 3 bytes or less are given up.
class Free_list {
 public:
  Free_list() = default;
  Free_list(const Free_list& other)
      : list_(other.list_), extend_(other.extend_), length_(other.length_), min_hole_(other.min_hole_) {}
  Free_list& operator=(const Free_list& other) {
    list_ = other.list_;
    last_remove_ = list_.end();
    extend_ = other.extend_;
    length_ = other.length_;
    min_hole_ = other.min_hole_;
    return *this;
  }
  // One range [0, LENGTH); MAY_GROW lets the space grow past its length.
  void init(int64_t length, bool may_grow);
  // The offset of LENGTH bytes at ALIGNMENT, at or after MINIMUM_OFFSET; -1
  // when nothing fits and the list may not grow.
  int64_t allocate(int64_t length, uint64_t alignment, int64_t minimum_offset);
  // Takes [START, END) out of the free space; a range not free is ignored.
  void remove(int64_t start, int64_t end);
  // Takes [START, END) out when all of it is free; false, changing
  // nothing, when any byte of it is in use.
  bool take(int64_t start, int64_t end);
  void set_min_hole_size(int64_t size) { min_hole_ = size; }
  // LENGTH bytes at ALIGNMENT past the last byte in use, the space growing
  // to their end; the offset.
  int64_t allocate_at_end(int64_t length, uint64_t alignment);
  int64_t length() const { return length_; }
  // Where the free room that runs to the end of the space starts (the
  // length when none does).
  int64_t tail_start() const { return !list_.empty() && list_.back().end == length_ ? list_.back().start : length_; }
  // The free ranges, in order.
  std::vector<std::pair<int64_t, int64_t>> ranges() const;
  // Where the first free range starts, or -1 when nothing is free.
  int64_t first_start() const { return list_.empty() ? -1 : list_.front().start; }
  // "Free list:" and one line per range, as informational messages.
  void print() const;

 private:
  struct Range {
    int64_t start;
    int64_t end;
  };
  std::list<Range> list_;
  std::list<Range>::iterator last_remove_ = list_.end();
  bool extend_ = false;
  int64_t length_ = 0;
  int64_t min_hole_ = 0;
};

// What script expressions read of an output section.
struct Output_section_facts {
  bool address_valid;
  uint64_t address;
  uint64_t alignment;
  bool has_load_address;
  uint64_t load_address;
  uint64_t current_data_size;
};

Output_section_facts describe_output_section(const Output_section* section);
// PF_R always, PF_W for SHF_WRITE, PF_X for SHF_EXECINSTR.
uint32_t segment_flags_from_section_flags(uint64_t flags);
// Segments made so far plus those the script's SECTIONS clause will make.
uint32_t count_expected_segments(const Output_layout* layout);

void load_section_ordering_file(Output_layout* layout);
void attach_pending_eh_frame_data(Output_layout* layout);
// Gives each input section of every output section its place from the
// plug-ins' order.
void apply_plugin_section_order(Output_layout* layout);
void create_notes_and_stack_segment(Output_layout* layout);
void make_dynamic_section_and_symbol(Output_layout* layout, Global_symbol_table* symtab);
void assign_sections_to_segments(Output_layout* layout, Target* target);
void define_start_stop_symbols(Output_layout* layout, Global_symbol_table* symtab);
void resolve_group_signature_symbols(Output_layout* layout, Global_symbol_table* symtab);
void report_layout_statistics(const Output_layout* layout);
void print_free_list_stats();

// The link map of -Map (or -M): archive members and why they were taken,
// common symbols, discarded input sections and the memory map. The calls
// come one at a time, so the stream has no lock.
class Map_file_writer {
 public:
  Map_file_writer();
  ~Map_file_writer();
  Map_file_writer(const Map_file_writer&) = delete;
  Map_file_writer& operator=(const Map_file_writer&) = delete;
  // "-" is standard output; false (after the error) when it cannot be opened.
  bool open(const char* file_name);
  // Reports a failed write or close.
  void close();
  FILE* file() const { return file_; }

  void report_include_archive_member(const std::string& member_name, const Global_symbol* symbol, const char* reason);
  void print_common_symbol_allocation(const Global_symbol* symbol, uint64_t size);
  void list_discarded_input_sections(const Object_registry* registry);
  void print_output_section_line(const Output_section* section);
  void print_input_section(Relobj* object, unsigned int shndx);
  // The one-line form every linker-made contents prints itself with.
  void print_output_data_line(const Output_data* data, const char* name);

 private:
  // A newline when the text so far reaches TARGET - 1, then spaces up to
  // TARGET.
  void pad_to_column(size_t current, size_t target);
  void print_memory_map_heading();
  template <int size>
  void print_input_section_symbols(Relobj* object, unsigned int shndx);

  FILE* file_ = nullptr;
  bool printed_archive_heading_ = false;
  bool printed_common_heading_ = false;
  bool printed_memory_map_heading_ = false;
};

// The map file's line for an included archive member.
void report_include_archive_member(Map_file_writer* map_file, const std::string& member_name,
                                   const Global_symbol* symbol, const char* reason);

// Opens the previous output for an incremental update.
bool load_incremental_base_file(Output_image_file* output, const char* base_name, bool writable);
void close_output_file(Output_image_file* output);

// The close, once every byte of the image but the build ID's is written:
// the build ID from DIGESTS (the tree hash's chunk digests) or from the
// whole file, the raw binary copy for --oformat binary, and the file itself.
// RUNS_ALONE: no other task runs or can start, so that memory the link no
// longer needs can be handed back meanwhile.
void finish_output_file(const General_options& options, Output_layout* layout, Output_image_file* output,
                        bool runs_alone, unsigned char* digests, size_t digests_size);

// The write tasks of the final stage; each releases the blockers it holds.

class Write_symbols_task : public Task {
 public:
  Write_symbols_task(Output_layout* layout, Global_symbol_table* symtab, Strtab_pool<char>* sympool,
                     Strtab_pool<char>* dynpool, Output_image_file* output, Task_token* final_blocker)
      : layout_(layout),
        symtab_(symtab),
        sympool_(sympool),
        dynpool_(dynpool),
        output_(output),
        final_blocker_(final_blocker) {}
  // The build ID's hash that waits for this write, if any.
  void follow(Build_id_follower* follower) { follower_ = follower; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Output_layout* layout_;
  Global_symbol_table* symtab_;
  Strtab_pool<char>* sympool_;
  Strtab_pool<char>* dynpool_;
  Output_image_file* output_;
  Task_token* final_blocker_;
  Build_id_follower* follower_ = nullptr;
};

class Write_sections_task : public Task {
 public:
  Write_sections_task(Output_layout* layout, Output_image_file* output, Task_token* output_sections_blocker,
                      Task_token* input_sections_blocker, Task_token* final_blocker)
      : layout_(layout),
        output_(output),
        output_sections_blocker_(output_sections_blocker),
        input_sections_blocker_(input_sections_blocker),
        final_blocker_(final_blocker) {}
  // The build ID's hash that waits for this write, if any.
  void follow(Build_id_follower* follower) { follower_ = follower; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Output_layout* layout_;
  Output_image_file* output_;
  Task_token* output_sections_blocker_;
  Task_token* input_sections_blocker_;
  Task_token* final_blocker_;
  Build_id_follower* follower_ = nullptr;
};

class Write_data_task : public Task {
 public:
  Write_data_task(Output_layout* layout, Global_symbol_table* symtab, Output_image_file* output,
                  Task_token* final_blocker)
      : layout_(layout), symtab_(symtab), output_(output), final_blocker_(final_blocker) {}
  // The build ID's hash that waits for this write, if any.
  void follow(Build_id_follower* follower) { follower_ = follower; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Output_layout* layout_;
  Global_symbol_table* symtab_;
  Output_image_file* output_;
  Task_token* final_blocker_;
  Build_id_follower* follower_ = nullptr;
};

class Write_after_input_sections_task : public Task {
 public:
  Write_after_input_sections_task(Output_layout* layout, Output_image_file* output, Task_token* input_sections_blocker,
                                  Task_token* final_blocker)
      : layout_(layout),
        output_(output),
        input_sections_blocker_(input_sections_blocker),
        final_blocker_(final_blocker) {}
  // The build ID's hash that waits for this write, if any.
  void follow(Build_id_follower* follower) { follower_ = follower; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Output_layout* layout_;
  Output_image_file* output_;
  Task_token* input_sections_blocker_;
  Task_token* final_blocker_;
  Build_id_follower* follower_ = nullptr;
};

// MD5s of consecutive chunks of the finished file, for --build-id=tree: the
// chunks from OFFSET to OFFSET + SIZE, each CHUNK bytes but the last, their
// digests one after another at DESTINATION. A few chunks hashed side by side
// cost about as much as one. With UNFINISHED, SIZE is a multiple of 64
// bytes within one chunk, and the digest's state is left there for the
// rest of the chunk.
class Hash_task : public Task {
 public:
  Hash_task(Output_image_file* output, int64_t offset, int64_t size, int64_t chunk, unsigned char* destination,
            Task_token* final_blocker, md5_ctx* unfinished = nullptr)
      : output_(output),
        offset_(offset),
        size_(size),
        chunk_(chunk),
        destination_(destination),
        final_blocker_(final_blocker),
        unfinished_(unfinished) {}
  QUARRY_DECLARE_TASK_BODY;

 private:
  Output_image_file* output_;
  int64_t offset_;
  int64_t size_;
  int64_t chunk_;
  unsigned char* destination_;
  Task_token* final_blocker_;
  md5_ctx* unfinished_;
};

}  // namespace quarry

#endif
