// The Advanced SIMD part of the A64 decoder: the vector and scalar data
// processing classes and the structure loads and stores. Answers false for
// an encoding it does not allocate, so that the caller prints ".inst".
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Extracts bits hi down to lo, both inclusive, shifted to the bottom: bits(0xd0, 7, 4) is 13. The
// mask is built as 1u << width, so the field has to be narrower than 32 bits; a full-word field
// would shift by 32, which is undefined.
uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }
bool bit(uint32_t v, int n) { return (v >> n) & 1; }

// The format attribute makes the compiler check each call's arguments against its format string,
// which a variadic function otherwise loses. It sits on a separate declaration because GCC does
// not accept it on the definition itself.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 256-byte buffer and returns a copy. vsnprintf cuts anything longer to 255
// characters without reporting it, so use this for short pieces and join longer operand lists with
// string concatenation, as the callers do.
std::string fmt(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Register number 31 names no ordinary register: it is the stack pointer or the zero register
// depending on the instruction, so the caller has to say which. Base addresses pass sp as true;
// data and post-index registers leave it false and get xzr or wzr.
std::string gpr(unsigned n, bool x, bool sp = false) {
  if (n == 31) return sp ? (x ? "sp" : "wsp") : (x ? "xzr" : "wzr");
  return fmt("%c%u", x ? 'x' : 'w', n);
}

// Arrangement of SIZE (0 b, 1 h, 2 s, 3 d) and Q.
const char* arrangement(unsigned size, bool q) {
  // The row is masked to two bits, so a size of 4 would silently come out as bytes. Callers that
  // widen with size + 1 must therefore turn away size 3 first or spell the result themselves, as
  // the 1q form of pmull does.
  static const char* const names[4][2] = {{"8b", "16b"}, {"4h", "8h"}, {"2s", "4s"}, {"1d", "2d"}};
  return names[size & 3][q];
}
std::string vec(unsigned n, unsigned size, bool q) { return fmt("v%u.%s", n, arrangement(size, q)); }
// Indexes the string directly with no mask, so size must stay within 0 to 4. It counts the same
// way as arrangement() for 0 to 3 and adds q for 4.
char element_letter(unsigned size) { return "bhsdq"[size]; }
std::string scalar(unsigned n, unsigned size) { return fmt("%c%u", element_letter(size), n); }
// Prints a single lane, as in v3.h[5]. The index is not checked against the lane count; each
// decoder derives it from a bit field that is narrow enough for the element size.
std::string element(unsigned n, unsigned size, unsigned index) {
  return fmt("v%u.%c[%u]", n, element_letter(size), index);
}

const char* const condition_unused = nullptr;

// Carries the caller's two output strings through the class decoders. It is passed by value, but
// the copies hold the same pointers, so a write in any decoder reaches the caller. Both pointers
// must be valid, since set() dereferences them.
struct Out {
  std::string* mnemonic;
  std::string* operands;
  // Returns true unconditionally so that a decoder can finish with "return o.set(...)". The
  // decoders do their checks before calling it, which leaves both strings untouched when the
  // answer is false.
  bool set(std::string m, std::string o) {
    *mnemonic = std::move(m);
    *operands = std::move(o);
    return true;
  }
};

// The eight-bit immediate of the modified-immediate class as a float.
std::string fp_imm8(unsigned imm8) {
  // The byte is laid out as sign (bit 7), three exponent bits (6 to 4) and four fraction bits (3
  // to 0).
  bool negative = imm8 & 0x80;
  int exponent = int((imm8 >> 4) & 7);
  // The top exponent bit is stored inverted. When it is set, 4 to 7 become -3 to 0; when it is
  // clear, 0 to 3 become 1 to 4. So 0x70 has exponent 7, e = 0 and value 1.0, while 0x00 has e = 1
  // and value 2.0.
  int e = (exponent & 4) ? exponent - 7 : exponent + 1;
  // The fraction has an implied leading one, giving 1.0 to 1.9375 in sixteenths. The scaling below
  // only doubles or halves, so the double stays exact.
  double value = (16.0 + (imm8 & 15)) / 16.0;
  for (int i = 0; i < e; ++i) value *= 2;
  for (int i = 0; i > e; --i) value /= 2;
  if (negative) value = -value;
  // Eight decimals are enough to print any of these values exactly: the finest step is 1/16 at
  // exponent -3, which is 0.0078125, seven places. The loop after it drops trailing zeros but
  // keeps one behind the point, so 1.00000000 becomes 1.0.
  std::string text = fmt("%.8f", value);
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return "#" + text;
}

// ---- Vector classes ---------------------------------------------------------------

bool three_same(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 15, 11), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  // Bitwise operations have no lane size, so the two size bits select the operation and the
  // operands are printed as bytes.
  if (opcode == 3) {  // logical
    if (!u) {
      static const char* const names[4] = {"and", "bic", "orr", "orn"};
      // An orr of a register with itself is a plain copy and is printed as mov. Only size 2 (orr)
      // qualifies; and, bic and orn with equal sources keep their own names.
      if (size == 2 && rm == rn) return o.set("mov", vec(rd, 0, q) + ", " + vec(rn, 0, q));
      return o.set(names[size], vec(rd, 0, q) + ", " + vec(rn, 0, q) + ", " + vec(rm, 0, q));
    }
    static const char* const names[4] = {"eor", "bsl", "bit", "bif"};
    return o.set(names[size], vec(rd, 0, q) + ", " + vec(rn, 0, q) + ", " + vec(rm, 0, q));
  }
  if (opcode >= 0x18) {  // floating point
    // In the floating-point half the upper size bit is part of the opcode and the lower one picks
    // single (0) or double (1). That is why the lanes are printed with size 2 + sz.
    bool a = bit(w, 23), sz = bit(w, 22);
    // Doubles need the full 128-bit register; with Q clear there would be one lane, which this
    // class leaves unallocated.
    if (sz && !q) return false;
    std::string ops = vec(rd, 2 + sz, q) + ", " + vec(rn, 2 + sz, q) + ", " + vec(rm, 2 + sz, q);
    // Packs U into bit 6, bit 23 into bit 5 and the opcode into the low five bits. For example
    // fsub has U = 0, a = 1 and opcode 0x1a, giving 0x3a, and fabd differs from it only by U,
    // giving 0x7a.
    unsigned key = (unsigned(u) << 6) | (unsigned(a) << 5) | opcode;
    const char* name = nullptr;
    switch (key) {
      case 0x18:
        name = "fmaxnm";
        break;
      case 0x38:
        name = "fminnm";
        break;
      case 0x19:
        name = "fmla";
        break;
      case 0x39:
        name = "fmls";
        break;
      case 0x1a:
        name = "fadd";
        break;
      case 0x3a:
        name = "fsub";
        break;
      case 0x1b:
        name = "fmulx";
        break;
      case 0x1c:
        name = "fcmeq";
        break;
      case 0x1e:
        name = "fmax";
        break;
      case 0x3e:
        name = "fmin";
        break;
      case 0x1f:
        name = "frecps";
        break;
      case 0x3f:
        name = "frsqrts";
        break;
      case 0x58:
        name = "fmaxnmp";
        break;
      case 0x78:
        name = "fminnmp";
        break;
      case 0x5a:
        name = "faddp";
        break;
      case 0x7a:
        name = "fabd";
        break;
      case 0x5b:
        name = "fmul";
        break;
      case 0x5c:
        name = "fcmge";
        break;
      case 0x7c:
        name = "fcmgt";
        break;
      case 0x5d:
        name = "facge";
        break;
      case 0x7d:
        name = "facgt";
        break;
      case 0x5e:
        name = "fmaxp";
        break;
      case 0x7e:
        name = "fminp";
        break;
      case 0x5f:
        name = "fdiv";
        break;
    }
    // The widening half-to-single multiplies share this opcode space but not its operand shape, so
    // they are matched after the switch has found no name. They exist only with sz clear.
    if (!name && !sz && (key == 0x1d || key == 0x3d || key == 0x59 || key == 0x79)) {
      const char* long_name = key == 0x1d ? "fmlal" : key == 0x3d ? "fmlsl" : key == 0x59 ? "fmlal2" : "fmlsl2";
      // The sources have half as many bits as the destination: 4s takes 4h and 2s takes 2h. The
      // arrangement table has no 2h entry, so the text is written out here. The "2" in the name
      // comes from the opcode, not from Q.
      return o.set(long_name, vec(rd, 2, q) + ", " + fmt("v%u.%s, v%u.%s", rn, q ? "4h" : "2h", rm, q ? "4h" : "2h"));
    }
    if (!name) return false;
    return o.set(name, ops);
  }
  // Both tables have 24 entries because opcodes from 0x18 up have already returned. Entry 3 is
  // null as the logical group took it above, and the last unsigned entry is null because addp has
  // no U = 1 partner.
  static const char* const signed_names[24] = {
      "shadd", "sqadd", "srhadd", nullptr, "shsub", "sqsub", "cmgt", "cmge", "sshl",  "sqshl", "srshl",   "sqrshl",
      "smax",  "smin",  "sabd",   "saba",  "add",   "cmtst", "mla",  "mul",  "smaxp", "sminp", "sqdmulh", "addp"};
  static const char* const unsigned_names[24] = {
      "uhadd", "uqadd", "urhadd", nullptr, "uhsub", "uqsub", "cmhi", "cmhs", "ushl",  "uqshl", "urshl",    "uqrshl",
      "umax",  "umin",  "uabd",   "uaba",  "sub",   "cmeq",  "mls",  "pmul", "umaxp", "uminp", "sqrdmulh", nullptr};
  const char* name = (u ? unsigned_names : signed_names)[opcode];
  if (!name) return false;
  // A 64-bit lane needs Q set, since 1d is not a valid arrangement for these vector operations.
  if (size == 3 && !q) return false;
  std::string n = name;
  // Halving, min/max, absolute difference, multiply and pairwise min/max operations have no 64-bit
  // lanes. The saturating, shifting, comparing and plain add/subtract opcodes are left out of the
  // list and do accept 2d.
  bool no_64 = opcode == 0 || opcode == 2 || opcode == 4 || (opcode >= 0xc && opcode <= 0xf) ||
               (opcode >= 0x12 && opcode <= 0x15);
  if (no_64 && size == 3) return false;
  // The polynomial multiply works on bytes only, although the plain mul at the same opcode also
  // takes halfwords and words.
  if (n == "pmul" && size != 0) return false;
  if ((n == "sqdmulh" || n == "sqrdmulh") && (size == 0 || size == 3)) return false;
  return o.set(n, vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + vec(rm, size, q));
}

// Handles operations whose operands differ in width. The opcode settles the name and which
// operands are wide, while Q chooses the half of the narrow register that takes part, shown by a
// "2" on the mnemonic. With size 0, Q set and opcode 0 the result is saddl2 with 8h, 16b, 16b.
bool three_different(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 15, 12), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  static const char* const signed_names[15] = {"saddl", "saddw",   "ssubl", "ssubw",   "addhn",
                                               "sabal", "subhn",   "sabdl", "smlal",   "sqdmlal",
                                               "smlsl", "sqdmlsl", "smull", "sqdmull", "pmull"};
  static const char* const unsigned_names[15] = {"uaddl", "uaddw",  "usubl", "usubw", "raddhn",
                                                 "uabal", "rsubhn", "uabdl", "umlal", nullptr,
                                                 "umlsl", nullptr,  "umull", nullptr, nullptr};
  // The tables have 15 entries, so opcode 15 has to leave before the lookup.
  if (opcode == 15) return false;
  const char* name = (u ? unsigned_names : signed_names)[opcode];
  if (!name) return false;
  std::string n = name;
  // pmull is the exception to the size rule: it takes bytes or 64-bit lanes and nothing between.
  // The other operations stop at size 2, because the doubled result must fit a 64-bit lane.
  if (n == "pmull") {
    if (size != 0 && size != 3) return false;
  } else if (size == 3) {
    return false;
  }
  // The saturating doubling multiplies have no byte form.
  if ((n == "sqdmlal" || n == "sqdmlsl" || n == "sqdmull") && size == 0) return false;
  if (q) n += "2";
  // Lane size of the wide operands. They always fill the 128-bit register, so they are printed
  // with Q forced to true whatever the instruction's own Q says.
  unsigned wide = size + 1;
  std::string d, a, b;
  if (opcode == 1 || opcode == 3) {  // wide
    d = vec(rd, wide, true);
    a = vec(rn, wide, true);
    b = vec(rm, size, q);
  } else if (opcode == 4 || opcode == 6) {  // narrow
    d = vec(rd, size, q);
    a = vec(rn, wide, true);
    b = vec(rm, wide, true);
  } else {
    // For pmull on 64-bit lanes the product is 128 bits wide. vec() would wrap size 4 round to
    // bytes, so the 1q arrangement is written by hand.
    d = size == 3 ? fmt("v%u.1q", rd) : vec(rd, wide, true);
    a = vec(rn, size, q);
    b = vec(rm, size, q);
  }
  return o.set(n, d + ", " + a + ", " + b);
}

// The floating-point half of the two-register class; HALF for the FP16
// encodings, whose arrangements are 4h and 8h.
bool fp_two_reg_misc(uint32_t w, Out o, bool half) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  bool a = bit(w, 23), sz = bit(w, 22);
  unsigned key = (unsigned(u) << 6) | (unsigned(a) << 5) | opcode;
  // The conversions that change precision are handled first, because their two operands have
  // different arrangements and the common operand string below does not fit them.
  if (opcode == 0x16 || opcode == 0x17) {
    if (a || half) return false;
    if (opcode == 0x16)  // fcvtn, fcvtxn
      return o.set(std::string(u ? "fcvtxn" : "fcvtn") + (q ? "2" : ""),
                   vec(rd, 1 + sz, q) + ", " + vec(rn, 2 + sz, true));
    if (u) return false;
    // fcvtl widens, so its destination is always a full register, while Q picks the lower or upper
    // half of the source. With sz = 0 and Q set it prints fcvtl2 with 4s, 8h.
    return o.set(std::string("fcvtl") + (q ? "2" : ""), vec(rd, 2 + sz, true) + ", " + vec(rn, 1 + sz, q));
  }
  // Only doubles need this test. In the half-precision forms bit 22 is not a precision choice, and
  // 4h with Q clear is allowed.
  if (!half && sz && !q) return false;
  std::string fsame = half ? vec(rd, 1, q) + ", " + vec(rn, 1, q) : vec(rd, 2 + sz, q) + ", " + vec(rn, 2 + sz, q);
  if (half) sz = false;
  const char* name = nullptr;
  // Set by the comparisons against zero, which have one register source and print a literal #0.0
  // as their last operand.
  bool zero = false;
  switch (key) {
    case 0x18:
      name = "frintn";
      break;
    case 0x19:
      name = "frintm";
      break;
    case 0x1a:
      name = "fcvtns";
      break;
    case 0x1b:
      name = "fcvtms";
      break;
    case 0x1c:
      name = "fcvtas";
      break;
    case 0x1d:
      name = "scvtf";
      break;
    case 0x2c:
      name = "fcmgt";
      zero = true;
      break;
    case 0x2d:
      name = "fcmeq";
      zero = true;
      break;
    case 0x2e:
      name = "fcmlt";
      zero = true;
      break;
    case 0x2f:
      name = "fabs";
      break;
    case 0x38:
      name = "frintp";
      break;
    case 0x39:
      name = "frintz";
      break;
    case 0x3a:
      name = "fcvtps";
      break;
    case 0x3b:
      name = "fcvtzs";
      break;
    case 0x3c:
      // The integer reciprocal estimates work on 32-bit lanes only, so both the double and the
      // half-precision selections are refused. ursqrte below follows the same rule.
      if (sz || half) return false;
      name = "urecpe";
      break;
    case 0x3d:
      name = "frecpe";
      break;
    case 0x58:
      name = "frinta";
      break;
    case 0x59:
      name = "frintx";
      break;
    case 0x5a:
      name = "fcvtnu";
      break;
    case 0x5b:
      name = "fcvtmu";
      break;
    case 0x5c:
      name = "fcvtau";
      break;
    case 0x5d:
      name = "ucvtf";
      break;
    case 0x6c:
      name = "fcmge";
      zero = true;
      break;
    case 0x6d:
      name = "fcmle";
      zero = true;
      break;
    case 0x6f:
      name = "fneg";
      break;
    case 0x79:
      name = "frinti";
      break;
    case 0x7a:
      name = "fcvtpu";
      break;
    case 0x7b:
      name = "fcvtzu";
      break;
    case 0x7c:
      if (sz || half) return false;
      name = "ursqrte";
      break;
    case 0x1e:
      // The roundings to a 32-bit or 64-bit integer range have no half-precision form; singles and
      // doubles share the key and differ only in the arrangement already built.
      if (half) return false;
      name = "frint32z";
      break;
    case 0x1f:
      if (half) return false;
      name = "frint64z";
      break;
    case 0x5e:
      if (half) return false;
      name = "frint32x";
      break;
    case 0x5f:
      if (half) return false;
      name = "frint64x";
      break;
    case 0x7d:
      name = "frsqrte";
      break;
    case 0x7f:
      name = "fsqrt";
      break;
  }
  if (!name) return false;
  return o.set(name, fsame + (zero ? ", #0.0" : ""));
}

// Decodes the integer operations with one source register and hands what is left to
// fp_two_reg_misc. The switch key is U in bit 5 above the five-bit opcode. Integer cases return
// from inside the switch, so leaving it means that the word may still be a floating-point form.
bool two_reg_misc(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // Built before any size check, which does no harm: the arrangement table has text for all four
  // sizes, and the string is dropped if the case returns false.
  std::string same = vec(rd, size, q) + ", " + vec(rn, size, q);
  auto integer = [&](const char* name, bool no64 = true) {
    if (no64 && size == 3 && !q) return false;
    if (size == 3 && !q) return false;
    return o.set(name, same);
  };
  switch ((unsigned(u) << 5) | opcode) {
    case 0x00:
      // A reversal needs elements smaller than the container it reverses within: below 64 bits for
      // rev64, below 32 for rev32, and bytes alone for rev16.
      if (size == 3) return false;
      return o.set("rev64", same);
    case 0x01:
      if (size != 0) return false;
      return o.set("rev16", same);
    case 0x20:
      if (size >= 2) return false;
      return o.set("rev32", same);
    case 0x02:
    case 0x06:
    case 0x22:
    case 0x26: {
      // Pairwise long adds halve the lane count and double the lane width, so both operands cover
      // the same number of register bits and share Q. Size 0 with Q clear prints 4h, 8b. Size 3
      // has no wider lane to go to.
      if (size == 3) return false;
      static const char* const names[4] = {"saddlp", "sadalp", "uaddlp", "uadalp"};
      // U selects the unsigned pair and opcode 6 the accumulating form, so U = 1 with opcode 6
      // gives index 3, uadalp.
      unsigned k = (unsigned(u) << 1) | (opcode == 6);
      return o.set(names[k], vec(rd, size + 1, q) + ", " + vec(rn, size, q));
    }
    case 0x03:
      return integer("suqadd");
    case 0x23:
      return integer("usqadd");
    case 0x04:
      if (size == 3) return false;
      return o.set("cls", same);
    case 0x24:
      if (size == 3) return false;
      return o.set("clz", same);
    case 0x05:
      if (size != 0) return false;
      return o.set("cnt", same);
    case 0x25:
      // Here the size bits pick the operation instead of a lane width. Both results are printed as
      // bytes, which is why rbit, with size 1, cannot use the shared operand string.
      if (size == 0) return o.set("mvn", same);
      if (size == 1) return o.set("rbit", vec(rd, 0, q) + ", " + vec(rn, 0, q));
      return false;
    case 0x07:
      return integer("sqabs");
    case 0x27:
      return integer("sqneg");
    case 0x08:
    case 0x09:
    case 0x0a:
    case 0x28:
    case 0x29: {
      if (size == 3 && !q) return false;
      // The row is U and the column is the opcode counted from 8, so U = 1 with opcode 9 gives
      // cmle. These compare with an integer zero, printed as #0 and not as #0.0.
      static const char* const names[2][3] = {{"cmgt", "cmeq", "cmlt"}, {"cmge", "cmle", nullptr}};
      const char* name = names[u][opcode - 8];
      if (!name) return false;
      return o.set(name, same + ", #0");
    }
    case 0x0b:
      return integer("abs");
    case 0x2b:
      return integer("neg");
    case 0x12:
    case 0x14:
    case 0x32:
    case 0x34: {
      // The size field describes the narrow result, and the source lanes are twice as wide. Size 3
      // would need 128-bit source lanes. With Q set the result goes to the upper half of the
      // destination and the name gets a "2".
      if (size == 3) return false;
      static const char* const names[4] = {"xtn", "sqxtn", "sqxtun", "uqxtn"};
      unsigned k = (unsigned(u) << 1) | (opcode == 0x14);
      return o.set(std::string(names[k]) + (q ? "2" : ""), vec(rd, size, q) + ", " + vec(rn, size + 1, true));
    }
    case 0x33:
      if (size == 3) return false;
      // The shift is not encoded separately: it always equals the source lane width, 8u << size,
      // so it is 8, 16 or 32.
      return o.set(std::string("shll") + (q ? "2" : ""),
                   vec(rd, size + 1, true) + ", " + vec(rn, size, q) + fmt(", #%u", 8u << size));
  }
  // Reached when no integer case matched. The half flag is false because FP16 words come to that
  // function straight from the dispatcher.
  return fp_two_reg_misc(w, o, false);
}

// Declared ahead because across_lanes hands its half-precision words to it, while the body stands
// further down.
bool across_lanes_fp16(uint32_t w, Out o);

// Decodes the reductions of a whole vector to one scalar. The floating-point opcodes come first
// because they read bits 23 and 22 as min/max and precision; the integer size check after them
// would misjudge those words.
bool across_lanes(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  if (opcode == 0x0c || opcode == 0x0f) {  // FP: half precision, or single with Q=1
    // U clear marks half precision, which needs bit 22 clear as well. The && keeps the helper from
    // running, and so from writing any output, when that bit is set.
    if (!u) return !bit(w, 22) && across_lanes_fp16(w, o);
    // The single-precision reductions exist for four lanes only, so Q must be set, and bit 22 set
    // is not allocated.
    if (bit(w, 22) || !q) return false;
    bool min = bit(w, 23);
    const char* name = opcode == 0x0c ? (min ? "fminnmv" : "fmaxnmv") : (min ? "fminv" : "fmaxv");
    return o.set(name, scalar(rd, 2) + ", " + vec(rn, 2, true));
  }
  // A reduction needs more than two lanes, which rules out 2s as well as all 64-bit arrangements.
  if (size == 3 || (size == 2 && !q)) return false;
  switch ((unsigned(u) << 5) | opcode) {
    case 0x03:
      // The long sums return a scalar one size wider than the lanes, so that bytes are summed into
      // an h register. Size 3 is already gone, so size + 1 is at most d.
      return o.set("saddlv", scalar(rd, size + 1) + ", " + vec(rn, size, q));
    case 0x23:
      return o.set("uaddlv", scalar(rd, size + 1) + ", " + vec(rn, size, q));
    case 0x0a:
      return o.set("smaxv", scalar(rd, size) + ", " + vec(rn, size, q));
    case 0x2a:
      return o.set("umaxv", scalar(rd, size) + ", " + vec(rn, size, q));
    case 0x1a:
      return o.set("sminv", scalar(rd, size) + ", " + vec(rn, size, q));
    case 0x3a:
      return o.set("uminv", scalar(rd, size) + ", " + vec(rn, size, q));
    case 0x1b:
      return o.set("addv", scalar(rd, size) + ", " + vec(rn, size, q));
  }
  return false;
}

// Moves single lanes and general registers into and out of vectors. The imm5 field holds both lane
// size and lane index; the op bit separates the lane-to-lane insert from the rest, where imm4
// selects the operation.
bool copy(uint32_t w, Out o) {
  bool q = bit(w, 30), op = bit(w, 29);
  unsigned imm5 = bits(w, 20, 16), imm4 = bits(w, 14, 11), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // The position of the lowest set bit in imm5 gives the lane size, and the bits above it are the
  // index. For imm5 = 01110 the lowest set bit is bit 1, so the size is 1 (halfword) and the index
  // is 14 >> 2 = 3.
  unsigned size = 0;
  while (size < 4 && !(imm5 & (1u << size))) ++size;
  // Reached when the low four bits of imm5 are all zero, in which case the field names no lane
  // size.
  if (size >= 4) return false;
  unsigned index = imm5 >> (size + 1);
  if (op) {  // INS (element)
    if (!q) return false;
    // The source index sits in imm4, scaled by the lane size. For words, imm4 = 12 gives lane 12
    // >> 2 = 3. The destination index comes from imm5 as usual.
    unsigned from = imm4 >> size;
    return o.set("mov", element(rd, size, index) + ", " + element(rn, size, from));
  }
  switch (imm4) {
    case 0:
      if (size == 3 && !q) return false;
      return o.set("dup", vec(rd, size, q) + ", " + element(rn, size, index));
    case 1:
      if (size == 3 && !q) return false;
      // Only a 64-bit lane takes its value from an x register; the narrower sizes read a w
      // register.
      return o.set("dup", vec(rd, size, q) + ", " + gpr(rn, size == 3));
    case 3:
      if (!q) return false;
      return o.set("mov", element(rd, size, index) + ", " + gpr(rn, size == 3));
    case 5:
      // Sign extension has to widen the value. A 64-bit lane cannot be widened further, and a word
      // needs the x destination that Q selects.
      if (size == 3 || (size == 2 && !q)) return false;
      return o.set("smov", gpr(rd, q) + ", " + element(rn, size, index));
    case 7:
      // An x destination goes with a 64-bit lane and a w destination with the smaller ones, so Q
      // must agree exactly with size == 3.
      if ((size == 3) != q) return false;
      // Words and doublewords fill the register named, so the instruction is printed as mov; bytes
      // and halfwords are zero-extended and keep the name umov.
      return o.set(size >= 2 ? "mov" : "umov", gpr(rd, q) + ", " + element(rn, size, index));
  }
  return false;
}

bool permute(uint32_t w, Out o) {
  bool q = bit(w, 30);
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 14, 12), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  // Opcodes 0 and 4 are unallocated and stay null. Bit 2 of the index switches between the first
  // and second variant of each operation: uzp1 is 1 and uzp2 is 5.
  static const char* const names[8] = {nullptr, "uzp1", "trn1", "zip1", nullptr, "uzp2", "trn2", "zip2"};
  if (!names[opcode] || (size == 3 && !q)) return false;
  return o.set(names[opcode], vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + vec(rm, size, q));
}

// Turns cmode, op and an eight-bit immediate into movi, mvni, orr, bic or fmov. cmode is tested in
// rising ranges, each branch relying on the smaller values having returned already. The dispatcher
// sends words here when the immh field that a shift would use is zero.
bool modified_immediate(uint32_t w, Out o) {
  bool q = bit(w, 30), op = bit(w, 29), o2 = bit(w, 11);
  unsigned cmode = bits(w, 15, 12), rd = bits(w, 4, 0);
  // The immediate is split in the word: its top three bits are at 18 to 16 and the low five at 9
  // to 5, where other classes keep a source register.
  unsigned imm8 = (bits(w, 18, 16) << 5) | bits(w, 9, 5);
  // Bit 11 set marks the half-precision fmov, which is defined only for cmode 15 with op clear.
  if (o2) {
    if (cmode != 15 || op) return false;
    return o.set("fmov", vec(rd, 1, q) + ", " + fp_imm8(imm8));
  }
  if (cmode < 8) {  // 32-bit shifted
    // The upper cmode bits choose which byte of the word receives the immediate: cmode 6 gives (6
    // >> 1) * 8 = 24. The lowest bit switches from a move to orr or bic, which modify the register
    // in place.
    unsigned shift = (cmode >> 1) * 8;
    bool orr = cmode & 1;
    const char* name = orr ? (op ? "bic" : "orr") : (op ? "mvni" : "movi");
    std::string ops = vec(rd, 2, q) + fmt(", #0x%x", imm8);
    if (shift) ops += fmt(", lsl #%u", shift);
    return o.set(name, ops);
  }
  if (cmode < 12) {  // 16-bit shifted
    // Halfwords have just two byte positions, so a single cmode bit decides between a shift of 0
    // and 8: cmode 10 gives ((10 >> 1) & 1) * 8 = 8.
    unsigned shift = ((cmode >> 1) & 1) * 8;
    bool orr = cmode & 1;
    const char* name = orr ? (op ? "bic" : "orr") : (op ? "mvni" : "movi");
    std::string ops = vec(rd, 1, q) + fmt(", #0x%x", imm8);
    if (shift) ops += fmt(", lsl #%u", shift);
    return o.set(name, ops);
  }
  // The msl forms shift ones, not zeros, into the low bits, by 8 or 16. They cannot share the lsl
  // branch, and the amount is always printed as there is no zero shift.
  if (cmode < 14) {  // shifting ones
    unsigned shift = (cmode & 1) ? 16 : 8;
    return o.set(op ? "mvni" : "movi", vec(rd, 2, q) + fmt(", #0x%x, msl #%u", imm8, shift));
  }
  if (cmode == 14) {
    if (!op) return o.set("movi", vec(rd, 0, q) + fmt(", #0x%x", imm8));
    // Each immediate bit expands to a whole byte of ones or zeros. An imm8 of 0x81 sets byte 0 and
    // byte 7 and gives 0xff000000000000ff.
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
      if (imm8 & (1u << i)) value |= uint64_t(0xff) << (8 * i);
    // With Q clear only 64 bits are written, so the destination is named as a d register instead
    // of with a 1d arrangement.
    if (!q) return o.set("movi", fmt("d%u, #0x%" PRIx64, rd, value));
    return o.set("movi", fmt("v%u.2d, #0x%" PRIx64, rd, value));
  }
  // cmode 15
  if (!op) return o.set("fmov", vec(rd, 2, q) + ", " + fp_imm8(imm8));
  // fmov of a double into a vector exists for 2d only.
  if (!q) return false;
  return o.set("fmov", vec(rd, 3, true) + ", " + fp_imm8(imm8));
}

// Decodes shifts by a constant, including narrowing, widening and fixed-point conversions. Lane
// size and shift amount are packed together in immh:immb. immh must not be zero, or left would
// wrap below zero; the dispatcher keeps that case away by sending it to modified_immediate.
bool shift_immediate(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned immh = bits(w, 22, 19), immb = bits(w, 18, 16), opcode = bits(w, 15, 11), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  // The highest set bit of immh gives the lane size, and the bits beneath it belong to the amount.
  unsigned size = immh >= 8 ? 3 : immh >= 4 ? 2 : immh >= 2 ? 1 : 0;
  unsigned esize = 8u << size;
  unsigned immhb = (immh << 3) | immb;
  // Right shifts count down from twice the lane width and left shifts count up from the lane
  // width. For immh:immb = 0011101, that is 29 with 16-bit lanes, so right is 32 - 29 = 3 and left
  // is 29 - 16 = 13. Right shifts thus range from 1 to the lane width and left shifts from 0 to
  // one less.
  unsigned right = 2 * esize - immhb, left = immhb - esize;
  // Common ending for the shifts that keep the lane width. It refuses 64-bit lanes with Q clear,
  // as there is no 1d form.
  auto same = [&](const char* name, unsigned amount) {
    if (size == 3 && !q) return false;
    return o.set(name, vec(rd, size, q) + ", " + vec(rn, size, q) + fmt(", #%u", amount));
  };
  switch ((unsigned(u) << 5) | opcode) {
    case 0x00:
      return same("sshr", right);
    case 0x02:
      return same("ssra", right);
    case 0x04:
      return same("srshr", right);
    case 0x06:
      return same("srsra", right);
    case 0x0a:
      return same("shl", left);
    case 0x0e:
      return same("sqshl", left);
    case 0x20:
      return same("ushr", right);
    case 0x22:
      return same("usra", right);
    case 0x24:
      return same("urshr", right);
    case 0x26:
      return same("ursra", right);
    case 0x28:
      return same("sri", right);
    case 0x2a:
      return same("sli", left);
    case 0x2c:
      return same("sqshlu", left);
    case 0x2e:
      return same("uqshl", left);
    case 0x1c:
    case 0x3c:
    case 0x1f:
    case 0x3f: {
      // Halfword lanes (immh 001x) are the FP16 forms.
      if (size == 0) return false;
      const char* names[2][2] = {{"scvtf", "fcvtzs"}, {"ucvtf", "fcvtzu"}};
      // The conversions reuse the right-shift formula: the amount printed is the number of
      // fraction bits, from 1 to the lane width.
      return same(names[u][opcode == 0x1f], right);
    }
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33: {
      // size describes the narrow result, so the source is one size up and must not pass 64 bits.
      // The right shift is likewise measured against the narrow width.
      if (size == 3) return false;
      static const char* const names[2][4] = {{"shrn", "rshrn", "sqshrn", "sqrshrn"},
                                              {"sqshrun", "sqrshrun", "uqshrn", "uqrshrn"}};
      // The row is U and the column the low two opcode bits, so opcode 0x13 with U = 1 is uqrshrn.
      // Q adds the "2" for writing the upper half.
      return o.set(std::string(names[u][opcode - 0x10]) + (q ? "2" : ""),
                   vec(rd, size, q) + ", " + vec(rn, size + 1, true) + fmt(", #%u", right));
    }
    case 0x14:
    case 0x34: {
      if (size == 3) return false;
      std::string name = u ? "ushll" : "sshll";
      // A widening shift by zero is a plain extension and is printed as sxtl or uxtl without an
      // amount. Size 0 with immhb = 8 is such a case: left = 8 - 8 = 0.
      if (left == 0) name = u ? "uxtl" : "sxtl";
      if (q) name += "2";
      std::string ops = vec(rd, size + 1, true) + ", " + vec(rn, size, q);
      if (left) ops += fmt(", #%u", left);
      return o.set(name, ops);
    }
  }
  return false;
}

// Decodes operations whose last operand is one lane of a register. Several families overlap in
// opcode and are told apart by size and U, so the order of the tests matters: the special shapes
// are matched first, then floating point, and the ordinary integer multiplies take what remains.
bool indexed_element(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 15, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // These three bits are scattered through the word and combine into the lane index. Bit 20 has
  // two roles: the lowest index bit for halfwords, or the top bit of the register number when
  // fewer index bits are needed.
  bool l = bit(w, 21), m = bit(w, 20), h = bit(w, 11);
  // Only four bits so far, so halfword forms can name v0 to v15. Branches with wider elements add
  // m as bit 4 to reach all 32 registers.
  unsigned rm = bits(w, 19, 16);
  unsigned key = (unsigned(u) << 4) | opcode;
  bool fp = key == 0x01 || key == 0x05 || key == 0x09 || key == 0x19;
  unsigned index;
  // The four sizes of this key belong to different instructions, and this test and the next two
  // cover them all. The indexed operand is a group of four bytes, so the index counts 32-bit
  // groups from 0 to 3.
  if (key == 0x0f && (size == 0 || size == 2)) {  // SUDOT, USDOT (by element)
    index = (unsigned(h) << 1) | l;
    rm |= unsigned(m) << 4;
    return o.set(size == 0 ? "sudot" : "usdot",
                 vec(rd, 2, q) + ", " + vec(rn, 0, q) + ", " + fmt("v%u.4b[%u]", rm, index));
  }
  if (key == 0x0f && size == 1) {  // BFDOT (by element)
    index = (unsigned(h) << 1) | l;
    rm |= unsigned(m) << 4;
    return o.set("bfdot", vec(rd, 2, q) + ", " + vec(rn, 1, q) + ", " + fmt("v%u.2h[%u]", rm, index));
  }
  if (key == 0x0f && size == 3) {  // BFMLALB, BFMLALT (by element)
    // Q picks the top or bottom source elements here instead of a register width, so all
    // arrangements are printed at full width.
    index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
    return o.set(q ? "bfmlalt" : "bfmlalb", vec(rd, 2, true) + ", " + vec(rn, 1, true) + ", " + element(rm, 1, index));
  }
  // Matches opcodes 1, 3, 5 and 7 with U set; bits 14 and 13 hold the rotation in steps of 90
  // degrees. It has to come before the integer switch, which knows nothing of the rotation.
  if (u && (opcode & 9) == 1) {  // FCMLA (by element)
    unsigned rot = bits(w, 14, 13) * 90;
    // The index counts complex pairs, not single lanes. A 4h vector has two pairs, so the high
    // index bit must be clear when Q is clear.
    if (size == 1 && !(h && !q)) {
      index = (unsigned(h) << 1) | l;
      rm |= unsigned(m) << 4;
    } else if (size == 2 && !l && q) {
      index = h;
      rm |= unsigned(m) << 4;
    } else {
      return false;
    }
    return o.set("fcmla",
                 vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + element(rm, size, index) + fmt(", #%u", rot));
  }
  if (size == 2 && (key == 0x00 || key == 0x04 || key == 0x18 || key == 0x1c)) {  // FMLAL and kin (by element)
    index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
    const char* name = key == 0x00 ? "fmlal" : key == 0x04 ? "fmlsl" : key == 0x18 ? "fmlal2" : "fmlsl2";
    // The result is single precision while the indexed lane is always a halfword. Q chooses 4s
    // with 4h or 2s with 2h, and the latter has no entry in the arrangement table.
    return o.set(name, vec(rd, 2, q) + ", " + fmt("v%u.%s, ", rn, q ? "4h" : "2h") + element(rm, 1, index));
  }
  if (key == 0x0e || key == 0x1e) {  // SDOT, UDOT (by element)
    if (size != 2) return false;
    index = (unsigned(h) << 1) | l;
    rm |= unsigned(m) << 4;
    return o.set(u ? "udot" : "sdot", vec(rd, 2, q) + ", " + vec(rn, 0, q) + ", " + fmt("v%u.4b[%u]", rm, index));
  }
  if (key == 0x1d || key == 0x1f) {  // SQRDMLAH, SQRDMLSH (by element)
    // Index layout by lane size: halfwords use h:l:m with a four-bit register, words use h:l with
    // m extending the register. With h = 1, l = 0, m = 1 and a low register field of 3, that is
    // v3.h[5] for halfwords and v19.s[2] for words.
    if (size == 1) {
      index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
    } else if (size == 2) {
      index = (unsigned(h) << 1) | l;
      rm |= unsigned(m) << 4;
    } else {
      return false;
    }
    return o.set(key == 0x1d ? "sqrdmlah" : "sqrdmlsh",
                 vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + element(rm, size, index));
  }
  if (fp) {
    // Floating point encodes half precision as size 0, while the integer forms use size 1 for
    // halfwords. The operands are therefore printed with a literal 1 and not with size.
    if (size == 0) {
      index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
      const char* name = key == 0x01 ? "fmla" : key == 0x05 ? "fmls" : key == 0x09 ? "fmul" : "fmulx";
      return o.set(name, vec(rd, 1, q) + ", " + vec(rn, 1, q) + ", " + element(rm, 1, index));
    }
    // Singles index with h:l. Doubles have two lanes, so h is the index, l must be zero, and Q
    // must be set because there is no 1d form. Size 1 falls through to false.
    if (size == 2)
      index = (unsigned(h) << 1) | l;
    else if (size == 3 && !l && q)
      index = h;
    else
      return false;
    rm |= unsigned(m) << 4;
    const char* name = key == 0x01 ? "fmla" : key == 0x05 ? "fmls" : key == 0x09 ? "fmul" : "fmulx";
    return o.set(name, vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + element(rm, size, index));
  }
  // What is left are integer multiplies, which take halfword and word elements only. Bytes and
  // doublewords are refused.
  if (size == 1) {
    index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
  } else if (size == 2) {
    index = (unsigned(h) << 1) | l;
    rm |= unsigned(m) << 4;
  } else {
    return false;
  }
  const char* name = nullptr;
  // Marks operations whose result lanes are twice the source width. These always print a
  // full-width destination, and Q then selects the half of the source, adding the "2" to the name.
  bool longer = false;
  switch (key) {
    case 0x02:
      name = "smlal";
      longer = true;
      break;
    case 0x03:
      name = "sqdmlal";
      longer = true;
      break;
    case 0x06:
      name = "smlsl";
      longer = true;
      break;
    case 0x07:
      name = "sqdmlsl";
      longer = true;
      break;
    case 0x08:
      name = "mul";
      break;
    case 0x0a:
      name = "smull";
      longer = true;
      break;
    case 0x0b:
      name = "sqdmull";
      longer = true;
      break;
    case 0x0c:
      name = "sqdmulh";
      break;
    case 0x0d:
      name = "sqrdmulh";
      break;
    case 0x10:
      name = "mla";
      break;
    case 0x12:
      name = "umlal";
      longer = true;
      break;
    case 0x14:
      name = "mls";
      break;
    case 0x16:
      name = "umlsl";
      longer = true;
      break;
    case 0x1a:
      name = "umull";
      longer = true;
      break;
  }
  if (!name) return false;
  if (longer)
    return o.set(std::string(name) + (q ? "2" : ""),
                 vec(rd, size + 1, true) + ", " + vec(rn, size, q) + ", " + element(rm, size, index));
  return o.set(name, vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + element(rm, size, index));
}

// Builds the braced list used by table lookups and structure accesses. Numbering wraps after 31,
// so two registers starting at v31 give v31 and v0. The suffix is repeated on each register, while
// a lane index is added after the brace by the caller.
std::string register_list(unsigned first, unsigned count, const std::string& suffix) {
  std::string s = "{";
  for (unsigned i = 0; i < count; ++i) s += (i ? ", " : "") + fmt("v%u", (first + i) % 32) + suffix;
  return s + "}";
}

// The table consists of one to four consecutive registers, len + 1 of them. They are read as 16
// bytes each whatever Q says; Q sets only how many index and result bytes there are.
bool table_lookup(uint32_t w, Out o) {
  bool q = bit(w, 30);
  if (bits(w, 23, 22) != 0) return false;
  unsigned rm = bits(w, 20, 16), len = bits(w, 14, 13), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  return o.set(bit(w, 12) ? "tbx" : "tbl",
               vec(rd, 0, q) + ", " + register_list(rn, len + 1, ".16b") + ", " + vec(rm, 0, q));
}

bool extract(uint32_t w, Out o) {
  bool q = bit(w, 30);
  if (bits(w, 23, 22) != 0) return false;
  unsigned rm = bits(w, 20, 16), imm4 = bits(w, 14, 11), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // The immediate is a byte offset into the pair of sources. With eight-byte operands it must stay
  // below 8, and with sixteen-byte operands all four bits are usable.
  if (!q && imm4 >= 8) return false;
  return o.set("ext", vec(rd, 0, q) + ", " + vec(rn, 0, q) + ", " + vec(rm, 0, q) + fmt(", #%u", imm4));
}

// ---- Scalar classes ----------------------------------------------------------------

bool scalar_three_same(uint32_t w, Out o) {
  bool u = bit(w, 29);
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 15, 11), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  if (opcode >= 0x18) {
    bool a = bit(w, 23), sz = bit(w, 22);
    unsigned key = (unsigned(u) << 6) | (unsigned(a) << 5) | opcode;
    const char* name = nullptr;
    switch (key) {
      case 0x1b:
        name = "fmulx";
        break;
      case 0x1c:
        name = "fcmeq";
        break;
      case 0x1f:
        name = "frecps";
        break;
      case 0x3f:
        name = "frsqrts";
        break;
      case 0x5c:
        name = "fcmge";
        break;
      case 0x5d:
        name = "facge";
        break;
      case 0x7a:
        name = "fabd";
        break;
      case 0x7c:
        name = "fcmgt";
        break;
      case 0x7d:
        name = "facgt";
        break;
    }
    if (!name) return false;
    return o.set(name, scalar(rd, 2 + sz) + ", " + scalar(rn, 2 + sz) + ", " + scalar(rm, 2 + sz));
  }
  const char* name = nullptr;
  // Set for the saturating operations, which exist in all scalar sizes. The others work on d
  // registers only, which the test after the switch enforces.
  bool any_size = false;
  switch ((unsigned(u) << 5) | opcode) {
    case 0x01:
      name = "sqadd";
      any_size = true;
      break;
    case 0x05:
      name = "sqsub";
      any_size = true;
      break;
    case 0x06:
      name = "cmgt";
      break;
    case 0x07:
      name = "cmge";
      break;
    case 0x08:
      name = "sshl";
      break;
    case 0x09:
      name = "sqshl";
      any_size = true;
      break;
    case 0x0a:
      name = "srshl";
      break;
    case 0x0b:
      name = "sqrshl";
      any_size = true;
      break;
    case 0x10:
      name = "add";
      break;
    case 0x11:
      name = "cmtst";
      break;
    case 0x21:
      name = "uqadd";
      any_size = true;
      break;
    case 0x25:
      name = "uqsub";
      any_size = true;
      break;
    case 0x26:
      name = "cmhi";
      break;
    case 0x27:
      name = "cmhs";
      break;
    case 0x28:
      name = "ushl";
      break;
    case 0x29:
      name = "uqshl";
      any_size = true;
      break;
    case 0x2a:
      name = "urshl";
      break;
    case 0x2b:
      name = "uqrshl";
      any_size = true;
      break;
    case 0x30:
      name = "sub";
      break;
    case 0x31:
      name = "cmeq";
      break;
    // The doubling multiplies exist for halfwords and words only.
    case 0x16:
    case 0x36:
      if (size != 1 && size != 2) return false;
      name = u ? "sqrdmulh" : "sqdmulh";
      // The size has already been limited above; setting this flag keeps the final test from
      // demanding a d register.
      any_size = true;
      break;
  }
  // Rejects unknown opcodes and, for operations without the any_size mark, every size but 3.
  if (!name || (!any_size && size != 3)) return false;
  return o.set(name, scalar(rd, size) + ", " + scalar(rn, size) + ", " + scalar(rm, size));
}

// Decodes scalar operations with one source. Integer cases return from the first switch; the rest
// go on to the floating-point key, which mirrors the one in fp_two_reg_misc.
bool scalar_two_reg_misc(uint32_t w, Out o, bool half) {
  bool u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // With half set the selector is forced to a value that no case uses, so FP16 words skip the
  // integer operations. Otherwise opcodes such as 0x0b could not be kept apart from the integer
  // cases.
  switch (half ? ~0u : (unsigned(u) << 5) | opcode) {
    case 0x08:
      if (size != 3) return false;
      return o.set("cmgt", scalar(rd, 3) + ", " + scalar(rn, 3) + ", #0");
    case 0x09:
      if (size != 3) return false;
      return o.set("cmeq", scalar(rd, 3) + ", " + scalar(rn, 3) + ", #0");
    case 0x0a:
      if (size != 3) return false;
      return o.set("cmlt", scalar(rd, 3) + ", " + scalar(rn, 3) + ", #0");
    case 0x28:
      if (size != 3) return false;
      return o.set("cmge", scalar(rd, 3) + ", " + scalar(rn, 3) + ", #0");
    case 0x29:
      if (size != 3) return false;
      return o.set("cmle", scalar(rd, 3) + ", " + scalar(rn, 3) + ", #0");
    case 0x0b:
      if (size != 3) return false;
      return o.set("abs", scalar(rd, 3) + ", " + scalar(rn, 3));
    case 0x2b:
      if (size != 3) return false;
      return o.set("neg", scalar(rd, 3) + ", " + scalar(rn, 3));
    case 0x03:
      // The saturating operations accept all four sizes, so there is no check here, unlike the
      // comparisons, abs and neg above.
      return o.set("suqadd", scalar(rd, size) + ", " + scalar(rn, size));
    case 0x23:
      return o.set("usqadd", scalar(rd, size) + ", " + scalar(rn, size));
    case 0x07:
      return o.set("sqabs", scalar(rd, size) + ", " + scalar(rn, size));
    case 0x27:
      return o.set("sqneg", scalar(rd, size) + ", " + scalar(rn, size));
    case 0x14:
    case 0x32:
    case 0x34: {
      // size is the narrow result, so the source is the next larger register and a d result is
      // impossible.
      if (size == 3) return false;
      const char* name = opcode == 0x12 ? "sqxtun" : u ? "uqxtn" : "sqxtn";
      return o.set(name, scalar(rd, size) + ", " + scalar(rn, size + 1));
    }
  }
  // In the FP16 forms bit 22 is part of what identifies the class, so it must not be read as a
  // choice of double precision.
  bool a = bit(w, 23), sz = !half && bit(w, 22);
  unsigned key = (unsigned(u) << 6) | (unsigned(a) << 5) | opcode;
  // The one conversion here with operands of different size: it narrows a double to a single, so
  // it is handled before the shared operand text.
  if (key == 0x56) {
    if (!sz || half) return false;
    return o.set("fcvtxn", scalar(rd, 2) + ", " + scalar(rn, 3));
  }
  const char* name = nullptr;
  bool zero = false;
  switch (key) {
    case 0x1a:
      name = "fcvtns";
      break;
    case 0x1b:
      name = "fcvtms";
      break;
    case 0x1c:
      name = "fcvtas";
      break;
    case 0x1d:
      name = "scvtf";
      break;
    case 0x2c:
      name = "fcmgt";
      zero = true;
      break;
    case 0x2d:
      name = "fcmeq";
      zero = true;
      break;
    case 0x2e:
      name = "fcmlt";
      zero = true;
      break;
    case 0x3a:
      name = "fcvtps";
      break;
    case 0x3b:
      name = "fcvtzs";
      break;
    case 0x3d:
      name = "frecpe";
      break;
    case 0x3f:
      name = "frecpx";
      break;
    case 0x5a:
      name = "fcvtnu";
      break;
    case 0x5b:
      name = "fcvtmu";
      break;
    case 0x5c:
      name = "fcvtau";
      break;
    case 0x5d:
      name = "ucvtf";
      break;
    case 0x6c:
      name = "fcmge";
      zero = true;
      break;
    case 0x6d:
      name = "fcmle";
      zero = true;
      break;
    case 0x7a:
      name = "fcvtpu";
      break;
    case 0x7b:
      name = "fcvtzu";
      break;
    case 0x7d:
      name = "frsqrte";
      break;
  }
  if (!name) return false;
  // Picks h, s or d: 1 for half precision, otherwise 2 plus the precision bit.
  unsigned esize = half ? 1 : 2 + sz;
  return o.set(name, scalar(rd, esize) + ", " + scalar(rn, esize) + (zero ? ", #0.0" : ""));
}

// Reduces a two-lane vector to a scalar. The integer addp is tested first because it has U clear,
// which otherwise means half precision.
bool scalar_pairwise(uint32_t w, Out o) {
  bool u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  if (!u && opcode == 0x1b) {
    if (size != 3) return false;
    return o.set("addp", scalar(rd, 3) + ", " + vec(rn, 3, true));
  }
  bool sz = bit(w, 22), a = bit(w, 23);
  if (!u) {  // half precision
    if (sz) return false;
    const char* name = nullptr;
    switch ((unsigned(a) << 5) | opcode) {
      case 0x0c:
        name = "fmaxnmp";
        break;
      case 0x0d:
        name = "faddp";
        break;
      case 0x0f:
        name = "fmaxp";
        break;
      case 0x2c:
        name = "fminnmp";
        break;
      case 0x2f:
        name = "fminp";
        break;
    }
    if (!name) return false;
    // The source is always the two-halfword arrangement, which the arrangement table lacks.
    return o.set(name, scalar(rd, 1) + fmt(", v%u.2h", rn));
  }
  const char* name = nullptr;
  switch ((unsigned(a) << 5) | opcode) {
    case 0x0c:
      name = "fmaxnmp";
      break;
    case 0x0d:
      name = "faddp";
      break;
    case 0x0f:
      name = "fmaxp";
      break;
    case 0x2c:
      name = "fminnmp";
      break;
    case 0x2f:
      name = "fminp";
      break;
  }
  if (!name) return false;
  // sz serves twice, as lane size and as Q, because the source must have exactly two lanes: sz = 0
  // gives s from 2s and sz = 1 gives d from 2d.
  return o.set(name, scalar(rd, 2 + sz) + ", " + vec(rn, 2 + sz, sz));
}

bool scalar_copy(uint32_t w, Out o) {
  // Only lane-to-scalar duplication exists among the scalar copies, so the op bit and imm4 must
  // both be zero.
  if (bit(w, 29) || bits(w, 14, 11) != 0) return false;
  unsigned imm5 = bits(w, 20, 16), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // Same rule as in copy(): the lowest set bit of imm5 is the size and the bits above it the
  // index. An imm5 of 10100 gives size 2 and index 20 >> 3 = 2, printed as an s lane.
  unsigned size = 0;
  while (size < 4 && !(imm5 & (1u << size))) ++size;
  if (size >= 4) return false;
  return o.set("mov", scalar(rd, size) + ", " + element(rn, size, imm5 >> (size + 1)));
}

// Scalar counterpart of shift_immediate with the same immh:immb packing. It likewise needs a
// nonzero immh, which the dispatcher checks before calling. Plain shifts are limited to d
// registers, while saturating, narrowing and converting ones take the size from immh.
bool scalar_shift_immediate(uint32_t w, Out o) {
  bool u = bit(w, 29);
  unsigned immh = bits(w, 22, 19), immb = bits(w, 18, 16), opcode = bits(w, 15, 11), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  unsigned immhb = (immh << 3) | immb;
  unsigned size = immh >= 8 ? 3 : immh >= 4 ? 2 : immh >= 2 ? 1 : 0;
  unsigned esize = 8u << size;
  unsigned right = 2 * esize - immhb, left = immhb - esize;
  // Requires the top bit of immh, which means 64-bit elements, and so can use fixed bases. An
  // immhb of 67 is a left shift by 67 - 64 = 3 or a right shift by 128 - 67 = 61.
  auto d_form = [&](const char* name, bool to_left) {
    if (!(immh & 8)) return false;
    unsigned amount = to_left ? immhb - 64 : 128 - immhb;
    return o.set(name, scalar(rd, 3) + ", " + scalar(rn, 3) + fmt(", #%u", amount));
  };
  switch ((unsigned(u) << 5) | opcode) {
    case 0x00:
      return d_form("sshr", false);
    case 0x02:
      return d_form("ssra", false);
    case 0x04:
      return d_form("srshr", false);
    case 0x06:
      return d_form("srsra", false);
    case 0x0a:
      return d_form("shl", true);
    case 0x20:
      return d_form("ushr", false);
    case 0x22:
      return d_form("usra", false);
    case 0x24:
      return d_form("urshr", false);
    case 0x26:
      return d_form("ursra", false);
    case 0x28:
      return d_form("sri", false);
    case 0x2a:
      return d_form("sli", true);
    case 0x0e:
    case 0x2c:
    case 0x2e: {
      const char* name = opcode == 0x0c ? "sqshlu" : u ? "uqshl" : "sqshl";
      if (u && opcode == 0x0c) name = "sqshlu";
      return o.set(name, scalar(rd, size) + ", " + scalar(rn, size) + fmt(", #%u", left));
    }
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33: {
      // The non-saturating narrowing shifts have vector forms only. Returning here also keeps the
      // null table entries from reaching set().
      if (!u && (opcode == 0x10 || opcode == 0x11)) return false;
      if (size == 3) return false;
      static const char* const names[2][4] = {{nullptr, nullptr, "sqshrn", "sqrshrn"},
                                              {"sqshrun", "sqrshrun", "uqshrn", "uqrshrn"}};
      // The source is one size above the result, and the shift amount was worked out from the
      // result's width.
      return o.set(names[u][opcode - 0x10], scalar(rd, size) + ", " + scalar(rn, size + 1) + fmt(", #%u", right));
    }
    case 0x1c:
    case 0x3c:
    case 0x1f:
    case 0x3f: {
      if (size == 0) return false;
      const char* names[2][2] = {{"scvtf", "fcvtzs"}, {"ucvtf", "fcvtzu"}};
      return o.set(names[u][opcode == 0x1f], scalar(rd, size) + ", " + scalar(rn, size) + fmt(", #%u", right));
    }
  }
  return false;
}

// The FP16 scalar three-same forms.
bool scalar_three_same_fp16(uint32_t w, Out o) {
  bool u = bit(w, 29), a = bit(w, 23);
  unsigned rm = bits(w, 20, 16), opcode = bits(w, 13, 11), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  static const char* const names[2][2][8] = {
      {{nullptr, nullptr, nullptr, "fmulx", "fcmeq", nullptr, nullptr, "frecps"},
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "frsqrts"}},
      {{nullptr, nullptr, nullptr, nullptr, "fcmge", "facge", nullptr, nullptr},
       {nullptr, nullptr, "fabd", nullptr, "fcmgt", "facgt", nullptr, nullptr}}};
  const char* name = names[u][a][opcode];
  if (!name) return false;
  return o.set(name, scalar(rd, 1) + ", " + scalar(rn, 1) + ", " + scalar(rm, 1));
}

// ---- Structure loads and stores ----------------------------------------------------------

bool load_store_multiple(uint32_t w, Out o) {
  bool q = bit(w, 30), l = bit(w, 22), post = bit(w, 23);
  unsigned rm = bits(w, 20, 16), opcode = bits(w, 15, 12), size = bits(w, 11, 10), rn = bits(w, 9, 5),
           rt = bits(w, 4, 0);
  // Without post-indexing there is no use for the rm field, and it has to be zero.
  if (!post && rm != 0) return false;
  if (bit(w, 21)) return false;
  // Left unset because each case assigns both and the default returns.
  unsigned count, structure;
  switch (opcode) {
    case 0:
      count = 4;
      structure = 4;
      break;
    case 2:
      count = 4;
      structure = 1;
      break;
    case 4:
      count = 3;
      structure = 3;
      break;
    case 6:
      count = 3;
      structure = 1;
      break;
    case 7:
      count = 1;
      structure = 1;
      break;
    case 8:
      count = 2;
      structure = 2;
      break;
    case 10:
      count = 2;
      structure = 1;
      break;
    default:
      return false;
  }
  // Interleaving single 64-bit lanes is unallocated, so 1d is accepted only for the
  // non-interleaved forms.
  if (size == 3 && !q && structure != 1) return false;
  std::string name = fmt("%s%u", l ? "ld" : "st", structure);
  std::string ops =
      register_list(rt, count, std::string(".") + arrangement(size, q)) + ", [" + gpr(rn, true, true) + "]";
  // With post-indexing, register number 31 stands for an immediate equal to the bytes transferred.
  // Three registers with Q set give 3 * 16 = 48. Any other number is an x register holding the
  // increment.
  if (post) ops += rm == 31 ? fmt(", #%u", count * (q ? 16 : 8)) : ", " + gpr(rm, true);
  return o.set(name, ops);
}

// Decodes transfers of one lane per register and the load-and-replicate forms. The lane index is
// spread over Q, S and size, and how many of those bits are index depends on the element width, so
// the branches on scale also reject the bits that must be zero.
bool load_store_single(uint32_t w, Out o) {
  bool q = bit(w, 30), l = bit(w, 22), r = bit(w, 21), post = bit(w, 23), s = bit(w, 12);
  unsigned rm = bits(w, 20, 16), opcode = bits(w, 15, 13), size = bits(w, 11, 10), rn = bits(w, 9, 5),
           rt = bits(w, 4, 0);
  if (!post && rm != 0) return false;
  // Registers in the structure, 1 to 4: the low opcode bit counts for two and R for one. Opcode
  // bit 1 with R = 0 gives 2 + 1 = 3.
  unsigned selem = ((opcode & 1) << 1 | unsigned(r)) + 1;
  unsigned scale = opcode >> 1;
  std::string base = "[" + gpr(rn, true, true) + "]";
  // Yields the post-index text, or an empty string when there is none. The byte count is passed in
  // because replicate and single-lane forms measure elements by different variables.
  auto post_part = [&](unsigned bytes) {
    if (!post) return std::string();
    return rm == 31 ? fmt(", #%u", bytes) : ", " + gpr(rm, true);
  };
  if (scale == 3) {  // replicate
    // Replication exists for loads only, and S has no meaning there and must be clear.
    if (!l || s) return false;
    std::string name = fmt("ld%ur", selem);
    // One element is read per register, so the immediate increment is selem << size and does not
    // depend on Q: ld4r on words advances by 16.
    return o.set(name, register_list(rt, selem, std::string(".") + arrangement(size, q)) + ", " + base +
                           post_part(selem << size));
  }
  unsigned index;
  if (scale == 0) {
    // Bytes use all four bits as the index. Q = 1, S = 0 and size = 2 give 8 + 0 + 2 = lane 10.
    index = (unsigned(q) << 3) | (unsigned(s) << 2) | size;
  } else if (scale == 1) {
    if (size & 1) return false;
    // A halfword index has three bits, Q:S:size<1>. The low size bit is not needed and must be
    // zero, as checked just above.
    index = (unsigned(q) << 2) | (unsigned(s) << 1) | (size >> 1);
  } else {
    // Words and doublewords share this scale value and are told apart by the low size bit; the
    // high one must be zero.
    if (size & 2) return false;
    if (size == 0) {
      index = (unsigned(q) << 1) | unsigned(s);
    } else {
      if (s) return false;
      // Switches to doubleword so that the element letter and the byte count below both come out
      // right. With three registers the increment is then 3 << 3 = 24.
      scale = 3;
      index = q;
    }
  }
  std::string list = register_list(rt, selem, fmt(".%c", element_letter(scale))) + fmt("[%u]", index);
  return o.set(fmt("%s%u", l ? "ld" : "st", selem), list + ", " + base + post_part(selem << scale));
}

// The FP16 forms of the three-same class: 4h and 8h.
bool three_same_fp16(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29), a = bit(w, 23);
  unsigned rm = bits(w, 20, 16), opcode = bits(w, 13, 11), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  static const char* const names[2][2][8] = {
      {{"fmaxnm", "fmla", "fadd", "fmulx", "fcmeq", nullptr, "fmax", "frecps"},
       {"fminnm", "fmls", "fsub", nullptr, nullptr, nullptr, "fmin", "frsqrts"}},
      {{"fmaxnmp", nullptr, "faddp", "fmul", "fcmge", "facge", "fmaxp", "fdiv"},
       {"fminnmp", nullptr, "fabd", nullptr, "fcmgt", "facgt", "fminp", nullptr}}};
  const char* name = names[u][a][opcode];
  if (!name) return false;
  return o.set(name, vec(rd, 1, q) + ", " + vec(rn, 1, q) + ", " + vec(rm, 1, q));
}

// Dot products, rounding doubling multiply-accumulate, complex arithmetic
// and the matrix multiplies.
bool three_same_extra(uint32_t w, Out o) {
  bool q = bit(w, 30), u = bit(w, 29);
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 14, 11), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  unsigned key = (unsigned(u) << 4) | opcode;
  switch (key) {
    case 0x10:
    case 0x11:
      if (size != 1 && size != 2) return false;
      return o.set(key == 0x10 ? "sqrdmlah" : "sqrdmlsh",
                   vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + vec(rm, size, q));
    case 0x02:
    case 0x12:
    case 0x03:
      // The size field names the 32-bit accumulator lanes; the sources are always bytes, four to
      // each lane.
      if (size != 2) return false;
      return o.set(key == 0x02   ? "sdot"
                   : key == 0x12 ? "udot"
                                 : "usdot",
                   vec(rd, 2, q) + ", " + vec(rn, 0, q) + ", " + vec(rm, 0, q));
    case 0x04:
    case 0x14:
    case 0x05:
      // The matrix multiplies produce a 2x2 result of words and so need all 128 bits.
      if (size != 2 || !q) return false;
      return o.set(key == 0x04   ? "smmla"
                   : key == 0x14 ? "ummla"
                                 : "usmmla",
                   vec(rd, 2, true) + ", " + vec(rn, 0, true) + ", " + vec(rm, 0, true));
  }
  // Matches opcodes 8 to 11. The low two bits are the rotation, 0 to 270 in steps of 90. Complex
  // numbers need a pair of lanes, which rules out 1d.
  if (u && (opcode & 0xc) == 0x8) {  // FCMLA
    if (size == 0 || (size == 3 && !q)) return false;
    return o.set("fcmla", vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + vec(rm, size, q) +
                              fmt(", #%u", bits(w, 12, 11) * 90));
  }
  // Matches opcodes 0xc and 0xe only; the bit between them, bit 12 of the word, selects 90 or 270.
  // The odd opcodes 0xd and 0xf stay free for the bfloat forms below.
  if (u && (opcode & 0xd) == 0xc) {  // FCADD
    if (size == 0 || (size == 3 && !q)) return false;
    return o.set("fcadd", vec(rd, size, q) + ", " + vec(rn, size, q) + ", " + vec(rm, size, q) +
                              (bit(w, 12) ? ", #270" : ", #90"));
  }
  if (u && opcode == 0xf && size == 1)
    return o.set("bfdot", vec(rd, 2, q) + ", " + vec(rn, 1, q) + ", " + vec(rm, 1, q));
  if (u && opcode == 0xd && size == 1 && q)
    return o.set("bfmmla", vec(rd, 2, true) + ", " + vec(rn, 1, true) + ", " + vec(rm, 1, true));
  // As in the by-element form, Q chooses bottom or top source elements and not a register width,
  // so the arrangements are fixed.
  if (u && opcode == 0xf && size == 3)
    return o.set(q ? "bfmlalt" : "bfmlalb", vec(rd, 2, true) + ", " + vec(rn, 1, true) + ", " + vec(rm, 1, true));
  return false;
}

// Half-precision reductions, called from across_lanes once bit 22 is known to be clear. Bit 23
// selects min over max, and both 4h and 8h sources are accepted.
bool across_lanes_fp16(uint32_t w, Out o) {
  bool q = bit(w, 30);
  unsigned opcode = bits(w, 16, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  if (bit(w, 29)) return false;
  bool min = bit(w, 23);
  if (opcode == 0x0c) return o.set(min ? "fminnmv" : "fmaxnmv", scalar(rd, 1) + ", " + vec(rn, 1, q));
  if (opcode == 0x0f) return o.set(min ? "fminv" : "fmaxv", scalar(rd, 1) + ", " + vec(rn, 1, q));
  return false;
}

// Only the three saturating doubling multiplies have scalar long forms. They take h or s sources
// and give a result one size larger.
bool scalar_three_different(uint32_t w, Out o) {
  if (bit(w, 29)) return false;
  unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), opcode = bits(w, 15, 12), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  if (size != 1 && size != 2) return false;
  const char* name = opcode == 9 ? "sqdmlal" : opcode == 11 ? "sqdmlsl" : opcode == 13 ? "sqdmull" : nullptr;
  if (!name) return false;
  return o.set(name, scalar(rd, size + 1) + ", " + scalar(rn, size) + ", " + scalar(rm, size));
}

// Scalar counterpart of indexed_element, with the same index and register rules but no Q. The last
// operand is still a vector lane; the other two are scalar registers.
bool scalar_indexed_element(uint32_t w, Out o) {
  bool u = bit(w, 29);
  unsigned size = bits(w, 23, 22), opcode = bits(w, 15, 12), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  bool l = bit(w, 21), m = bit(w, 20), h = bit(w, 11);
  unsigned rm = bits(w, 19, 16);
  unsigned key = (unsigned(u) << 4) | opcode;
  bool fp = key == 0x01 || key == 0x05 || key == 0x09 || key == 0x19;
  unsigned index;
  if (fp) {
    // Keeps the element size apart from the size field, since half precision is encoded as 0 but
    // printed as size 1.
    unsigned esize;
    if (size == 0) {
      esize = 1;
      index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
    } else if (size == 2) {
      esize = 2;
      index = (unsigned(h) << 1) | l;
      rm |= unsigned(m) << 4;
    } else if (size == 3 && !l) {
      esize = 3;
      index = h;
      rm |= unsigned(m) << 4;
    } else {
      return false;
    }
    const char* name = key == 0x01 ? "fmla" : key == 0x05 ? "fmls" : key == 0x09 ? "fmul" : "fmulx";
    return o.set(name, scalar(rd, esize) + ", " + scalar(rn, esize) + ", " + element(rm, esize, index));
  }
  if (size == 1) {
    index = (unsigned(h) << 2) | (unsigned(l) << 1) | m;
  } else if (size == 2) {
    index = (unsigned(h) << 1) | l;
    rm |= unsigned(m) << 4;
  } else {
    return false;
  }
  const char* name = nullptr;
  bool longer = false;
  switch (key) {
    case 0x03:
      name = "sqdmlal";
      longer = true;
      break;
    case 0x07:
      name = "sqdmlsl";
      longer = true;
      break;
    case 0x0b:
      name = "sqdmull";
      longer = true;
      break;
    case 0x0c:
      name = "sqdmulh";
      break;
    case 0x0d:
      name = "sqrdmulh";
      break;
    case 0x1d:
      name = "sqrdmlah";
      break;
    case 0x1f:
      name = "sqrdmlsh";
      break;
  }
  if (!name) return false;
  // The long forms write a register one size up. The indexed lane always has the source size.
  return o.set(name, scalar(rd, longer ? size + 1 : size) + ", " + scalar(rn, size) + ", " + element(rm, size, index));
}

// SHA-512, SHA-3, SM3 and SM4.
bool crypto_extra(uint32_t w, Out o) {
  unsigned rm = bits(w, 20, 16), ra = bits(w, 14, 10), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // Bit 15 must be clear, since it is the top bit above the four-bit-plus-one field ra. With bit
  // 15 set, the same leading bits can be sm3tt or a three-register form, which are tested below.
  if (bits(w, 31, 23) == 0x19c && !bit(w, 15)) {  // four registers: eor3, bcax, sm3ss1
    unsigned op0 = bits(w, 22, 21);
    if (op0 == 0)
      return o.set("eor3",
                   vec(rd, 0, true) + ", " + vec(rn, 0, true) + ", " + vec(rm, 0, true) + ", " + vec(ra, 0, true));
    if (op0 == 1)
      return o.set("bcax",
                   vec(rd, 0, true) + ", " + vec(rn, 0, true) + ", " + vec(rm, 0, true) + ", " + vec(ra, 0, true));
    if (op0 == 2)
      return o.set("sm3ss1",
                   vec(rd, 2, true) + ", " + vec(rn, 2, true) + ", " + vec(rm, 2, true) + ", " + vec(ra, 2, true));
    return false;
  }
  if (bits(w, 31, 21) == 0x672 && bits(w, 15, 14) == 2) {  // sm3tt
    static const char* const names[4] = {"sm3tt1a", "sm3tt1b", "sm3tt2a", "sm3tt2b"};
    return o.set(names[bits(w, 11, 10)],
                 vec(rd, 2, true) + ", " + vec(rn, 2, true) + ", " + fmt("v%u.s[%u]", rm, bits(w, 13, 12)));
  }
  // The six-bit rotate amount fills bits 15 to 10, so no check on bit 15 is possible here.
  if (bits(w, 31, 21) == 0x674) {  // xar
    return o.set("xar",
                 vec(rd, 3, true) + ", " + vec(rn, 3, true) + ", " + vec(rm, 3, true) + fmt(", #%u", bits(w, 15, 10)));
  }
  if (bits(w, 31, 21) == 0x673 && bit(w, 15) && bits(w, 13, 12) == 0) {  // three-register SHA-512, SM3 and SM4
    unsigned op = bits(w, 11, 10);
    if (!bit(w, 14)) {
      static const char* const names[4] = {"sha512h", "sha512h2", "sha512su1", "rax1"};
      // The two hash-update steps treat their first two operands as whole 128-bit values, written
      // q; only the third is a pair of 64-bit lanes.
      if (op <= 1) return o.set(names[op], fmt("q%u, q%u, ", rd, rn) + vec(rm, 3, true));
      return o.set(names[op], vec(rd, 3, true) + ", " + vec(rn, 3, true) + ", " + vec(rm, 3, true));
    }
    static const char* const names[4] = {"sm3partw1", "sm3partw2", "sm4ekey", nullptr};
    if (!names[op]) return false;
    return o.set(names[op], vec(rd, 2, true) + ", " + vec(rn, 2, true) + ", " + vec(rm, 2, true));
  }
  if (bits(w, 31, 12) == 0xcec08) {  // two-register SHA-512 and SM4
    unsigned op = bits(w, 11, 10);
    if (op == 0) return o.set("sha512su0", vec(rd, 3, true) + ", " + vec(rn, 3, true));
    if (op == 1) return o.set("sm4e", vec(rd, 2, true) + ", " + vec(rn, 2, true));
    return false;
  }
  return false;
}

// AES, SHA-1 and SHA-256.
bool crypto(uint32_t w, Out o) {
  unsigned rn = bits(w, 9, 5), rd = bits(w, 4, 0), rm = bits(w, 20, 16);
  if (bits(w, 31, 24) == 0x4e && bits(w, 21, 17) == 0x14 && bits(w, 11, 10) == 2) {  // AES
    if (bits(w, 23, 22) != 0) return false;
    static const char* const names[4] = {"aese", "aesd", "aesmc", "aesimc"};
    unsigned opcode = bits(w, 16, 12);
    // The range check protects the table, which is indexed from opcode 4.
    if (opcode < 4 || opcode > 7) return false;
    return o.set(names[opcode - 4], vec(rd, 0, true) + ", " + vec(rn, 0, true));
  }
  if (bits(w, 31, 24) == 0x5e && !bit(w, 21) && bits(w, 11, 10) == 0 && !bit(w, 15)) {  // three-register SHA
    if (bits(w, 23, 22) != 0) return false;
    unsigned opcode = bits(w, 14, 12);
    static const char* const names[7] = {"sha1c", "sha1p", "sha1m", "sha1su0", "sha256h", "sha256h2", "sha256su1"};
    // Opcode 7 is unallocated and would also run past the seven table entries.
    if (opcode > 6) return false;
    // Operand shapes depend on the step: opcodes 0 to 2 take q, s, 4s; the schedule updates 3 and
    // 6 take 4s throughout; 4 and 5 take q, q, 4s.
    std::string d = opcode <= 2 ? fmt("q%u", rd) : opcode == 3 || opcode == 6 ? vec(rd, 2, true) : fmt("q%u", rd);
    std::string n = opcode <= 2 ? fmt("s%u", rn) : opcode == 3 || opcode == 6 ? vec(rn, 2, true) : fmt("q%u", rn);
    return o.set(names[opcode], d + ", " + n + ", " + vec(rm, 2, true));
  }
  if (bits(w, 31, 24) == 0x5e && bits(w, 21, 17) == 0x14 && bits(w, 11, 10) == 2) {  // two-register SHA
    if (bits(w, 23, 22) != 0) return false;
    unsigned opcode = bits(w, 16, 12);
    if (opcode == 0) return o.set("sha1h", fmt("s%u, s%u", rd, rn));
    if (opcode == 1) return o.set("sha1su1", vec(rd, 2, true) + ", " + vec(rn, 2, true));
    if (opcode == 2) return o.set("sha256su0", vec(rd, 2, true) + ", " + vec(rn, 2, true));
    return false;
  }
  return false;
}

}  // namespace

// Entry point: picks the encoding class from the fixed bits and hands the word to one decoder. The
// class tests run from the most specific to the general within each group, and the decoders rely
// on conditions checked here, so reordering or loosening a test can send them fields they do not
// expect. The output strings are written only when the result is true.
bool decode_aarch64_simd(uint32_t w, uint64_t, std::string* mnemonic, std::string* operands) {
  Out o{mnemonic, operands};
  // Structure loads and stores: 0 Q 0011 0 0 x L ...
  if (!bit(w, 31) && bits(w, 29, 24) == 0x0c) return load_store_multiple(w, o);
  if (!bit(w, 31) && bits(w, 29, 24) == 0x0d) return load_store_single(w, o);
  // Beyond the loads and stores, only words with 111 in bits 27 to 25 belong to this part; others
  // are turned away at once.
  if (bits(w, 28, 25) != 7 && bits(w, 28, 25) != 0xf) return false;
  if (bits(w, 31, 24) == 0xce) return crypto_extra(w, o);
  // The AES and SHA patterns are tried ahead of the ordinary classes. If crypto() declines,
  // decoding simply continues with the tests below.
  if ((bits(w, 31, 24) == 0x4e || bits(w, 31, 24) == 0x5e) && bits(w, 23, 22) == 0 &&
      ((bits(w, 21, 17) == 0x14 && bits(w, 11, 10) == 2) ||
       (bits(w, 31, 24) == 0x5e && !bit(w, 21) && bits(w, 11, 10) == 0 && !bit(w, 15))))
    if (crypto(w, o)) return true;
  // The four groups differ in bit 28, set for scalar and clear for vector, and in bit 24, which
  // separates the register forms from the immediate and by-element forms. Scalar forms also need
  // bit 30 set, where vector forms carry Q.
  bool scalar_form = bits(w, 31, 30) == 1 && bits(w, 28, 24) == 0x1e;
  bool scalar_form2 = bits(w, 31, 30) == 1 && bits(w, 28, 24) == 0x1f;
  bool vector = !bit(w, 31) && bits(w, 28, 24) == 0x0e;
  bool vector2 = !bit(w, 31) && bits(w, 28, 24) == 0x0f;
  if (vector) {
    if (bit(w, 21)) {
      // With bit 21 set, bit 10 alone marks the three-same class. The classes after it have bit 10
      // clear and are split by bit 11 and then by bits 20 to 17.
      if (bit(w, 10)) return three_same(w, o);
      if (bits(w, 11, 10) == 0) return three_different(w, o);
      if (bits(w, 20, 17) == 0 && bits(w, 11, 10) == 2) return two_reg_misc(w, o);
      if (bits(w, 20, 17) == 8 && bits(w, 11, 10) == 2) return across_lanes(w, o);
      if (bits(w, 20, 17) == 0xc && bits(w, 11, 10) == 2 && bit(w, 22)) return fp_two_reg_misc(w, o, true);
      return false;
    }
    // Bit 21 is clear from here on. FP16 needs bit 22 set, which keeps it apart from copy(), where
    // bits 23 to 21 must be zero.
    if (bit(w, 22) && bits(w, 15, 14) == 0 && bit(w, 10)) return three_same_fp16(w, o);
    if (bit(w, 15) && bit(w, 10)) return three_same_extra(w, o);
    if (!bit(w, 29) && bits(w, 23, 21) == 0 && !bit(w, 15) && bit(w, 10)) return copy(w, o);
    if (bit(w, 29) && bits(w, 23, 21) == 0 && !bit(w, 15) && bit(w, 10)) return copy(w, o);
    if (!bit(w, 29) && !bit(w, 15) && bits(w, 11, 10) == 2) return permute(w, o);
    if (!bit(w, 29) && !bit(w, 15) && bits(w, 11, 10) == 0) return table_lookup(w, o);
    // U separates extract from permute and table lookup. Bit 11 is not tested because it is the
    // lowest bit of the byte offset.
    if (bit(w, 29) && !bit(w, 15) && !bit(w, 10)) return extract(w, o);
    return false;
  }
  if (vector2) {
    if (bit(w, 10)) {
      // Zero in the immh field means that there is no shift, and the word is a modified immediate.
      // This test must stay ahead of shift_immediate, whose amount calculation needs immh to be
      // nonzero.
      if (bits(w, 22, 19) == 0) return bits(w, 23, 23) == 0 && modified_immediate(w, o);
      if (!bit(w, 23)) return shift_immediate(w, o);
      return false;
    }
    return indexed_element(w, o);
  }
  if (scalar_form) {
    if (bit(w, 21)) {
      if (bit(w, 10)) return scalar_three_same(w, o);
      if (bits(w, 20, 17) == 0 && bits(w, 11, 10) == 2) return scalar_two_reg_misc(w, o, false);
      if (bits(w, 20, 17) == 8 && bits(w, 11, 10) == 2) return scalar_pairwise(w, o);
      if (bits(w, 11, 10) == 0) return scalar_three_different(w, o);
      if (bits(w, 20, 17) == 0xc && bits(w, 11, 10) == 2 && bit(w, 22)) return scalar_two_reg_misc(w, o, true);
      return false;
    }
    if (bits(w, 23, 21) == 0 && !bit(w, 15) && bit(w, 10)) return scalar_copy(w, o);
    if (bit(w, 22) && bits(w, 15, 14) == 0 && bit(w, 10)) return scalar_three_same_fp16(w, o);
    // The scalar sqrdmlah and sqrdmlsh are the only members of their class handled here, so they
    // are decoded in place. Bit 11 selects subtraction, and only h and s registers are allowed.
    if (bit(w, 15) && bit(w, 10) && bit(w, 29) && bits(w, 14, 12) == 0) {
      unsigned size = bits(w, 23, 22), rm = bits(w, 20, 16), rn = bits(w, 9, 5), rd = bits(w, 4, 0);
      if (size != 1 && size != 2) return false;
      return o.set(bit(w, 11) ? "sqrdmlsh" : "sqrdmlah",
                   scalar(rd, size) + ", " + scalar(rn, size) + ", " + scalar(rm, size));
    }
    return false;
  }
  if (scalar_form2) {
    // A zero immh has no scalar meaning, unlike the vector case, so it is refused outright. This
    // also upholds what scalar_shift_immediate requires of its input.
    if (bit(w, 10)) return !bit(w, 23) && bits(w, 22, 19) != 0 && scalar_shift_immediate(w, o);
    return scalar_indexed_element(w, o);
  }
  (void)condition_unused;
  return false;
}
