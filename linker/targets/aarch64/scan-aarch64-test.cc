// What the scan reserves for each kind of relocation, symbol and output:
// the cases of the ABI that decide between no dynamic relocation, a
// RELATIVE or symbolic one, a copy, a PLT entry and the GOT and TLS forms,
// and the relocations the back end rejects.
#include <gtest/gtest.h>

#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/reloc-values-aarch64.h"

namespace quarry::aarch64 {
namespace {

// Feeds hand-built symbol and output facts to the scan's decision functions and compares the
// action mask they return with the expected one. Small builders make the facts, so no object file,
// symbol table or layout is needed; the case tables pair them with a relocation code, and the
// code's row comes from one descriptor table built on first use and shared by the tests. Global
// and local symbols have a table each, because the two scans take different arguments and treat a
// missing row differently. A last test covers the separate question of whether a relocation may
// take a function's address.
const AArch64_reloc_descriptor_table& table() {
  static AArch64_reloc_descriptor_table t;
  return t;
}

// The defaults stand for a plain dynamic executable; each of the three builders below sets a
// single flag on top of them.
Output_facts executable() { return {}; }
Output_facts pie() {
  Output_facts o;
  o.pie = true;
  return o;
}
Output_facts shared() {
  Output_facts o;
  o.shared = true;
  return o;
}
Output_facts static_exe() {
  Output_facts o;
  o.static_link = true;
  return o;
}

// A symbol defined in this link that nothing can preempt.
Symbol_facts defined_final() {
  Symbol_facts s;
  s.resolves_locally = true;
  s.is_final = true;
  return s;
}
// A hidden or protected definition in a PIC output: local, but moved at
// load time.
Symbol_facts defined_local_pic() {
  // Without is_final the value still moves with the load base, so ABS64 (257) becomes a RELATIVE
  // relocation here, where defined_final() in an executable needs nothing.
  Symbol_facts s;
  s.resolves_locally = true;
  s.requires_dynamic_relocation = true;
  return s;
}
// A default-visibility definition in a shared object being linked.
Symbol_facts preemptible() {
  // requires_plt_entry stays unset, yet CALL26 (283) in a shared object must still reserve a PLT
  // entry: preemptibility has to be enough for that.
  Symbol_facts s;
  s.is_preemptible = true;
  s.requires_dynamic_relocation = true;
  return s;
}
// A variable of a shared object referenced from an executable.
Symbol_facts shared_library_data() {
  // copy_reloc_possible permits a copy but does not force one. In a PIE, ABS64 (257) is expected
  // to stay symbolic, since a data word can be patched at load time, while ADRP (275) takes the
  // copy.
  Symbol_facts s;
  s.is_from_dynobj = true;
  s.requires_dynamic_relocation = true;
  s.copy_reloc_possible = true;
  return s;
}
// A function of a shared object.
Symbol_facts shared_library_function() {
  // requires_plt_entry is what separates this from shared_library_data(); with no copy allowed,
  // address forms must settle on the PLT entry.
  Symbol_facts s;
  s.is_from_dynobj = true;
  s.requires_plt_entry = true;
  s.requires_dynamic_relocation = true;
  return s;
}
// Keeps the load-time move of defined_local_pic(), so an address word needs both the PLT entry and
// a RELATIVE relocation, not a symbolic one.
Symbol_facts hidden_ifunc_pic() {
  Symbol_facts s = defined_local_pic();
  s.is_ifunc = true;
  s.requires_plt_entry = true;
  return s;
}
// Differs from defined_local_pic() in is_absolute alone, which must turn a relative GOT entry into
// a plain one.
Symbol_facts local_absolute() {
  Symbol_facts s = defined_local_pic();
  s.is_absolute = true;
  return s;
}
// Built on defined_final(), so nothing moves at load time and a call reserves the PLT entry alone.
Symbol_facts local_ifunc() {
  Symbol_facts s = defined_final();
  s.is_ifunc = true;
  s.requires_plt_entry = true;
  return s;
}

struct Global_case {
  const char* what;
  uint32_t code;
  Symbol_facts symbol;
  Output_facts output;
  // The exact OR of the scan_ bits: a surplus bit fails the case just as a missing one does.
  uint32_t actions;
};

TEST(AArch64Scan, GlobalSymbols) {
  // The mask is a request, not yet the outcome. ABS32 (258) and ABS16 (259) against a preemptible
  // symbol expect the same bits, scan_check_non_pic with scan_dyn_symbolic, but report_errors in
  // the scan lets 257 and 258 pass and reports 259. Likewise TLSIE (542) in a static link asks for
  // scan_got_tp_offset_static, which the scan then refuses if the relocation has an addend.
  const Global_case cases[] = {
      {"ABS64 preemptible, shared", 257, preemptible(), shared(), scan_dyn_symbolic},
      {"ABS64 hidden, shared", 257, defined_local_pic(), shared(), scan_dyn_relative},
      {"ABS64 defined, executable", 257, defined_final(), executable(), scan_nothing},
      {"ABS64 shared-library data, executable", 257, shared_library_data(), executable(), scan_copy_reloc},
      {"ABS64 shared-library data, PIE", 257, shared_library_data(), pie(), scan_dyn_symbolic},
      {"ABS64 shared-library function, executable", 257, shared_library_function(), executable(),
       scan_plt_entry | scan_needs_dynsym_value | scan_dyn_symbolic},
      {"ABS32 preemptible, shared", 258, preemptible(), shared(), scan_check_non_pic | scan_dyn_symbolic},
      {"ABS16 preemptible, shared", 259, preemptible(), shared(), scan_check_non_pic | scan_dyn_symbolic},
      {"PREL32 shared-library function", 261, shared_library_function(), executable(), scan_plt_entry},
      {"MOVW in a PIE", 264, defined_local_pic(), pie(), scan_error_pic},
      {"MOVW in an executable", 264, defined_final(), executable(), scan_nothing},
      // The PLT entry stands for the function, in the shared objects too.
      {"ADRP of a shared-library function, executable", 275, shared_library_function(), executable(),
       scan_plt_entry | scan_needs_dynsym_value},
      {"ADD lo12 of a shared-library function, PIE", 277, shared_library_function(), pie(),
       scan_plt_entry | scan_needs_dynsym_value},
      {"ADRP of shared-library data, executable", 275, shared_library_data(), executable(), scan_copy_reloc},
      {"ADRP of shared-library data, PIE", 275, shared_library_data(), pie(), scan_copy_reloc},
      // No dynamic relocation can patch an ADRP or a low-12 field.
      {"ADRP of a preemptible symbol, shared", 275, preemptible(), shared(), scan_check_non_pic},
      {"ADD lo12 of a preemptible symbol, shared", 277, preemptible(), shared(), scan_check_non_pic},
      {"LDST64 lo12 of a preemptible symbol, shared", 286, preemptible(), shared(), scan_check_non_pic},
      {"ADRP of a hidden symbol, shared", 275, defined_local_pic(), shared(), scan_nothing},
      {"CALL26 to a shared-library function", 283, shared_library_function(), executable(), scan_plt_entry},
      {"CALL26 to a preemptible function, shared", 283, preemptible(), shared(), scan_plt_entry},
      {"JUMP26 to a defined function", 282, defined_final(), executable(), scan_nothing},
      {"GOT of a final symbol", 311, defined_final(), executable(), scan_got_plain},
      {"GOT of a preemptible symbol", 312, preemptible(), shared(), scan_got_glob_dat},
      {"GOT of a shared-library symbol", 311, shared_library_data(), pie(), scan_got_glob_dat},
      {"GOT of a local symbol, PIE", 311, defined_local_pic(), pie(), scan_got_relative},
      // An absolute value stays where it is whatever the load address.
      {"GOT of a local absolute symbol, shared", 312, local_absolute(), shared(), scan_got_plain},
      {"CALL26 to a local IFUNC", 283, local_ifunc(), static_exe(), scan_plt_entry},
      // A PIE's code takes the PLT entry's address; its data words must agree.
      {"ABS64 of a hidden IFUNC, PIE", 257, hidden_ifunc_pic(), pie(), scan_plt_entry | scan_dyn_relative},
      {"ABS64 of a hidden IFUNC, shared", 257, hidden_ifunc_pic(), shared(), scan_plt_entry | scan_dyn_relative},
      {"GOT of an IFUNC, PIE", 311, hidden_ifunc_pic(), pie(), scan_plt_entry | scan_got_relative},
      {"TLSGD of a final symbol", 513, defined_final(), executable(), scan_static_tls},
      {"TLSGD in a shared object", 514, preemptible(), shared(), scan_got_tls_pair},
      {"TLSGD of another module's symbol, executable", 513, shared_library_data(), executable(), scan_nothing},
      {"TLSLD in an executable", 518, defined_final(), executable(), scan_nothing},
      {"TLSLD in a shared object", 519, defined_local_pic(), shared(), scan_got_module_index},
      {"TLSIE of a final symbol", 541, defined_final(), executable(), scan_nothing},
      {"TLSIE of a shared-library symbol", 541, shared_library_data(), executable(),
       scan_static_tls | scan_got_tp_offset},
      {"TLSIE without a final value, static", 542, preemptible(), static_exe(),
       scan_static_tls | scan_got_tp_offset_static},
      {"TLSLE in an executable", 550, defined_final(), executable(), scan_static_tls},
      {"TLSLE in a shared object", 550, preemptible(), shared(), scan_static_tls | scan_error_tlsle_global},
      {"TLSDESC in a shared object", 562, preemptible(), shared(), scan_tls_module_base | scan_tlsdesc_pair},
      {"TLSDESC of a final symbol", 563, defined_final(), executable(), scan_tls_module_base},
      {"TLSDESC of another module's symbol", 564, shared_library_data(), executable(),
       scan_tls_module_base | scan_got_tp_offset},
      {"TLSDESC_CALL", 569, preemptible(), shared(), scan_nothing},
      {"an unsupported row", 539, defined_final(), executable(), scan_error_global_unsupported},
      {"an unsupported row", 543, defined_final(), executable(), scan_error_global_unsupported},
  };
  // EXPECT_EQ does not stop the loop, so one run shows each mismatch. The code is printed beside
  // the label because labels may repeat, as for 539 and 543.
  for (const Global_case& c : cases) {
    EXPECT_EQ(scan_global_reloc(table().find_descriptor(c.code), c.symbol, c.output), c.actions)
        << c.what << " (" << c.code << ")";
  }
  // A valid code without a row reserves nothing.
  EXPECT_EQ(scan_global_reloc(nullptr, defined_final(), executable()), scan_nothing);

  // The same code, 541, needs nothing for defined_final(). With the IFUNC facts added the error
  // must come back alone, without a PLT bit, although the symbol requires a PLT entry.
  Symbol_facts tls_ifunc = local_ifunc();
  EXPECT_EQ(scan_global_reloc(table().find_descriptor(541), tls_ifunc, executable()), scan_error_tls_ifunc);
}

// A local symbol cannot be preempted or come from a shared object, so whether it is an IFUNC is
// the one symbol fact the local scan takes.
struct Local_case {
  const char* what;
  uint32_t code;
  bool is_ifunc;
  Output_facts output;
  uint32_t actions;
};

TEST(AArch64Scan, LocalSymbols) {
  // The output decides most of these: ABS64 (257) is settled at link time in an executable but
  // needs a RELATIVE relocation in a PIE. ABS32 (258) in a shared object is an error here, whereas
  // the global table gives a preemptible symbol a symbolic relocation. The last rows pair a code
  // with no descriptor and expect an error, unlike the global scan, which returns scan_nothing for
  // a null row.
  const Local_case cases[] = {
      {"ABS64, executable", 257, false, executable(), scan_nothing},
      {"ABS64, PIE", 257, false, pie(), scan_dyn_relative},
      {"ABS64 of a local IFUNC, PIE", 257, true, pie(), scan_plt_entry | scan_dyn_relative},
      {"ABS32, shared", 258, false, shared(), scan_error_pic},
      {"MOVW, PIE", 270, false, pie(), scan_error_pic},
      {"ADRP, shared", 275, false, shared(), scan_nothing},
      {"CALL26 to a local IFUNC", 283, true, static_exe(), scan_plt_entry},
      {"GOT, executable", 312, false, executable(), scan_got_plain},
      {"GOT, shared", 311, false, shared(), scan_got_relative},
      {"TLSGD, executable", 513, false, executable(), scan_static_tls},
      {"TLSGD, shared", 513, false, shared(), scan_got_tls_pair},
      {"TLSLD, shared", 518, false, shared(), scan_got_module_index},
      {"TLSLD, executable", 519, false, executable(), scan_nothing},
      {"TLSIE, executable", 541, false, executable(), scan_nothing},
      {"TLSIE, shared", 542, false, shared(), scan_static_tls | scan_got_tp_offset},
      {"TLSLE, shared", 549, false, shared(), scan_static_tls | scan_error_tlsle_local},
      {"TLSDESC, shared", 562, false, shared(), scan_tls_module_base | scan_tlsdesc_pair},
      {"TLSDESC, executable", 562, false, executable(), scan_tls_module_base},
      {"an unsupported row", 540, false, executable(), scan_error_local_unsupported},
      {"a code without a row", 281, false, executable(), scan_error_local_unsupported},
      {"a code below the ranges", 1, false, executable(), scan_error_local_unsupported},
      {"a dynamic relocation", 1027, false, executable(), scan_error_local_unsupported},
  };
  // Declared ahead of the loop so that it outlives the lookups and scans in it. Looking up a code
  // without a row may report an error, hence the capture around the loop; the captured text is
  // dropped, not checked.
  quarry::testing::Bare_link_environment env;
  ::testing::internal::CaptureStderr();
  for (const Local_case& c : cases) {
    const AArch64_reloc_descriptor* row = table().find_descriptor(c.code);
    // The code travels beside the row because the row may be null, and then the number is all the
    // scan has to judge by.
    EXPECT_EQ(scan_local_reloc(c.code, row, c.is_ifunc, c.output), c.actions) << c.what << " (" << c.code << ")";
  }
  ::testing::internal::GetCapturedStderr();
}

// The arguments after the code are the symbol type (0 none, 1 object, 2 function) and whether the
// output is shared; the global form puts is_ordinary and the visibility between them. Safe folding
// relies on the answers, so a wrong false could let two functions whose addresses are compared
// become one.
TEST(AArch64Scan, FunctionPointerForms) {
  // Address forms take a function's address; calls do not.
  EXPECT_TRUE(local_reloc_may_be_function_pointer(275, 2, false));
  // A symbol without a type may still be a function, so a GOT load of it counts.
  EXPECT_TRUE(local_reloc_may_be_function_pointer(312, 0, false));
  EXPECT_FALSE(local_reloc_may_be_function_pointer(283, 2, false));
  // Only the shared flag differs from the line before, and it alone turns a local call into a
  // possible address use.
  EXPECT_TRUE(local_reloc_may_be_function_pointer(283, 2, true));
  // The type outranks the rest: an ADRP in shared output is still no function pointer when it
  // refers to data.
  EXPECT_FALSE(local_reloc_may_be_function_pointer(275, 1, true));  // STT_OBJECT

  EXPECT_TRUE(global_reloc_may_be_function_pointer(277, 2, true, 0, false));
  EXPECT_FALSE(global_reloc_may_be_function_pointer(283, 2, true, 0, false));
  // A symbol whose section index is not an ordinary one counts even when it is only called.
  EXPECT_TRUE(global_reloc_may_be_function_pointer(283, 2, false, 0, false));
  EXPECT_TRUE(global_reloc_may_be_function_pointer(283, 2, true, 2, true));  // hidden, shared
  // With default visibility (0) in place of hidden (2), the same call in shared output does not
  // count.
  EXPECT_FALSE(global_reloc_may_be_function_pointer(283, 2, true, 0, true));
  EXPECT_FALSE(global_reloc_may_be_function_pointer(275, 1, true, 0, false));
}

}  // namespace
}  // namespace quarry::aarch64
