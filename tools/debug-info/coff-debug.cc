// The COFF debugging reader: symbols in order, types from type words.
#include "tools/debug-info/coff-debug.h"

#include <cstring>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/object-file-common/object-file-common.h"

namespace dumper {
namespace {

// Two counters that drift apart: position steps by one per symbol, index also counts auxiliary
// entries. After a FILE symbol with one such entry, position is 1 and index is 2. Tag and end
// values in auxiliary entries are compared with index, not position.
struct coff_cursor {
  const coff_symbol* symbols;
  size_t count;
  size_t position = 0;
  long index = 0;  // the COFF symbol index of the symbol at POSITION
};

// Types by symbol index, and the basic types by code 0 to 16. Indirect types are built on the
// address of a slot, so slots must not move: growing the vector moves only the block pointers. The
// blocks come from the model because the reader itself is gone once reading ends.
struct coff_type_cache {
  std::vector<debug_type*> blocks;  // 16 slots each, from the model's memory
  debug_type basic[17] = {};
};

struct coff_reader {
  debug_info_model* model;
  coff_type_layout layout;
  coff_type_cache cache;
};

// Finds the slot for a symbol index, creating its block on first use: index 35 is slot 3 of block
// 2. The slot may still be empty, and callers test it for null, so new blocks have to start out
// cleared. Returns null after a message when the index is out of range.
debug_type* coff_type_slot(coff_reader* r, long index) {
  unsigned long block = static_cast<unsigned long>(index) / 16;
  // Indexes come from the input, so the limit is checked before the resize; otherwise one damaged
  // tag could demand a huge vector.
  if (index < 0 || block > coff_max_slot_blocks) {
    report_nonfatal_message(_("Excessively large slot index: %lx"), static_cast<unsigned long>(index));
    return nullptr;
  }
  if (block >= r->cache.blocks.size()) r->cache.blocks.resize(block + 1, nullptr);
  if (!r->cache.blocks[block]) r->cache.blocks[block] = debug_model_new<debug_type>(r->model, 16);
  return &r->cache.blocks[block][index % 16];
}

// Reads the symbol at the cursor and moves past it and its auxiliary
// entries; AUX is null when it has none.
bool next_symbol(coff_cursor* c, const coff_symbol** symbol, long* index, const coff_auxent** aux) {
  // Callers must have checked that position is below count; nothing here tests it.
  const coff_symbol* s = &c->symbols[c->position];
  if (s->syment_fails) {
    report_nonfatal_message(_("zuk_coff_get_syment failed: %s"), s->error);
    return false;
  }
  *symbol = s;
  *index = c->index;
  ++c->position;
  // The index passes over all auxiliary entries, though just one is handed out. A count of zero or
  // less adds nothing.
  c->index += 1 + (s->ent.numaux > 0 ? s->ent.numaux : 0);
  *aux = nullptr;
  if (s->ent.numaux > 0) {
    if (s->auxent_fails) {
      report_nonfatal_message(_("zuk_coff_get_auxent failed: %s"), s->error);
      return false;
    }
    *aux = &s->aux;
  }
  return true;
}

// Extracts the outermost derivation. For 0x24 in the usual layout, (0x24 & 0x30) >> 4 is 2, a
// function.
unsigned derived_field(const coff_reader* r, unsigned type) {
  return (type & r->layout.derived_mask) >> r->layout.base_shift;
}
// Removes the outermost derivation by shifting the others down and putting the base type back:
// 0xf4 becomes 0x34, and 0x34 becomes 4.
unsigned without_first_derived(const coff_reader* r, unsigned type) {
  return ((type >> r->layout.derived_shift) & ~r->layout.base_mask) | (type & r->layout.base_mask);
}

// Declared early because it and read_struct call each other: a member's type can itself be a
// struct.
debug_type parse_coff_type(coff_reader* r, coff_cursor* c, long index, unsigned type, const coff_auxent* aux,
                           bool use_aux);

// Consumes the member symbols that follow the tag, so the caller's loop does not see them. Members
// run up to the end index or the C_EOS symbol, whichever comes first.
debug_type read_struct(coff_reader* r, coff_cursor* c, bool is_struct, const coff_auxent* aux) {
  std::vector<debug_field> fields;
  long end = aux ? aux->endndx : 0;
  while (c->position < c->count && c->index < end) {
    const coff_symbol* s;
    long index;
    const coff_auxent* member_aux;
    if (!next_symbol(c, &s, &index, &member_aux)) return nullptr;
    uint64_t bitpos = 0, bitsize = 0;
    switch (s->ent.sclass) {
      case C_MOS:
      case C_MOU:
        // Members give a byte offset, but fields are built with bit positions: offset 4 becomes
        // bit 32.
        bitpos = 8 * s->address;
        break;
      case C_FIELD:
        // A bit field's address is already in bits, and its width is the size in its auxiliary
        // entry.
        bitpos = s->address;
        bitsize = member_aux ? member_aux->size : 0;
        break;
      case C_EOS:
        // A break would leave just the switch and add the end marker as a field. Clearing end
        // makes the loop condition fail instead.
        end = 0;
        continue;
      default:
        break;
    }
    debug_type t = parse_coff_type(r, c, index, s->ent.type, member_aux, true);
    if (!t) return nullptr;
    debug_field f = debug_build_field(r->model, s->name, t, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (!f) return nullptr;
    fields.push_back(f);
  }
  // The extra entry stays null and ends the list, which relies on the model's memory being
  // cleared.
  debug_field* list = debug_model_new<debug_field>(r->model, fields.size() + 1);
  for (size_t i = 0; i < fields.size(); ++i) list[i] = fields[i];
  return debug_build_struct_type(r->model, is_struct, aux ? aux->size : 0, list);
}

// Works like read_struct, but symbols other than enumerators are passed over. An enumerator's
// value is its address field, and names and values stay in step by position.
debug_type read_enum(coff_reader* r, coff_cursor* c, const coff_auxent* aux) {
  std::vector<const char*> names;
  std::vector<debug_signed_vma> values;
  long end = aux ? aux->endndx : 0;
  while (c->position < c->count && c->index < end) {
    const coff_symbol* s;
    long index;
    const coff_auxent* member_aux;
    if (!next_symbol(c, &s, &index, &member_aux)) return nullptr;
    if (s->ent.sclass == C_EOS) break;
    if (s->ent.sclass != C_MOE) continue;
    names.push_back(debug_model_strdup(r->model, s->name));
    values.push_back(static_cast<debug_signed_vma>(s->address));
  }
  const char** n = debug_model_new<const char*>(r->model, names.size() + 1);
  debug_signed_vma* v = debug_model_new<debug_signed_vma>(r->model, values.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) n[i] = names[i], v[i] = values[i];
  return debug_build_enum_type(r->model, n, v);
}

// Builds a basic type on first use and returns the cached one afterwards. Codes 4 and 5 have the
// same size but stay apart because each is named. Codes outside the switch give a fresh void that
// is not cached.
debug_type basic_type(coff_reader* r, unsigned code) {
  debug_info_model* m = r->model;
  if (code < 17 && r->cache.basic[code]) return r->cache.basic[code];
  debug_type t;
  const char* name = nullptr;
  switch (code) {
    case 0:
    case 1:
      t = debug_build_void_type(m);
      name = "void";
      break;
    case 2:
      t = debug_build_integer_type(m, 1, false);
      name = "char";
      break;
    case 3:
      t = debug_build_integer_type(m, 2, false);
      name = "short";
      break;
    case 4:
      t = debug_build_integer_type(m, 4, false);
      name = "int";
      break;
    case 5:
      t = debug_build_integer_type(m, 4, false);
      name = "long";
      break;
    case 6:
      t = debug_build_float_type(m, 4);
      name = "float";
      break;
    case 7:
      t = debug_build_float_type(m, 8);
      name = "double";
      break;
    case 11:
      t = debug_build_void_type(m);
      break;
    case 12:
      t = debug_build_integer_type(m, 1, true);
      name = "unsigned char";
      break;
    case 13:
      t = debug_build_integer_type(m, 2, true);
      name = "unsigned short";
      break;
    case 14:
      t = debug_build_integer_type(m, 4, true);
      name = "unsigned int";
      break;
    case 15:
      t = debug_build_integer_type(m, 4, true);
      name = "unsigned long";
      break;
    case 16:
      t = debug_build_float_type(m, 12);
      name = "long double";
      break;
    default:
      return debug_build_void_type(m);
  }
  if (t && name) t = debug_name_type(m, name, t);
  if (t && code < 17) r->cache.basic[code] = t;
  return t;
}

// Peels off one derivation per call, outermost first, and builds the result on the way back: 0x94
// is a pointer to 0x24, which is a function returning 4, int. A null result means failure and is
// passed up unchanged.
debug_type parse_coff_type(coff_reader* r, coff_cursor* c, long index, unsigned type, const coff_auxent* aux,
                           bool use_aux) {
  debug_info_model* m = r->model;
  if (type & ~r->layout.base_mask) {
    unsigned inner = without_first_derived(r, type);
    switch (derived_field(r, type)) {
      case DT_PTR: {
        debug_type t = parse_coff_type(r, c, index, inner, aux, use_aux);
        return t ? debug_build_pointer_type(m, t) : nullptr;
      }
      case DT_FCN: {
        debug_type t = parse_coff_type(r, c, index, inner, aux, use_aux);
        return t ? debug_build_function_type(m, t, nullptr, false) : nullptr;
      }
      case DT_ARY: {
        // The first dimension is this array's; the others move down.
        coff_auxent rest;
        // Without an auxiliary entry the dimension stays 0, so the upper bound becomes -1, which
        // prints as a[].
        long dimension = 0;
        if (aux) {
          rest = *aux;
          dimension = rest.dimen[0];
          // For grid[3][4] this array takes 3, and the element type sees 4 as its first dimension.
          for (int i = 0; i < 3; ++i) rest.dimen[i] = rest.dimen[i + 1];
          rest.dimen[3] = 0;
        }
        // Passing false stops an untagged struct element from reading members off the cursor. The
        // copied entry is still passed for its tag and remaining dimensions.
        debug_type element = parse_coff_type(r, c, index, inner, aux ? &rest : nullptr, false);
        if (!element) return nullptr;
        return debug_build_array_type(m, element, basic_type(r, 4), 0, dimension - 1, false);
      }
      default:
        report_nonfatal_message(_("parse_coff_type: Bad type code 0x%x"), type);
        return nullptr;
    }
  }
  // The tag is looked up before use_aux is considered, so array elements find theirs too. An empty
  // slot means the tagged type is not finished, as when a struct holds a pointer to itself. The
  // indirect type then refers to the slot, which is filled later.
  if (aux && aux->tagndx > 0) {
    debug_type* slot = coff_type_slot(r, aux->tagndx);
    if (!slot) return nullptr;
    if (*slot) return *slot;
    return debug_build_indirect_type(m, slot, nullptr);
  }
  if (!use_aux) aux = nullptr;
  unsigned code = type & r->layout.base_mask;
  debug_type t;
  if (code == 8 || code == 9)
    t = aux ? read_struct(r, c, code == 8, aux) : debug_build_struct_type(m, code == 8, 0, nullptr);
  else if (code == 10)
    t = aux ? read_enum(r, c, aux) : debug_build_enum_type(m, nullptr, nullptr);
  else
    return basic_type(r, code);
  if (!t) return nullptr;
  // Stored under the symbol's own index, where a later tagndx will look. This happens after the
  // members have been read, so they still see an empty slot.
  debug_type* slot = coff_type_slot(r, index);
  if (!slot) return nullptr;
  *slot = t;
  return t;
}

// Enters one typed symbol in the model, and returns false when the model refuses it. Classes
// without a case are accepted and ignored.
bool coff_record_symbol(coff_reader* r, const coff_symbol* s, long index, debug_type type, bool within_function) {
  debug_info_model* m = r->model;
  switch (s->ent.sclass) {
    case C_AUTO:
      return debug_record_variable(m, s->name, type, DEBUG_LOCAL, s->address);
    case C_EXT:
    case C_WEAKEXT:
      return debug_record_variable(m, s->name, type, DEBUG_GLOBAL, s->address);
    case C_STAT:
      return debug_record_variable(m, s->name, type, within_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC, s->address);
    case C_REG:
      return debug_record_variable(m, s->name, type, DEBUG_REGISTER, s->address);
    case C_ARG:
      return debug_record_parameter(m, s->name, type, DEBUG_PARM_STACK, s->address);
    case C_REGPARM:
      return debug_record_parameter(m, s->name, type, DEBUG_PARM_REG, s->address);
    case C_TPDEF:
      return debug_name_type(m, s->name, type) != nullptr;
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      debug_type tagged = debug_tag_type(m, s->name, type);
      if (!tagged) return false;
      // Replaces the untagged type that parse_coff_type put in this slot, so later references get
      // the type with its tag name.
      debug_type* slot = coff_type_slot(r, index);
      if (!slot) return false;
      *slot = tagged;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

// Walks the list once and stops with false at the first failure, leaving in the model what was
// recorded so far. A function takes two steps: its own symbol is only remembered, and the .bf that
// follows records it.
bool coff_read_debug_info(const coff_symbol* symbols, size_t count, const coff_type_layout& layout,
                          debug_info_model* model) {
  coff_reader r{model, layout, {}};
  coff_cursor c{symbols, count};
  const char* fnname = nullptr;
  int fnclass = 0;
  unsigned fntype = 0;
  uint64_t fnend = 0;
  const std::vector<coff_lineno>* fnlines = nullptr;
  bool within_function = false;
  long next_file = -1;
  while (c.position < c.count) {
    const coff_symbol* s;
    long index;
    const coff_auxent* aux;
    if (!next_symbol(&c, &s, &index, &aux)) return false;
    // A FILE symbol's value is the index of the next one. When that index holds some other class,
    // the file's symbols are over and the rest are filed under *globals*.
    if (index == next_file && s->ent.sclass != C_FILE && !debug_set_filename(model, "*globals*")) return false;
    switch (s->ent.sclass) {
      case C_EFCN:
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN:
        continue;
      case C_FILE:
        next_file = static_cast<long>(s->address);
        if (!debug_set_filename(model, s->name)) return false;
        continue;
      case C_STAT:
        // Statics with type word 0, such as .text, carry no type to record.
        if (s->ent.type == 0) continue;
        [[fallthrough]];
      case C_EXT:
      case C_WEAKEXT:
        if (derived_field(&r, s->ent.type) == DT_FCN) {
          fnname = s->name;
          fnclass = s->ent.sclass;
          fntype = s->ent.type;
          // Address plus size, or 0 when the size is unknown, so that the .ef address wins the
          // later comparison.
          fnend = aux ? s->address + aux->size : 0;
          fnlines = &s->lines;
          continue;
        }
        break;
      case C_FCN:
        if (strcmp(s->name, ".bf") == 0) {
          if (!fnname) {
            report_nonfatal_message(_("%ld: .bf without preceding function"), index);
            return false;
          }
          // The remembered word still has its function derivation: 0x24 becomes 4, the return type
          // int. The entry at hand belongs to .bf, not to the function, so null is passed.
          debug_type rtype = parse_coff_type(&r, &c, index, without_first_derived(&r, fntype), nullptr, false);
          if (!rtype ||
              !debug_record_function(model, fnname, rtype, fnclass == C_EXT || fnclass == C_WEAKEXT, s->address))
            return false;
          if (fnlines && !fnlines->empty()) {
            unsigned long base = aux && aux->lnno ? aux->lnno - 1 : 0;
            for (size_t i = 1; i < fnlines->size() && (*fnlines)[i].line != 0; ++i)
              if (!debug_record_line(model, (*fnlines)[i].line + base, (*fnlines)[i].offset + s->section_vma))
                return false;
          }
          // Cleared so that another .bf without a new function symbol is reported instead of
          // recording this function twice.
          fnname = nullptr;
          fnlines = nullptr;
          within_function = true;
        } else if (strcmp(s->name, ".ef") == 0) {
          if (!within_function) {
            report_nonfatal_message(_("%ld: unexpected .ef\n"), index);
            return false;
          }
          // Takes the later of the .ef address and the end from the size: 0x1030 against 0x1040
          // gives 0x1040.
          if (!debug_end_function(model, s->address > fnend ? s->address : fnend)) return false;
          fnend = 0;
          within_function = false;
        }
        continue;
      case C_BLOCK:
        if (strcmp(s->name, ".bb") == 0) {
          if (!debug_start_block(model, s->address)) return false;
        } else if (strcmp(s->name, ".eb") == 0) {
          if (!debug_end_block(model, s->address)) return false;
        }
        continue;
      default:
        break;
    }
    // For a struct, union or enum tag this call also moves the cursor past the members, so the
    // loop goes on with the symbol after them.
    debug_type type = parse_coff_type(&r, &c, index, s->ent.type, aux, true);
    if (!type || !coff_record_symbol(&r, s, index, type, within_function)) return false;
  }
  return true;
}

}  // namespace dumper
