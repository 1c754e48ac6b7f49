// The link-time plug-in protocol as it crosses the boundary between quarry
// and a plug-in: the tagged transfer vector handed to the plug-in's
// "onload", the records both sides read and write, the status, resolution
// and message codes, and the signatures of the callbacks. Plug-ins are built
// against these numbers and layouts (compilers' link-time optimisers among
// them), so every value and offset here is fixed: change none of them.
//
// The header is plain C++ with no linker types, so that a plug-in (the test
// plug-in beside the tests, say) can include it too.
#ifndef LINKER_INPUT_PLUGIN_API_H
#define LINKER_INPUT_PLUGIN_API_H

#include <cstddef>
#include <cstdint>

namespace quarry::plugin_api {

// The codes, in a namespace of their own so that a user can bring them all
// in without the records' names.
inline namespace enums {

// Tags of the transfer vector, each naming what the entry's value holds.
enum Tag : int32_t {
  tag_end = 0,
  tag_interface_version = 1,
  tag_linker_version = 2,
  tag_output_kind = 3,
  tag_option = 4,
  tag_register_claim_file = 5,
  tag_register_all_symbols_read = 6,
  tag_register_cleanup = 7,
  tag_add_symbols = 8,
  tag_get_symbols = 9,
  tag_add_input_file = 10,
  tag_message = 11,
  tag_get_input_file = 12,
  tag_release_input_file = 13,
  tag_add_input_library = 14,
  tag_output_name = 15,
  tag_set_extra_library_path = 16,
  tag_get_view = 18,
  tag_get_input_section_count = 19,
  tag_get_input_section_type = 20,
  tag_get_input_section_name = 21,
  tag_get_input_section_contents = 22,
  tag_update_section_order = 23,
  tag_allow_section_ordering = 24,
  tag_get_symbols_v2 = 25,
  tag_allow_unique_segment_for_sections = 26,
  tag_unique_segment_for_sections = 27,
  tag_get_symbols_v3 = 28,
  tag_get_input_section_alignment = 29,
  tag_get_input_section_size = 30,
  tag_get_wrap_symbols = 32,
};

// What the link writes, as the output-kind entry says it.
enum Output_kind : int32_t {
  output_relocatable = 0,
  output_executable = 1,
  output_shared = 2,
  output_pie = 3,
};

enum Status : int32_t {
  status_ok = 0,
  status_no_symbols = 1,
  status_bad_handle = 2,
  status_error = 3,
};

enum Symbol_kind : int32_t {
  kind_definition = 0,
  kind_weak_definition = 1,
  kind_undefined = 2,
  kind_weak_undefined = 3,
  kind_common = 4,
};

enum Symbol_visibility : int32_t {
  visibility_default = 0,
  visibility_protected = 1,
  visibility_internal = 2,
  visibility_hidden = 3,
};

enum Resolution : int32_t {
  resolution_unknown = 0,
  resolution_undefined = 1,
  resolution_prevailing = 2,
  resolution_prevailing_internal = 3,
  resolution_preempted_regular = 4,
  resolution_preempted_plugin = 5,
  resolution_resolved_plugin = 6,
  resolution_resolved_regular = 7,
  resolution_resolved_shared = 8,
  resolution_prevailing_exported = 9,
};

enum Message_level : int32_t {
  level_info = 0,
  level_warning = 1,
  level_error = 2,
  level_fatal = 3,
};

}  // namespace enums

// One entry of the transfer vector: 16 bytes, the value by tag.
struct Transfer_entry {
  int32_t tag;
  union {
    intptr_t value;
    const char* text;
    void* callback;
  } u;
};

// A symbol as a plug-in reports it for a claimed file (48 bytes); the link
// writes the resolution back.
struct Symbol {
  char* name;
  char* version;
  int32_t definition;
  int32_t visibility;
  uint64_t size;
  char* comdat_key;
  int32_t resolution;
};

// The file being claimed, or a claimed file a plug-in asks for (40 bytes).
struct Input_file {
  const char* name;
  int32_t descriptor;
  int64_t offset;
  int64_t filesize;
  void* handle;
};

// One section of an object the plug-ins were offered (16 bytes).
struct Section {
  const void* handle;
  uint32_t shndx;
};

static_assert(sizeof(Transfer_entry) == 16 && offsetof(Transfer_entry, u) == 8);
static_assert(sizeof(Symbol) == 48 && offsetof(Symbol, definition) == 16 && offsetof(Symbol, visibility) == 20 &&
              offsetof(Symbol, size) == 24 && offsetof(Symbol, comdat_key) == 32 && offsetof(Symbol, resolution) == 40);
static_assert(sizeof(Input_file) == 40 && offsetof(Input_file, descriptor) == 8 && offsetof(Input_file, offset) == 16 &&
              offsetof(Input_file, filesize) == 24 && offsetof(Input_file, handle) == 32);
static_assert(sizeof(Section) == 16 && offsetof(Section, shndx) == 8);

// The plug-in's own hooks.
using Claim_file_hook = Status (*)(const Input_file* file, int* claimed);
using All_symbols_read_hook = Status (*)();
using Cleanup_hook = Status (*)();
using Onload = Status (*)(Transfer_entry* vector);

// The callbacks the link hands over, by tag.
using Register_claim_file = Status (*)(Claim_file_hook hook);
using Register_all_symbols_read = Status (*)(All_symbols_read_hook hook);
using Register_cleanup = Status (*)(Cleanup_hook hook);
using Add_symbols = Status (*)(void* handle, int count, const Symbol* symbols);
using Get_input_file = Status (*)(const void* handle, Input_file* file);
using Get_view = Status (*)(const void* handle, const void** view);
using Release_input_file = Status (*)(const void* handle);
using Get_symbols = Status (*)(const void* handle, int count, Symbol* symbols);
using Add_input_file = Status (*)(const char* path);
using Add_input_library = Status (*)(const char* name);
using Set_extra_library_path = Status (*)(const char* path);
using Message = Status (*)(int level, const char* format, ...);
using Get_input_section_count = Status (*)(const void* handle, unsigned int* count);
using Get_input_section_type = Status (*)(Section section, unsigned int* type);
using Get_input_section_name = Status (*)(Section section, char** name);
using Get_input_section_contents = Status (*)(Section section, const unsigned char** contents, size_t* size);
using Get_input_section_alignment = Status (*)(Section section, unsigned int* alignment);
using Get_input_section_size = Status (*)(Section section, uint64_t* size);
using Update_section_order = Status (*)(const Section* sections, unsigned int count);
using Allow_section_ordering = Status (*)();
using Allow_unique_segment_for_sections = Status (*)();
using Unique_segment_for_sections = Status (*)(const char* segment_name, uint64_t flags, uint64_t align,
                                               const Section* sections, unsigned int count);
using Get_wrap_symbols = Status (*)(uint64_t* count, const char*** names);

}  // namespace quarry::plugin_api

#endif
