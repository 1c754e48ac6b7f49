// The entry code of the freestanding PowerPC test programs: _start sets up
// r2 from .TOC. (ELFv2) or takes it from its descriptor (ELFv1, which qemu
// reads), calls main and exits with its result.
#ifndef TESTS_QUARRY_PPC_START_H
#define TESTS_QUARRY_PPC_START_H

namespace ppc_start {

const char start_elfv2[] = R"(
  .abiversion 2
  .text
  .globl _start
  .type _start, @function
_start:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  .localentry _start, .-_start
  bl main
  nop
  li 0, 1
  sc
)";
const char start_elfv1[] = R"(
  .section .opd, "aw"
  .p2align 3
  .globl _start
_start:
  .quad .Lstart, .TOC.@tocbase, 0
  .text
.Lstart:
  bl main
  nop
  li 0, 1
  sc
)";

}  // namespace ppc_start

#endif
