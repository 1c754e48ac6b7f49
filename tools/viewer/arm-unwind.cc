// The exception-handling index tables of ARM (.ARM.exidx with its
// .ARM.extab entries) and of TI C6000: each index entry's function, then
// "cantunwind", an inline compact entry or the table entry it points to,
// with the unwinding byte code of each processor decoded.
//
// Words are read through a per-section cache that applies the section's
// PREL31 relocations, so that relocatable objects show the real targets.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/viewer/arch.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// An address held as (section index, offset); section 0 means the offset is
// an absolute address.
struct section_address {
  // Index 0 is the reserved null section in ELF, so it is free to mean that no relocation supplied
  // a target.
  uint64_t section = 0;
  uint64_t offset = 0;
};

// The bytes and relocations of one section, kept while consecutive words are
// read from it.
struct word_cache {
  // Key of the cache: fill_cache compares this pointer, so asking for the same section again costs
  // no read. It may be set while data is null, which records a failed load.
  const section_record* section = nullptr;
  unsigned char* data = nullptr;
  uint64_t size = 0;
  uint32_t reloc_type = 0;  // SHT_REL, SHT_RELA, or 0 without relocations
  // Owned by the cache like data; release_cache frees both. Stays null when the section has no
  // relocations, and the words are then used as stored.
  relocation_record* relocs = nullptr;
  uint64_t reloc_count = 0;
  // Index in relocs where the previous lookup stopped. Index entries are read in rising order, so
  // starting here avoids scanning the whole list for each word.
  uint64_t cursor = 0;
};

// The largest 64-bit value can never be below strings_size, so the bounds test on a name offset
// also rejects this marker.
constexpr uint64_t no_symbol_name = ~uint64_t(0);

// Resetting every field after the frees makes a second call harmless and forces the next
// fill_cache to load again. Both dump caches rely on this at the end.
void release_cache(word_cache* cache) {
  free(cache->data);
  free(cache->relocs);
  *cache = word_cache{};
}

bool is_c6000() { return file_header.e_machine == EM_TI_C6000; }

// The address that the 31-bit place-relative field of WORD, found at WHERE,
// points to.
uint64_t expand_prel31(uint32_t word, uint64_t where) {
  // Bit 31 is a flag and not part of the offset; bit 30 is the sign, copied upwards below. On ARM,
  // word 0x7ffffff0 at 0x1000 becomes the offset -16 and yields 0xff0.
  uint64_t offset = word & 0x7fffffff;
  if (offset & 0x40000000) offset |= ~uint64_t(0x7fffffff);
  // C6000 stores the offset in halfwords, so it is doubled after the sign extension. The same word
  // at 0x1000 then means -32 and yields 0xfe0.
  if (is_c6000()) offset <<= 1;
  return where + offset;
}

// Loads the bytes of SECTION and the first relocation section that applies to it, dropping
// whatever the cache held before. False when the bytes or the relocations can't be read, and again
// on later calls for the same section.
bool fill_cache(FILE* file, word_cache* cache, const section_record* section) {
  // A null data pointer under a matching section means an earlier load failed; that answer is
  // repeated without touching the file.
  if (cache->section == section) return cache->data != nullptr;
  release_cache(cache);
  cache->section = section;
  cache->data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("unwind data")));
  if (!cache->data) return false;
  cache->size = section->sh_size;
  uint32_t index = section_index_of(section);
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record& r = section_headers[i];
    // The sh_info of a relocation section holds the index of the section it modifies, which is how
    // the two are matched without using names.
    if (r.sh_info != index || (r.sh_type != SHT_REL && r.sh_type != SHT_RELA)) continue;
    cache->reloc_type = r.sh_type;
    bool read = r.sh_type == SHT_REL
                    ? read_rel_relocs(file, r.sh_offset, r.sh_size, &cache->relocs, &cache->reloc_count)
                    : read_rela_relocs(file, r.sh_offset, r.sh_size, &cache->relocs, &cache->reloc_count);
    if (!read) {
      release_cache(cache);
      // Remember the section so that the failure is not retried word by word.
      cache->section = section;
      return false;
    }
    // Only the first matching relocation section is used; reading a second one into the same
    // fields would lose the first array.
    break;
  }
  return true;
}

// One word of SECTION at WORD_OFFSET, adjusted by the PREL31 relocation that
// applies to it; *ADDRESS and *NAME get the relocation's target and its
// symbol's name offset.
bool read_unwind_section_word(FILE* file, const unwind_symbols* aux, word_cache* cache, const section_record* section,
                              uint64_t word_offset, uint32_t* word, section_address* address, uint64_t* name) {
  *address = section_address{};
  *name = no_symbol_name;
  if (!section || !fill_cache(file, cache, section)) return false;
  // Testing for fewer than 4 bytes first keeps size - 4 from wrapping to a huge number. With a
  // size of 8, the last accepted offset is 4.
  if (cache->size < 4 || word_offset > cache->size - 4) return false;
  *word = static_cast<uint32_t>(load_value(cache->data + word_offset, 4));
  if (!cache->relocs) return true;

  // Allows one restart from the first relocation. Without the flag, a word that has no relocation
  // of its own would send the search round for ever.
  bool wrapped = false;
  uint64_t i = cache->cursor;
  while (i < cache->reloc_count) {
    const relocation_record& r = cache->relocs[i];
    if (r.r_offset & 3) {
      warn(_("Skipping unexpected relocation at offset 0x%lx\n"), r.r_offset);
      ++i;
      continue;
    }
    // The list is taken to be in offset order, so passing the word means its relocation is either
    // before the cursor or absent. The first case is covered by one restart, after which the
    // search ends.
    if (r.r_offset > word_offset) {
      if (wrapped) break;
      wrapped = true;
      i = 0;
      continue;
    }
    // Without symbols no relocation can be resolved, so all are passed over and the word keeps its
    // stored value.
    if (r.r_offset < word_offset || aux->count == 0) {
      ++i;
      continue;
    }
    int64_t addend;
    // SHT_REL has no addend field: the addend is the 31-bit value already in the word,
    // sign-extended from bit 30. A stored 0x7ffffffc therefore means -4.
    if (cache->reloc_type == SHT_REL) {
      uint64_t bits = *word & 0x7fffffff;
      if (bits & 0x40000000) bits |= ~uint64_t(0x7fffffff);
      addend = static_cast<int64_t>(bits);
    } else if (cache->reloc_type == SHT_RELA) {
      addend = r.r_addend;
    } else {
      error(_("Unknown section relocation type %d encountered\n"), static_cast<int>(cache->reloc_type));
      break;
    }
    // A 32-bit ELF file keeps the symbol index above the low 8 bits of r_info, a 64-bit one in its
    // upper 32 bits.
    uint64_t symbol_index = object_is_32bit ? r.r_info >> 8 : r.r_info >> 32;
    // The index comes from the file and is used to subscript aux->symbols below, so it must be
    // checked first.
    if (symbol_index >= aux->count) {
      error(_("Bad symbol index in unwind relocation (%lu > %lu)\n"), symbol_index, aux->count);
      break;
    }
    unsigned type = static_cast<unsigned>(r.r_info & 0xff);
    const char* type_name = unwind_reloc_name(file_header.e_machine, type);
    const char* none_name = is_c6000() ? "R_C6000_NONE" : "R_ARM_NONE";
    const char* prel31_name = is_c6000() ? "R_C6000_PREL31" : "R_ARM_PREL31";
    if (file_header.e_machine != EM_ARM && !is_c6000()) {
      warn(_("Only TI and ARM unwinders are currently supported\n"));
      break;
    }
    if (!type_name) {
      if (is_c6000())
        warn(_("Skipping unknown C6000 relocation type: %d\n"), static_cast<int>(type));
      else
        warn(_("Skipping unknown ARM relocation type: %d\n"), static_cast<int>(type));
      break;
    }
    // The word's own relocation, if another than the empty one, is the one
    // that counts: a skipped one leaves the word as it stands.
    if (strcmp(type_name, none_name) == 0) {
      // An empty relocation may share its offset with a real one, so the search goes on instead of
      // stopping here.
      ++i;
      continue;
    }
    if (strcmp(type_name, prel31_name) != 0) {
      if (is_c6000())
        warn(_("Skipping unexpected C6000 relocation type %s\n"), type_name);
      else
        warn(_("Skipping unexpected ARM relocation type %s\n"), type_name);
      break;
    }
    const symbol_record& symbol = aux->symbols[symbol_index];
    uint64_t target = symbol.st_value + static_cast<uint64_t>(addend);
    // The word is rebuilt as the linker would store it, relative to its own place, so that
    // expand_prel31 later gives back the target. Target 0x8000 for a word at 0x10 stores 0x7ff0,
    // and 0x10 + 0x7ff0 is 0x8000 again.
    uint64_t place = target - (section->sh_addr + r.r_offset);
    // Halved to match the doubling in expand_prel31; the signed shift keeps backward distances
    // negative.
    if (is_c6000()) place = static_cast<uint64_t>(static_cast<int64_t>(place) >> 1);
    *word = (*word & 0x80000000u) | static_cast<uint32_t>(place & 0x7fffffff);
    // The symbol's section goes with the target because addresses alone are ambiguous in a
    // relocatable object, where sections commonly all start at 0.
    address->section = symbol.st_shndx;
    address->offset = target;
    *name = symbol.st_name;
    break;
  }
  // Saved on every way out of the loop, so the next word starts at the relocation that ended this
  // search.
  cache->cursor = i;
  return true;
}

// ADDRESS in prefixed hex and the function symbol it lies in; returns the
// symbol's name or null.
const char* print_unwind_address_name(const unwind_symbols* aux, uint64_t address, section_address with_section) {
  print_address_value(address, PREFIX_HEX);
  const char* name = nullptr;
  uint64_t distance = 0;
  // With a relocated target, the symbol is looked up by section and offset, although the printed
  // number is still ADDRESS. Otherwise the section passed is 0 and the address itself is looked
  // up.
  uint64_t lookup = with_section.section != 0 ? with_section.offset : address;
  nearest_symbol_at_or_below(aux->funcs, aux->func_count, aux->strings, aux->strings_size,
                             static_cast<uint32_t>(with_section.section), lookup, &name, &distance);
  if (!name) return nullptr;
  printf(" <%s", name);
  // The distance is left out at the exact start of a function, giving "<name>" and not
  // "<name+0x0>".
  if (distance) printf("+0x%lx", distance);
  putchar('>');
  return name;
}

// The opcode bytes of one entry: the rest of the current word, most
// significant byte first, then the further words that the entry announced.
struct opcode_stream {
  // The pointers are borrowed from the caller. For an entry held inline in the index, section and
  // cache are both null.
  FILE* file;
  const unwind_symbols* aux;
  word_cache* cache;
  const section_record* section;
  uint64_t offset;  // of the current word in SECTION
  uint32_t word;
  unsigned remaining;  // bytes of WORD not yet taken
  unsigned more_words;

  // END is the regular end of the opcodes; FAILED means that an announced further word could not
  // be fetched. The decoders return true for the first and false for the second.
  enum status { BYTE, END, FAILED };

  // Takes the top byte and shifts the word left, so the caller must already have shifted out any
  // header bytes. A new word is fetched only when a byte is asked for and the current word is used
  // up.
  status next(unsigned* byte) {
    if (remaining == 0 && more_words > 0) {
      section_address ignored;
      uint64_t name;
      offset += 4;
      // The null test on section must come first: an inline entry that announces further words has
      // neither section nor cache, and ends here as FAILED.
      if (!section || !read_unwind_section_word(file, aux, cache, section, offset, &word, &ignored, &name))
        return FAILED;
      remaining = 4;
      --more_words;
    }
    if (remaining == 0) return END;
    *byte = word >> 24;
    word <<= 8;
    --remaining;
    return BYTE;
  }

  // A further byte of a multi-byte opcode, printed; false after saying that
  // the stream ended inside the opcode.
  bool operand(unsigned* byte) {
    // Unlike next, this treats the end of the stream as an error, because the opcode already
    // printed still needs this byte.
    status s = next(byte);
    if (s == BYTE) {
      printf("0x%02x ", *byte);
      return true;
    }
    if (s == END) printf(_("[Truncated opcode]\n"));
    return false;
  }
};

// Prints the registers of MASK, bit I naming PREFIX and I + FIRST.
void print_register_list(unsigned mask, unsigned bits, const char* prefix, unsigned first) {
  bool any = false;
  for (unsigned i = 0; i < bits; ++i) {
    if (!(mask & (1u << i))) continue;
    if (any) printf(", ");
    printf("%s%u", prefix, i + first);
    any = true;
  }
}

// The value of a ULEB128 stack adjustment after opcode byte of the line;
// false when it ran out or past nine bytes (after CORRUPT has been reported).
enum uleb_result { ULEB_OK, ULEB_TRUNCATED, ULEB_CORRUPT };
// Collects 7 bits per byte, lowest group first, until a byte with bit 7 clear. The bytes 0x85 0x01
// give 5 + (1 << 7) = 133. Nine bytes fill at most 63 bits, so no shift leaves the 64-bit value.
uleb_result read_opcode_uleb(opcode_stream* in, uint64_t* value) {
  *value = 0;
  for (unsigned i = 0; i < 9; ++i) {
    unsigned byte;
    if (!in->operand(&byte)) return ULEB_TRUNCATED;
    *value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return ULEB_OK;
  }
  return ULEB_CORRUPT;
}

// Prints one line per opcode until the stream ends. The ranges are tested in ascending order at
// first, so each test up to 0xb0 needs only its upper bound. False when the stream fails or stops
// inside an opcode.
bool decode_arm_unwind_bytecode(opcode_stream* in) {
  for (;;) {
    unsigned op;
    opcode_stream::status s = in->next(&op);
    if (s == opcode_stream::END) return true;
    if (s == opcode_stream::FAILED) return false;
    printf("  0x%02x ", op);
    unsigned byte = 0;
    if (op < 0x40) {
      // The low six bits count words, with one added: 0x01 prints 8 and 0x3f prints 256.
      printf("     vsp = vsp + %d", ((op & 0x3f) << 2) + 4);
    } else if (op < 0x80) {
      printf("     vsp = vsp - %d", ((op & 0x3f) << 2) + 4);
    } else if (op < 0x90) {
      if (!in->operand(&byte)) return false;
      // Twelve mask bits stand for r4 to r15. The bytes 0x84 0x00 give mask 0x400, bit 10, which
      // is r14. An empty mask would pop nothing and is the code for refusing to unwind.
      unsigned mask = ((op & 0xf) << 8) | byte;
      if (mask == 0) {
        printf(_("Refuse to unwind"));
      } else {
        printf("pop {");
        print_register_list(mask, 12, "r", 4);
        printf("}");
      }
    } else if (op < 0xa0) {
      // These would name r13 and r15 as the new vsp, which the encoding reserves.
      if (op == 0x9d || op == 0x9f)
        printf(_("     [Reserved]"));
      else
        printf("     vsp = r%d", op & 0xf);
    } else if (op < 0xb0) {
      printf("     pop {");
      // The low three bits give the last register of a run that starts at r4, and bit 3 adds r14:
      // 0xa9 prints r4, r5, r14.
      for (unsigned r = 4; r <= 4 + (op & 7); ++r) printf(r == 4 ? "r%u" : ", r%u", r);
      if (op & 8) printf(", r14");
      printf("}");
    } else if (op == 0xb0) {
      printf(_("     finish"));
    } else if (op == 0xb1) {
      if (!in->operand(&byte)) return false;
      if (byte == 0 || byte > 0x0f) {
        printf(_("[Spare]"));
      } else {
        printf("pop {");
        print_register_list(byte, 4, "r", 0);
        printf("}");
      }
    } else if (op == 0xb2) {
      uint64_t value;
      uleb_result r = read_opcode_uleb(in, &value);
      if (r == ULEB_TRUNCATED) return false;
      if (r == ULEB_CORRUPT)
        error(_("corrupt change to vsp\n"));
      else
        printf("vsp = vsp + %ld", static_cast<long>((value << 2) + 0x204));
    } else if (op == 0xb3 || op == 0xc8 || op == 0xc9) {
      if (!in->operand(&byte)) return false;
      // The high nibble is the first register and the low nibble the number of further ones: 0xb3
      // 0x83 prints D8-D11. Opcode 0xc8 reaches the upper bank, so 0xc8 0x01 prints D16-D17.
      unsigned first = byte >> 4;
      if (op == 0xc8) first += 16;
      printf("pop {D%u", first);
      if (byte & 0xf) printf("-D%u", first + (byte & 0xf));
      printf("}");
    } else if ((op & 0xf8) == 0xb8 || (op & 0xf8) == 0xd0) {
      printf("pop {D8");
      if (op & 7) printf("-D%u", 8 + (op & 7));
      printf("}");
    } else if (op >= 0xc0 && op <= 0xc5) {
      printf("     pop {wR10");
      if (op & 7) printf("-wR%u", 10 + (op & 7));
      printf("}");
    } else if (op == 0xc6) {
      if (!in->operand(&byte)) return false;
      printf("pop {wR%u", byte >> 4);
      if (byte & 0xf) printf("-wR%u", (byte >> 4) + (byte & 0xf));
      printf("}");
    } else if (op == 0xc7) {
      if (!in->operand(&byte)) return false;
      if (byte == 0 || byte > 0x0f) {
        printf(_("[Spare]"));
      } else {
        printf("pop {");
        print_register_list(byte, 4, "wCGR", 0);
        printf("}");
      }
    } else {
      printf(_("     [unsupported opcode]"));
    }
    putchar('\n');
  }
}

// Indexed by a 4-bit field of the opcodes and compact words. The last three entries are
// placeholders that keep every nibble value within the array.
const char* const tic6x_register_names[16] = {"A15",
                                              "B15",
                                              "B14",
                                              "B13",
                                              "B12",
                                              "B11",
                                              "B10",
                                              "B3",
                                              "A14",
                                              "A13",
                                              "A12",
                                              "A11",
                                              "A10",
                                              "[invalid reg 13]",
                                              "[invalid reg 14]",
                                              "[invalid reg 15]"};

// The C6000 counterpart of the ARM decoder, reading the same kind of stream. Opcodes 0x40 to 0x7f
// match no branch and are printed as unsupported.
bool decode_tic6x_unwind_bytecode(opcode_stream* in) {
  for (;;) {
    unsigned op;
    opcode_stream::status s = in->next(&op);
    if (s == opcode_stream::END) return true;
    if (s == opcode_stream::FAILED) return false;
    printf("  0x%02x ", op);
    unsigned byte = 0;
    if (op < 0x40) {
      // Counts doublewords, with one added: 0x02 prints 24.
      printf("     sp = sp + %d", ((op & 0x3f) << 3) + 8);
    } else if (op >= 0x80 && op < 0xc0) {
      if (!in->operand(&byte)) return false;
      // Only 0x80 0x00 refuses to unwind. An empty mask under another opcode of this range is
      // printed as an ordinary pop.
      if (op == 0x80 && byte == 0) {
        printf(_("Refuse to unwind"));
      } else {
        printf((op & 0x20) ? "pop compact {" : "pop {");
        print_tic6x_unwind_registers(((op & 0x1f) << 8) | byte);
        printf("}");
      }
    } else if ((op & 0xf0) == 0xc0) {
      // Nibbles, high first, name the registers of successive stack slots;
      // 0xf marks a padding slot.
      unsigned wanted = op & 0xf;
      // Slots are gathered first because they are printed in reverse. The bytes 0xc3 0x17 0x2f
      // give B15, B3, B14 and a pad, printed as [pad], B14, B3, B15.
      std::vector<int> slots;
      unsigned found = 0;
      while (found < wanted) {
        if (!in->operand(&byte)) return false;
        for (unsigned nibble : {byte >> 4, byte & 0xf}) {
          // Once enough registers are found, a leftover low nibble counts as padding whatever its
          // value, since operands come in whole bytes.
          bool is_register = nibble != 0xf && found < wanted;
          slots.push_back(is_register ? static_cast<int>(nibble) : -1);
          if (is_register) ++found;
        }
      }
      printf("pop frame {");
      for (size_t j = slots.size(); j > 0; --j) {
        printf("%s", slots[j - 1] < 0 ? _("[pad]") : tic6x_register_names[slots[j - 1]]);
        if (j > 1) printf(", ");
      }
      printf("}");
    } else if (op == 0xd0) {
      printf("     MOV FP, SP");
    } else if (op == 0xd1) {
      printf("     __c6xabi_pop_rts");
    } else if (op == 0xd2) {
      uint64_t value;
      uleb_result r = read_opcode_uleb(in, &value);
      if (r == ULEB_TRUNCATED) return false;
      if (r == ULEB_CORRUPT) {
        warn(_("Corrupt stack pointer adjustment detected\n"));
        return false;
      }
      // The bytes 0xd2 0x01 print 8 + 0x408 = 1040.
      printf("sp = sp + %ld", static_cast<long>((value << 3) + 0x408));
    } else if ((op & 0xf0) == 0xe0) {
      // Register 7 is B3 itself, so moving it to B3 would change nothing; that code stands for the
      // plain return.
      if ((op & 0xf) == 7)
        printf("     RETURN");
      else
        printf("     MV %s, B3", tic6x_register_names[op & 0xf]);
    } else {
      printf(_("     [unsupported opcode]"));
    }
    putchar('\n');
  }
}

// One exception-handling entry: WORD with REMAINING bytes of it unread, or,
// when REMAINING is 0, the word at DATA_OFFSET of DATA_SECTION.
bool decode_arm_unwind_entry(FILE* file, const unwind_symbols* aux, uint32_t word, unsigned remaining,
                             uint64_t data_offset, const section_record* data_section, word_cache* cache) {
  section_address address;
  uint64_t name_offset = no_symbol_name;
  if (remaining == 0) {
    // Replaces the word argument with the first word of the table entry. If that word is
    // relocated, address and name_offset describe the personality routine.
    if (!read_unwind_section_word(file, aux, cache, data_section, data_offset, &word, &address, &name_offset))
      return false;
    remaining = 4;
  }
  opcode_stream in{file, aux, cache, data_section, data_offset, word, remaining, 0};
  int personality_index;
  // A clear top bit marks the generic model, where the word is a place-relative pointer to a
  // personality routine. Inline index entries have the bit set, so they don't come this way.
  if (!(word & 0x80000000u)) {
    printf(_("  Personality routine: "));
    uint64_t routine = expand_prel31(word, (data_section ? data_section->sh_addr : 0) + data_offset);
    const char* name;
    // An undefined external symbol has section 0 and value 0, so no function can be found by
    // address. The name then comes straight from the relocation's symbol, if its offset lies
    // within the string table.
    if (routine == 0 && address.section == 0 && address.offset == 0 && name_offset < aux->strings_size) {
      name = aux->strings + name_offset;
      print_address_value(0, PREFIX_HEX);
      printf(" <%s>", name);
    } else {
      name = print_unwind_address_name(aux, routine, address);
    }
    putchar('\n');
    static const char* const standard[] = {"__gcc_personality_v0", "__gxx_personality_v0", "__gcj_personality_v0",
                                           "__gnu_objc_personality_v0"};
    bool known = false;
    for (const char* s : standard)
      if (name && strncmp(name, s, strlen(s)) == 0) known = true;
    // The layout of the data after an unknown routine is its own affair, so decoding stops here
    // without counting as a failure.
    if (!known) return true;
    in.offset = data_offset + 4;
    section_address ignored;
    if (!data_section ||
        !read_unwind_section_word(file, aux, cache, data_section, in.offset, &in.word, &ignored, &name_offset))
      return false;
    // For the known routines the next word starts with a count of further words, followed by three
    // opcode bytes. The index -1 then steers the switch below to the byte code decoders.
    in.more_words = in.word >> 24;
    in.word <<= 8;
    in.remaining = 3;
    personality_index = -1;
  } else {
    if (file_header.e_machine == EM_ARM && (word & 0x70000000u))
      warn(_("Corrupt ARM compact model table entry: %x \n"), word);
    personality_index = static_cast<int>((word >> 24) & 0x7f);
    printf(_("  Compact model index: %d\n"), personality_index);
    if (personality_index == 0) {
      in.more_words = 0;
      // Model 0 has three opcode bytes after the index byte and no further words. 0x80a8b0b0
      // decodes as a8, b0, b0: pop {r4, r14} and two finishes.
      in.word <<= 8;
      in.remaining = remaining - 1;
    } else if (personality_index < 3) {
      // Models 1 and 2 use the second byte as a count of further words, leaving two opcode bytes
      // here. 0x8101 at the top announces one more word, so six opcode bytes in all.
      in.more_words = (word >> 16) & 0xff;
      in.word <<= 16;
      in.remaining = remaining >= 2 ? remaining - 2 : 0;
    }
  }

  switch (file_header.e_machine) {
    case EM_ARM:
      if (personality_index < 3) return decode_arm_unwind_bytecode(&in);
      warn(_("Unknown ARM compact model index encountered\n"));
      printf(_("  [reserved]\n"));
      return false;
    case EM_TI_C6000:
      if (personality_index < 3) return decode_tic6x_unwind_bytecode(&in);
      // C6000 models 3 and 4 carry no byte code: the whole entry is packed in this one word. The
      // fields are taken from word, which unlike in.word has not been shifted.
      if (personality_index < 5) {
        if (((word >> 17) & 0x7f) == 0x7f)
          printf(_("  Restore stack from frame pointer\n"));
        else
          printf(_("  Stack increment %d\n"), static_cast<int>((word >> 14) & 0x1fc));
        printf(_("  Registers restored: "));
        if (personality_index == 4) printf(" (compact) ");
        print_tic6x_unwind_registers((word >> 4) & 0x1fff);
        printf(_("\n  Return register: %s\n"), tic6x_register_names[word & 0xf]);
        return true;
      }
      printf(_("  [reserved (%d)]\n"), personality_index);
      return true;
  }
  error(_("Unsupported architecture type %d encountered when decoding unwind table\n"),
        static_cast<int>(file_header.e_machine));
  return false;
}

// Each index entry is two words: the function's place-relative address, then the unwinding data or
// a pointer to it. False when an index word can't be read, a function word has its top bit set, or
// a table entry can't be found or decoded.
bool dump_arm_unwind(FILE* file, const unwind_symbols* aux, const section_record* index) {
  bool ok = true;
  // Index and table words are read in turn, so a shared cache would reload a section and its
  // relocations at nearly every step.
  word_cache index_cache, table_cache;
  uint64_t entries = index->sh_size / 8;
  bool listed = true;
  for (uint64_t i = 0; i < entries; ++i) {
    putchar('\n');
    uint32_t fn_word, entry_word;
    section_address fn_address, entry_address;
    uint64_t fn_name, entry_name;
    if (!read_unwind_section_word(file, aux, &index_cache, index, 8 * i, &fn_word, &fn_address, &fn_name) ||
        !read_unwind_section_word(file, aux, &index_cache, index, 8 * i + 4, &entry_word, &entry_address,
                                  &entry_name)) {
      // An unreadable index word ends the listing, since later entries come from the same section.
      // Errors in a table entry only skip to the next one.
      ok = listed = false;
      break;
    }
    if (fn_word & 0x80000000u) {
      warn(_("corrupt index table entry: %x\n"), fn_word);
      ok = false;
    }
    print_unwind_address_name(aux, expand_prel31(fn_word, index->sh_addr + 8 * i), fn_address);
    printf(": ");
    // Must be tested before the pointer case: the value 1 has its top bit clear and would
    // otherwise be expanded into a table address.
    if (entry_word == 1) {
      print_address_value(entry_word, PREFIX_HEX);
      printf(" [cantunwind]\n");
      continue;
    }
    if (entry_word & 0x80000000u) {
      print_address_value(entry_word, PREFIX_HEX);
      putchar('\n');
      // The value 4 says that the whole word is present and unread, so nothing is fetched and no
      // section or cache is needed.
      decode_arm_unwind_entry(file, aux, entry_word, 4, 0, nullptr, nullptr);
      continue;
    }
    // The field is relative to its own place, the second word of the entry, hence the extra 4.
    uint64_t table = expand_prel31(entry_word, index->sh_addr + 8 * i + 4);
    printf("@");
    print_address_value(table, PREFIX_HEX);
    putchar('\n');
    const section_record* table_section = nullptr;
    uint64_t table_offset = 0;
    // A relocated entry names its table section directly. Section 0, or an index beyond the header
    // table such as a reserved one, falls back to the search by address.
    if (entry_address.section != 0 && entry_address.section < file_header.e_shnum) {
      table_section = section_headers + entry_address.section;
      table_offset = entry_address.offset;
      if (table_offset > table_section->sh_size) {
        warn(_("Unwind entry contains corrupt offset (0x%lx) into section %s\n"), table_offset,
             section_display_name(table_section));
        ok = false;
        continue;
      }
    } else {
      for (uint32_t s = 0; s < file_header.e_shnum; ++s) {
        const section_record& candidate = section_headers[s];
        // Comparing the difference with the size avoids computing an end address, which could
        // wrap. A section of size 0 never matches.
        if (candidate.sh_addr <= table && table - candidate.sh_addr < candidate.sh_size) {
          table_section = &candidate;
          table_offset = table - candidate.sh_addr;
          break;
        }
      }
      if (!table_section) {
        warn(_("Could not locate .ARM.extab section containing 0x%lx.\n"), table);
        ok = false;
        continue;
      }
    }
    // Zero bytes remaining tells the callee to fetch the first word itself from the table section.
    if (!decode_arm_unwind_entry(file, aux, 0, 0, table_offset, table_section, &table_cache)) ok = false;
  }
  if (listed) putchar('\n');
  release_cache(&index_cache);
  release_cache(&table_cache);
  return ok;
}

}  // namespace

bool arm_unwind_display(FILE* file) {
  // The index sections are found by their type and their tables through the
  // relocations, so a file without section names still shows them (named
  // "<no-name>"): a silent failure would leave the reader nothing to go on.
  if (file_header.e_machine != EM_ARM && file_header.e_machine != EM_TI_C6000) {
    error(_("Unsupported architecture type %d encountered when processing unwind table\n"),
          static_cast<int>(file_header.e_machine));
    return false;
  }
  unwind_symbols aux;
  // A failed load makes the final result false, but the tables are still dumped with whatever
  // symbols are there.
  bool ok = load_unwind_symbols(file, &aux, _("Multiple string tables found in file.\n"));
  // Has to precede the dump, because the address lookups work on the function list that this
  // prepares.
  sort_unwind_functions(&aux);
  bool any = false;
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record* section = section_headers + i;
    // A file may hold several index sections; all are shown, and a failure in one does not stop
    // the next.
    if (section->sh_type != SHT_ARM_EXIDX) continue;
    any = true;
    printf(_("\nUnwind table index '%s' at offset 0x%lx contains %lu entries:\n"), section_display_name(section),
           section->sh_offset, section->sh_size / 8);
    if (!dump_arm_unwind(file, &aux, section)) ok = false;
  }
  // Finding no index section is reported but is not an error.
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  release_unwind_symbols(&aux);
  return ok;
}

}  // namespace hexlens
