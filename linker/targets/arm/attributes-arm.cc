// The ARM build-attribute merge: the architecture, profile, floating-point
// and other tags of each input combined into the output's, tags it cannot
// judge kept only where every input agrees, and the check of the EABI
// version in the header flags.
#include "linker/targets/arm/attributes-arm.h"

#include <cstdio>
#include <iterator>

#include "linker/base/errors.h"
#include "linker/base/elf.h"

namespace quarry::arm {

namespace {

// Folds the attributes of one input at a time into the output's set, which holds the running
// result. start_output_attributes prepares a set that is to serve as the output by moving a legacy
// tag to its current number, and merge_attributes then takes in a further input. It settles the
// VFP argument tag first, goes through tags 4 to 70 in ascending order with a rule for each, and
// last walks the sorted entries above 70. The order matters, since some rules read tags that were
// merged earlier in the same pass. Most mismatches are reported only when WARN is set, but the
// values are combined either way.
const char* const arch_names[] = {"Pre v4",    "ARM v4",   "ARM v4T",   "ARM v5T",   "ARM v5TE",
                                  "ARM v5TEJ", "ARM v6",   "ARM v6KZ",  "ARM v6T2",  "ARM v6K",
                                  "ARM v7",    "ARM v6-M", "ARM v6S-M", "ARM v7E-M", "ARM v8"};

// Rows 8 to 15 of the architecture combination: [h - 8][l].
constexpr int arch_combination[8][16] = {
    {8, 8, 8, 8, 8, 8, 8, 10, 8},
    {9, 9, 9, 9, 9, 9, 9, 7, 10, 9},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 11},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 12, 12},
    {-1, -1, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},
    {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
    {-1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

// Tag_FP_arch value -> (version, registers).
constexpr int fp_version[7] = {0, 1, 2, 3, 3, 4, 4};
// Indexed like fp_version. Each pair other than (0, 0) occurs once, so a version and a register
// count lead back to a single tag value.
constexpr int fp_registers[7] = {0, 16, 16, 32, 16, 32, 16};

// The requirement order 0 < 2 < 1.
int requirement_rank(uint32_t v) { return v == 1 ? 2 : v == 2 ? 1 : 0; }

// The secondary architecture Tag_also_compatible_with names, or -1.
int secondary_arch(const Attribute_value& compatible) {
  // The text must be the tag byte followed by a one-byte value. A set high bit would mean that the
  // number continues in another byte, so such text counts as no secondary architecture.
  const std::string& s = compatible.text;
  if (s.size() == 2 && s[0] == tag_cpu_arch && (static_cast<unsigned char>(s[1]) & 0x80) == 0) return s[1];
  return -1;
}

bool has_value(const Attribute_value& a) { return a.integer != 0 || !a.text.empty(); }

// Merges the architecture together with the secondary architecture and the CPU names, which all
// hang on the result. The loop in merge_attributes leaves those other tags alone for this reason.
void merge_arch(Vendor_object_attributes& out, const Vendor_object_attributes& in, const char* name) {
  Attribute_value& out_arch = *out.attribute_for_tag(tag_cpu_arch);
  const Attribute_value& in_arch = *in.attribute_for_tag(tag_cpu_arch);
  Attribute_value& out_compatible = *out.attribute_for_tag(tag_also_compatible_with);
  // The output's value is kept from before the merge, since old_arch may become 15 below and the
  // choice of names needs the real one.
  const int before = static_cast<int32_t>(out_arch.integer);
  int old_arch = before;
  int new_arch = static_cast<int32_t>(in_arch.integer);
  int s_out = secondary_arch(out_compatible);
  const int s_in = secondary_arch(*in.attribute_for_tag(tag_also_compatible_with));
  int result;
  // Only 0 to 14 are real architectures. An input of 15 must stop here, or it would pass for the
  // internal v4T-plus-v6-M row.
  if (old_arch > 14 || new_arch > 14) {
    report_error(_("%s: unknown CPU architecture"), name);
    result = -1;
  } else {
    // v4T code that also runs on v6-M counts as an architecture of its
    // own, which neither alone covers.
    if ((old_arch == 11 && s_out == 2) || (old_arch == 2 && s_out == 11)) old_arch = 15;
    // The pair counts in either order, so v6-M naming v4T as secondary is the same as v4T naming
    // v6-M.
    if ((new_arch == 11 && s_in == 2) || (new_arch == 2 && s_in == 11)) new_arch = 15;
    const int h = old_arch > new_arch ? old_arch : new_arch;
    const int l = old_arch > new_arch ? new_arch : old_arch;
    // Up to 7 each architecture covers the lower ones, so the higher number wins: 2 with 4 gives
    // 4.
    if (h <= 7) {
      result = h;
    } else {
      // The row is the higher architecture and the column the lower, so cells past the row's own
      // number are not read. For 2 and 11 this is row 3, column 2, which holds 9. A lower value of
      // -1, left by an earlier failed merge, must not index the row.
      result = l < 0 ? -1 : arch_combination[h - 8][l];
      if (result == 15) {
        // 15 exists only inside this function, so it is written back as v4T with v6-M as the
        // secondary architecture.
        result = 2;
        s_out = 11;
      } else {
        s_out = -1;
      }
      if (result == -1) report_error(_("%s: conflicting CPU architectures %d/%d"), name, old_arch, new_arch);
    }
    if (s_out == -1)
      out_compatible.text.clear();
    else
      out_compatible.text = std::string{static_cast<char>(tag_cpu_arch), static_cast<char>(s_out)};
  }
  // A failure is stored as 0xffffffff, and later readers that compare architectures cast it back
  // to a signed value.
  out_arch.integer = static_cast<uint32_t>(result);
  Attribute_value& out_name = *out.attribute_for_tag(tag_cpu_name);
  Attribute_value& out_raw = *out.attribute_for_tag(tag_cpu_raw_name);
  // The CPU names must fit the merged architecture. They stay if it did not change, come from the
  // input if it is the input's, and are dropped if it is neither: 2 with 11 gives 9, which no name
  // on either side describes.
  if (result == before) {
    // The output's names stay.
  } else if (result == static_cast<int32_t>(in_arch.integer)) {
    out_name.text = in.attribute_for_tag(tag_cpu_name)->text;
    out_raw.text = in.attribute_for_tag(tag_cpu_raw_name)->text;
  } else {
    out_name.text.clear();
    out_raw.text.clear();
  }
  if (out_name.text.empty()) out_name.text = cpu_arch_name(static_cast<uint32_t>(result));
}

// 'S' stands for either 'A' or 'R' and gives way to the more specific one, and 0 gives way to
// anything. In any other mismatch, such as 'A' against 'M', the output keeps its profile.
void merge_profile(Attribute_value& out, const Attribute_value& in, bool warn) {
  const uint32_t a = in.integer, b = out.integer;
  if (a == b) return;
  auto a_or_r = [](uint32_t v) { return v == 'A' || v == 'R'; };
  if (b == 0 || (b == 'S' && a_or_r(a))) {
    out.integer = a;
  } else if (a == 0 || (a == 'S' && a_or_r(b))) {
  } else if (warn) {
    report_error(_("conflicting architecture profiles %c/%c"), a == 0 ? '0' : static_cast<int>(a),
                 b == 0 ? '0' : static_cast<int>(b));
  }
}

// Takes the higher version and the larger register count separately, so the result can be a value
// that neither side had: 3 is (3, 32) and 6 is (4, 16), which together give (4, 32), value 5.
// Values above 6 have no table entry and must return before the lookup.
void merge_fp_arch(Attribute_value& out, const Attribute_value& in) {
  if (in.integer > 6 && in.integer > out.integer) {
    out.type = in.type;
    out.integer = in.integer;
    out.text = in.text;
    return;
  }
  // Past the table the larger value wins.
  if (in.integer > 6 || out.integer > 6) {
    if (in.integer > out.integer) out.integer = in.integer;
    return;
  }
  const int version = std::max(fp_version[in.integer], fp_version[out.integer]);
  const int registers = std::max(fp_registers[in.integer], fp_registers[out.integer]);
  uint32_t value = 0;
  for (int n = 6; n >= 1; --n)
    if (fp_version[n] == version && fp_registers[n] == registers) {
      value = static_cast<uint32_t>(n);
      break;
    }
  // Two zeros match no entry in the loop, so the value stays 0.
  out.integer = value;
}

// Tells whether a divide setting of V allows divide instructions on this architecture and profile.
// 0 leaves it to the architecture, 1 forbids them and 2 or more permits them.
bool accepts_divide(uint32_t v, uint32_t arch, uint32_t profile) {
  if (v >= 2) return true;
  if (v == 1) return false;
  // The signed cast turns a failed architecture into -1. Compared unsigned, it would look newer
  // than 12.
  return (arch == 10 && (profile == 'R' || profile == 'M')) || static_cast<int32_t>(arch) > 12;
}

void report_unknown_tag(const char* object, int tag, bool warn) {
  if (object == nullptr || !warn) return;
  // The remainder modulo 128 decides whether a tag may be ignored: 72 and 200 both give 72 and are
  // only warnings, while 130 gives 2 and is an error.
  if (tag % 128 >= 64)
    report_warning(_("%s: unknown EABI object attribute %d"), object, tag);
  else
    report_error(_("%s: unknown mandatory EABI object attribute %d"), object, tag);
}

const char* enum_size_name(uint32_t v, char* buffer, size_t size) {
  if (v == 0 || v == 3) return "";
  if (v == 1) return "variable-size";
  if (v == 2) return "32-bit";
  // The caller owns the buffer, and a message naming two sizes needs two of them, or the second
  // would overwrite the first. The longest text takes 27 bytes with its terminator.
  std::snprintf(buffer, size, "<unknown value %u>", v);
  return buffer;
}

}  // namespace

int attribute_arg_type(int tag) {
  if (tag == tag_compatibility) return Attribute_value::has_integer | Attribute_value::has_string;
  if (tag == tag_nodefaults) return Attribute_value::has_integer | Attribute_value::no_default;
  if (tag == tag_cpu_raw_name || tag == tag_cpu_name) return Attribute_value::has_string;
  if (tag < 32) return Attribute_value::has_integer;
  return (tag & 1) != 0 ? Attribute_value::has_string : Attribute_value::has_integer;
}

// A permutation of the positions: 4 and 5 yield the conformance and no-defaults tags, 6 to 65
// yield 4 to 63, and 66 and 67 yield 65 and 66. From 68 on, position and tag are equal, so each
// tag is still written once.
int attribute_write_order(int position) {
  if (position == 4) return tag_conformance;
  if (position == 5) return tag_nodefaults;
  if (position >= 6 && position <= 65) return position - 2;
  if (position == 66 || position == 67) return position - 1;
  return position;
}

std::string cpu_arch_name(uint32_t arch) {
  if (arch < std::size(arch_names)) return arch_names[arch];
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "<unknown CPU value %u>", arch);
  return buffer;
}

void check_eabi_version(const char* name, uint32_t flags, uint32_t output_flags, bool warn) {
  const uint32_t in = flags >> 24, out = output_flags >> 24;
  // A version of 0 states nothing and so matches any output. Only the top byte counts, so
  // differences in the other flag bits pass.
  if (flags == output_flags || in == 0 || out == 0 || in == out) return;
  if ((in == 4 && out == 5) || (in == 5 && out == 4)) return;
  if (warn)
    report_error(_("Source object %s has EABI version %d but output has EABI version %d."), name, static_cast<int>(in),
                 static_cast<int>(out));
}

void start_output_attributes(Attributes_section_data* output, const char* name) {
  Vendor_object_attributes& out = output->vendor(Vendor_object_attributes::processor);
  Attribute_value& legacy = *out.attribute_for_tag(tag_mpextension_use_legacy);
  if (legacy.integer == 0) return;
  Attribute_value& current = *out.attribute_for_tag(tag_mpextension_use);
  if (current.integer != 0 && current.integer != legacy.integer)
    report_error(_("%s has both the current and legacy Tag_MPextension_use attributes"), name);
  // The legacy value replaces the current one even after the error above. Clearing the legacy tag
  // keeps the output from stating the property twice.
  current.type = legacy.type;
  current.integer = legacy.integer;
  current.text = legacy.text;
  legacy.type = 0;
  legacy.integer = 0;
}

void merge_attributes(Attributes_section_data* output, const char* name, const Attributes_section_data& input,
                      bool warn) {
  Vendor_object_attributes& out = output->vendor(Vendor_object_attributes::processor);
  const Vendor_object_attributes& in = input.vendor(Vendor_object_attributes::processor);
  auto at = [&](Vendor_object_attributes& set, int tag) -> Attribute_value& { return *set.attribute_for_tag(tag); };
  auto in_at = [&](int tag) -> const Attribute_value& { return *in.attribute_for_tag(tag); };

  {
    Attribute_value& o = at(out, tag_abi_vfp_args);
    const Attribute_value& i = in_at(tag_abi_vfp_args);
    // This has to come before the loop, which raises the output's number model to the input's. An
    // output without floating point would then look as if it had it, and its argument convention
    // would be compared instead of simply taken from the input. A value of 3 is compatible with
    // either convention.
    if (o.integer != i.integer) {
      if (at(out, tag_abi_fp_number_model).integer == 0) {
        o.integer = i.integer;
      } else if (in_at(tag_abi_fp_number_model).integer != 0) {
        if (o.integer == 3)
          o.integer = i.integer;
        else if (i.integer != 3 && warn)
          report_error(_("%s uses VFP register arguments, output does not"), name);
      }
    }
  }

  char buffer_in[32], buffer_out[32];
  // Ascending order is relied on: the divide rule reads the merged architecture and profile, the
  // read-write data rule the merged R9 use, and the legacy tag the merged current one.
  for (int tag = 4; tag <= 70; ++tag) {
    Attribute_value& o = at(out, tag);
    const Attribute_value& i = in_at(tag);
    const uint32_t a = i.integer;
    switch (tag) {
      // These tags are settled elsewhere, by the block above, by merge_arch or by the
      // compatibility check after the loop, or stay as the output has them.
      case 4:
      case 5:
      case 28:
      case 30:
      case 31:
      case 32:
      case 64:
      case 65:
        break;
      case tag_cpu_arch:
        merge_arch(out, in, name);
        break;
      case tag_cpu_arch_profile:
        merge_profile(o, i, warn);
        break;
      case 8:
      case 9:
      case 11:
      case 12:
      case 19:
      case 21:
      case 22:
      case 23:
      case 34:
      case 36:
      case 42:
      case 66:
      case 68:
        if (a > o.integer) o.integer = a;
        break;
      case 16:
      case 25:
        if (a < o.integer) o.integer = a;
        break;
      case 17:
      case 20:
      case 24:
        // Values up to 2 follow the order 0, 2, 1, so 1 with 2 gives 1. Above 2 the plain larger
        // number wins, and an output already past 2 is never lowered.
        if (a > 2) {
          if (a > o.integer) o.integer = a;
        } else if (o.integer <= 2 && requirement_rank(a) > requirement_rank(o.integer)) {
          o.integer = a;
        }
        break;
      case tag_fp_arch:
        merge_fp_arch(o, i);
        break;
      case 13:
        if (o.integer == 0)
          o.integer = a;
        else if (a != 0 && a != o.integer && warn)
          report_warning(_("%s: conflicting platform configuration"), name);
        break;
      case tag_abi_pcs_r9_use:
        // 3 makes no demand on R9, so it conflicts with nothing, and an output of 3 takes the
        // input's use.
        if (a != o.integer && a != 3 && o.integer != 3 && warn) report_error(_("%s: conflicting use of R9"), name);
        if (o.integer == 3) o.integer = a;
        break;
      case tag_abi_pcs_rw_data:
        if (a == 2 && in_at(tag_abi_pcs_r9_use).integer != 1 && at(out, tag_abi_pcs_r9_use).integer != 3 && warn)
          report_error(_("%s: SB relative addressing conflicts with use of R9"), name);
        if (a < o.integer) o.integer = a;
        break;
      case 18:
        if (o.integer == 0)
          o.integer = a;
        else if (a != 0 && a != o.integer && warn)
          report_warning(_("%s uses %u-byte wchar_t yet the output is to use %u-byte wchar_t; use "
                           "of wchar_t values across objects may fail"),
                         name, a, o.integer);
        break;
      case 26:
        if (a != 0) {
          if (o.integer == 0 || o.integer == 3)
            o.integer = a;
          else if (a != 3 && a != o.integer && warn)
            report_warning(_("%s uses %s enums yet the output is to use %s enums; use of enum "
                             "values across objects may fail"),
                           name, enum_size_name(a, buffer_in, sizeof buffer_in),
                           enum_size_name(o.integer, buffer_out, sizeof buffer_out));
        }
        break;
      case 27:
        // 1 and 2 are separate needs, so together they become 3, where the larger number alone
        // would lose one of them.
        if ((a == 1 && o.integer == 2) || (a == 2 && o.integer == 1))
          o.integer = 3;
        else if (a > o.integer)
          o.integer = a;
        break;
      case 29:
        if (a != o.integer && warn) report_error(_("%s uses iWMMXt register arguments, output does not"), name);
        break;
      case 38:
        if (a != 0) {
          if (o.integer != 0 && o.integer != a && warn)
            report_error(_("fp16 format mismatch between %s and output"), name);
          o.integer = a;
        }
        break;
      case tag_div_use: {
        const uint32_t arch = at(out, tag_cpu_arch).integer;
        const uint32_t profile = at(out, tag_cpu_arch_profile).integer;
        if (a == o.integer) break;
        // The stricter setting 1 wins only if the other side would not allow divides. With output
        // 0 and input 1, v7-A turns to 1, but v7-R has the instructions anyway and stays 0.
        if (a == 1 && !accepts_divide(o.integer, arch, profile))
          o.integer = 1;
        else if (o.integer == 1 && accepts_divide(a, arch, profile))
          o.integer = a;
        else if (a == 2)
          o.integer = 2;
        break;
      }
      case tag_conformance:
        if (i.text != o.text) o.text.clear();
        break;
      case tag_mpextension_use_legacy:
        if (a != 0) {
          const uint32_t current = in_at(tag_mpextension_use).integer;
          // Worded as the first input's check words it: one message for
          // one fault, whichever input shows it.
          if (current != 0 && current != a)
            report_error(_("%s has both the current and legacy Tag_MPextension_use attributes"), name);
          Attribute_value& out_current = at(out, tag_mpextension_use);
          // Tag 42 was merged earlier in the pass, so the legacy value only raises a result that
          // already includes the input's own current value.
          if (a > out_current.integer) {
            out_current.type = i.type;
            out_current.integer = i.integer;
            out_current.text = i.text;
          }
        }
        break;
      default: {
        const char* object = has_value(o) ? "output" : has_value(i) ? name : nullptr;
        report_unknown_tag(object, tag, warn);
        // With no rule for combining them, unequal values are reset to the default, whether or not
        // anything was reported.
        if (o.integer != i.integer || o.text != i.text) {
          o.integer = 0;
          o.text.clear();
        }
        break;
      }
    }
    // A tag that the output did not have so far takes the input's type, so that a merged value is
    // not left without one.
    if (i.type != 0 && o.type == 0) o.type = i.type;
  }

  check_compatibility_tag(*output, name, input);

  // Tags above 70 the merge cannot judge: a tag stays in the output only
  // where every input agrees on it. Both maps are walked in tag order.
  const auto& in_other = in.other_attributes();
  const auto& out_other = out.other_attributes();
  auto i_it = in_other.begin();
  auto o_it = out_other.begin();
  while (i_it != in_other.end() || o_it != out_other.end()) {
    if (o_it != out_other.end() && (i_it == in_other.end() || i_it->first > o_it->first)) {
      // Only the output has it.
      const int tag = o_it->first;
      // The iterator moves on before the erase, since removing the entry it points to would leave
      // it invalid.
      o_it = std::next(o_it);
      out.erase_attribute(tag);
      report_unknown_tag("output", tag, warn);
    } else if (o_it == out_other.end() || i_it->first < o_it->first) {
      // Only the input has it.
      report_unknown_tag(name, i_it->first, warn);
      ++i_it;
    } else {
      const int tag = o_it->first;
      report_unknown_tag("output", tag, warn);
      if (attribute_values_match(*i_it->second, *o_it->second)) {
        ++i_it;
        ++o_it;
      } else {
        // The input's entry is met again below as the input's alone.
        o_it = std::next(o_it);
        out.erase_attribute(tag);
      }
    }
  }
}

}  // namespace quarry::arm
