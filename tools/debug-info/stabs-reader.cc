// The stabs reader's entry stream: compilation units, include files,
// functions, blocks, line numbers and symbol strings.
#include "tools/debug-info/stabs-reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "utility/xmalloc.h"

namespace dumper {

// Turns a stream of stab entries into calls that build a debug_info_model. stabs_begin makes the
// state, stabs_process_entry takes the entries in stream order, stabs_finish closes what is still
// open and stabs_free releases the state. Entries for files, blocks and lines are handled as they
// arrive; the other strings go to parse_symbol_string, which splits them into a name, a descriptor
// and a type. Local variables and source names wait in the state until a later entry settles where
// they belong. A false return means that the entry could not be used.
debug_vma stabs_read_number(const char** pp, bool* overflow) {
  if (overflow) *overflow = false;
  const char* orig = *pp;
  if (*orig == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the text choose: 10 is ten, 010 is eight and 0x10 is sixteen. *pp then moves to
  // the first unread character, also on overflow.
  unsigned long value = strtoul(orig, &end, 0);
  *pp = end;
  // ULONG_MAX is both a real result and the overflow mark of strtoul, so only that value together
  // with errno counts as overflow. errno is cleared above because strtoul never resets it.
  if (value + 1 != 0 || errno == 0) {
    // strtoul negates in unsigned arithmetic, so going through long restores the sign: "-128"
    // gives a value whose signed reading is -128.
    if (*orig == '-') return debug_vma(debug_signed_vma(long(value)));
    return debug_vma(value);
  }
  if (overflow)
    *overflow = true;
  else
    stabs_warning(orig, "numeric overflow");
  return 0;
}

void stabs_warning(const char* text, const char* message) { fprintf(stderr, _("Warning: %s: %s\n"), _(message), text); }

void stabs_report_bad_entry(const char* text) { fprintf(stderr, _("Bad stab: %s\n"), text); }

// The position in file_types is the file number of a (file,index) type number, so each call uses
// up the next number. all_type_files owns new tables while file_types only borrows, which lets one
// table stand under several numbers.
void stabs_add_type_file(stabs_reader_state* state, stabs_type_file* shared) {
  if (!shared) {
    state->all_type_files.push_back(std::make_unique<stabs_type_file>());
    shared = state->all_type_files.back().get();
  }
  state->file_types.push_back(shared);
}

stabs_reader_state* stabs_begin(debug_info_model*, Zuk_file* file, bool sections, Zuk_symbol** symbols,
                                long symbol_count) {
  auto* state = new stabs_reader_state;
  state->file = file;
  state->sections = sections;
  state->symbols = symbols;
  state->symbol_count = symbol_count;
  // File number 0 has to exist from the start, since a bare number such as 9 means index 9 of file
  // 0.
  stabs_add_type_file(state, nullptr);
  return state;
}

void stabs_free(stabs_reader_state* state) {
  if (!state) return;
  free(state->so_string);
  while (state->pending) {
    stabs_pending_variable* next = state->pending->next;
    delete state->pending;
    state->pending = next;
  }
  delete state;
}

// Locals are announced before the N_LBRAC of their block, so inside a function they wait on the
// pending list. Globals, statics, anything outside a function and anything under an N_OPT not
// naming gcc go to the model at once.
bool stabs_add_variable(debug_info_model* model, stabs_reader_state* state, const char* name, debug_type type,
                        debug_var_kind kind, debug_vma value) {
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || !state->within_function ||
      (state->gcc_compiled == 0 && state->n_opt_found))
    return debug_record_variable(model, name, type, kind, value);
  auto* v = new stabs_pending_variable{state->pending, name, type, kind, value};
  state->pending = v;
  return true;
}

// Takes from the head, so variables reach the model in the reverse of their arrival: i, r, s are
// recorded as s, r, i. A node leaves the list only once the model has accepted it, so after a
// failure stabs_free still finds it.
bool stabs_flush_pending_variables(debug_info_model* model, stabs_reader_state* state) {
  while (state->pending) {
    stabs_pending_variable* v = state->pending;
    if (!debug_record_variable(model, v->name, v->type, v->kind, v->value)) return false;
    state->pending = v->next;
    delete v;
  }
  return true;
}

namespace {

// Leftover variables are flushed while the function is still open, or they would land outside it.
// Setting function_end to all ones marks the end as unknown for the next function.
bool end_function(debug_info_model* model, stabs_reader_state* state, debug_vma address) {
  if (!stabs_flush_pending_variables(model, state) || !debug_end_function(model, address)) return false;
  state->within_function = false;
  state->function_end = ~debug_vma(0);
  return true;
}

// The value of the symbol-table symbol called NAME (the target's leading
// character dropped), or VALUE when there is none.
debug_vma global_symbol_value(stabs_reader_state* state, const char* name, debug_vma value) {
  char leading = state->file && state->file->target ? state->file->target->leading_char : '\0';
  for (long i = 0; i < state->symbol_count; ++i) {
    const Zuk_symbol* s = state->symbols[i];
    if (!s || !s->name) continue;
    const char* n = s->name;
    if (leading != '\0' && *n == leading) ++n;
    if (strcmp(n, name) == 0) return zuk_symbol_address(s);
  }
  return value;
}

// Reads and drops every ";"-introduced type after a function or prototype.
bool skip_declared_types(debug_info_model* model, stabs_reader_state* state, const char** p) {
  while (**p == ';') {
    ++*p;
    if (!stabs_read_type(model, state, nullptr, p, nullptr)) return false;
  }
  return true;
}

bool parse_symbol_string(debug_info_model* model, stabs_reader_state* state, int stabtype, debug_vma value,
                         const char* string) {
  const char* p = strchr(string, ':');
  if (!p) return true;
  // A "::" belongs to the name, so the search resumes after it: in "a::b:t1" it passes index 1 and
  // stops at the colon at index 4. "a::b" has no such colon and is rejected.
  while (p[1] == ':') {
    p = strchr(p + 2, ':');
    if (!p) {
      stabs_report_bad_entry(string);
      return false;
    }
  }
  const char* name = nullptr;
  bool named_special = false;
  if (string[0] == '$') {
    switch (string[1]) {
      case 't':
        name = "this";
        named_special = true;
        break;
      case 'e':
        name = "eh_throw";
        named_special = true;
        break;
      case 'v':
      case '_':
      case 'X':
        break;
      default:
        stabs_warning(string, "unknown C++ encoded name");
        break;
    }
  }
  if (!named_special) {
    if (p == string || (string[0] == ' ' && p == string + 1))
      name = nullptr;
    else
      name = debug_model_strndup(model, string, size_t(p - string));
  }

  ++p;
  int descriptor;
  // A type number directly after the colon means that the descriptor was left out and the entry is
  // a local, as in "i:(0,-1)". p stays put so that stabs_read_type still sees the number.
  if ((*p >= '0' && *p <= '9') || *p == '(' || *p == '-') {
    descriptor = 'l';
  } else if (*p == '\0') {
    stabs_report_bad_entry(string);
    return false;
  } else {
    descriptor = *p++;
  }

  debug_type type;
  debug_type* slot = nullptr;
  switch (descriptor) {
    case 'c': {
      if (*p != '=') {
        stabs_report_bad_entry(string);
        return false;
      }
      ++p;
      char kind = *p;
      if (kind != '\0') ++p;
      switch (kind) {
        case 'r':
          return debug_record_float_constant(model, name, strtod(p, nullptr));
        case 'i':
          return debug_record_integer_constant(model, name, debug_vma(debug_signed_vma(atoi(p))));
        case 'e':
          type = stabs_read_type(model, state, nullptr, &p, nullptr);
          if (!type) return false;
          if (*p != ',') {
            stabs_report_bad_entry(string);
            return false;
          }
          return debug_record_typed_constant(model, name, type, debug_vma(debug_signed_vma(atoi(p + 1))));
        default:
          stabs_report_bad_entry(string);
          return false;
      }
    }
    case 'C':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && debug_record_label(model, name, type, value);
    case 'f':
    case 'F':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      if (!type || !debug_record_function(model, name, type, descriptor == 'F', value)) return false;
      return skip_declared_types(model, state, &p);
    case 'G':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (name) value = global_symbol_value(state, name, value);
      return stabs_add_variable(model, state, name, type, DEBUG_GLOBAL, value);
    case 'l':
    case 's':
    case 'X':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && stabs_add_variable(model, state, name, type, DEBUG_LOCAL, value);
    case 'p':
      if (*p != 'F') {
        type = stabs_read_type(model, state, nullptr, &p, nullptr);
      } else {
        ++p;
        type = stabs_read_type(model, state, nullptr, &p, nullptr);
        if (type) type = debug_build_pointer_type(model, debug_build_function_type(model, type, nullptr, false));
      }
      return type && debug_record_parameter(model, name, type, DEBUG_PARM_STACK, value);
    case 'P':
      // In an N_FUN entry P introduces a list of types rather than a parameter, so nothing is
      // recorded.
      if (stabtype == N_FUN) return skip_declared_types(model, state, &p);
      [[fallthrough]];
    case 'R':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && debug_record_parameter(model, name, type, DEBUG_PARM_REG, value);
    case 'r':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && stabs_add_variable(model, state, name, type, DEBUG_REGISTER, value);
    case 'S':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && stabs_add_variable(model, state, name, type, DEBUG_STATIC, value);
    case 't':
      type = stabs_read_type(model, state, name, &p, &slot);
      if (!type) return false;
      if (!name) return true;
      type = debug_name_type(model, name, type);
      if (!type) return false;
      // The slot of the type number now gets the named type, so that a later reference by number
      // finds the name and not the bare type.
      if (slot) *slot = type;
      return true;
    case 'T': {
      bool synonym = false;
      if (*p == 't') {
        synonym = true;
        ++p;
      }
      type = stabs_read_type(model, state, name, &p, &slot);
      if (!type) return false;
      if (!name) return true;
      bool self_crossref = state->self_crossref;
      type = debug_tag_type(model, name, type);
      if (!type) return false;
      if (slot) *slot = type;
      // A tag whose definition is a reference to itself stays on the list: filling its slot here
      // would make a forward type that leads back to itself. stabs_finish gives it an undefined
      // type instead.
      if (!self_crossref) {
        // Walking by the address of the link unlinks the first and later nodes alike. The node is
        // not freed, since the forward type made for the tag resolves through its slot.
        for (stabs_undefined_tag** pst = &state->tags; *pst; pst = &(*pst)->next) {
          if (strcmp((*pst)->name, name) == 0) {
            (*pst)->slot = type;
            *pst = (*pst)->next;
            break;
          }
        }
      }
      if (synonym) {
        type = debug_name_type(model, name, type);
        if (!type) return false;
        if (slot) *slot = type;
      }
      return true;
    }
    case 'V':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && stabs_add_variable(model, state, name, type, DEBUG_LOCAL_STATIC, value);
    case 'v':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && debug_record_parameter(model, name, type, DEBUG_PARM_REFERENCE, value);
    case 'a':
      type = stabs_read_type(model, state, nullptr, &p, nullptr);
      return type && debug_record_parameter(model, name, type, DEBUG_PARM_REF_REG, value);
    case 'Y':
      // A namespace mapping "Yn0name;": skipped.
      if (p[0] != '\0' && p[1] == 'n' && p[2] == '0') return true;
      stabs_report_bad_entry(string);
      return false;
    default:
      stabs_report_bad_entry(string);
      return false;
  }
}

}  // namespace

bool stabs_process_entry(debug_info_model* model, stabs_reader_state* state, int type, int desc, debug_vma value,
                         const char* string) {
  if (!string) string = "";
  // N_SO text is held back because a directory and a file name may come as two entries. Anything
  // but another non-empty N_SO with the same value completes it, and the new unit gets a fresh
  // type table and compiler marks before the current entry is handled.
  if (state->so_string && (type != N_SO || *string == '\0' || value != state->so_value)) {
    char* name = debug_model_strdup(model, state->so_string);
    free(state->so_string);
    state->so_string = nullptr;
    if (!debug_set_filename(model, name)) return false;
    state->main_filename = name;
    state->gcc_compiled = 0;
    state->n_opt_found = false;
    // At most one of the two bases added to block addresses is non-zero: with sections only the
    // function start is set, without them only this one.
    if (!state->sections) state->file_start_offset = state->so_value;
    // Forward types may still point into the old type files: they stay
    // owned by the state and only the table is replaced.
    state->file_types.clear();
    stabs_add_type_file(state, nullptr);
  }

  switch (type) {
    case N_FN_SEQ:
    case N_WARNING:
    case N_FN:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM:
      return true;

    case N_LBRAC:
      if (state->n_opt_found && desc == 1) return true;
      if (!state->within_function) {
        fputs(_("N_LBRAC not within function\n"), stderr);
        return false;
      }
      // The block is opened before the flush because the pending variables came ahead of its
      // N_LBRAC yet belong inside it. N_RBRAC flushes before closing, while its block is still the
      // current one.
      if (!debug_start_block(model, value + state->file_start_offset + state->function_start_offset)) return false;
      if (!stabs_flush_pending_variables(model, state)) return false;
      ++state->block_depth;
      return true;

    case N_RBRAC:
      if (state->n_opt_found && desc == 1) return true;
      if (!stabs_flush_pending_variables(model, state)) return false;
      if (!debug_end_block(model, value + state->file_start_offset + state->function_start_offset)) return false;
      --state->block_depth;
      if (state->block_depth < 0) {
        fputs(_("Too many N_RBRACs\n"), stderr);
        return false;
      }
      return true;

    case N_SO:
      if (state->within_function) {
        debug_vma end = value;
        if (*string != '\0' && state->function_end != ~debug_vma(0) && state->function_end < end)
          end = state->function_end;
        if (!end_function(model, state, end)) return false;
      }
      if (*string == '\0') return true;
      if (!state->so_string) {
        state->so_string = xstrdup(string);
      } else if (string[0] == '/') {
        free(state->so_string);
        state->so_string = xstrdup(string);
      } else {
        std::string joined = std::string(state->so_string) + string;
        free(state->so_string);
        state->so_string = xstrdup(joined.c_str());
      }
      state->so_value = value;
      return true;

    case N_SOL:
      return debug_start_source(model, debug_model_strdup(model, string));

    case N_BINCL: {
      state->all_includes.push_back(std::make_unique<stabs_include_file>());
      stabs_include_file* inc = state->all_includes.back().get();
      inc->name = debug_model_strdup(model, string);
      inc->value = value;
      inc->file_number = int(state->file_types.size());
      inc->next = state->includes;
      state->includes = inc;
      inc->next_stack = state->bincl_stack;
      state->bincl_stack = inc;
      stabs_add_type_file(state, nullptr);
      return debug_start_source(model, inc->name);
    }

    case N_EINCL: {
      const char* name = state->main_filename;
      stabs_include_file* top = state->bincl_stack;
      if (top) {
        state->bincl_stack = top->next_stack;
        // Saving the table lets a later N_EXCL reuse its types. The index is checked because a new
        // unit clears file_types and can leave it shorter.
        if (top->file_number >= 0 && size_t(top->file_number) < state->file_types.size())
          top->saved = state->file_types[size_t(top->file_number)];
        if (state->bincl_stack) name = state->bincl_stack->name;
      }
      return debug_start_source(model, name);
    }

    case N_EXCL: {
      stabs_include_file* found = nullptr;
      for (stabs_include_file* l = state->includes; l; l = l->next) {
        if (l->value == value && strcmp(l->name, string) == 0) {
          found = l;
          break;
        }
      }
      if (!found) stabs_warning(string, "Undefined N_EXCL");
      // A table is added even when nothing matches, or the file numbers of later includes would be
      // off by one. An include that was never closed has no saved table and also gets an empty
      // one.
      stabs_add_type_file(state, found ? found->saved : nullptr);
      return true;
    }

    case N_SLINE:
      return debug_record_line(model, static_cast<unsigned long>(desc & 0xffff),
                               value + (state->within_function ? state->function_start_offset : 0));

    case N_BCOMM:
      return debug_start_common_block(model, string);

    case N_ECOMM:
      return debug_end_common_block(model, string);

    case N_OPT:
      if (strcmp(string, "gcc2_compiled.") == 0)
        state->gcc_compiled = 2;
      else if (strcmp(string, "gcc_compiled.") == 0)
        state->gcc_compiled = 1;
      else
        state->n_opt_found = true;
      return true;

    case N_FUN:
      if (*string == '\0') {
        if (state->within_function) {
          // With sections the closing entry carries the length: 0x10 for a function at 0x100 ends
          // it at 0x110.
          if (state->sections) value += state->function_start_offset;
          if (!end_function(model, state, value)) return false;
        }
        return true;
      }
      // Keeps the lowest address of the named N_FUN entries seen inside the function, as a bound
      // on its end when the next function or file starts.
      if (state->within_function && (state->function_end == ~debug_vma(0) || value < state->function_end))
        state->function_end = value;
      break;

    default:
      break;
  }

  const char* colon = strchr(string, ':');
  if (colon && (colon[1] == 'f' || colon[1] == 'F')) {
    if (state->within_function) {
      debug_vma end = value;
      if (state->function_end != ~debug_vma(0) && state->function_end < end) end = state->function_end;
      if (!end_function(model, state, end)) return false;
    }
    if (state->sections) state->function_start_offset = value;
    state->within_function = true;
  }
  return parse_symbol_string(model, state, type, value, string);
}

bool stabs_finish(debug_info_model* model, stabs_reader_state* state) {
  if (state->within_function) {
    if (!stabs_flush_pending_variables(model, state) || !debug_end_function(model, state->function_end)) return false;
    state->within_function = false;
    state->function_end = ~debug_vma(0);
  }
  // Tags still listed were never defined. Filling their slots makes the forward types resolve, so
  // this has to run before the model is printed; a tag of unknown kind becomes a struct.
  for (stabs_undefined_tag* t = state->tags; t; t = t->next) {
    debug_type_kind kind = t->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : t->kind;
    t->slot = debug_make_undefined_type(model, t->name, kind);
    if (!t->slot) return false;
  }
  return true;
}

}  // namespace dumper
