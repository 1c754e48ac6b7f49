// The 64-bit PowerPC split-stack prologue and its enlargement. A function
// built for split stacks loads the stack limit from the thread control
// block, computes r1 less its frame into r12 and compares the two; when it
// calls code without split-stack support, the linker makes the computed
// frame larger by the --split-stack-adjust-size bytes, so that the callee
// finds room below it.
#ifndef LINKER_TARGETS_POWERPC_SPLIT_STACK_POWERPC_H
#define LINKER_TARGETS_POWERPC_SPLIT_STACK_POWERPC_H

#include <cstddef>
#include <cstdint>

namespace quarry::powerpc {

enum class Split_stack_result { adjusted, no_match, overflow };

// Rewrites the prologue of the function at FUNCTION_OFFSET of VIEW so that
// it asks for ADJUST more bytes. Nothing is written unless the result is
// adjusted.
template <bool big_endian>
Split_stack_result enlarge_split_stack_frame(unsigned char* view, size_t view_size, size_t function_offset,
                                             uint32_t adjust);

}  // namespace quarry::powerpc

#endif
