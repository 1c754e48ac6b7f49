// The A64 decoder.
#include "platform/disassembler/disassembler.h"

void print_aarch64_instruction(uint32_t insn, uint64_t, disassemble_info* info) {
  info->fprintf_func(info->stream, ".inst\t0x%08x", insn);
}
