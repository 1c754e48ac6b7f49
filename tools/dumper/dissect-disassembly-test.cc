// dissect's disassembly end to end. The instruction tables are assembly
// the test writes in the decoder's own spelling: clang assembles them and
// the listing must give every line back. Random words of each encoding
// class, decoded and reassembled by clang, must give the same words; the
// same holds for the whole .text of the Debian AArch64 C library. And the
// listing's layout: symbol headers, inline relocations, elided zeros, line
// numbers and source lines, address ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Temp_dir;

// Shared by the table groups and by the reassembly checks, so it decides what clang takes there. A
// word that needs an extension not named here is refused with "requires:", which check_reassembly
// tolerates, so removing a name quietly narrows what the random-word test compares.
const char* const arch_flag =
    "-march=armv8.5-a+lse+rcpc+memtag+crc+rng+sb+ssbs+predres+fp16+bf16+tme+profile+aes+sha2+sha3+sm4+dotprod+fp16fml+"
    "i8mm";

// ARGS is taken by value because the program's own path is inserted in front; callers pass only
// options and files. LC_ALL=C keeps messages and number formats out of reach of the user's locale,
// as the tests compare exact text.
test_support::Command_result dissect(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("dissect"));
  return test_support::run(args, "", {"LC_ALL=C"});
}

// Assembles SOURCE into DIR/NAME.o; clang's result (messages and status).
test_support::Command_result assemble(const Temp_dir& dir, const std::string& source, const std::string& name,
                                      const std::string& triple = "aarch64-linux-gnu", const char* march = arch_flag) {
  // NAME is reused by callers that loop, such as "group" for each table group, so the earlier .s
  // and .o are still in DIR when clang runs again. Check the returned status before reading
  // NAME.o, or a failed run could leave the previous object to be examined. The file name also
  // shows up in clang's messages, where check_reassembly looks for "again.s".
  std::string s = dir.write(name + ".s", source);
  return test_support::run({test_support::require_tool("clang"), "--target=" + triple, "-fintegrated-as", march, "-c",
                            s, "-o", dir.file(name + ".o")});
}

// One decoded line. The tests pair these with their inputs by position in the vector, so a listing
// that drops or merges a line must be caught by a size check before elements are compared.
struct Listed {
  uint64_t address;
  // Keeps the tab between mnemonic and operands, as in "add\tx0, x1, #0x10", and the "<symbol>"
  // after a branch target.
  std::string text;  // the instruction, without raw bytes
};

// The instruction lines of a listing made with --no-show-raw-insn.
std::vector<Listed> instructions_of(const std::string& listing) {
  std::vector<Listed> out;
  std::istringstream in(listing);
  // A hexadecimal address, a colon and a tab mark an instruction line: "   4:\tnop" gives address
  // 4 and text "nop". Symbol headers end at their colon, relocation lines begin with tabs and the
  // "..." of a zero run has no address, so none of them match. If raw bytes were shown they would
  // end up in the text, hence --no-show-raw-insn.
  static const std::regex line(R"(^ *([0-9a-f]+):\t(.*)$)");
  std::smatch m;
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, m, line)) out.push_back({std::stoull(m[1], nullptr, 16), m[2]});
  return out;
}

// "b\t1c <far1>" back to "b\tfar1", as the source wrote it.
std::string symbolic(const std::string& text) {
  // The captured name stops at a plus or minus sign, and an offset such as +0x4 lies outside the
  // group, so the address, the brackets and the offset all go. Text without a "<name>" passes
  // through unchanged, which lets the caller apply this to each line.
  static const std::regex target(R"(\b[0-9a-f]+ <([^>+-]+)(?:[+-]0x[0-9a-f]+)?>)");
  return std::regex_replace(text, target, "$1");
}

// One block of instructions that is assembled as a single object with a single -march. NAME only
// labels failures.
struct Group {
  const char* name;
  // One instruction per line, with one space after the mnemonic, spelled just as the listing
  // prints it: an alias where the decoder prefers one ("cset x6, eq"), hexadecimal immediates but
  // decimal shift amounts. Each line must produce exactly one 4-byte word, because lines and words
  // are matched by position. The only label a line may refer to is far1, which the test adds.
  const char* lines;
  // The architecture the group's extensions need, when the common flag
  // does not name them.
  const char* march = arch_flag;
};
// To add an instruction, put it in a group whose -march accepts it; the last group has its own
// because it uses names from newer extensions such as ls64, sve and sme. The tables also hold
// spellings for encodings without a name of their own, such as "hint #0x7f", "sys #3, c7, c9, #7,
// x4" and "s3_3_c15_c2_3", so giving one of those a name in the decoder means changing its line
// here.
const Group groups[] = {
    {"integer data processing", R"(
add x0, x1, #0x10
add w3, w4, #0x1, lsl #12
mov sp, x1
mov x2, sp
cmp x1, #0x3
cmn w2, #0x4
subs x1, x2, #0x5
adds w0, wsp, #0x7
sub sp, sp, #0x20
and x0, x1, #0xff
orr w2, w3, #0xf0f0f0f0
mov x0, #0x5555555555555555
tst w1, #0x1
eor x3, x4, #0xfffffffffffffffe
ands x5, x6, #0x7
mov x0, #0x10
mov w1, #0x10000
mov x2, #-1
mov w3, #-2
movk x4, #0x1234, lsl #16
movn w5, #0xffff
movz x6, #0x0, lsl #32
asr x0, x1, #3
sbfiz x2, x3, #4, #5
sxtb x4, w5
sxth w6, w7
sxtw x8, w9
sbfx x1, x2, #3, #4
bfi x0, x1, #8, #4
bfxil w2, w3, #1, #2
bfc x4, #3, #5
lsl x0, x1, #4
lsr w2, w3, #5
ubfiz x4, x5, #6, #7
uxtb w6, w7
uxth w8, w9
ubfx x10, x11, #2, #9
extr x0, x1, x2, #7
ror w3, w4, #9
and x0, x1, x2
bic w3, w4, w5, lsl #3
orr x6, x7, x8, ror #60
mov x9, x10
mvn w11, w12
orn x13, x14, x15, asr #1
eon x16, x17, x18
ands w19, w20, w21
bics x22, x23, x24
tst x1, x2, lsr #2
add x0, x1, x2
sub w3, w4, w5, lsl #31
adds x6, x7, x8, asr #4
cmp x1, x2
cmn w3, w4, lsr #2
neg x5, x6
negs w7, w8, lsl #1
add x0, sp, w1, uxtw #2
add sp, x2, x3
sub x4, x5, w6, sxtb
adds x7, x8, x9, sxtx #3
cmp sp, x1
cmp x2, w3, uxtb #1
add w0, w1, w2, uxth
adc x0, x1, x2
adcs w3, w4, w5
sbc x6, x7, x8
ngc x9, x10
ngcs w11, w12
ccmp x0, x1, #0x4, ne
ccmn w2, #0x3, #0x0, eq
csel x0, x1, x2, lt
csinc w3, w4, w5, ge
cset x6, eq
cinc w7, w8, hi
csetm x9, ls
cinv w10, w11, vc
cneg x12, x13, mi
csneg w14, w15, w16, al
csinv x1, x2, x3, le
udiv x0, x1, x2
sdiv w3, w4, w5
lsl x6, x7, x8
lsr w9, w10, w11
asr x12, x13, x14
ror w15, w16, w17
crc32b w0, w1, w2
crc32cx w3, w4, x5
rbit x0, x1
rev16 w2, w3
rev32 x4, x5
rev x6, x7
rev w8, w9
clz x10, x11
cls w12, w13
pacia x0, x1
autib x2, sp
paciza x3
xpaci x4
pacga x5, x6, sp
madd x0, x1, x2, x3
mul w4, w5, w6
msub x7, x8, x9, x10
mneg w11, w12, w13
smaddl x0, w1, w2, x3
smull x4, w5, w6
umsubl x7, w8, w9, x10
umnegl x11, w12, w13
smulh x14, x15, x16
umulh x17, x18, x19
udf #0x12
)"},
    {"branches, exceptions and system", R"(
b far1
bl far1
cbz x0, far1
cbnz w1, far1
tbz w2, #3, far1
tbnz x3, #40, far1
b.eq far1
b.ne far1
b.hs far1
b.lo far1
b.gt far1
adr x4, far1
ldr x6, far1
ldr w7, far1
ldrsw x8, far1
ldr q9, far1
ldr d10, far1
ldr s11, far1
prfm pldl1keep, far1
svc #0x0
hvc #0x1
smc #0x2
brk #0x3e8
hlt #0xf000
br x0
blr x1
ret
ret x2
eret
drps
braaz x3
brabz x4
blraaz x5
blrabz x6
retaa
retab
eretaa
eretab
braa x7, x8
brab x9, sp
blraa x10, x11
blrab x12, x13
nop
yield
wfe
wfi
sev
sevl
xpaclri
pacia1716
pacib1716
autia1716
autib1716
esb
psb csync
tsb csync
csdb
paciaz
paciasp
pacibz
pacibsp
autiaz
autiasp
autibz
autibsp
bti
bti c
bti j
bti jc
hint #0x7f
clrex
clrex #5
dsb sy
dsb ish
dmb ishld
dmb oshst
isb
sb
ssbb
pssbb
msr daifset, #0x2
msr daifclr, #0xf
msr spsel, #0x1
msr pan, #0x1
cfinv
xaflag
axflag
mrs x0, tpidr_el0
msr tpidr_el0, x1
mrs x2, nzcv
msr fpcr, x3
mrs x4, fpsr
mrs x5, ctr_el0
mrs x6, dczid_el0
mrs x7, cntvct_el0
mrs x8, s3_3_c15_c2_3
mrs x9, midr_el1
ic ivau, x0
ic iallu
dc zva, x1
dc civac, x2
dc cvau, x3
sys #3, c7, c9, #7, x4
sysl x5, #1, c2, c3, #4
tlbi vmalle1
tlbi vae1, x6
at s1e1r, x7
nop
)"},
    {"loads and stores", R"(
ldr x0, [x1]
ldr w2, [x3, #4]
ldr x4, [sp, #32760]
strb w5, [x6, #4095]
ldrb w7, [x8]
ldrsb x9, [x10, #1]
ldrsb w11, [x12]
strh w13, [x14, #2]
ldrh w15, [x16]
ldrsh x17, [x18, #6]
ldrsh w19, [x20]
ldrsw x21, [x22, #8]
str x23, [x24, #-8]!
ldr x25, [x26], #16
ldrb w0, [x1, #1]!
ldur x0, [x1, #-1]
stur w2, [x3, #3]
ldurb w4, [x5, #-256]
sturh w6, [x7, #255]
ldursw x8, [x9, #-4]
ldursb w10, [x11, #1]
prfum pldl2strm, [x12, #1]
ldtr x13, [x14, #8]
sttrb w15, [x16]
ldtrsw x17, [x18, #-8]
prfm pstl1keep, [x19, #64]
prfm #0x1f, [x20]
ldr x0, [x1, x2]
ldr x3, [x4, x5, lsl #3]
ldr w6, [x7, w8, uxtw]
ldr w9, [x10, w11, sxtw #2]
ldrb w12, [x13, x14, lsl #0]
ldrb w15, [x16, x17]
strh w18, [x19, x20, sxtx #1]
ldr q0, [x1, #16]
str d2, [x3, #-8]!
ldr s4, [x5], #4
ldr b6, [x7]
str h8, [x9, #2]
ldur q10, [x11, #-1]
ldr q12, [x13, x14, lsl #4]
ldr d15, [x16, w17, sxtw]
stp x29, x30, [sp, #-16]!
ldp x29, x30, [sp], #16
stp w0, w1, [x2, #8]
ldp x3, x4, [x5]
ldpsw x6, x7, [x8, #-8]
stnp x9, x10, [x11, #16]
ldnp w12, w13, [x14]
stp q0, q1, [sp, #-32]!
ldp d2, d3, [x4, #16]
ldnp s5, s6, [x7]
stxr w0, x1, [x2]
stxrb w3, w4, [x5]
stlxrh w6, w7, [x8]
ldxr x9, [x10]
ldaxr w11, [x12]
ldxrb w13, [sp]
stxp w0, x1, x2, [x3]
ldaxp w4, w5, [x6]
stlr x7, [x8]
ldarb w9, [x10]
ldar x11, [x12]
stllr w13, [x14]
ldlarh w15, [x16]
cas x0, x1, [x2]
casa w3, w4, [x5]
casalb w6, w7, [x8]
caslh w9, w10, [sp]
casp x0, x1, x2, x3, [x4]
caspal w6, w7, w8, w9, [x10]
ldadd x0, x1, [x2]
ldadda w3, w4, [x5]
ldclral x6, x7, [x8]
ldeorlb w9, w10, [x11]
ldseth w12, w13, [x14]
ldsmax x15, x16, [sp]
ldumin w17, w18, [x19]
stadd w0, [x1]
stsetl x2, [x3]
steorb w4, [x5]
swp x0, x1, [x2]
swpal w3, w4, [x5]
swpb w6, w7, [x8]
ldapr x9, [x10]
ldaprb w11, [x12]
ldraa x0, [x1, #8]
ldrab x2, [x3, #-4096]!
ldraa x4, [x5]
stlur w0, [x1, #-3]
ldapur x2, [x3, #8]
ldapursb w4, [x5]
ldapursw x6, [x7, #4]
stgp x0, x1, [x2, #16]
)"},
    {"scalar floating point", R"(
fmov s0, s1
fabs d2, d3
fneg h4, h5
fsqrt s6, s7
fcvt d0, s1
fcvt s2, d3
fcvt h4, d5
fcvt s6, h7
frintn d0, d1
frintp s2, s3
frintm d4, d5
frintz s6, s7
frinta d8, d9
frintx s10, s11
frinti d12, d13
frint32z s0, s1
frint64x d2, d3
fcmp s0, s1
fcmp d2, #0.0
fcmpe s3, s4
fcmpe d5, #0.0
fmov d0, #1.0
fmov s1, #-2.0
fmov d2, #0.5
fmov s3, #0.1328125
fmov h4, #31.0
fccmp s0, s1, #0x4, ne
fccmpe d2, d3, #0x0, eq
fmul s0, s1, s2
fdiv d3, d4, d5
fadd h6, h7, h8
fsub s9, s10, s11
fmax d12, d13, d14
fmin s15, s16, s17
fmaxnm d18, d19, d20
fminnm s21, s22, s23
fnmul d24, d25, d26
fcsel s0, s1, s2, gt
fmadd d0, d1, d2, d3
fmsub s4, s5, s6, s7
fnmadd d8, d9, d10, d11
fnmsub h12, h13, h14, h15
fmov w0, s1
fmov s2, w3
fmov x4, d5
fmov d6, x7
fmov w8, h9
fmov h10, x11
fmov x12, v13.d[1]
fmov v14.d[1], x15
scvtf d0, x1
ucvtf s2, w3
scvtf h4, w5
fcvtzs w6, d7
fcvtzu x8, s9
fcvtns w10, s11
fcvtnu x12, d13
fcvtps w14, s15
fcvtpu x16, d17
fcvtms w18, s19
fcvtmu x20, d21
fcvtas w22, s23
fcvtau x24, d25
fjcvtzs w0, d1
scvtf d0, x1, #3
ucvtf s2, w3, #32
fcvtzs w4, s5, #1
fcvtzu x6, d7, #64
bfcvt h0, s1
)"},
    {"advanced SIMD", R"(
add v0.4s, v1.4s, v2.4s
sub v3.2d, v4.2d, v5.2d
mul v6.8h, v7.8h, v8.8h
cmeq v9.16b, v10.16b, v11.16b
cmhi v12.2s, v13.2s, v14.2s
umax v15.8b, v16.8b, v17.8b
addp v18.4s, v19.4s, v20.4s
uminp v21.16b, v22.16b, v23.16b
sqdmulh v24.4h, v25.4h, v26.4h
and v0.16b, v1.16b, v2.16b
bic v3.8b, v4.8b, v5.8b
orr v6.16b, v7.16b, v8.16b
mov v9.16b, v10.16b
orn v11.8b, v12.8b, v13.8b
eor v14.16b, v15.16b, v16.16b
bsl v17.16b, v18.16b, v19.16b
bit v20.8b, v21.8b, v22.8b
bif v23.16b, v24.16b, v25.16b
fadd v0.4s, v1.4s, v2.4s
fmul v3.2d, v4.2d, v5.2d
fmla v6.2s, v7.2s, v8.2s
fcmge v9.4s, v10.4s, v11.4s
fdiv v12.2d, v13.2d, v14.2d
faddp v15.4s, v16.4s, v17.4s
fmaxnm v18.2d, v19.2d, v20.2d
uaddl v0.8h, v1.8b, v2.8b
saddw2 v3.4s, v4.4s, v5.8h
umull2 v6.2d, v7.4s, v8.4s
addhn v9.8b, v10.8h, v11.8h
pmull v12.8h, v13.8b, v14.8b
pmull2 v15.1q, v16.2d, v17.2d
rev64 v0.16b, v1.16b
rev32 v2.8h, v3.8h
rev16 v4.8b, v5.8b
cnt v6.16b, v7.16b
mvn v8.16b, v9.16b
rbit v10.8b, v11.8b
cmeq v12.4s, v13.4s, #0
cmlt v14.2d, v15.2d, #0
abs v16.8h, v17.8h
neg v18.2s, v19.2s
xtn v20.8b, v21.8h
xtn2 v22.16b, v23.8h
uaddlp v24.4s, v25.8h
clz v26.4s, v27.4s
fabs v0.4s, v1.4s
fneg v2.2d, v3.2d
fsqrt v4.2s, v5.2s
scvtf v6.4s, v7.4s
fcvtzs v8.2d, v9.2d
frintm v10.4s, v11.4s
fcmeq v12.2s, v13.2s, #0.0
fcvtl v14.2d, v15.2s
fcvtn v16.4h, v17.4s
addv b0, v1.16b
uaddlv h2, v3.16b
umaxv s4, v5.4s
uminv b6, v7.8b
fmaxnmv s8, v9.4s
dup v0.16b, v1.b[3]
dup v2.4s, w3
dup v4.2d, x5
mov v6.s[1], w7
mov v8.d[1], v9.d[0]
umov w10, v11.b[5]
mov w12, v13.s[1]
mov x14, v15.d[1]
smov x16, v17.h[2]
uzp1 v0.16b, v1.16b, v2.16b
zip2 v3.4s, v4.4s, v5.4s
trn1 v6.8h, v7.8h, v8.8h
ext v9.16b, v10.16b, v11.16b, #8
tbl v12.16b, {v13.16b, v14.16b}, v15.16b
tbx v16.8b, {v31.16b, v0.16b, v1.16b}, v17.8b
movi v0.2d, #0x0
movi v1.16b, #0x2c
movi v2.4s, #0x12, lsl #8
movi v3.4h, #0x34
mvni v4.2s, #0x1, msl #8
orr v5.4s, #0xff, lsl #24
bic v6.8h, #0x1
movi d7, #0xff00ff00ff00ff00
fmov v8.4s, #1.0
fmov v9.2d, #-0.5
sshr v0.4s, v1.4s, #3
ushr v2.2d, v3.2d, #63
shl v4.8h, v5.8h, #15
sri v6.16b, v7.16b, #1
shrn v8.8b, v9.8h, #4
uqshrn2 v10.8h, v11.4s, #16
ushll v12.8h, v13.8b, #2
uxtl v14.4s, v15.4h
sxtl2 v16.2d, v17.4s
scvtf v18.4s, v19.4s, #5
mul v0.4s, v1.4s, v2.s[3]
mla v3.8h, v4.8h, v5.h[7]
umull v6.2d, v7.2s, v8.s[1]
fmla v9.2d, v10.2d, v11.d[1]
fmul v12.4s, v13.4s, v14.s[2]
add d0, d1, d2
sub d3, d4, d5
cmeq d6, d7, d8
cmhi d9, d10, d11
ushl d12, d13, d14
sqadd s15, s16, s17
fabd s18, s19, s20
fcmgt d21, d22, d23
cmeq d0, d1, #0
neg d2, d3
fcvtzs s4, s5
scvtf d6, d7
fcmle d8, d9, #0.0
addp d0, v1.2d
faddp s2, v3.2s
fmaxp d4, v5.2d
mov s6, v7.s[1]
mov b8, v9.b[15]
ushr d10, d11, #7
shl d12, d13, #63
sri d14, d15, #64
ld1 {v0.16b}, [x0]
ld1 {v1.4s, v2.4s}, [x1], #32
st1 {v3.2d, v4.2d, v5.2d, v6.2d}, [x2], x3
ld2 {v7.8h, v8.8h}, [sp]
st4 {v9.8b, v10.8b, v11.8b, v12.8b}, [x4]
ld3 {v13.4s, v14.4s, v15.4s}, [x5], #48
ld1 {v16.1d}, [x6]
ld1 {v0.s}[1], [x0]
st1 {v1.d}[1], [x1], #8
ld1 {v2.b}[15], [x2], x3
ld2 {v3.h, v4.h}[3], [x4]
ld1r {v5.4s}, [x5]
ld4r {v6.16b, v7.16b, v8.16b, v9.16b}, [x6], #4
)"},
    {"cryptography and memory tags", R"(
aese v0.16b, v1.16b
aesd v2.16b, v3.16b
aesmc v4.16b, v5.16b
aesimc v6.16b, v7.16b
sha1c q0, s1, v2.4s
sha1su0 v3.4s, v4.4s, v5.4s
sha256h q6, q7, v8.4s
sha256h2 q9, q10, v11.4s
sha256su1 v12.4s, v13.4s, v14.4s
sha1h s15, s16
sha1su1 v17.4s, v18.4s
sha256su0 v19.4s, v20.4s
stg x0, [x1, #16]
stg sp, [x2], #-32
stzg x3, [x4, #32]!
st2g x5, [sp]
stz2g x6, [x7, #-4096]
ldg x8, [x9, #48]
stgm x10, [x11]
stzgm x12, [x13]
ldgm x14, [x15]
faddp s2, v3.2s
)"},
    {"half precision, dot products, complex numbers, SHA-512, SHA-3, SM3 and SM4", R"(
fadd v0.8h, v1.8h, v2.8h
fmaxnmp v3.4h, v4.4h, v5.4h
fabd v6.8h, v7.8h, v8.8h
fdiv v9.4h, v10.4h, v11.4h
fcmeq v12.8h, v13.8h, v14.8h
fabs v15.8h, v16.8h
fneg v17.4h, v18.4h
frintn v19.8h, v20.8h
fcvtzs v21.4h, v22.4h
fcmeq v23.8h, v24.8h, #0.0
frint32z v25.4s, v26.4s
frint64x v27.2d, v28.2d
fmaxnmv h0, v1.8h
fminv h2, v3.4h
sdot v0.4s, v1.16b, v2.16b
udot v3.2s, v4.8b, v5.8b
usdot v6.4s, v7.16b, v8.16b
sqrdmlah v9.8h, v10.8h, v11.8h
sqrdmlsh v12.2s, v13.2s, v14.2s
smmla v15.4s, v16.16b, v17.16b
ummla v18.4s, v19.16b, v20.16b
fcmla v21.4s, v22.4s, v23.4s, #90
fcmla v24.2d, v25.2d, v26.2d, #270
fcadd v27.8h, v28.8h, v29.8h, #90
fcadd v30.4s, v31.4s, v0.4s, #270
bfdot v1.4s, v2.8h, v3.8h
bfmmla v4.4s, v5.8h, v6.8h
bfmlalb v7.4s, v8.8h, v9.8h
bfmlalt v10.4s, v11.8h, v12.8h
sqdmlal s0, h1, h2
sqdmull d3, s4, s5
sqdmlsl s6, h7, h8
fmul s0, s1, v2.s[3]
fmla d3, d4, v5.d[1]
fmulx h6, h7, v8.h[7]
sqdmulh s9, s10, v11.s[1]
sqdmull d12, s13, v14.s[2]
sqrdmlah h15, h16, v7.h[5]
eor3 v0.16b, v1.16b, v2.16b, v3.16b
bcax v4.16b, v5.16b, v6.16b, v7.16b
rax1 v8.2d, v9.2d, v10.2d
xar v11.2d, v12.2d, v13.2d, #7
sha512h q14, q15, v16.2d
sha512h2 q17, q18, v19.2d
sha512su0 v20.2d, v21.2d
sha512su1 v22.2d, v23.2d, v24.2d
sm3ss1 v25.4s, v26.4s, v27.4s, v28.4s
sm3tt1a v29.4s, v30.4s, v31.s[2]
sm3partw1 v0.4s, v1.4s, v2.4s
sm4e v3.4s, v4.4s
sm4ekey v5.4s, v6.4s, v7.4s
)"},
    {"scalar shifts, by-element forms, transactional memory and tag arithmetic", R"(
sqshl b0, b1, #3
uqshl d2, d3, #60
sqshlu s4, s5, #31
sqshrn b6, h7, #8
uqrshrn s8, d9, #32
sqshrun h10, s11, #1
scvtf s12, s13, #5
fcvtzu d14, d15, #64
ucvtf h16, h17, #16
fmulx h0, h1, h2
fcmge h3, h4, h5
fabd h6, h7, h8
frsqrts h9, h10, h11
sqrdmlah s12, s13, s14
sqrdmlsh h15, h16, h17
fmla v0.8h, v1.8h, v2.h[7]
fmul v3.4h, v4.4h, v15.h[0]
sdot v5.4s, v6.16b, v7.4b[3]
udot v8.2s, v9.8b, v10.4b[0]
sqrdmlah v11.4s, v12.4s, v13.s[1]
sqrdmlsh v14.8h, v15.8h, v6.h[6]
tstart x0
ttest x1
tcommit
addg x0, x1, #0x20, #0x3
subg sp, x2, #0x3f0, #0xf
irg x3, sp, x4
irg x5, x6
gmi x7, x8, x9
subp x10, x11, sp
subps x12, sp, x13
)"},
    {"widening half-precision multiplies, mixed-sign dot products, BF16 and FP16 scalars", R"(
fmlal v0.2s, v1.2h, v2.2h
fmlsl v3.4s, v4.4h, v5.4h
fmlal2 v6.4s, v7.4h, v8.4h
fmlsl2 v9.2s, v10.2h, v11.2h
fmlal v12.4s, v13.4h, v14.h[7]
fmlsl2 v15.2s, v16.2h, v7.h[2]
sudot v0.4s, v1.16b, v2.4b[1]
usdot v3.2s, v4.8b, v5.4b[3]
bfdot v6.4s, v7.8h, v8.2h[2]
bfmlalt v9.4s, v10.8h, v11.h[5]
fcmla v12.8h, v13.8h, v14.h[1], #180
fcmla v15.4s, v16.4s, v17.s[1], #90
faddp h0, v1.2h
fmaxnmp h2, v3.2h
fminp h4, v5.2h
fcvtzs h6, h7
frecpe h8, h9
fcmeq h10, h11, #0.0
scvtf h12, h13
frecpx h14, h15
)"},
    {"doubling multiplies, FP16 fixed point, 64-byte accesses, timed waits, system operations and registers", R"(
sqdmulh h0, h1, h2
sqdmulh s3, s4, s5
sqrdmulh h6, h7, h8
sqrdmulh s9, s10, s11
fcvtzs v0.4h, v1.4h, #3
fcvtzu v2.8h, v3.8h, #16
scvtf v4.4h, v5.4h, #1
ucvtf v6.8h, v7.8h, #9
st64bv0 x0, x2, [x3]
st64bv x4, x6, [sp]
st64b x2, [x3]
ld64b x8, [x9]
wfet x4
wfit x5
dc zva, x3
dc ivac, x3
dc isw, x3
dc cvac, x3
dc csw, x3
dc cvau, x3
dc civac, x3
dc cisw, x3
dc cvap, x3
dc cvadp, x3
dc igvac, x3
dc igsw, x3
dc igdvac, x3
dc igdsw, x3
dc cgsw, x3
dc cgdsw, x3
dc cigsw, x3
dc cigdsw, x3
dc gva, x3
dc gzva, x3
dc cgvac, x3
dc cgdvac, x3
dc cgvap, x3
dc cgdvap, x3
dc cgvadp, x3
dc cgdvadp, x3
dc cigvac, x3
dc cigdvac, x3
ic ivau, x3
ic ialluis
ic iallu
at s1e1r, x3
at s1e1w, x3
at s1e0r, x3
at s1e0w, x3
at s1e1rp, x3
at s1e1wp, x3
at s1e2r, x3
at s1e2w, x3
at s12e1r, x3
at s12e1w, x3
at s12e0r, x3
at s12e0w, x3
at s1e3r, x3
at s1e3w, x3
tlbi vmalle1
tlbi alle2
tlbi alle1
tlbi vmalls12e1
tlbi alle3
tlbi vae1, x3
tlbi aside1, x3
tlbi vaae1, x3
tlbi vale1, x3
tlbi vaale1, x3
tlbi rvae1, x3
tlbi rvaae1, x3
tlbi rvale1, x3
tlbi rvaale1, x3
tlbi vae2, x3
tlbi vale2, x3
tlbi ipas2e1, x3
tlbi ipas2le1, x3
tlbi ripas2e1, x3
tlbi ripas2le1, x3
tlbi rvae2, x3
tlbi rvale2, x3
tlbi vae3, x3
tlbi vale3, x3
tlbi rvae3, x3
tlbi rvale3, x3
tlbi vmalle1is
tlbi alle2is
tlbi alle1is
tlbi vmalls12e1is
tlbi alle3is
tlbi vae1is, x3
tlbi aside1is, x3
tlbi vaae1is, x3
tlbi vale1is, x3
tlbi vaale1is, x3
tlbi rvae1is, x3
tlbi rvaae1is, x3
tlbi rvale1is, x3
tlbi rvaale1is, x3
tlbi vae2is, x3
tlbi vale2is, x3
tlbi ipas2e1is, x3
tlbi ipas2le1is, x3
tlbi ripas2e1is, x3
tlbi ripas2le1is, x3
tlbi rvae2is, x3
tlbi rvale2is, x3
tlbi vae3is, x3
tlbi vale3is, x3
tlbi rvae3is, x3
tlbi rvale3is, x3
tlbi vmalle1os
tlbi alle2os
tlbi alle1os
tlbi vmalls12e1os
tlbi alle3os
tlbi vae1os, x3
tlbi aside1os, x3
tlbi vaae1os, x3
tlbi vale1os, x3
tlbi vaale1os, x3
tlbi rvae1os, x3
tlbi rvaae1os, x3
tlbi rvale1os, x3
tlbi rvaale1os, x3
tlbi vae2os, x3
tlbi vale2os, x3
tlbi ipas2e1os, x3
tlbi ipas2le1os, x3
tlbi ripas2e1os, x3
tlbi ripas2le1os, x3
tlbi rvae2os, x3
tlbi rvale2os, x3
tlbi vae3os, x3
tlbi vale3os, x3
tlbi rvae3os, x3
tlbi rvale3os, x3
tlbi vmalle1nxs
tlbi alle2nxs
tlbi alle1nxs
tlbi vmalls12e1nxs
tlbi alle3nxs
tlbi vae1nxs, x3
tlbi aside1nxs, x3
tlbi vaae1nxs, x3
tlbi vale1nxs, x3
tlbi vaale1nxs, x3
tlbi rvae1nxs, x3
tlbi rvaae1nxs, x3
tlbi rvale1nxs, x3
tlbi rvaale1nxs, x3
tlbi vae2nxs, x3
tlbi vale2nxs, x3
tlbi ipas2e1nxs, x3
tlbi ipas2le1nxs, x3
tlbi ripas2e1nxs, x3
tlbi ripas2le1nxs, x3
tlbi rvae2nxs, x3
tlbi rvale2nxs, x3
tlbi vae3nxs, x3
tlbi vale3nxs, x3
tlbi rvae3nxs, x3
tlbi rvale3nxs, x3
tlbi vmalle1isnxs
tlbi alle2isnxs
tlbi alle1isnxs
tlbi vmalls12e1isnxs
tlbi alle3isnxs
tlbi vae1isnxs, x3
tlbi aside1isnxs, x3
tlbi vaae1isnxs, x3
tlbi vale1isnxs, x3
tlbi vaale1isnxs, x3
tlbi rvae1isnxs, x3
tlbi rvaae1isnxs, x3
tlbi rvale1isnxs, x3
tlbi rvaale1isnxs, x3
tlbi vae2isnxs, x3
tlbi vale2isnxs, x3
tlbi ipas2e1isnxs, x3
tlbi ipas2le1isnxs, x3
tlbi ripas2e1isnxs, x3
tlbi ripas2le1isnxs, x3
tlbi rvae2isnxs, x3
tlbi rvale2isnxs, x3
tlbi vae3isnxs, x3
tlbi vale3isnxs, x3
tlbi rvae3isnxs, x3
tlbi rvale3isnxs, x3
tlbi vmalle1osnxs
tlbi alle2osnxs
tlbi alle1osnxs
tlbi vmalls12e1osnxs
tlbi alle3osnxs
tlbi vae1osnxs, x3
tlbi aside1osnxs, x3
tlbi vaae1osnxs, x3
tlbi vale1osnxs, x3
tlbi vaale1osnxs, x3
tlbi rvae1osnxs, x3
tlbi rvaae1osnxs, x3
tlbi rvale1osnxs, x3
tlbi rvaale1osnxs, x3
tlbi vae2osnxs, x3
tlbi vale2osnxs, x3
tlbi ipas2e1osnxs, x3
tlbi ipas2le1osnxs, x3
tlbi ripas2e1osnxs, x3
tlbi ripas2le1osnxs, x3
tlbi rvae2osnxs, x3
tlbi rvale2osnxs, x3
tlbi vae3osnxs, x3
tlbi vale3osnxs, x3
tlbi rvae3osnxs, x3
tlbi rvale3osnxs, x3
mrs x1, id_aa64pfr0_el1
mrs x1, id_aa64pfr1_el1
mrs x1, id_aa64dfr0_el1
mrs x1, id_aa64dfr1_el1
mrs x1, id_aa64afr0_el1
mrs x1, id_aa64afr1_el1
mrs x1, id_aa64isar0_el1
mrs x1, id_aa64isar1_el1
mrs x1, id_aa64isar2_el1
mrs x1, id_aa64mmfr0_el1
mrs x1, id_aa64mmfr1_el1
mrs x1, id_aa64mmfr2_el1
mrs x1, id_aa64zfr0_el1
mrs x1, id_aa64smfr0_el1
mrs x1, apiakeylo_el1
mrs x1, apiakeyhi_el1
mrs x1, apibkeylo_el1
mrs x1, apibkeyhi_el1
mrs x1, apdakeylo_el1
mrs x1, apdakeyhi_el1
mrs x1, apdbkeylo_el1
mrs x1, apdbkeyhi_el1
mrs x1, apgakeylo_el1
mrs x1, apgakeyhi_el1
mrs x1, gcr_el1
mrs x1, rgsr_el1
mrs x1, tfsr_el1
mrs x1, tfsre0_el1
mrs x1, tfsr_el2
mrs x1, tfsr_el3
mrs x1, gmid_el1
mrs x1, scr_el3
mrs x1, sctlr_el2
mrs x1, sctlr_el3
mrs x1, actlr_el1
mrs x1, actlr_el2
mrs x1, actlr_el3
mrs x1, vttbr_el2
mrs x1, vtcr_el2
mrs x1, tcr_el2
mrs x1, tcr_el3
mrs x1, ttbr0_el2
mrs x1, ttbr1_el2
mrs x1, ttbr0_el3
mrs x1, vbar_el2
mrs x1, vbar_el3
mrs x1, elr_el2
mrs x1, elr_el3
mrs x1, spsr_el2
mrs x1, spsr_el3
mrs x1, esr_el2
mrs x1, esr_el3
mrs x1, far_el2
mrs x1, far_el3
mrs x1, hpfar_el2
mrs x1, mair_el2
mrs x1, mair_el3
mrs x1, tpidr_el2
mrs x1, tpidr_el3
mrs x1, cptr_el2
mrs x1, cptr_el3
mrs x1, mdcr_el2
mrs x1, mdcr_el3
mrs x1, hstr_el2
mrs x1, hacr_el2
mrs x1, vpidr_el2
mrs x1, vmpidr_el2
mrs x1, contextidr_el1
mrs x1, contextidr_el2
mrs x1, amair_el1
mrs x1, afsr0_el1
mrs x1, afsr1_el1
mrs x1, par_el1
mrs x1, cntkctl_el1
mrs x1, cntp_ctl_el0
mrs x1, cntp_cval_el0
mrs x1, cntp_tval_el0
mrs x1, cntv_ctl_el0
mrs x1, cntv_cval_el0
mrs x1, cntv_tval_el0
mrs x1, cnthctl_el2
mrs x1, cntvoff_el2
mrs x1, cnthp_ctl_el2
mrs x1, cnthp_cval_el2
mrs x1, cnthp_tval_el2
mrs x1, cntps_ctl_el1
mrs x1, cntps_cval_el1
mrs x1, cntps_tval_el1
mrs x1, csselr_el1
mrs x1, ccsidr_el1
mrs x1, clidr_el1
mrs x1, aidr_el1
mrs x1, isr_el1
mrs x1, rvbar_el1
mrs x1, rvbar_el2
mrs x1, rvbar_el3
mrs x1, rmr_el1
mrs x1, rmr_el2
mrs x1, rmr_el3
mrs x1, icc_pmr_el1
mrs x1, icc_iar0_el1
mrs x1, icc_iar1_el1
msr icc_eoir0_el1, x1
msr icc_eoir1_el1, x1
mrs x1, icc_hppir0_el1
mrs x1, icc_hppir1_el1
mrs x1, icc_bpr0_el1
mrs x1, icc_bpr1_el1
msr icc_dir_el1, x1
mrs x1, icc_rpr_el1
msr icc_sgi1r_el1, x1
msr icc_asgi1r_el1, x1
msr icc_sgi0r_el1, x1
mrs x1, icc_ctlr_el1
mrs x1, icc_ctlr_el3
mrs x1, icc_sre_el1
mrs x1, icc_sre_el2
mrs x1, icc_sre_el3
mrs x1, icc_igrpen0_el1
mrs x1, icc_igrpen1_el1
mrs x1, icc_igrpen1_el3
mrs x1, icc_ap0r0_el1
mrs x1, icc_ap1r0_el1
mrs x1, ich_hcr_el2
mrs x1, ich_vtr_el2
mrs x1, ich_misr_el2
mrs x1, ich_eisr_el2
mrs x1, ich_elrsr_el2
mrs x1, ich_vmcr_el2
mrs x1, ich_lr0_el2
mrs x1, ich_ap0r0_el2
mrs x1, ich_ap1r0_el2
mrs x1, mdscr_el1
mrs x1, mdccsr_el0
mrs x1, mdccint_el1
mrs x1, mdrar_el1
msr oslar_el1, x1
mrs x1, oslsr_el1
mrs x1, osdlr_el1
mrs x1, osdtrrx_el1
mrs x1, osdtrtx_el1
mrs x1, oseccr_el1
mrs x1, dbgprcr_el1
mrs x1, dbgclaimset_el1
mrs x1, dbgclaimclr_el1
mrs x1, dbgauthstatus_el1
mrs x1, dbgdtr_el0
mrs x1, dbgdtrrx_el0
msr dbgdtrtx_el0, x1
mrs x1, dbgvcr32_el2
mrs x1, dbgbvr0_el1
mrs x1, dbgbcr0_el1
mrs x1, dbgwvr0_el1
mrs x1, dbgwcr0_el1
mrs x1, dbgbvr1_el1
mrs x1, dbgbcr1_el1
mrs x1, dbgwvr1_el1
mrs x1, dbgwcr1_el1
mrs x1, dspsr_el0
mrs x1, dlr_el0
mrs x1, trfcr_el1
mrs x1, trfcr_el2
mrs x1, trcprgctlr
mrs x1, trcstatr
mrs x1, trcconfigr
mrs x1, trctraceidr
mrs x1, trcauxctlr
mrs x1, trceventctl0r
mrs x1, trceventctl1r
mrs x1, trcstallctlr
mrs x1, trctsctlr
mrs x1, trcsyncpr
mrs x1, trcccctlr
mrs x1, trcbbctlr
mrs x1, trcqctlr
mrs x1, trcvictlr
mrs x1, trcviiectlr
mrs x1, trcvissctlr
mrs x1, trcidr0
mrs x1, trcidr1
mrs x1, trcidr2
msr trcoslar, x1
mrs x1, trcoslsr
mrs x1, trcpdcr
mrs x1, trcpdsr
mrs x1, trcclaimset
mrs x1, trcclaimclr
mrs x1, trcauthstatus
mrs x1, trcdevarch
mrs x1, mpam0_el1
mrs x1, mpam1_el1
mrs x1, mpam2_el2
mrs x1, mpam3_el3
mrs x1, mpamidr_el1
mrs x1, mpamhcr_el2
mrs x1, mpamvpmv_el2
mrs x1, mpamvpm0_el2
mrs x1, mpam1_el12
mrs x1, zcr_el1
mrs x1, zcr_el2
mrs x1, zcr_el3
mrs x1, zcr_el12
mrs x1, smcr_el1
mrs x1, smcr_el2
mrs x1, smcr_el3
mrs x1, smcr_el12
mrs x1, svcr
mrs x1, smpri_el1
mrs x1, smprimap_el2
mrs x1, smidr_el1
mrs x1, tpidr2_el0
mrs x1, pmcntenset_el0
mrs x1, pmcntenclr_el0
mrs x1, pmovsclr_el0
mrs x1, pmovsset_el0
msr pmswinc_el0, x1
mrs x1, pmselr_el0
mrs x1, pmceid0_el0
mrs x1, pmceid1_el0
mrs x1, pmxevtyper_el0
mrs x1, pmxevcntr_el0
mrs x1, pmuserenr_el0
mrs x1, pmintenset_el1
mrs x1, pmintenclr_el1
mrs x1, pmevcntr0_el0
mrs x1, pmevtyper0_el0
mrs x1, pmccfiltr_el0
mrs x1, lorsa_el1
mrs x1, lorea_el1
mrs x1, lorn_el1
mrs x1, lorc_el1
mrs x1, lorid_el1
mrs x1, uao
mrs x1, pan
mrs x1, spsel
mrs x1, daif
mrs x1, elr_el1
mrs x1, disr_el1
mrs x1, vdisr_el2
mrs x1, erridr_el1
mrs x1, errselr_el1
mrs x1, erxfr_el1
mrs x1, erxctlr_el1
mrs x1, erxstatus_el1
mrs x1, erxaddr_el1
mrs x1, erxmisc0_el1
mrs x1, erxmisc1_el1
mrs x1, vsesr_el2
mrs x1, cntpct_el0
mrs x1, cntvct_el0
mrs x1, cntfrq_el0
mrs x1, sctlr_el12
mrs x1, cpacr_el12
mrs x1, ttbr0_el12
mrs x1, ttbr1_el12
mrs x1, tcr_el12
mrs x1, spsr_el12
mrs x1, elr_el12
mrs x1, esr_el12
mrs x1, far_el12
mrs x1, mair_el12
mrs x1, vbar_el12
mrs x1, contextidr_el12
mrs x1, cntkctl_el12
mrs x1, amair_el2
mrs x1, amair_el3
mrs x1, afsr0_el2
mrs x1, afsr1_el2
mrs x1, afsr0_el3
mrs x1, afsr1_el3
mrs x1, scxtnum_el0
mrs x1, scxtnum_el1
mrs x1, scxtnum_el2
mrs x1, scxtnum_el3
mrs x1, id_pfr0_el1
mrs x1, id_dfr0_el1
mrs x1, id_isar0_el1
mrs x1, id_mmfr0_el1
mrs x1, mvfr0_el1
mrs x1, mvfr1_el1
mrs x1, mvfr2_el1
mrs x1, ctr_el0
mrs x1, dczid_el0
mrs x1, revidr_el1
mrs x1, mpidr_el1
mrs x1, midr_el1
mrs x1, currentel
mrs x1, nzcv
mrs x1, fpcr
mrs x1, fpsr
mrs x1, dit
mrs x1, ssbs
mrs x1, tco
mrs x1, sp_el0
mrs x1, sp_el1
mrs x1, sp_el2
mrs x1, spsr_irq
mrs x1, spsr_abt
mrs x1, spsr_und
mrs x1, spsr_fiq
mrs x1, accdata_el1
mrs x1, hfgrtr_el2
mrs x1, hfgwtr_el2
mrs x1, hfgitr_el2
mrs x1, hdfgrtr_el2
mrs x1, hdfgwtr_el2
mrs x1, hcrx_el2
)",
     "-march=armv8.7-a+memtag+ls64+sve+sme+fp16"},
};

// Each group goes from table text to source, to object, to listing, and the listing is compared
// with the table line by line. A group that fails to assemble or has the wrong number of lines
// ends the test, so the groups after it are not tried; a line that differs is only recorded.
TEST(DissectDisassembly, EveryTableLineComesBackAsWritten) {
  Temp_dir dir;
  for (const Group& g : groups) {
    std::vector<std::string> expected;
    std::string source = "\t.text\n";
    std::istringstream in(g.lines);
    for (std::string l; std::getline(in, l);) {
      // The raw strings open with a newline, so the first line read is empty. Keeping it would put
      // an entry in EXPECTED that has no instruction.
      if (l.empty()) continue;
      size_t space = l.find(' ');
      // Only the first space turns into a tab, as the listing separates mnemonic and operands that
      // way: "add w3, w4, #0x1, lsl #12" becomes "add\tw3, w4, #0x1, lsl #12". A line without
      // operands, such as "nop", stays as it is.
      std::string spelled = space == std::string::npos ? l : l.substr(0, space) + "\t" + l.substr(space + 1);
      expected.push_back(spelled);
      source += "\t" + spelled + "\n";
    }
    // The target comes after all the lines, so their references to it point forward inside the
    // same section and clang can fill in the offsets itself. The name has no .L prefix because
    // such labels are left out of the symbol table, and the listing needs the symbol to print
    // "<far1>". The nop gives the label an instruction to stand on.
    source += "far1:\n\tnop\n";
    auto as = assemble(dir, source, "group", "aarch64-linux-gnu", g.march);
    ASSERT_EQ(as.status, 0) << g.name << "\n" << as.err;
    auto r = dissect({"-d", "--no-show-raw-insn", dir.file("group.o")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto listed = instructions_of(r.out);
    // The extra line is the nop under far1. This has to be fatal: the loop below indexes LISTED by
    // table position, and after a missing line each later comparison would be off by one.
    ASSERT_EQ(listed.size(), expected.size() + 1) << g.name << "\n" << r.out;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(symbolic(listed[i].text), expected[i]) << g.name;
  }
}

// Decodes WORDS, reassembles the text and compares. Lines that clang refuses
// as unpredictable, or for an extension it does not know, are set aside;
// every other decoded line must assemble to its own word. The .inst lines
// are counted into *INSTS.
void check_reassembly(const Temp_dir& dir, const std::vector<uint32_t>& words, const std::string& label,
                      size_t* insts) {
  // Results leave through INSTS since gtest's ASSERT macros need a function returning void. A
  // fatal failure here ends only this call, so a caller's loop goes on with the next class and may
  // see a partial count.
  std::string source = "\t.text\n";
  for (uint32_t w : words) {
    char b[32];
    // .inst marks the word as code, so the listing decodes it; a .word would be marked as data and
    // shown as a number. The text is 18 characters and its terminator, well inside the buffer.
    snprintf(b, sizeof b, "\t.inst 0x%08x\n", w);
    source += b;
  }
  auto as = assemble(dir, source, "words");
  ASSERT_EQ(as.status, 0) << as.err;
  // With -z, zero words get lines of their own instead of being folded into "...". Line i of the
  // listing then belongs to words[i], which the rest of the function relies on.
  auto r = dissect({"-d", "-z", "--no-show-raw-insn", dir.file("words.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto listed = instructions_of(r.out);
  ASSERT_EQ(listed.size(), words.size()) << label;
  // The object has only a .text that starts at address 0, so a printed target is also its offset
  // from the start: "1c <name>" becomes ".Lbase+0x1c". Unlike symbolic(), this keeps the number
  // and drops the name, so the branch offset itself is put to the test.
  static const std::regex target(R"(\b([0-9a-f]+) <[^>]*>)");
  std::vector<std::string> text(words.size());
  for (size_t i = 0; i < words.size(); ++i) text[i] = std::regex_replace(listed[i].text, target, ".Lbase+0x$1");
  // TEXT is captured by reference, so the second call picks up the lines replaced below. The two
  // header lines put text[i] on line i + 3 of the source, and the parsing of clang's errors
  // depends on that; another header line means changing the 3 there too.
  auto build = [&] {
    std::string s = "\t.text\n.Lbase:\n";
    for (const std::string& t : text) s += "\t" + t + "\n";
    return s;
  };
  auto again = assemble(dir, build(), "again");
  // The first attempt may fail, since random words include encodings clang will not write. Each
  // refused line is replaced by its raw word and the source is assembled once more. There is no
  // third attempt, so the first run must report all the lines it refuses.
  if (again.status != 0) {
    std::istringstream in(again.err);
    static const std::regex error(R"(again\.s:(\d+):\d+: error: (.*))");
    std::smatch m;
    for (std::string l; std::getline(in, l);) {
      // clang also prints the source line and a caret below an error; only the lines that carry a
      // position and "error:" are used.
      if (!std::regex_search(l, m, error)) continue;
      // An error at again.s:5 is about text[2], after the two header lines. A line number below 3
      // wraps round to a huge index, which the ASSERT_LT below stops before it is used.
      size_t i = std::stoul(m[1]) - 3;
      std::string why = m[2];
      ASSERT_LT(i, words.size()) << l;
      // These are the parts of clang's wording that tell the two tolerated refusals from real
      // ones. Another reason, such as an invalid operand, means the decoder printed something that
      // is not valid assembly for this word, and it fails the test.
      bool accepted = why.find("unpredictable") != std::string::npos || why.find("requires:") != std::string::npos;
      EXPECT_TRUE(accepted) << label << ": " << listed[i].text << " (word " << std::hex << words[i] << "): " << why;
      char b[32];
      snprintf(b, sizeof b, ".inst 0x%08x", words[i]);
      // The replacement is also one word long, so later lines keep their offsets and branches
      // still reach the same places. LISTED keeps the decoder's text, so a word clang refused is
      // not counted as one the decoder left undecoded.
      text[i] = b;
    }
    again = assemble(dir, build(), "again");
    ASSERT_EQ(again.status, 0) << again.err;
  }
  test_support::Elf_file elf = test_support::Elf_file::load(dir.file("again.o"));
  const auto* t = elf.section(".text");
  ASSERT_NE(t, nullptr);
  std::string bytes = elf.section_data(*t);
  // Each source line must have given exactly four bytes, or the byte offsets 4 * i below would no
  // longer match words[i].
  ASSERT_EQ(bytes.size(), words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    // The decoder itself gave up on this word. Comparing it would prove nothing, as .inst puts the
    // same number back, so it is only counted.
    if (listed[i].text.rfind(".inst", 0) == 0) {
      ++*insts;
      continue;
    }
    // Instructions are stored low byte first: 20 40 00 91 reads as 0x91004020. The cast to uint8_t
    // must come before the widening, because where char is signed the byte 0x91 would become
    // 0xffffff91 and overwrite the bits above it.
    uint32_t got = uint32_t(uint8_t(bytes[4 * i])) | uint32_t(uint8_t(bytes[4 * i + 1])) << 8 |
                   uint32_t(uint8_t(bytes[4 * i + 2])) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24;
    uint32_t want = words[i];
    const std::string& s = listed[i].text;
    // ADRP to a label is left to the linker: its immediate is a relocation's.
    if (s.rfind("adrp", 0) == 0) {
      // Keeps the opcode bits (31 and 28 to 24) and the destination register (4 to 0), and clears
      // the two immediate fields, bits 30 to 29 and 23 to 5. A wrong register or a different
      // instruction still shows.
      got &= 0x9f00001f;
      want &= 0x9f00001f;
    }
    // A bit-mask immediate ignores the rotation bits above its element size.
    if (((want >> 23) & 0x3f) == 0x24 && ((got ^ want) & ~(0x3fu << 16)) == 0) continue;
    // DUP from a general register ignores the index bits of imm5, and INS
    // from an element the bits of imm4 below the element size.
    if ((want & 0x9fe08400) == 0x0e000400) {
      // The position of the lowest set bit in imm5 gives the element size: 0 for bytes, 1 for
      // halfwords, 2 for words, 3 for doublewords. For 0b10110 that is bit 1, a halfword. The
      // limit of 4 ends the search when none of the low four bits is set.
      unsigned imm5 = (want >> 16) & 0x1f, size = 0;
      while (size < 4 && !(imm5 & (1u << size))) ++size;
      uint32_t ignored = 0;
      // Bit 29 clear and imm4 equal to 1 is DUP from a general register. The bits of imm5 above
      // the size marker are ignored: with size 1 the mask keeps bits 16 and 17 and ignores 18 to
      // 20, so a random imm5 of 0b10110 may come back as 0b00010.
      if (!(want & (1u << 29)) && ((want >> 11) & 15) == 1) ignored = (0x1fu << 16) & ~(((2u << size) - 1) << 16);
      // Bit 29 set is INS from an element, where imm4 holds the source index shifted up by the
      // size. With size 2 the mask is 0x1800, so the two low bits of imm4 may differ.
      if (want & (1u << 29)) ignored = ((1u << size) - 1) << 11;
      // For the other instructions that pass the outer test IGNORED is still 0, so they must match
      // in full.
      if (((got ^ want) & ~ignored) == 0) continue;
    }
    EXPECT_EQ(got, want) << label << ": " << std::hex << words[i] << " listed as \"" << s << "\" assembles to " << got;
  }
}

// Each class pins the opcode bits that select one part of the encoding space and leaves the rest
// random. Purely random words would seldom reach the small classes, such as the one whose top byte
// is fixed.
TEST(DissectDisassembly, RandomWordsOfEachClassReassemble) {
  Temp_dir dir;
  struct Class {
    const char* name;
    // MASK has the bits that are fixed and VALUE their contents, so VALUE may only use bits that
    // are in MASK. For loads and stores 0xffffffff turns into 0xf5ffffff and then 0xfdffffff. The
    // last class fixes nothing and keeps the word as drawn.
    uint32_t mask, value;
  } classes[] = {
      {"data processing, immediate", 0x1c000000, 0x10000000},
      {"branches, exceptions, system", 0x1c000000, 0x14000000},
      {"data processing, register", 0x0e000000, 0x0a000000},
      {"loads and stores", 0x0a000000, 0x08000000},
      {"floating point", 0x5f000000, 0x1e000000},
      {"floating point, three sources", 0x5f000000, 0x1f000000},
      {"advanced SIMD", 0x0e000000, 0x0e000000},
      {"advanced SIMD, scalar", 0xdf000000, 0x5e000000},
      {"advanced SIMD, scalar by element and shifts", 0xdf000000, 0x5f000000},
      {"cryptography", 0xff000000, 0xce000000},
      {"anything", 0, 0},
  };
  // A constant seed makes each run test the same words, so a failure can be repeated. The state
  // carries on from class to class: inserting a class or changing the 4000 gives all later classes
  // different words.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (const Class& c : classes) {
    std::vector<uint32_t> words;
    for (int i = 0; i < 4000; ++i) {
      // A linear congruential step modulo 2 to the 64; the overflow is intended and well defined
      // for unsigned numbers. The word comes from the upper half because the low bits of such a
      // generator repeat after short periods, the lowest one simply alternating.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      uint32_t w = uint32_t(state >> 32);
      words.push_back((w & ~c.mask) | c.value);
    }
    size_t insts = 0;
    check_reassembly(dir, words, c.name, &insts);
    // The share of undecoded words is printed for information and has no limit here, since random
    // words include unallocated encodings.
    printf("%s: %zu of %zu words are .inst\n", c.name, insts, words.size());
  }
}

// The whole .text of a library, listed and assembled again by clang, gives
// the library's own bytes.
void check_library(const std::string& path, size_t* insts, size_t* count) {
  // Works like check_reassembly, with three differences: the code does not start at address 0,
  // there is no second attempt for lines clang refuses, and only ADRP is excused from an exact
  // match.
  Temp_dir dir;
  auto r = dissect({"-d", "-z", "--no-show-raw-insn", "-j", ".text", path});
  ASSERT_EQ(r.status, 0) << r.err;
  auto listed = instructions_of(r.out);
  ASSERT_FALSE(listed.empty());
  // The address of the first word, which becomes .Lbase in the new source. The check for an empty
  // listing must come first, as front() needs an element.
  const uint64_t start = listed.front().address;
  std::string source = "\t.text\n.Lbase:\n";
  static const std::regex target(R"(\b([0-9a-f]+) <[^>]*>)");
  for (size_t i = 0; i < listed.size(); ++i) {
    // Makes sure the lines are four bytes apart without gaps. That lets listed[i / 4] below stand
    // for the word at byte offset i, and keeps the rebuilt code at the same distances as in the
    // library.
    ASSERT_EQ(listed[i].address, start + 4 * i) << listed[i].text;
    std::string t = listed[i].text;
    std::smatch m;
    std::string out;
    // Each target needs arithmetic, which a plain regex_replace cannot do. With a start of 0x1000,
    // "1010 <f>" becomes (.Lbase+(16)), and 0xff0, which lies before .text, becomes (.Lbase+(-16))
    // through the signed conversion of the difference.
    while (std::regex_search(t, m, target)) {
      out += m.prefix().str() + "(.Lbase+(" + std::to_string(int64_t(std::stoull(m[1], nullptr, 16) - start)) + "))";
      // M points into T. str() copies the remainder before T is overwritten, and the next search
      // fills M again.
      t = m.suffix().str();
    }
    out += t;
    // Words marked as data in .text are listed as .word. Writing them as .inst gives the same
    // bytes in a little-endian object and, because this comes before the next line, counts them in
    // *INSTS with the undecoded ones. Cutting five characters keeps the tab and the number.
    if (out.rfind(".word", 0) == 0) out = ".inst" + out.substr(5);
    if (out.rfind(".inst", 0) == 0) ++*insts;
    source += "\t" + out + "\n";
  }
  *count = listed.size();
  auto as = assemble(dir, source, "library");
  // Only the start of clang's messages is kept, as a problem repeated through a whole library
  // would flood the log.
  ASSERT_EQ(as.status, 0) << as.err.substr(0, 4000);
  test_support::Elf_file mine = test_support::Elf_file::load(dir.file("library.o"));
  test_support::Elf_file theirs = test_support::Elf_file::load(path);
  std::string got = mine.section_data(*mine.section(".text"));
  std::string want = theirs.section_data(*theirs.section(".text"));
  ASSERT_EQ(got.size(), want.size());
  size_t bad = 0;
  for (size_t i = 0; i + 4 <= want.size(); i += 4) {
    auto word = [](const std::string& b, size_t at) {
      return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
             uint32_t(uint8_t(b[at + 3])) << 24;
    };
    uint32_t g = word(got, i), w = word(want, i);
    // As in check_reassembly, only the opcode and the register of ADRP are compared; its page
    // offset is left to a relocation in the new object.
    if (listed[i / 4].text.rfind("adrp", 0) == 0) {
      g &= 0x9f00001f;
      w &= 0x9f00001f;
    }
    // BAD is raised for each differing word, but only the first 19 are described. The check after
    // the loop then gives the total.
    if (g != w && ++bad < 20)
      ADD_FAILURE() << path << " +" << std::hex << i << ": " << w << " listed as \"" << listed[i / 4].text
                    << "\" assembles to " << g;
  }
  EXPECT_EQ(bad, 0u);
}

// The limit is one word in 500: a library of 300000 words may have at most 599 that are undecoded
// or data. If check_library stops before it sets COUNT, the limit is 0 and this check fails as
// well, so look at the first failure.
TEST(DissectDisassembly, TheDebianLibrariesReassembleByteForByte) {
  for (const char* name : {"libc.so.6", "libstdc++.so.6"}) {
    size_t insts = 0, count = 0;
    check_library(test_support::aarch64_sysroot() + "/lib/" + name, &insts, &count);
    printf("%s: %zu of %zu words are .inst\n", name, insts, count);
    // What is left undecoded is the scalable vector extension.
    EXPECT_LT(insts, count / 500) << name;
  }
}

TEST(DissectDisassembly, BigEndianCodeDecodesAlike) {
  Temp_dir dir;
  // AArch64 instructions are stored low byte first even in a big-endian object, while data follows
  // the object's byte order. The three instructions and the .word after them therefore need
  // different reading, and the raw column, left on here, shows whether each got the right one.
  std::string source = "\t.text\n\tadd\tx0, x1, #0x10\n\tldr\tx2, [x3, #8]\n\tret\n\t.word 0x11223344\n";
  auto as = assemble(dir, source, "be", "aarch64_be-linux-gnu");
  ASSERT_EQ(as.status, 0) << as.err;
  auto r = dissect({"-d", dir.file("be.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("file format elf64-bigaarch64"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   0:\t91004020 \tadd\tx0, x1, #0x10\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   8:\td65f03c0 \tret\n"), std::string::npos) << r.out;
  // Data words keep the object's byte order.
  EXPECT_NE(r.out.find("   c:\t11223344 \t.word\t0x11223344\n"), std::string::npos) << r.out;
}

TEST(DissectDisassembly, ClangObjectsShowFunctionsAndCallRelocations) {
  Temp_dir dir;
  std::string c = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, R"(
extern int helper(int);
static int square(int x) { return x * x; }
int main(int argc, char** argv) { (void)argv; return helper(square(argc)) + 1; }
)",
                                                "c", {"-O2"});
  // HELPER is undefined in the object, so the branch has a zero offset and seems to go to its own
  // address inside main. That is why the pattern expects "<main+0x...>" on the instruction and the
  // real name only in the relocation under it. It accepts a call or a plain jump, so it does not
  // depend on how the compiler ends main.
  auto r = dissect({"-d", "-r", c});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nDisassembly of section .text:\n\n0000000000000000 <main>:\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\tb(l)?\t[0-9a-f]+ <main\\+0x[0-9a-f]+>\n\t\t\t[0-9a-f]+: "
                                                  "R_AARCH64_(CALL|JUMP)26\thelper\n")))
      << r.out;
  // With -w a relocation shares its instruction's line.
  auto wide = dissect({"-d", "-r", "-w", c});
  EXPECT_TRUE(std::regex_search(wide.out, std::regex("\tbl?\t[0-9a-f]+ <main\\+0x[0-9a-f]+>\t[0-9a-f]+: "
                                                     "R_AARCH64_(CALL|JUMP)26\thelper\n")))
      << wide.out;
  // Without -r the relocation lines stay out.
  auto bare = dissect({"-d", c});
  EXPECT_EQ(bare.out.find("R_AARCH64_"), std::string::npos);

  std::string cxx = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, R"(
#include <new>
namespace space { int twice(int x) { return 2 * x; } }
struct Shape { virtual ~Shape(); virtual int area() const; };
Shape::~Shape() {}
int Shape::area() const { return space::twice(3); }
extern void consume(Shape*);
int main() { Shape s; consume(&s); return 0; }
)",
                                                  "cxx", {"-O2"});
  // -C has to reach both the symbol headers and the names in relocations, so one name of each kind
  // is checked: space::twice is defined here, consume is not. The last check asks that nothing in
  // this compiled code is left as .inst.
  auto x = dissect({"-d", "-r", "-C", cxx});
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_NE(x.out.find(" <main>:\n"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find(" <space::twice(int)>:\n"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find("R_AARCH64_CALL26\tconsume(Shape*)\n"), std::string::npos) << x.out;
  EXPECT_EQ(x.out.find(".inst"), std::string::npos) << x.out;
}

TEST(DissectDisassembly, ZeroRunsDataAndRanges) {
  Temp_dir dir;
  // The offsets expected below follow from this source: f starts at 0 with a nop, ten zeros at 0x4
  // to 0xd, the bytes 1 and 2 at 0xe and 0xf, and a nop at 0x10; g is at 0x14 with five zeros from
  // 0x18; h is at 0x1d, not a multiple of four, with two zeros from 0x21. Adding a byte moves all
  // that comes after it.
  auto as = assemble(dir, R"(
	.text
	.globl f
	.type f,%function
f:
	nop
	.byte 0,0,0,0,0,0,0,0,0,0
	.byte 1,2
	nop
	.size f, .-f
	.globl g
	.type g,%function
g:
	nop
	.byte 0,0,0,0,0
	.size g, .-g
	.globl h
	.type h,%function
h:
	nop
	.byte 0,0
)",
                     "z");
  ASSERT_EQ(as.status, 0) << as.err;
  std::string obj = dir.file("z.o");
  // Of the ten zeros only the first eight, 0x4 to 0xb, are folded. The last two share a word with
  // the bytes 1 and 2, so the listing resumes at 0xc with 00 00 01 02, read as 0x02010000.
  auto r = dissect({"-d", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // Ten zeros inside a chunk become one line; five at a chunk end are
  // decoded; two at the end are skipped. Data marked by the assembler shows
  // as words.
  EXPECT_NE(r.out.find("0000000000000000 <f>:\n"
                       "   0:\td503201f \tnop\n"
                       "\t...\n"
                       "   c:\t02010000 \t.word\t0x02010000\n"
                       "  10:\td503201f \tnop\n"),
            std::string::npos)
      << r.out;
  // The five zeros after g fill 0x18 to 0x1c: the first four make a whole word that is printed,
  // and the single byte left before h gives the "...".
  EXPECT_NE(r.out.find("  18:\t00000000 \t.word\t0x00000000\n\t...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("000000000000001d <h>:\n  1d:\td503201f \tnop\n\t...\n"), std::string::npos) << r.out;
  // -z shows every byte.
  auto all = dissect({"-d", "-z", obj});
  EXPECT_NE(all.out.find("   4:\t00000000 \t.word\t0x00000000\n   8:\t00000000 \t.word\t0x00000000\n"),
            std::string::npos)
      << all.out;
  // Address ranges, prefixed addresses and hidden raw bytes.
  auto part = dissect({"-d", "--start-address=0x10", "--stop-address=0x18", "--prefix-addresses", obj});
  // The stop address is exclusive: 0x10 to 0x18 covers the nops at 0x10 and 0x14 but not the word
  // at 0x18. The range begins in the middle of f, so its first line is named by an offset.
  EXPECT_NE(part.out.find("0000000000000010 <f+0x10> nop\n0000000000000014 <g> nop\n"), std::string::npos) << part.out;
  EXPECT_EQ(part.out.find("<h>"), std::string::npos) << part.out;
  auto below = dissect({"-d", "--start-address=0x1000", obj});
  // The section ends at 0x23, below the start address, so even its heading must be missing.
  EXPECT_EQ(below.out.find("Disassembly of section"), std::string::npos) << below.out;
  auto wide = dissect({"-d", "--insn-width=8", "--stop-address=0x4", obj});
  // The raw column is padded to the room two words would take, nine characters each: eight digits
  // and ten spaces.
  EXPECT_NE(wide.out.find("   0:\td503201f          \tnop\n"), std::string::npos) << wide.out;
}

TEST(DissectDisassembly, AliasesAndDynamicRelocations) {
  Temp_dir dir;
  // All three symbols have the value 0. big wins over small by its size, 8 against 4, and over
  // local_alias, which is 8 bytes too, by being global.
  auto as = assemble(dir, R"(
	.text
	.type local_alias,%function
local_alias:
	.globl small
	.type small,%function
	.size small, 4
small:
	.globl big
	.type big,%function
	.size big, 8
big:
	nop
	nop
	.size local_alias, 8
)",
                     "al");
  ASSERT_EQ(as.status, 0) << as.err;
  // Three names at one address: the global one with the larger size names it.
  auto r = dissect({"-d", dir.file("al.o")});
  EXPECT_NE(r.out.find("\n0000000000000000 <big>:\n   0:\td503201f \tnop\n   4:\td503201f \tnop\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("<small>"), std::string::npos) << r.out;

  // -D -R on the C library: the dynamic relocations of a later section still
  // show beside its words.
  const std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";
  auto got = dissect({"-D", "-R", "-j", ".got", libc});
  ASSERT_EQ(got.status, 0) << got.err;
  // One entry of these kinds is enough, as the contents of the table depend on how the library was
  // linked.
  EXPECT_TRUE(std::regex_search(got.out, std::regex("\n\t\t\t[0-9a-f]+: R_AARCH64_(GLOB_DAT|TLS_TPREL|RELATIVE)\t")))
      << got.out.substr(0, 2000);
}

TEST(DissectDisassembly, LineNumbersAndSourceLines) {
  Temp_dir dir;
  std::string source_text =
      "int twice(int x) {\n"
      "  return x * 2;\n"
      "}\n"
      "extern int other(int);\n"
      "int main(int argc, char **argv) {\n"
      "  (void)argv;\n"
      "  return other(twice(argc));\n"
      "}\n";
  std::string source = dir.write("s.c", source_text);
  std::string obj = dir.file("s.o");
  auto cc = test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu", "-fintegrated-as",
                               "-g", "-O1", "-c", source, "-o", obj});
  ASSERT_EQ(cc.status, 0) << cc.err;
  // -l prints the function's name and then the path and line, taken from the debug information.
  // The path is the one handed to clang, which is why SOURCE is part of the expected text.
  auto l = dissect({"-d", "-l", obj});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("<twice>:\ntwice():\n" + source + ":2\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("<main>:\nmain():\n" + source + ":5\n"), std::string::npos) << l.out;
  auto s = dissect({"-S", obj});
  ASSERT_EQ(s.status, 0) << s.err;
  // The first line shown brings the lines before it; a line shown before
  // comes alone; later ones resume after the highest line printed.
  EXPECT_NE(s.out.find("<twice>:\nint twice(int x) {\n  return x * 2;\n   0:"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("<main>:\n}\nextern int other(int);\nint main(int argc, char **argv) {\n"), std::string::npos)
      << s.out;
  EXPECT_NE(s.out.find("\n  return x * 2;\n  10:"), std::string::npos) << s.out;
  // A prefix with a strip level moves the source elsewhere.
  Temp_dir other;
  std::string moved_dir = other.path() + "/moved";
  ASSERT_EQ(test_support::run({"mkdir", "-p", moved_dir}).status, 0);
  // Searching from position 1 skips the leading slash. With /a/b/s.c the tail is /b/s.c, which is
  // what stripping one directory leaves to be added to the prefix.
  size_t slash = source.find('/', 1);
  std::string tail = source.substr(slash);  // the name after its first directory
  // The directories of the tail have to exist under the new root before the copy is written.
  ASSERT_EQ(test_support::run({"mkdir", "-p", moved_dir + tail.substr(0, tail.rfind('/'))}).status, 0);
  test_support::write_file(moved_dir + tail, "// moved copy\n" + source_text);
  auto p = dissect({"-S", "--prefix=" + moved_dir + "/", "--prefix-strip=1", obj});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("// moved copy\nint twice(int x) {\n"), std::string::npos) << p.out;
  // A missing source file, a binary one and a huge line never hurt.
  test_support::write_file(source, std::string(200000, 'x') + "\n" + std::string("\0\1\2\n", 4));
  auto odd = dissect({"-S", obj});
  EXPECT_EQ(odd.status, 0) << odd.err;
  ASSERT_EQ(test_support::run({"rm", source}).status, 0);
  // Without the source the listing must still succeed and show the code.
  auto gone = dissect({"-S", obj});
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_NE(gone.out.find("<main>:"), std::string::npos);
}

TEST(DissectDisassembly, OtherArchitecturesAreRefused) {
  Temp_dir dir;
  // The refusal names the machine -f shows, not its architecture's 32-bit
  // default.
  for (const char* triple :
       {"x86_64-linux-gnu", "s390x-linux-gnu", "powerpc64le-linux-gnu", "mips64el-linux-gnuabi64"}) {
    SCOPED_TRACE(triple);
    std::string other = test_support::compile_fixture(dir, triple, test_support::Lang::c, "int f(void){return 1;}",
                                                      std::string("other-") + triple);
    auto header = dissect({"-f", other});
    // The name is taken from the tool's own header: "architecture: " is 14 characters long, and
    // the name runs from there to the next comma. The check below comes before the arithmetic,
    // which would make no sense if the text were not found.
    const size_t at = header.out.find("architecture: ");
    ASSERT_NE(at, std::string::npos) << header.out;
    const std::string name = header.out.substr(at + 14, header.out.find(',', at) - at - 14);
    auto refused = dissect({"-d", other});
    EXPECT_EQ(refused.status, 1);
    // The newline in the expected text makes the name end there, so a longer name that merely
    // begins the same way does not pass.
    EXPECT_NE(refused.err.find("can't disassemble for architecture " + name + "\n"), std::string::npos) << refused.err;
  }
  std::string obj =
      test_support::compile_fixture(dir, "x86_64-linux-gnu", test_support::Lang::c, "int f(void){return 1;}", "x");
  // The loop only shows that two outputs agree with each other. Here the name is written out, so
  // the same wrong name in both would be noticed.
  auto r = dissect({"-d", obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("can't disassemble for architecture i386:x86-64\n"), std::string::npos) << r.err;
  // -m names the machine to use instead.
  auto m = dissect({"-d", "-m", "aarch64", obj});
  // The x86 bytes are read as AArch64 words and mean nothing, so only the exit status and the
  // function's header are checked.
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find("<f>:"), std::string::npos) << m.out;
}

}  // namespace
