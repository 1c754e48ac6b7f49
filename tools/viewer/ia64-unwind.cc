// IA-64 unwind tables: every unwind table section with its unwind
// information section, the table's SEGREL relocations applied, each entry
// named by the function it covers and its descriptor records decoded one per
// line.
//
// The descriptor decoder reads through a cursor bounded by the end of the
// entry's descriptor area; a record that would run past it is reported as
// truncated and ends the entry.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/common/dwarf-display.h"
#include "tools/viewer/arch.h"
#include "tools/viewer/viewer.h"
#include "utility/elf-numbers.h"

namespace hexlens {

namespace {

// The region kind decides how bytes of 0x80 and above are decoded: the same value is a different
// record in a prologue and in a body.
enum region_kind { PROLOGUE, BODY };

// Reads past the end do not fail at once: they return 0 and set truncated, which stays set.
// Callers can therefore decode a whole record without checks and test the flag once, before
// anything is printed.
struct descriptor_cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool truncated = false;

  unsigned byte() {
    if (p >= end) {
      truncated = true;
      return 0;
    }
    return *p++;
  }
  uint64_t uleb() {
    if (p >= end) {
      truncated = true;
      return 0;
    }
    // count receives the number of bytes consumed. It moves the cursor and locates the last byte
    // read, whose high bit tells whether the value was cut off.
    unsigned count = 0;
    uint64_t value = decode_leb128(p, end, 0, &count);
    // A value whose last byte still says "more" ran into the end.
    if (count == 0 || (p[count - 1] & 0x80)) truncated = true;
    p += count;
    return value;
  }
};

// Bit 0 comes first in the text, and number maps a bit position to a register number, since the
// registers a mask covers need not start at 0 or be contiguous. An empty mask gives an empty
// string.
std::string mask_text(uint64_t mask, unsigned bits, char prefix, unsigned (*number)(unsigned)) {
  std::string text;
  for (unsigned i = 0; i < bits; ++i) {
    if (!(mask & (uint64_t(1) << i))) continue;
    if (!text.empty()) text += ',';
    text += prefix;
    text += std::to_string(number(i));
  }
  return text;
}

std::string branch_mask(unsigned mask) {
  return mask_text(mask, 5, 'b', [](unsigned i) { return i + 1; });
}
std::string general_mask(unsigned mask) {
  return mask_text(mask, 4, 'r', [](unsigned i) { return i + 4; });
}
// The 20 bits cover two separate runs: bits 0 to 3 are f2 to f5 and bits 4 to 19 are f16 to f31.
// Bits 0 and 4 together give "f2,f16".
std::string floating_mask(unsigned mask) {
  return mask_text(mask, 20, 'f', [](unsigned i) { return i < 4 ? i + 2 : i + 12; });
}

// Bits 5 and 6 select the register class and the low five bits the number; class 3 indexes the
// special names with only four bits, which keeps it inside the 16-element table. For example 0x04
// is r4, 0x41 is b1 and 0x63 is "rp".
std::string abreg_name(unsigned abreg) {
  static const char* const special[] = {"pr",        "psp",       "@priunat",  "rp",       "ar.bsp", "ar.bspstore",
                                        "ar.rnat",   "ar.unat",   "ar.fpsr",   "ar.pfs",   "ar.lc",  "Unknown11",
                                        "Unknown12", "Unknown13", "Unknown14", "Unknown15"};
  unsigned number = abreg & 0x1f;
  switch ((abreg >> 5) & 3) {
    case 0:
      return "r" + std::to_string(number);
    case 1:
      return "f" + std::to_string(number);
    case 2:
      return "b" + std::to_string(number);
  }
  return special[abreg & 0xf];
}

// The target register of a spill_reg record; no class for x = y = 1.
std::string target_register(unsigned x, unsigned y, unsigned treg) {
  // x and y are the top bits of the two bytes that precede the times in X2 and X4. With x = 0, y =
  // 1 and treg = 5 the result is "f5".
  unsigned number = treg & 0x1f;
  if (x == 0 && y == 0) return "r" + std::to_string(number);
  if (x == 0 && y == 1) return "f" + std::to_string(number);
  if (x == 1 && y == 0) return "b" + std::to_string(number);
  return "";
}

// X1-X4, the same in both region kinds; KIND is 1-4.
void decode_extended(descriptor_cursor& in, unsigned kind, std::string& line) {
  char buffer[256];
  switch (kind) {
    case 1: {
      unsigned b = in.byte();
      // Separate declarators are evaluated left to right, so t is read before offset. As arguments
      // of a single call the two reads would have no fixed order.
      uint64_t t = in.uleb(), offset = in.uleb();
      std::string reg = abreg_name(b & 0x7f);
      if (b & 0x80)
        snprintf(buffer, sizeof buffer, "\t%s:spill_sprel(reg=%s,t=%lu,spoff=0x%lx)\n", "X1", reg.c_str(), t,
                 offset * 4);
      else
        snprintf(buffer, sizeof buffer, "\t%s:spill_psprel(reg=%s,t=%lu,pspoff=0x10-0x%lx)\n", "X1", reg.c_str(), t,
                 offset * 4);
      break;
    }
    case 2: {
      unsigned b1 = in.byte(), b2 = in.byte();
      uint64_t t = in.uleb();
      unsigned x = b1 >> 7, y = b2 >> 7;
      std::string reg = abreg_name(b1 & 0x7f);
      // Only a second byte that is zero throughout, with x also 0, means restore; any other
      // combination names a target register, even if its number is 0.
      if (x == 0 && b2 == 0)
        snprintf(buffer, sizeof buffer, "\t%s:restore(t=%lu,reg=%s)\n", "X2", t, reg.c_str());
      else
        snprintf(buffer, sizeof buffer, "\t%s:spill_reg(t=%lu,reg=%s,treg=%s)\n", "X2", t, reg.c_str(),
                 target_register(x, y, b2 & 0x7f).c_str());
      break;
    }
    case 3: {
      unsigned b1 = in.byte(), b2 = in.byte();
      uint64_t t = in.uleb(), offset = in.uleb();
      std::string reg = abreg_name(b2 & 0x7f);
      if (b1 & 0x80)
        snprintf(buffer, sizeof buffer, "\t%s:spill_sprel_p(qp=p%u,t=%lu,reg=%s,spoff=0x%lx)\n", "X3", b1 & 0x3f, t,
                 reg.c_str(), offset * 4);
      else
        snprintf(buffer, sizeof buffer, "\t%s:spill_psprel_p(qp=p%u,t=%lu,reg=%s,pspoff=0x10-0x%lx)\n", "X3", b1 & 0x3f,
                 t, reg.c_str(), offset * 4);
      break;
    }
    default: {
      unsigned b1 = in.byte(), b2 = in.byte(), b3 = in.byte();
      uint64_t t = in.uleb();
      unsigned x = b2 >> 7, y = b3 >> 7;
      std::string reg = abreg_name(b2 & 0x7f);
      if (x == 0 && b3 == 0)
        snprintf(buffer, sizeof buffer, "\t%s:restore_p(qp=p%u,t=%lu,reg=%s)\n", "X4", b1 & 0x3f, t, reg.c_str());
      else
        snprintf(buffer, sizeof buffer, "\t%s:spill_reg_p(qp=p%u,t=%lu,reg=%s,treg=%s)\n", "X4", b1 & 0x3f, t,
                 reg.c_str(), target_register(x, y, b3 & 0x7f).c_str());
      break;
    }
  }
  line = buffer;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The attribute on the declaration makes the compiler check arguments against the pattern. Text
// beyond 255 characters is cut off, so strings of unbounded length must not go through here.
std::string format(const char* pattern, ...) {
  char buffer[256];
  va_list args;
  va_start(args, pattern);
  vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

}  // namespace

// Decodes and prints the record at P (before END); *REGION and *RLEN carry
// the state of the region headers. Returns the position of the next record.
const unsigned char* decode_ia64_unwind_record(const unsigned char* p, int region, int* region_out, uint64_t* rlen,
                                               const unsigned char* end) {
  // At least the code byte is consumed when p is before end, and the position returned never
  // exceeds end, so the caller's loop always advances and terminates.
  descriptor_cursor in{p, end};
  unsigned code = in.byte();
  *region_out = region;
  std::string line;
  // A clear top bit marks a region header, which is accepted in either region kind and sets the
  // region and length for the records after it. The short form R1 packs both into one byte: 0x25
  // is a body with rlen 5.
  if (!(code & 0x80)) {
    if (!(code & 0x40)) {
      bool body = code & 0x20;
      *rlen = code & 0x1f;
      *region_out = body ? BODY : PROLOGUE;
      line = format("    %s:%s(rlen=%lu)\n", "R1", body ? "body" : "prologue", *rlen);
    } else if (!(code & 0x20)) {
      // The saved-register mask is split over two bytes: three bits in the code and the top bit of
      // the next byte, whose other seven bits name the first save register. Code 0x46 followed by
      // 0xa3 gives mask=[rp,ar.pfs,pr] and grsave=r35.
      unsigned b = in.byte();
      uint64_t length = in.uleb();
      std::string mask;
      auto add = [&mask](bool on, const char* name) {
        if (!on) return;
        if (!mask.empty()) mask += ',';
        mask += name;
      };
      add(code & 4, "rp");
      add(code & 2, "ar.pfs");
      add(code & 1, "psp");
      add(b & 0x80, "pr");
      std::string grsave = "r" + std::to_string(b & 0x7f);
      line = format("    %s:prologue_gr(mask=[%s],grsave=%s,rlen=%lu)\n", "R2", mask.c_str(), grsave.c_str(), length);
      *region_out = PROLOGUE;
      *rlen = length;
    } else {
      uint64_t length = in.uleb();
      bool body = (code & 3) == 1;
      *rlen = length;
      *region_out = body ? BODY : PROLOGUE;
      line = format("    %s:%s(rlen=%lu)\n", "R3", body ? "body" : "prologue", length);
    }
  } else if (region == PROLOGUE) {
    if (code < 0xa0) {
      line = format("\t%s:br_mem(brmask=[%s])\n", "P1", branch_mask(code & 0x1f).c_str());
    } else if (code < 0xb0) {
      // The five-bit branch mask straddles the bytes, its lowest bit being the top bit of b. Code
      // 0xa1 with b = 0x85 gives mask 3, so "b1,b2", and gr=r5.
      unsigned b = in.byte();
      line = format("\t%s:br_gr(brmask=[%s],gr=r%u)\n", "P2", branch_mask(((code & 0xf) << 1) | (b >> 7)).c_str(),
                    b & 0x7f);
    } else if (code < 0xb8) {
      unsigned b = in.byte();
      // r ranges from 0 to 15, again taking its lowest bit from b: code 0xb0 with b = 0x8c gives r
      // = 1, "rp_gr(reg=r12)". Values 6 and 11 have their own wording, so the null in names is
      // never formatted, and values above 11 are reported as unknown.
      unsigned r = ((code & 7) << 1) | (b >> 7), reg = b & 0x7f;
      static const char* const names[] = {"psp",   "rp",   "pfs", "pr",       "unat", "lc",
                                          nullptr, "rnat", "bsp", "bspstore", "fpsr"};
      if (r == 6)
        line = format("\t%s:rp_br(reg=b%u)\n", "P3", reg);
      else if (r == 11)
        line = format("\t%s:priunat_gr(reg=r%u)\n", "P3", reg);
      else if (r < 11)
        line = format("\t%s:%s_gr(reg=r%u)\n", "P3", names[r], reg);
      else
        line = format(_("Unknown code 0x%02x\n"), r);
    } else if (code == 0xb8) {
      // Two bits per instruction slot of the region; rlen may be any ULEB128
      // value, so the byte count is formed without overflow.
      uint64_t need = *rlen / 4 + (*rlen % 4 != 0);
      // This check must come before the loop, which indexes the bytes directly instead of going
      // through the cursor. An rlen of 5 needs 2 bytes, the second only partly used.
      uint64_t left = static_cast<uint64_t>(end - in.p);
      if (left < need) {
        printf(_("\nERROR: unwind length too long (0x%lx > 0x%lx)\n\n"), need, left);
        // Decoding resumes right after the code byte, so the mask bytes that remain are read as
        // records of their own.
        return in.p;
      }
      std::string mask;
      for (uint64_t i = 0; i < *rlen; ++i) {
        // The first slot is in the top two bits of each byte, and a comma separates groups of
        // three. The byte 0x1b holds 0, 1, 2, 3 and prints as "-fr,b".
        unsigned pair = (in.p[i / 4] >> (6 - 2 * (i % 4))) & 3;
        if (i != 0 && i % 3 == 0) mask += ',';
        mask += "-frb"[pair];
      }
      // The mask grows with rlen, so it is printed directly: format would cut it at its fixed
      // buffer size.
      printf("\t%s:spill_mask(imask=[%s])\n", "P4", mask.c_str());
      return in.p + need;
    } else if (code == 0xb9) {
      unsigned b0 = in.byte(), b1 = in.byte(), b2 = in.byte();
      // The high half of b0 is the general mask; its low half supplies bits 16 to 19 of the
      // floating mask, above b1 and b2.
      line = format("\t%s:frgr_mem(grmask=[%s],frmask=[%s])\n", "P5", general_mask(b0 >> 4).c_str(),
                    floating_mask(((b0 & 0xf) << 16) | (b1 << 8) | b2).c_str());
    } else if (code < 0xc0) {
      line = format(_("Unknown code 0x%02x\n"), code);
    } else if (code < 0xe0) {
      // Both P6 forms carry four mask bits, so the floating form can only name f2 to f5.
      if (code & 0x10)
        line = format("\t%s:gr_mem(grmask=[%s])\n", "P6", general_mask(code & 0xf).c_str());
      else
        line = format("\t%s:fr_mem(frmask=[%s])\n", "P6", floating_mask(code & 0xf).c_str());
    } else if (code < 0xf0) {
      unsigned r = code & 0xf;
      uint64_t t = in.uleb();
      static const char* const pairs[] = {"rp", "pfs", "pr", "lc", "unat", "fpsr"};
      // Type 0 is the only P7 form with a second operand, and its size is stored in units of 16
      // bytes. Stack offsets are stored in 4-byte words and scaled for display.
      if (r == 0) {
        uint64_t size = in.uleb();
        line = format("\t%s:mem_stack_f(t=%lu,size=%lu)\n", "P7", t, size * 16);
      } else if (r == 1) {
        line = format("\t%s:mem_stack_v(t=%lu)\n", "P7", t);
      } else if (r == 2) {
        line = format("\t%s:spill_base(pspoff=0x10-0x%lx)\n", "P7", t * 4);
      } else if (r == 3) {
        line = format("\t%s:%s_sprel(spoff=0x%lx)\n", "P7", "psp", t * 4);
      } else if (r % 2 == 0) {
        line = format("\t%s:%s_when(t=%lu)\n", "P7", pairs[(r - 4) / 2], t);
      } else {
        line = format("\t%s:%s_psprel(pspoff=0x10-0x%lx)\n", "P7", pairs[(r - 4) / 2], t * 4);
      }
    } else if (code == 0xf0) {
      unsigned r = in.byte();
      uint64_t t = in.uleb();
      static const char* const sprel[] = {"rp", "pfs", "pr", "lc", "unat", "fpsr"};
      static const char* const triples[] = {"bsp", "bspstore", "rnat"};
      if (r >= 1 && r <= 6) {
        line = format("\t%s:%s_sprel(spoff=0x%lx)\n", "P8", sprel[r - 1], t * 4);
      } else if (r >= 7 && r <= 15) {
        // Types 7 to 15 are three registers with three forms each: r = 11 gives triples[1] and
        // form 1, "bspstore_psprel".
        const char* name = triples[(r - 7) / 3];
        switch ((r - 7) % 3) {
          case 0:
            line = format("\t%s:%s_when(t=%lu)\n", "P8", name, t);
            break;
          case 1:
            line = format("\t%s:%s_psprel(pspoff=0x10-0x%lx)\n", "P8", name, t * 4);
            break;
          default:
            line = format("\t%s:%s_sprel(spoff=0x%lx)\n", "P8", name, t * 4);
            break;
        }
      } else if (r == 16) {
        line = format("\t%s:priunat_when_gr(t=%lu)\n", "P8", t);
      } else if (r == 17) {
        line = format("\t%s:priunat_psprel(pspoff=0x10-0x%lx)\n", "P8", t * 4);
      } else if (r == 18) {
        line = format("\t%s:priunat_sprel(spoff=0x%lx)\n", "P8", t * 4);
      } else if (r == 19) {
        line = format("\t%s:priunat_when_mem(t=%lu)\n", "P8", t);
      } else {
        line = format(_("Unknown code 0x%02x\n"), r);
      }
    } else if (code == 0xf1) {
      unsigned b0 = in.byte(), b1 = in.byte();
      line = format("\t%s:gr_gr(grmask=[%s],r%u)\n", "P9", general_mask(b0 & 0xf).c_str(), b1 & 0x7f);
    } else if (code >= 0xf9 && code <= 0xfc) {
      // The low three bits turn 0xf9 to 0xfc into kinds 1 to 4; the body branch relies on the same
      // mapping for 0xf1 to 0xf4 too.
      decode_extended(in, code & 7, line);
    } else if (code == 0xff) {
      unsigned abi = in.byte(), context = in.byte();
      static const char* const abis[] = {"@svr4", "@hpux", "@nt"};
      // An ABI number outside the table is shown in hex rather than used as an index.
      std::string abi_text = abi < 3 ? abis[abi] : format("0x%x", abi);
      line = format("\t%s:unwabi(abi=%s,context=0x%02x)\n", "P10", abi_text.c_str(), context);
    } else {
      line = format(_("Unknown code 0x%02x\n"), code);
    }
  } else {
    if (code < 0xc0) {
      // Bit 5 separates the two forms and the low five bits are the label: 0x83 is
      // label_state(label=3) and 0xa3 is copy_state(label=3).
      line = format((code & 0x20) ? "\t%s:copy_state(label=%lu)\n" : "\t%s:label_state(label=%lu)\n", "B1",
                    static_cast<uint64_t>(code & 0x1f));
    } else if (code < 0xe0) {
      uint64_t t = in.uleb();
      line = format("\t%s:epilogue(t=%lu,ecount=%lu)\n", "B2", t, static_cast<uint64_t>(code & 0x1f));
    } else if (code < 0xf0) {
      uint64_t t = in.uleb(), ecount = in.uleb();
      line = format("\t%s:epilogue(t=%lu,ecount=%lu)\n", "B3", t, ecount);
    } else if (code == 0xf0 || code == 0xf8) {
      uint64_t label = in.uleb();
      line = format(code == 0xf8 ? "\t%s:copy_state(label=%lu)\n" : "\t%s:label_state(label=%lu)\n", "B4", label);
    } else if ((code >= 0xf1 && code <= 0xf4) || (code >= 0xf9 && code <= 0xfc)) {
      decode_extended(in, code & 7, line);
    } else {
      line = format(_("Unknown code 0x%02x\n"), code);
    }
  }
  // The line is held back until now because missing bytes were read as zeros and would appear as
  // real operands. Returning end abandons the rest of the entry.
  if (in.truncated) {
    printf(_("\t<truncated record 0x%02x>\n"), code);
    return end;
  }
  fputs(line.c_str(), stdout);
  return in.p;
}

namespace {

// A section of 0 means the offset came from the table itself plus the segment base; a relocation
// stores its symbol's section number along with the value.
struct table_word {
  uint64_t section = 0;
  uint64_t offset = 0;
};
struct table_entry {
  table_word start, end, info;
};

void print_section_label(const section_record* section) {
  if (string_table)
    printf("'%s'", section_display_name(section));
  else
    printf("%d", static_cast<int>(section->sh_name));
}

// For a table in a section group the partner must be in the same group, and there is no fallback
// to a search by name. This matters when several groups contain sections of the same name. A null
// result means no partner was found.
const section_record* find_info_section(const section_record* unwind) {
  uint32_t index = section_index_of(unwind);
  if (unwind->sh_flags & SHF_GROUP) {
    section_group* group = section_to_group ? section_to_group[index] : nullptr;
    if (!group) return nullptr;
    for (section_group_member* m = group->root; m; m = m->next)
      if (m->section_index < file_header.e_shnum &&
          strcmp(section_raw_name(section_headers + m->section_index), ".IA_64.unwind_info") == 0)
        return section_headers + m->section_index;
    return nullptr;
  }
  const char* name = section_raw_name(unwind);
  static const char linkonce[] = ".gnu.linkonce.ia64unw.";
  std::string partner;
  // The suffix carries over to the partner: ".gnu.linkonce.ia64unw.f" becomes
  // ".gnu.linkonce.ia64unwi.f", and ".IA_64.unwind.text" becomes ".IA_64.unwind_info.text". A name
  // matching neither prefix looks for plain ".IA_64.unwind_info".
  if (strncmp(name, linkonce, sizeof linkonce - 1) == 0) {
    partner = std::string(".gnu.linkonce.ia64unwi.") + (name + sizeof linkonce - 1);
  } else {
    static const char prefix[] = ".IA_64.unwind";
    const char* suffix = strncmp(name, prefix, sizeof prefix - 1) == 0 ? name + sizeof prefix - 1 : "";
    partner = std::string(".IA_64.unwind_info") + suffix;
  }
  return find_section_by_name(partner.c_str());
}

void dump_ia64_unwind(FILE* file, const unwind_symbols* aux, const section_record* unwind,
                      const section_record* info_section) {
  // The width of an address word in bytes. An entry is three such words, 12 bytes in a 32-bit
  // object and 24 in a 64-bit one.
  unsigned a = object_is_32bit ? 4 : 8;
  unsigned char* info = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, info_section->sh_offset, 1, info_section->sh_size, _("unwind info")));
  // If the information section cannot be read the size is 0 and info stays null; the table rows
  // are still printed, just without descriptors.
  uint64_t info_size = info ? info_section->sh_size : 0;
  printf(_("\nUnwind section "));
  print_section_label(unwind);
  printf(_(" at offset 0x%lx contains %lu entries:\n"), unwind->sh_offset, unwind->sh_size / (3 * a));

  // These are declared ahead of the first goto, and the variables initialised later sit in a
  // nested block, because a jump may not enter the scope of an initialised variable. All three
  // buffers are null or owned at done, where free accepts either.
  table_entry* table = nullptr;
  uint64_t count = 0;
  relocation_record* relocs = nullptr;
  if (file_header.e_phnum != 0 && !program_headers && !load_program_headers(file)) goto done;
  {
    uint64_t base = unwind_segment_base(unwind->sh_addr, unwind->sh_size);
    unsigned char* raw = static_cast<unsigned char*>(
        read_object_bytes(nullptr, file, unwind->sh_offset, 1, unwind->sh_size, _("unwind table")));
    if (!raw) goto done;
    count = unwind->sh_size / (3 * a);
    if (count) table = static_cast<table_entry*>(checked_array_alloc_or_exit(count, sizeof(table_entry)));
    for (uint64_t i = 0; i < count; ++i) {
      const unsigned char* e = raw + 3 * a * i;
      table[i].start = {0, load_value(e, a) + base};
      table[i].end = {0, load_value(e + a, a) + base};
      table[i].info = {0, load_value(e + 2 * a, a) + base};
    }
    free(raw);

    uint32_t index = section_index_of(unwind);
    for (uint32_t r = 0; r < file_header.e_shnum; ++r) {
      const section_record& rs = section_headers[r];
      if (rs.sh_type != SHT_RELA || rs.sh_info != index) continue;
      uint64_t reloc_count = 0;
      // Several RELA sections may target one table, so the previous records are released first;
      // the null then keeps done from freeing them twice if the next read fails.
      free(relocs);
      relocs = nullptr;
      if (!read_rela_relocs(file, rs.sh_offset, rs.sh_size, &relocs, &reloc_count)) goto done;
      for (uint64_t k = 0; k < reloc_count; ++k) {
        const relocation_record& rel = relocs[k];
        uint64_t type = object_is_32bit ? rel.r_info & 0xff : reloc_type_of_info(rel.r_info);
        const char* name = get_ia64_reloc_type_name(type);
        if (!name) {
          warn(_("Skipping unknown relocation type: %u\n"), static_cast<unsigned>(type));
          continue;
        }
        if (strncmp(name, "R_IA64_SEGREL", 13) != 0) {
          warn(_("Skipping unexpected relocation type: %s\n"), name);
          continue;
        }
        // In a 64-bit object an r_offset of 40 falls in entry 40 / 24 = 1 and word (40 / 8) % 3 =
        // 2, the info word.
        uint64_t entry = rel.r_offset / (3 * a);
        if (entry >= count) {
          warn(_("Skipping reloc with overlarge offset: %lx\n"), entry);
          continue;
        }
        uint64_t symbol_index = object_is_32bit ? rel.r_info >> 8 : rel.r_info >> 32;
        if (symbol_index >= aux->count) {
          warn(_("Skipping reloc with invalid symbol index: %lu\n"), symbol_index);
          continue;
        }
        const symbol_record& symbol = aux->symbols[symbol_index];
        table_word value{symbol.st_shndx, symbol.st_value + static_cast<uint64_t>(rel.r_addend)};
        switch ((rel.r_offset / a) % 3) {
          case 0:
            table[entry].start = value;
            break;
          case 1:
            table[entry].end = value;
            break;
          default:
            table[entry].info = value;
            break;
        }
      }
    }

    for (uint64_t i = 0; i < count; ++i) {
      const table_entry& e = table[i];
      const char* name = nullptr;
      uint64_t distance = 0;
      nearest_symbol_at_or_below(aux->funcs, aux->func_count, aux->strings, aux->strings_size,
                                 static_cast<uint32_t>(e.start.section), e.start.offset, &name, &distance);
      printf("\n<");
      if (name) printf("%s", name);
      if (distance) printf("+%lx", distance);
      printf(">: [");
      print_address_value(e.start.offset, PREFIX_HEX);
      putchar('-');
      print_address_value(e.end.offset, PREFIX_HEX);
      // Subtracting base undoes the addition made on reading, so an info word without a relocation
      // is shown exactly as stored in the table.
      printf("], info at +0x%lx\n", e.info.offset - base);
      if (!info) continue;
      // An info word against a section is an offset into it; a section
      // number that names no section is taken as absolute.
      uint64_t position = e.info.offset - info_section->sh_addr;
      // When the word is relative to the information section itself, the two addresses cancel and
      // position is simply the offset.
      if (e.info.section != 0 && e.info.section < file_header.e_shnum)
        position += section_headers[e.info.section].sh_addr;
      // Testing position against the size first keeps the subtraction from wrapping; the second
      // test guarantees the 8-byte header can be read.
      if (position >= info_size || info_size - position < 8) {
        warn(_("Invalid offset %lx in table entry %ld\n"), e.info.offset, static_cast<long>(i));
        continue;
      }
      uint64_t header = load_value(info + position, 8);
      // The header holds the version in its top 16 bits, flags in the next 16 and the length in
      // address words below. In a 64-bit object 0x0001000300000002 means version 1, both handler
      // flags and 16 bytes of descriptors.
      unsigned version = static_cast<unsigned>(header >> 48);
      uint64_t flags = (header >> 32) & 0xffff;
      uint64_t length = (header & 0xffffffff) * a;
      printf(_("  v%u, flags=0x%lx (%s%s), len=%lu bytes\n"), version, flags, (flags & 1) ? " ehandler" : "",
             (flags & 2) ? " uhandler" : "", length);
      if (version != 1) {
        printf(_("\tUnknown version.\n"));
        continue;
      }
      const unsigned char* p = info + position + 8;
      const unsigned char* end = info + info_size;
      // The stated length can only shorten the range; one that is too large leaves end at the end
      // of the section data.
      if (length < static_cast<uint64_t>(end - p)) end = p + length;
      // Each entry starts afresh as a prologue of length 0, so state from the previous entry
      // cannot affect records that precede the first region header.
      int region = PROLOGUE;
      uint64_t rlen = 0;
      while (p < end) p = decode_ia64_unwind_record(p, region, &region, &rlen, end);
    }
  }
done:
  free(relocs);
  free(table);
  free(info);
}

}  // namespace

bool ia64_process_unwind(FILE* file) {
  unwind_symbols aux;
  // The result reflects only this symbol load: a missing information section or a table that
  // cannot be read does not turn it false.
  bool ok = load_unwind_symbols(file, &aux, _("Multiple auxillary string tables encountered\n"));
  sort_unwind_functions(&aux);
  bool any = false;
  for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
    const section_record* unwind = section_headers + i;
    if (unwind->sh_type != SHT_IA_64_UNWIND) continue;
    // Set before the partner lookup, so a table without its information section is not also
    // reported as no unwind sections.
    any = true;
    const section_record* info = find_info_section(unwind);
    if (!info) {
      printf(_("\nCould not find unwind info section for "));
      print_section_label(unwind);
      continue;
    }
    dump_ia64_unwind(file, &aux, unwind, info);
  }
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  release_unwind_symbols(&aux);
  return ok;
}

}  // namespace hexlens
