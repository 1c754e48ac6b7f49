// What the ARM scan and application share about each relocation type: its
// name for messages, the reference kinds the symbol predicates take, and
// the class that picks its arm of the scan.
#ifndef LINKER_TARGETS_ARM_RELOC_TYPES_ARM_H
#define LINKER_TARGETS_ARM_RELOC_TYPES_ARM_H

#include <cstdint>
#include <string>

namespace quarry::arm {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

enum class Reloc_class {
  none,         // nothing to reserve or write (NONE, V4BX, the vtable marks)
  absolute,     // the symbol's address itself
  relative,     // a distance from the place or from a base
  branch,       // a call or jump, through the PLT when the symbol needs one
  got,          // through a GOT entry
  got_base,     // relative to the GOT's origin
  tls,          // thread-local access
  dynamic_only, // made by linkers for the dynamic linker, never by compilers
  unsupported,  // a type this back end does not apply
};

Reloc_class reloc_class(unsigned int type);
uint8_t reference_kinds(unsigned int type);
// "R_ARM_ABS32"; a type without a name gives its number as "reloc %u".
std::string reloc_name(unsigned int type);
// The bytes of the field a static relocation patches (0 for none).
unsigned int field_size(unsigned int type);
// The place holds a Thumb instruction.
bool is_thumb_type(unsigned int type);

}  // namespace quarry::arm

#endif
