// The ARM build-attribute rules: how one input's "aeabi" attributes merge
// into the output's, how the EABI versions of the header flags must agree,
// the type of each tag and the order they are written in.
#ifndef LINKER_TARGETS_ARM_ATTRIBUTES_ARM_H
#define LINKER_TARGETS_ARM_ATTRIBUTES_ARM_H

#include <cstdint>
#include <string>

#include "linker/output/attributes.h"

namespace quarry::arm {

enum : int {
  tag_cpu_raw_name = 4,
  tag_cpu_name = 5,
  tag_cpu_arch = 6,
  tag_cpu_arch_profile = 7,
  tag_fp_arch = 10,
  tag_abi_pcs_r9_use = 14,
  tag_abi_pcs_rw_data = 15,
  tag_abi_fp_number_model = 23,
  tag_abi_vfp_args = 28,
  tag_mpextension_use = 42,
  tag_div_use = 44,
  tag_nodefaults = 64,
  tag_also_compatible_with = 65,
  tag_conformance = 67,
  tag_mpextension_use_legacy = 70,
};

// The type bits of TAG (integer 1, string 2, no default 4).
int attribute_arg_type(int tag);
// The tag the writer puts at POSITION: Tag_conformance and Tag_nodefaults
// come first.
int attribute_write_order(int position);
// "ARM v7" and the like for a Tag_CPU_arch value.
std::string cpu_arch_name(uint32_t arch);

// The EABI versions of FLAGS (an input's, named NAME) and of the output's
// OUTPUT_FLAGS must agree (4 and 5 do); the error is given with WARN.
void check_eabi_version(const char* name, uint32_t flags, uint32_t output_flags, bool warn);

// The output set made from the first input's: the legacy MP-extension tag
// moves to the current one.
void start_output_attributes(Attributes_section_data* output, const char* name);
// Merges INPUT (of the input NAME) into OUTPUT; mismatches are reported
// with WARN (--warn-mismatch), except those no option silences.
void merge_attributes(Attributes_section_data* output, const char* name, const Attributes_section_data& input,
                      bool warn);

}  // namespace quarry::arm

#endif
