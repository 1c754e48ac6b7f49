// Fuzz target over the demangling entries: the first byte picks the option
// word and the scheme, the rest is the name. Every entry must return a
// result or a failure, never crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/demangle/demangle.h"

namespace {

void discard(const char*, size_t, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int styles[] = {DEMANGLE_STYLE_AUTO,      DEMANGLE_STYLE_CORVID, DEMANGLE_STYLE_LUCID,
                               DEMANGLE_STYLE_ARM,       DEMANGLE_STYLE_HP,     DEMANGLE_STYLE_EDG,
                               DEMANGLE_STYLE_CORVID_V3, DEMANGLE_JAVA,         DEMANGLE_STYLE_HAVIK,
                               DEMANGLE_STYLE_DLANG,     DEMANGLE_STYLE_RUST,   0};
  uint8_t selector = data[0];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* s = name.c_str();
  int print_bits = selector & 0x7F & ~DEMANGLE_JAVA;
  int style = styles[(selector >> 3) % (sizeof styles / sizeof styles[0])];
  free(cplus_demangle(s, print_bits | style));

  // The Itanium entries with every print option the printer reads.
  int itanium = (selector & 0x7F) | DEMANGLE_PARAMS;
  free(demangle_itanium_symbol(s, itanium));
  free(demangle_itanium_symbol(s, itanium & ~DEMANGLE_PARAMS));
  demangle_itanium_symbol_to_sink(s, itanium, discard, nullptr);
  mangled_ctor_kind(s);
  mangled_dtor_kind(s);
  void* pool = nullptr;
  if (demangle_node* root = demangle_to_node_tree(s, itanium, &pool)) {
    size_t allocated;
    free(cplus_demangle_print(itanium, root, 30, &allocated));
  }
  free(pool);

  char buf[64];
  old_scheme_operator_name(s, buf, sizeof buf, selector & DEMANGLE_ANSI);
  free(demangle_ada_name(s, 0));
  free(demangle_d_symbol(s, 0));
  return 0;
}
