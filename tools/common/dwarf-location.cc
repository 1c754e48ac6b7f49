// Location expressions of the DWARF display: one expression printed as its
// operators and operands separated by "; ". Operand reads never pass the
// expression's end; a cut operand is formed from the bytes left.
#include <cstdio>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-names.h"
#include "utility/dwarf-numbers.h"

namespace {

// The operators that take no operand and print as their name.
bool without_operands(unsigned op) {
  // The case values are raw operator numbers. An operator listed here must also have a name in
  // dwarf_op_name, because decode hands that name straight to fputs_unlocked. An operator that
  // takes an operand must stay out, or its operand bytes would be decoded as further operators.
  switch (op) {
    case 0x06:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1a:
    case 0x1b:
    case 0x1c:
    case 0x1d:
    case 0x1e:
    case 0x1f:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x29:
    case 0x2a:
    case 0x2b:
    case 0x2c:
    case 0x2d:
    case 0x2e:
    case 0x96:
    case 0x97:
    case 0x9b:
    case 0x9c:
    case 0x9f:
    case 0xe1:
    case 0xe2:
    case 0xe3:
    case 0xe4:
    case 0xe5:
    case 0xe6:
    case 0xf0:
    case 0xf8:
      return true;
  }
  return false;
}

// The cursor over one expression. It is passed by reference, so each read picks up where the last
// one stopped. field never moves p past end.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;

  uint64_t field(unsigned size) {
    // The result holds 8 bytes, so a larger size is reported and then treated as 8; the cursor
    // also advances by at most 8.
    if (size > 8) {
      error(_("internal error: attempt to read %d bytes of data in to %d sized variable\n"), static_cast<int>(size), 8);
      size = 8;
    }
    // This test has to precede the subtraction, whose unsigned result would be huge if p lay
    // beyond end.
    if (p >= end) return 0;
    const uint64_t left = static_cast<uint64_t>(end - p);
    // With 3 bytes left and a size of 4, the value is formed from those 3 bytes and the cursor
    // lands on end.
    const unsigned taken = left < size ? static_cast<unsigned>(left) : size;
    const uint64_t value = load_value(p, taken);
    p += taken;
    return value;
  }
  int64_t signed_field(unsigned size) {
    const uint64_t v = field(size);
    // A full-width value needs no extension. Smaller ones are shifted up to bit 63 and back down
    // arithmetically: the single byte 0xfe is shifted by 56 both ways and becomes -2. The size
    // must not be 0, which would shift by 64. The sign bit is that of the requested width, so a
    // 2-byte field cut to the one byte 0xff gives 255, not -1.
    if (size >= 8) return static_cast<int64_t>(v);
    const unsigned bits = 8 * size;
    return static_cast<int64_t>(v << (64 - bits)) >> (64 - bits);
  }
  uint64_t uleb() {
    unsigned count = 0;
    // The third argument selects the unsigned (0) or signed (1) reading; count returns the bytes
    // consumed, which moves the cursor.
    const uint64_t v = decode_leb128(p, end, 0, &count);
    p += count;
    return v;
  }
  int64_t sleb() {
    unsigned count = 0;
    const uint64_t v = decode_leb128(p, end, 1, &count);
    p += count;
    return static_cast<int64_t>(v);
  }
};

// Some printf calls below use two of these results at once, as for DW_OP_bregx, so a string from
// format_dwarf_value has to survive at least one further call.
const char* hex(uint64_t v) { return format_dwarf_value("x", v, 0); }
const char* dec(int64_t v) { return format_dwarf_value("d", static_cast<uint64_t>(v), 0); }
const char* udec(uint64_t v) { return format_dwarf_value("u", v, 0); }

// The encoded value of DW_OP_GNU_encoded_addr: the low bits of the encoding
// give the width (absptr takes the pointer size), the 0x08 bit a signed form.
uint64_t read_encoded(Reader& r, unsigned encoding, unsigned pointer_size) {
  unsigned size;
  // Only the low four bits matter here. For 0x1b the low three bits are 3, giving 4 bytes, and the
  // 0x08 bit makes them signed. The higher bits are not applied, so the result is the value as
  // stored.
  switch (encoding & 7) {
    case 0:
      size = pointer_size;
      break;
    case 2:
      size = 2;
      break;
    case 3:
      size = 4;
      break;
    case 4:
      size = 8;
      break;
    default:
      size = 0;
      break;
  }
  // The LEB128 forms 1 and 9 also leave the switch with size 0, so they must be handled before the
  // size test below.
  if ((encoding & 0x0f) == 1 || (encoding & 0x0f) == 9)
    return (encoding & 8) ? static_cast<uint64_t>(r.sleb()) : r.uleb();
  // For the remaining formats nothing is read: the address is 0 and the cursor stays put.
  if (size == 0) return 0;
  return (encoding & 8) ? static_cast<uint64_t>(r.signed_field(size)) : r.field(size);
}

// Prints operators until the reader is exhausted or one cannot be decoded, and returns 1 if a
// DW_OP_fbreg was met, nested expressions included. Each round consumes at least the operator
// byte, so the loop ends. A version of -1 marks an expression from frame info.
int decode(Reader& r, unsigned pointer_size, unsigned offset_size, int version, uint64_t cu_offset,
           const dwarf_display_entry* section) {
  int uses_frame_base = 0;
  // DWARF 2 gives references into the whole section the size of an address, later versions the
  // size of an offset. With 8-byte addresses and 4-byte offsets that is 8 bytes against 4.
  const unsigned reference_size = version == 2 ? pointer_size : offset_size;
  while (r.p < r.end) {
    const unsigned op = *r.p++;
    // Literals and register operations are named below by their number.
    const char* name = op >= DW_OP_lit0 && op <= DW_OP_breg31 ? nullptr : dwarf_op_name(op);
    // The operations an optimised program's lists are made of, put out
    // piece by piece: a location-list dump prints millions of them.
    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      // The number is the distance from the first operator of the range: 0x35 less 0x30 prints
      // DW_OP_lit5.
      fputs_unlocked("DW_OP_lit", stdout);
      fputs_unlocked(udec(op - DW_OP_lit0), stdout);
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      fputs_unlocked("DW_OP_reg", stdout);
      fputs_unlocked(udec(op - DW_OP_reg0), stdout);
      fputs_unlocked(" (", stdout);
      fputs_unlocked(register_name(op - DW_OP_reg0, 1), stdout);
      putchar_unlocked(')');
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      const int64_t offset = r.sleb();
      fputs_unlocked("DW_OP_breg", stdout);
      fputs_unlocked(udec(op - DW_OP_breg0), stdout);
      fputs_unlocked(" (", stdout);
      fputs_unlocked(register_name(op - DW_OP_breg0, 1), stdout);
      fputs_unlocked("): ", stdout);
      fputs_unlocked(dec(offset), stdout);
    } else if (without_operands(op)) {
      // The name is not the null set for the literal and register ranges, since without_operands
      // lists no operator from them.
      fputs_unlocked(name, stdout);
    } else {
      switch (op) {
        case DW_OP_addr:
          printf("DW_OP_addr: %s", hex(r.field(pointer_size)));
          break;
        case DW_OP_const1u:
          printf("DW_OP_const1u: %lu", static_cast<unsigned long>(r.field(1)));
          break;
        case DW_OP_const2u:
          printf("DW_OP_const2u: %lu", static_cast<unsigned long>(r.field(2)));
          break;
        case DW_OP_const4u:
          printf("DW_OP_const4u: %lu", static_cast<unsigned long>(r.field(4)));
          break;
        case DW_OP_const1s:
          printf("DW_OP_const1s: %ld", static_cast<long>(r.signed_field(1)));
          break;
        case DW_OP_const2s:
          printf("DW_OP_const2s: %ld", static_cast<long>(r.signed_field(2)));
          break;
        case DW_OP_const4s:
          printf("DW_OP_const4s: %ld", static_cast<long>(r.signed_field(4)));
          break;
        case DW_OP_const8u: {
          // The 8 bytes print as two 4-byte halves in stored order, so on a little-endian target
          // the constant 1 appears as "1 0".
          const uint64_t first = r.field(4);
          printf("DW_OP_const8u: %lu ", static_cast<unsigned long>(first));
          printf("%lu", static_cast<unsigned long>(r.field(4)));
          break;
        }
        case DW_OP_const8s: {
          // Each half is sign-extended by itself, so -1 prints as "-1 -1".
          const int64_t first = r.signed_field(4);
          printf("DW_OP_const8s: %ld ", static_cast<long>(first));
          printf("%ld", static_cast<long>(r.signed_field(4)));
          break;
        }
        case DW_OP_constu:
          printf("DW_OP_constu: %s", udec(r.uleb()));
          break;
        case DW_OP_consts:
          printf("DW_OP_consts: %s", dec(r.sleb()));
          break;
        case DW_OP_pick:
          printf("DW_OP_pick: %ld", static_cast<long>(r.field(1)));
          break;
        case DW_OP_deref_size:
          printf("DW_OP_deref_size: %ld", static_cast<long>(r.field(1)));
          break;
        case DW_OP_xderef_size:
          printf("DW_OP_xderef_size: %ld", static_cast<long>(r.field(1)));
          break;
        case DW_OP_plus_uconst:
          printf("DW_OP_plus_uconst: %s", udec(r.uleb()));
          break;
        case DW_OP_bra:
          // The branch distance is only printed, never followed; decoding goes on with the next
          // byte, so a backward branch cannot cause a loop.
          printf("DW_OP_bra: %ld", static_cast<long>(r.signed_field(2)));
          break;
        case DW_OP_skip:
          printf("DW_OP_skip: %ld", static_cast<long>(r.signed_field(2)));
          break;
        case DW_OP_regx: {
          const uint64_t reg = r.uleb();
          printf("DW_OP_regx: %s (%s)", udec(reg), register_name(static_cast<unsigned>(reg), 1));
          break;
        }
        case DW_OP_fbreg:
          uses_frame_base = 1;
          printf("DW_OP_fbreg: %s", dec(r.sleb()));
          break;
        case DW_OP_bregx: {
          // Both operands are read into locals first because C++ does not fix the order in which
          // printf's arguments are evaluated.
          const uint64_t reg = r.uleb();
          const int64_t offset = r.sleb();
          printf("DW_OP_bregx: %s (%s) %s", udec(reg), register_name(static_cast<unsigned>(reg), 1), dec(offset));
          break;
        }
        case DW_OP_piece:
          printf("DW_OP_piece: %s", udec(r.uleb()));
          break;
        case DW_OP_bit_piece: {
          const uint64_t size = r.uleb();
          printf("DW_OP_bit_piece: ");
          printf(_("size: %s "), udec(size));
          printf(_("offset: %s "), udec(r.uleb()));
          break;
        }
        case DW_OP_implicit_value: {
          const uint64_t length = r.uleb();
          printf("DW_OP_implicit_value");
          // The cursor takes the position print_block_bytes returns; the stored length is passed
          // on unchecked, together with the end that bounds it.
          r.p = print_block_bytes(r.p, length, r.end, ' ');
          break;
        }
        case DW_OP_call2:
          printf("DW_OP_call2: <0x%s>", hex(static_cast<uint64_t>(r.signed_field(2)) + cu_offset));
          break;
        case DW_OP_call4:
          printf("DW_OP_call4: <0x%s>", hex(static_cast<uint64_t>(r.signed_field(4)) + cu_offset));
          break;
        case DW_OP_call_ref:
          // The operand is left unread here, so the cursor no longer stands on an operator and
          // decoding has to stop.
          if (version == -1) {
            printf(_("(DW_OP_call_ref in frame info)"));
            return uses_frame_base;
          }
          // The reference is printed as stored, without cu_offset, because it is not relative to
          // the unit.
          printf("DW_OP_call_ref: <0x%s>", hex(r.field(reference_size)));
          break;
        case DW_OP_implicit_pointer:
        case DW_OP_GNU_implicit_pointer: {
          if (version == -1) {
            printf(_("(%s in frame info)"), name);
            return uses_frame_base;
          }
          const uint64_t target = r.field(reference_size);
          printf("%s: <0x%s> %s", name, hex(target), dec(r.sleb()));
          break;
        }
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value: {
          uint64_t length = r.uleb();
          const uint64_t left = static_cast<uint64_t>(r.end - r.p);
          // Keeps the nested reader's end within this expression when the stored length claims
          // more than is left.
          if (length > left) length = left;
          printf("%s: (", name);
          Reader nested{r.p, r.p + length};
          // The nested expression has its own reader, and an operator it cannot decode ends only
          // that inner part. The outer cursor then moves by the full length, wherever the inner
          // one stopped.
          if (decode(nested, pointer_size, offset_size, version, cu_offset, section)) uses_frame_base = 1;
          printf(")");
          r.p += length;
          break;
        }
        case DW_OP_const_type:
        case DW_OP_GNU_const_type: {
          // The type is stored relative to its unit, so cu_offset is added to give a section
          // offset. The block length that follows is one byte, not a LEB128 number as in
          // DW_OP_implicit_value.
          const uint64_t type = r.uleb() + cu_offset;
          const uint64_t length = r.field(1);
          printf("%s: <0x%s> ", name, hex(type));
          r.p = print_block_bytes(r.p, length, r.end, ' ');
          break;
        }
        case DW_OP_regval_type:
        case DW_OP_GNU_regval_type: {
          const uint64_t reg = r.uleb();
          const uint64_t type = r.uleb();
          printf("%s: %s (%s)", name, udec(reg), register_name(static_cast<unsigned>(reg), 1));
          printf(" <0x%s>", hex(type + cu_offset));
          break;
        }
        case DW_OP_deref_type:
        case DW_OP_GNU_deref_type: {
          const uint64_t size = r.field(1);
          const uint64_t type = r.uleb();
          printf("%s: %ld", name, static_cast<long>(size));
          printf(" <0x%s>", hex(type + cu_offset));
          break;
        }
        case DW_OP_convert:
        case DW_OP_GNU_convert:
        case DW_OP_reinterpret:
        case DW_OP_GNU_reinterpret: {
          uint64_t type = r.uleb();
          // Zero stands for the generic type rather than an entry, so it stays 0. In a unit at
          // 0x100, operand 0x2a prints <0x12a> and operand 0 prints <0x0>.
          if (type) type += cu_offset;
          printf("%s <0x%s>", name, hex(type));
          break;
        }
        case DW_OP_GNU_encoded_addr: {
          const unsigned encoding = static_cast<unsigned>(r.field(1));
          const uint64_t address = read_encoded(r, encoding, pointer_size);
          printf("DW_OP_GNU_encoded_addr: fmt:%02x addr:", encoding);
          // The address prints at pointer width even when the encoding stored it in fewer bytes.
          print_dwarf_value(address, pointer_size);
          break;
        }
        case DW_OP_GNU_parameter_ref:
          printf("DW_OP_GNU_parameter_ref: <0x%s>", hex(r.field(4) + cu_offset));
          break;
        // DWARF 5's index operators read like the GNU ones before them.
        case DW_OP_GNU_addr_index:
        case DW_OP_addrx:
          // The operand is an index into the address table; it is printed as such and not looked
          // up.
          printf("%s <0x%s>", name, hex(r.uleb()));
          break;
        case DW_OP_GNU_const_index:
        case DW_OP_constx:
          printf("%s <0x%s>", name, hex(r.uleb()));
          break;
        case DW_OP_GNU_push_tls_address:
          printf("DW_OP_GNU_push_tls_address or DW_OP_HP_unknown");
          break;
        default:
          if (op < 0xe0)
            printf(_("(Unknown location op 0x%x)"), op);
          else
            printf(_("(User defined location op 0x%x)"), op);
          // The operand length of an unknown operator cannot be told, so the rest of the
          // expression is left unprinted. A DW_OP_fbreg seen earlier is still reported.
          return uses_frame_base;
      }
    }
    // The separator is written only when more bytes follow, so none trails the last operator.
    if (r.p < r.end) printf("; ");
  }
  (void)section;
  return uses_frame_base;
}
}  // namespace

// The caller must make sure that length bytes are readable at data, as every bound above derives
// from it. A zero length prints nothing and returns 0.
int print_location_expression(const unsigned char* data, unsigned pointer_size, unsigned offset_size, int dwarf_version,
                              uint64_t length, uint64_t cu_offset, const dwarf_display_entry* section) {
  Reader r{data, data + length};
  return decode(r, pointer_size, offset_size, dwarf_version, cu_offset, section);
}
