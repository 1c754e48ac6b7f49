// The DWARF codes the linker's readers name: tags, attributes and forms of
// debugging-information entries, source languages, and the opcodes and
// content codes of line programs.
#ifndef LINKER_DEBUG_DWARF_CODES_H
#define LINKER_DEBUG_DWARF_CODES_H

#include <cstdint>

namespace quarry {

// Tags, attributes and forms of entries.
enum : uint32_t {
  // Tags, attributes and forms are separate number spaces that share one enum, so equal values are
  // normal: DW_AT_name and DW_FORM_block2 are both 0x03. Compare a code only with names of its own
  // kind.
  DW_TAG_class_type = 0x02,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_structure_type = 0x13,
  DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_constant = 0x27,
  DW_TAG_enumerator = 0x28,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
  DW_TAG_interface_type = 0x38,
  DW_TAG_namespace = 0x39,
  DW_TAG_type_unit = 0x41,

  DW_AT_sibling = 0x01,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_abstract_origin = 0x31,
  DW_AT_declaration = 0x3c,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
  // The older vendor spelling of DW_AT_linkage_name; Debug_info_entry::read_attributes treats the
  // two alike.
  DW_AT_MIPS_linkage_name = 0x2007,
  DW_AT_GNU_dwo_name = 0x2130,
  DW_AT_GNU_pubnames = 0x2134,
  DW_AT_GNU_pubtypes = 0x2135,

  // A form fixes how many bytes a value takes, so an entry can be stepped over only when each of
  // its forms is known.
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  // The real form precedes the value in the entry itself, as a ULEB128 number.
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  // The value stands in the abbreviation, and the entry spends no bytes on it.
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  // The four codes must stay consecutive: is_string_index_form tests them as a range, and
  // is_address_index_form does the same with DW_FORM_addrx1 to DW_FORM_addrx4.
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
};

// Source languages.
enum : uint32_t {
  DW_LANG_Ada83 = 0x03,
  DW_LANG_Fortran77 = 0x07,
  DW_LANG_Fortran90 = 0x08,
  DW_LANG_Java = 0x0b,
  DW_LANG_Ada95 = 0x0d,
  DW_LANG_Fortran95 = 0x0e,
  DW_LANG_Fortran03 = 0x22,
  DW_LANG_Fortran08 = 0x23,
};

// The opcodes and content codes of line programs.
enum : unsigned char {
  // Opcode 0 announces an extended opcode: a length follows, then one of the DW_LNE codes.
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9,
};
// Extended opcodes count separately: 2 is DW_LNE_set_address here but DW_LNS_advance_pc among the
// standard ones.
enum : unsigned char {
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
};
enum : uint64_t {
  // These codes describe the columns of the directory and file tables in DWARF 5 line headers.
  DW_LNCT_path = 1,
  DW_LNCT_directory_index = 2,
};

}  // namespace quarry

#endif
