// The feature word of the property notes of both x86 ABIs (i386 and x86-64
// with x32): indirect-branch tracking and the shadow stack, which a program
// may switch on only when every piece of its code is built for them.
#ifndef LINKER_TARGETS_X86_COMMON_PROPERTIES_X86_H
#define LINKER_TARGETS_X86_COMMON_PROPERTIES_X86_H

#include "utility/elf-numbers.h"

namespace quarry::elf {

using ::GNU_PROPERTY_X86_FEATURE_1_AND;
using ::GNU_PROPERTY_X86_FEATURE_1_IBT, ::GNU_PROPERTY_X86_FEATURE_1_SHSTK;

}  // namespace quarry::elf

#endif
