// Numbers of the DWARF format, for every program of the tree: the linker's
// readers, the packager, the ELF tools and the object-file library, and the
// drivers' backtrace reader. Tags, attributes, forms, unit types, languages,
// location operations, line, range-list, location-list, macro and
// call-frame opcodes: DWARF's own numbers (with the GNU extensions the
// producers write), named as the standard names them. The tools' displays
// take the names as text from the tables in tools/common/dwarf-names.cc.
// Only the numbers some reader tests for are here: a new reader adds the
// ones it needs here, never a private copy (the suite's numbers check fails
// on one).
#ifndef UTILITY_DWARF_NUMBERS_H
#define UTILITY_DWARF_NUMBERS_H

// Debugging-entry tags.
enum : unsigned {
  DW_TAG_entry_point = 0x03, DW_TAG_compile_unit = 0x11, DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e, DW_TAG_variable = 0x34, DW_TAG_class_type = 0x02, DW_TAG_enumeration_type = 0x04,
  DW_TAG_structure_type = 0x13, DW_TAG_typedef = 0x16, DW_TAG_union_type = 0x17, DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24, DW_TAG_constant = 0x27, DW_TAG_enumerator = 0x28, DW_TAG_interface_type = 0x38,
  DW_TAG_namespace = 0x39, DW_TAG_type_unit = 0x41,
};

// Attributes.
enum : unsigned {
  DW_AT_location = 0x02, DW_AT_name = 0x03, DW_AT_ordering = 0x09, DW_AT_stmt_list = 0x10, DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12, DW_AT_language = 0x13, DW_AT_visibility = 0x17, DW_AT_import = 0x18,
  DW_AT_string_length = 0x19, DW_AT_comp_dir = 0x1b, DW_AT_inline = 0x20, DW_AT_lower_bound = 0x22,
  DW_AT_return_addr = 0x2a, DW_AT_upper_bound = 0x2f, DW_AT_abstract_origin = 0x31, DW_AT_accessibility = 0x32,
  DW_AT_calling_convention = 0x36, DW_AT_data_member_location = 0x38, DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b, DW_AT_declaration = 0x3c, DW_AT_encoding = 0x3e, DW_AT_frame_base = 0x40,
  DW_AT_identifier_case = 0x42, DW_AT_segment = 0x46, DW_AT_static_link = 0x48, DW_AT_use_location = 0x4a,
  DW_AT_virtuality = 0x4c, DW_AT_vtable_elem_location = 0x4d, DW_AT_allocated = 0x4e, DW_AT_associated = 0x4f,
  DW_AT_data_location = 0x50, DW_AT_byte_stride = 0x51, DW_AT_ranges = 0x55, DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59, DW_AT_linkage_name = 0x6e, DW_AT_str_offsets_base = 0x72, DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74, DW_AT_macros = 0x79, DW_AT_call_value = 0x7e, DW_AT_call_target = 0x83,
  DW_AT_call_target_clobbered = 0x84, DW_AT_call_data_value = 0x86, DW_AT_loclists_base = 0x8c,
  DW_AT_MIPS_linkage_name = 0x2007, DW_AT_GNU_call_site_value = 0x2111,
  DW_AT_GNU_call_site_data_value = 0x2112, DW_AT_GNU_call_site_target = 0x2113,
  DW_AT_GNU_call_site_target_clobbered = 0x2114, DW_AT_GNU_macros = 0x2119, DW_AT_GNU_ranges_base = 0x2132,
  DW_AT_GNU_addr_base = 0x2133, DW_AT_sibling = 0x01, DW_AT_specification = 0x47, DW_AT_dwo_name = 0x76,
  DW_AT_GNU_dwo_name = 0x2130, DW_AT_GNU_dwo_id = 0x2131, DW_AT_GNU_pubnames = 0x2134, DW_AT_GNU_pubtypes = 0x2135,
};

// Attribute forms, with the GNU forms of split units and supplementary files.
enum : unsigned {
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d, DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11, DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15, DW_FORM_indirect = 0x16, DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18, DW_FORM_flag_present = 0x19, DW_FORM_strx = 0x1a, DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c, DW_FORM_strp_sup = 0x1d, DW_FORM_data16 = 0x1e, DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20, DW_FORM_implicit_const = 0x21, DW_FORM_loclistx = 0x22, DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24, DW_FORM_strx1 = 0x25, DW_FORM_strx2 = 0x26, DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28, DW_FORM_addrx1 = 0x29, DW_FORM_addrx2 = 0x2a, DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c, DW_FORM_GNU_addr_index = 0x1f01, DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20, DW_FORM_GNU_strp_alt = 0x1f21,
};

// Unit types of DWARF 5 unit headers.
enum : unsigned {
  DW_UT_compile = 1, DW_UT_type = 2, DW_UT_partial = 3, DW_UT_skeleton = 4, DW_UT_split_compile = 5,
  DW_UT_split_type = 6,
};

// Location-expression operations (the ranges reg0-reg31, breg0-breg31 and lit0-lit31 by their ends).
enum : unsigned {
  DW_OP_addr = 0x03, DW_OP_const1u = 0x08, DW_OP_const1s = 0x09, DW_OP_const2u = 0x0a, DW_OP_const2s = 0x0b,
  DW_OP_const4u = 0x0c, DW_OP_const4s = 0x0d, DW_OP_const8u = 0x0e, DW_OP_const8s = 0x0f, DW_OP_constu = 0x10,
  DW_OP_consts = 0x11, DW_OP_pick = 0x15, DW_OP_plus_uconst = 0x23, DW_OP_bra = 0x28, DW_OP_skip = 0x2f,
  DW_OP_lit0 = 0x30, DW_OP_lit31 = 0x4f, DW_OP_reg0 = 0x50, DW_OP_reg31 = 0x6f, DW_OP_breg0 = 0x70,
  DW_OP_breg31 = 0x8f, DW_OP_regx = 0x90, DW_OP_fbreg = 0x91, DW_OP_bregx = 0x92, DW_OP_piece = 0x93,
  DW_OP_deref_size = 0x94, DW_OP_xderef_size = 0x95, DW_OP_call2 = 0x98, DW_OP_call4 = 0x99,
  DW_OP_call_ref = 0x9a, DW_OP_bit_piece = 0x9d, DW_OP_implicit_value = 0x9e, DW_OP_implicit_pointer = 0xa0,
  DW_OP_addrx = 0xa1, DW_OP_constx = 0xa2, DW_OP_entry_value = 0xa3, DW_OP_const_type = 0xa4,
  DW_OP_regval_type = 0xa5, DW_OP_deref_type = 0xa6, DW_OP_convert = 0xa8, DW_OP_reinterpret = 0xa9,
  DW_OP_GNU_push_tls_address = 0xe0, DW_OP_GNU_encoded_addr = 0xf1, DW_OP_GNU_implicit_pointer = 0xf2,
  DW_OP_GNU_entry_value = 0xf3, DW_OP_GNU_const_type = 0xf4, DW_OP_GNU_regval_type = 0xf5,
  DW_OP_GNU_deref_type = 0xf6, DW_OP_GNU_convert = 0xf7, DW_OP_GNU_reinterpret = 0xf9,
  DW_OP_GNU_parameter_ref = 0xfa, DW_OP_GNU_addr_index = 0xfb, DW_OP_GNU_const_index = 0xfc,
};

// Line-program standard opcodes.
enum : unsigned {
  DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3, DW_LNS_set_file = 4, DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6, DW_LNS_set_basic_block = 7, DW_LNS_const_add_pc = 8, DW_LNS_fixed_advance_pc = 9,
  DW_LNS_set_prologue_end = 10, DW_LNS_set_epilogue_begin = 11, DW_LNS_set_isa = 12,  DW_LNS_extended_op = 0,
};

// Line-program extended opcodes.
enum : unsigned {
  DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_define_file = 3, DW_LNE_set_discriminator = 4,
  DW_LNE_HP_source_file_correlation = 128,
};

// Line-table content types of DWARF 5 file and directory entries.
enum : unsigned {
  DW_LNCT_path = 1, DW_LNCT_directory_index = 2, DW_LNCT_timestamp = 3, DW_LNCT_size = 4, DW_LNCT_MD5 = 5,
};

// Range-list entry kinds (.debug_rnglists).
enum : unsigned {
  DW_RLE_end_of_list = 0, DW_RLE_base_addressx = 1, DW_RLE_startx_endx = 2, DW_RLE_startx_length = 3,
  DW_RLE_offset_pair = 4, DW_RLE_base_address = 5, DW_RLE_start_end = 6, DW_RLE_start_length = 7,
};

// Location-list entry kinds (.debug_loclists).
enum : unsigned {
  DW_LLE_end_of_list = 0, DW_LLE_base_addressx = 1, DW_LLE_startx_endx = 2, DW_LLE_startx_length = 3,
  DW_LLE_offset_pair = 4, DW_LLE_default_location = 5, DW_LLE_base_address = 6, DW_LLE_start_end = 7,
  DW_LLE_start_length = 8,
};

// Macro-information opcodes (.debug_macro).
enum : unsigned {
  DW_MACRO_define = 1, DW_MACRO_undef = 2, DW_MACRO_start_file = 3, DW_MACRO_end_file = 4,
  DW_MACRO_define_strp = 5, DW_MACRO_undef_strp = 6, DW_MACRO_import = 7, DW_MACRO_define_sup = 8,
  DW_MACRO_undef_sup = 9, DW_MACRO_import_sup = 10, DW_MACRO_define_strx = 11, DW_MACRO_undef_strx = 12,
};

// Call-frame instructions; advance_loc, offset and restore carry their operand in the low six bits.
enum : unsigned {
  DW_CFA_nop = 0x00, DW_CFA_set_loc = 0x01, DW_CFA_advance_loc1 = 0x02, DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04, DW_CFA_offset_extended = 0x05, DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07, DW_CFA_same_value = 0x08, DW_CFA_register = 0x09, DW_CFA_remember_state = 0x0a,
  DW_CFA_restore_state = 0x0b, DW_CFA_def_cfa = 0x0c, DW_CFA_def_cfa_register = 0x0d,
  DW_CFA_def_cfa_offset = 0x0e, DW_CFA_def_cfa_expression = 0x0f, DW_CFA_expression = 0x10,
  DW_CFA_offset_extended_sf = 0x11, DW_CFA_def_cfa_sf = 0x12, DW_CFA_def_cfa_offset_sf = 0x13,
  DW_CFA_val_offset = 0x14, DW_CFA_val_offset_sf = 0x15, DW_CFA_val_expression = 0x16,
  DW_CFA_MIPS_advance_loc8 = 0x1d, DW_CFA_GNU_window_save = 0x2d, DW_CFA_GNU_args_size = 0x2e,
  DW_CFA_GNU_negative_offset_extended = 0x2f, DW_CFA_advance_loc = 0x40, DW_CFA_offset = 0x80,
  DW_CFA_restore = 0xc0,
};

// Source languages.
enum : unsigned {
  DW_LANG_Ada83 = 0x03, DW_LANG_Fortran77 = 0x07, DW_LANG_Fortran90 = 0x08, DW_LANG_Java = 0x0b, DW_LANG_Ada95 = 0x0d,
  DW_LANG_Fortran95 = 0x0e, DW_LANG_Fortran03 = 0x22, DW_LANG_Fortran08 = 0x23,
};

#endif
