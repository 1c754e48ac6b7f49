// Decoding a driver command line against the option table: the lookup
// with its prefix chains and "--" abbreviations, the rewrite rules for long
// and negated spellings, argument forms, aliases, languages, argument
// conversion, canonical words and the pruning of cancelled options.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/drivers-common/block-pool.h"
#include "utility/xmalloc.h"

using namespace driver_options;

using namespace utility_drivers_common;

// Turns command words into decoded_option records by looking them up in the sorted option table,
// and drops options that later ones cancel. decode_command_line feeds each dash word to
// decode_cmdline_option, which tries find_option on the word as written, then on rewritten
// spellings, collects the argument, follows an alias and converts the value; prune_options then
// filters the list. Strings built on the way live on this shared obstack, so init_option_obstack
// must run before anything that builds one. Problems are recorded as error bits in the record,
// while broken table rules trip internal assertions.
obstack option_obstack;

// Rules are tried from top to bottom until a rewritten spelling is found in the table, so order
// matters. "--warn-no-unused" is looked up as -Wno-unused first, and only if that fails as
// -Wunused with value 0. The catch-all "--" must stay behind the more specific long forms. An
// empty second word accepts whatever word comes next.
const option_prefix_rule option_prefix_map[17] = {
    {"-Wno-", nullptr, "-W", false, true},        {"-fno-", nullptr, "-f", false, true},
    {"-mno-", nullptr, "-m", false, true},        {"--debug=", nullptr, "-g", false, false},
    {"--machine-", nullptr, "-m", true, false},   {"--machine-no-", nullptr, "-m", false, true},
    {"--machine=", nullptr, "-m", false, false},  {"--machine=no-", nullptr, "-m", false, true},
    {"--machine", "", "-m", false, false},        {"--machine", "no-", "-m", false, true},
    {"--optimize=", nullptr, "-O", false, false}, {"--std=", nullptr, "-std=", false, false},
    {"--std", "", "-std=", false, false},         {"--warn-", nullptr, "-W", true, false},
    {"--warn-no-", nullptr, "-W", false, true},   {"--", nullptr, "-f", true, false},
    {"--no-", nullptr, "-f", false, true},
};

namespace {

void* pool_chunk(size_t size) { return block_pool_allocate(size); }
void pool_release(void* chunk) { block_pool_release(chunk); }

bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

char* obstack_string(const char* s, size_t n) { return obstack_copy_string(&option_obstack, s, n); }

// The language rule shared by decoding and generated options.
bool wrong_language(const option_descriptor* row, unsigned mask) {
  uint32_t flags = row->flags;
  if (!(flags & mask)) return true;
  // A target row that also names languages or the driver must match the mask in one of those;
  // sharing only the target or common bit is not enough. A row with CLASS_TARGET and CLASS_DRIVER
  // is thus wrong for a mask of CLASS_TARGET alone, but right for CLASS_DRIVER.
  if ((flags & CLASS_TARGET) && (flags & (CL_LANG_ALL | CLASS_DRIVER)) &&
      !(flags & mask & ~(CLASS_COMMON | CLASS_TARGET)))
    return true;
  return false;
}

// The words joined by one blank, an empty word shown as "".
const char* command_text_of(const char* const* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (i) obstack_grow_byte(&option_obstack, ' ');
    if (!*words[i])
      obstack_grow_bytes(&option_obstack, "\"\"", 2);
    else
      obstack_grow_bytes(&option_obstack, words[i], strlen(words[i]));
  }
  // The terminator has to be grown by hand before the object is closed; the next grow then starts
  // a new string.
  obstack_grow_byte(&option_obstack, '\0');
  return static_cast<const char*>(obstack_finish_object(&option_obstack));
}

}  // namespace

void init_option_obstack() { _obstack_begin(&option_obstack, block_pool_block_size, 0, pool_chunk, pool_release); }

// The argument list must end in a null pointer, the only thing that stops the loop. Empty strings
// are allowed and add nothing. The result lives on the obstack and is not for free().
char* option_strings_concat(const char* first, ...) {
  va_list ap;
  va_start(ap, first);
  for (const char* s = first; s; s = va_arg(ap, const char*)) obstack_grow_bytes(&option_obstack, s, strlen(s));
  va_end(ap);
  obstack_grow_byte(&option_obstack, '\0');
  return static_cast<char*>(obstack_finish_object(&option_obstack));
}

// Takes the text without its first dash, hence the "+ 1" on each row's text; text_length leaves
// that dash out too. Returns the first match on the chain that shares a class with the mask, else
// the first match of another class, else OPTION_UNKNOWN. The caller must therefore check the
// language itself.
uint64_t find_option(const char* text, unsigned mask) {
  size_t lo = 0, hi = option_count;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    const option_descriptor* row = &option_table[mid];
    // Comparing only the row's own length makes a row that begins the text count as equal, so the
    // search moves up past it. For "O2" the row "-O" compares equal and becomes lo.
    if (strncmp(text, row->text + 1, row->text_length) < 0)
      hi = mid;
    else
      lo = mid;
  }
  size_t text_length = strlen(text);
  uint64_t remembered = OPTION_UNKNOWN;
  for (size_t i = lo; i != NO_OPTION; i = option_table[i].prefix_chain) {
    const option_descriptor* row = &option_table[i];
    // A row matches if it is the whole text, or if it begins the text and takes a joined argument.
    // The length test comes first, so memcmp stays inside the text.
    if (row->text_length <= text_length && !memcmp(text, row->text + 1, row->text_length) &&
        (text[row->text_length] == '\0' || (row->flags & ARG_JOINED))) {
      if (row->flags & mask) return i;
      if (remembered == OPTION_UNKNOWN) remembered = i;
    }
  }
  if (remembered == OPTION_UNKNOWN && text[0] == '-') {
    // Abbreviations of "--" options: the rows after the search position
    // that the text begins.
    uint64_t accepted = OPTION_UNKNOWN;
    // The first candidate is treated apart: it is accepted only if it takes no joined argument,
    // since the abbreviation leaves no place for one.
    bool first = true;
    for (size_t i = lo + 1; i < option_count; ++i) {
      const option_descriptor* row = &option_table[i];
      // The table is sorted, so the rows that the text begins stand together and the first
      // mismatch ends them.
      if (strncmp(row->text + 1, text, text_length) != 0) break;
      if (first) {
        first = false;
        if (!(row->flags & ARG_JOINED))
          accepted = i;
        else
          return OPTION_UNKNOWN;
        continue;
      }
      const option_descriptor* prior = accepted == OPTION_UNKNOWN ? nullptr : &option_table[accepted];
      // A joined row that is the accepted one plus a single character does not make the text
      // ambiguous. For "-hel", "--help" is accepted with length 5, and "--help=" has length 6 and
      // the same first six characters. Another row, as for "-print-m", gives up.
      if (prior && (row->flags & ARG_JOINED) && row->text_length == prior->text_length + 1 &&
          !strncmp(row->text, prior->text, prior->text_length + 1))
        continue;
      return OPTION_UNKNOWN;
    }
    if (accepted != OPTION_UNKNOWN) return accepted;
  }
  return remembered;
}

// Returns -1 for text that is not a number; real results are never negative, so the two cannot be
// confused. Empty text gives 0, and a leading zero without x stays decimal, so "010" is 10.
int parse_unsigned_argument(const char* text) {
  // The result is an int: a value beyond INT_MAX is no non-negative
  // integer, rather than one that wraps into a negative number.
  unsigned long long value = 0;
  const char* p = text;
  if ((p[0] == '0') && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    // "0x" without digits is refused here; the loop alone would let it pass as 0.
    if (!*p) return -1;
    for (; *p; ++p) {
      if (!isxdigit(static_cast<unsigned char>(*p))) return -1;
      int digit = isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(*p) - 'a' + 10);
      value = value * 16 + unsigned(digit);
      // Checking after each digit keeps value at or below INT_MAX before the next multiplication,
      // so it cannot overflow however long the text is. "0x80000000" fails on its last digit.
      if (value > INT_MAX) return -1;
    }
    return int(value);
  }
  for (; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    value = value * 10 + unsigned(*p - '0');
    if (value > INT_MAX) return -1;
  }
  return int(value);
}

// Leaves *value untouched when nothing matches, so callers must test the result before reading it.
bool enum_argument_to_value(const option_enum_value* values, const char* text, int* value, unsigned mask) {
  for (const option_enum_value* v = values; v->text; ++v) {
    // Entries with flag bit 2 exist only for a mask that includes the driver.
    if ((v->flags & 2) && !(mask & CLASS_DRIVER)) continue;
    if (!strcmp(v->text, text)) {
      *value = v->value;
      return true;
    }
  }
  return false;
}

// True means an entry with flag bit 1 was found. Otherwise *text still gets the first entry with
// that number, or null if there is none, so false does not mean that text is unset.
bool enum_value_to_argument(const option_enum_value* values, const char** text, int value, unsigned mask) {
  const char* fallback = nullptr;
  for (const option_enum_value* v = values; v->text; ++v) {
    if ((v->flags & 2) && !(mask & CLASS_DRIVER)) continue;
    if (v->value != value) continue;
    if (v->flags & 1) {
      *text = v->text;
      return true;
    }
    if (!fallback) fallback = v->text;
  }
  *text = fallback;
  return false;
}

bool opt_enum_arg_to_value(uint64_t option, const char* text, int* value, unsigned mask) {
  // The special indices beyond the table, such as OPTION_UNKNOWN, must not get here, because the
  // index is used directly on the table.
  internal_assert(option < option_count && option_table[option].variable_kind == VAR_ENUM);
  return enum_argument_to_value(option_enums[option_table[option].enum_index].values, text, value, mask);
}

void generate_canonical_option(uint64_t option, const char* argument, int value, decoded_option* decoded) {
  const option_descriptor* row = &option_table[option];
  const char* word = row->text;
  // Value 0 alone stands for negation here. A -W, -f or -m row whose argument may convert to 0
  // needs no_negative set to keep its plain spelling.
  if (value == 0 && !row->no_negative && word[0] == '-' && (word[1] == 'W' || word[1] == 'f' || word[1] == 'm')) {
    char letter[2] = {word[1], '\0'};
    // For "-Wunused" the pieces are "-", "W", "no-" and "unused", giving "-Wno-unused".
    word = option_strings_concat("-", letter, "no-", word + 2, nullptr);
  }
  for (auto& c : decoded->canonical) c = nullptr;
  if (argument) {
    // With separate_alias_only the two-word form belongs to the alias, so the argument is joined
    // to the row's own text instead.
    if ((row->flags & ARG_SEPARATE) && !row->separate_alias_only) {
      decoded->canonical[0] = word;
      decoded->canonical[1] = argument;
      decoded->canonical_count = 2;
    } else {
      internal_assert(row->flags & ARG_JOINED);
      decoded->canonical[0] = option_strings_concat(word, argument, nullptr);
      decoded->canonical_count = 1;
    }
  } else {
    decoded->canonical[0] = word;
    decoded->canonical_count = 1;
  }
}

// Builds a record from a table index rather than from words. Argument and value are stored as
// given, without conversion or alias lookup, and a wrong language is the only error it can set.
void generate_option(uint64_t option, const char* argument, int value, unsigned mask, decoded_option* decoded) {
  const option_descriptor* row = &option_table[option];
  decoded->option_index = option;
  decoded->warning_message = nullptr;
  decoded->argument = argument;
  decoded->value = value;
  decoded->errors = wrong_language(row, mask) ? ERR_WRONG_LANGUAGE : 0;
  generate_canonical_option(option, argument, value, decoded);
  // generate_canonical_option yields one or two words, so another count means it was changed
  // without this switch.
  switch (decoded->canonical_count) {
    case 1:
      decoded->command_text = decoded->canonical[0];
      break;
    case 2:
      decoded->command_text = option_strings_concat(decoded->canonical[0], " ", decoded->canonical[1], nullptr);
      break;
    default:
      internal_unreachable();
  }
}

// The record shares the caller's string rather than copying it, so the string must outlive the
// record. decode_command_line also uses this for the program name and then replaces the index.
void make_input_file_option(const char* file, decoded_option* decoded) {
  decoded->option_index = OPTION_INPUT_FILE;
  decoded->warning_message = nullptr;
  decoded->argument = file;
  decoded->command_text = file;
  decoded->canonical[0] = file;
  decoded->canonical[1] = decoded->canonical[2] = decoded->canonical[3] = nullptr;
  decoded->canonical_count = 1;
  decoded->value = 1;
  decoded->errors = 0;
}

// Decodes the option at argv[0], which must start with a dash, and returns how many words it used,
// from 1 to 4. The words must end in a null pointer, since looking for arguments stops only there.
unsigned decode_cmdline_option(const char* const* argv, unsigned mask, decoded_option* decoded) {
  const char* word = argv[0];
  const char* carrier = word;  // the word that carries the option's text
  int value = 1;
  unsigned extra_words = 0;
  // Where the argument starts in the carrying word, relative to where it
  // would start in the row's own spelling.
  ptrdiff_t adjust = 0;
  // The spelling as written wins; rewriting is tried only if no row matches, and a row of another
  // language counts as a match.
  uint64_t index = find_option(word + 1, mask);
  for (const option_prefix_rule& rule : option_prefix_map) {
    if (index != OPTION_UNKNOWN) break;
    if (!starts_with(word, rule.first_word)) continue;
    if (rule.second_word && (!argv[1] || !starts_with(argv[1], rule.second_word))) continue;
    // Set anew for each rule, because an earlier rule whose lookup failed may have left its own
    // values.
    value = rule.negated ? 0 : 1;
    extra_words = rule.second_word ? 1 : 0;
    const char* matched = rule.second_word ? rule.second_word : rule.first_word;
    const char* rest = (rule.second_word ? argv[1] : word) + strlen(matched);
    // Keeps a bare "--" from turning into "-f".
    if (rule.needs_more_text && !*rest) continue;
    char* built = option_strings_concat(rule.replacement, rest, nullptr);
    index = find_option(built + 1, mask);
    if (index != OPTION_UNKNOWN) {
      carrier = rule.second_word ? argv[1] : word;
      // For "-Wno-unused" this is 5 - 2 = 3. The row "-Wunused" has length 7, so the argument
      // would start at 7 + 1 + 3 = 11, the end of the word as written.
      adjust = ptrdiff_t(strlen(matched)) - ptrdiff_t(strlen(rule.replacement));
    }
  }

  unsigned consumed = 1;
  const char* argument = nullptr;
  int errors = 0;
  const char* warning = nullptr;
  // Failed rules may have left value at 0, so it is reset. Plain unknown options carry no error
  // bit; the index alone tells.
  if (index == OPTION_UNKNOWN) {
    value = 1;
    argument = word;
    consumed = 1;
    goto done;
  }
  {
    const option_descriptor* row = &option_table[index];
    // A negated spelling of a row without a negative form is handed back whole as unknown, and the
    // error bit tells it from a word that matched nothing. Only one word is used, even if a rule
    // had joined two.
    if (row->no_negative && value == 0) {
      index = OPTION_UNKNOWN;
      argument = word;
      errors = ERR_NEGATIVE_REJECTED;
      consumed = 1;
      goto done;
    }
    consumed = extra_words + 1;
    warning = row->warning_message;
    if (row->disabled) errors |= ERR_DISABLED;

    bool separate = (row->flags & ARG_SEPARATE) && !(row->no_driver_separate && (mask & CLASS_DRIVER));
    // separate_count holds the words beyond the first, so 0 means one separate word.
    unsigned separate_words = separate ? row->separate_count + 1u : 0u;
    bool took_separate = false;
    if (row->flags & ARG_JOINED) {
      // The carrying word's text behind the row's text (with the adjustment
      // for a rewritten spelling).
      ptrdiff_t offset = ptrdiff_t(row->text_length) + 1 + adjust;
      ptrdiff_t carrier_length = ptrdiff_t(strlen(carrier));
      // An offset outside the word gives the empty string at its end. In "--std c99", with a row
      // "-std=", the carrier is "c99" and the offset is 4 + 1 - 5 = 0, so the whole word is the
      // argument.
      const char* joined = offset >= 0 && offset <= carrier_length ? carrier + offset : carrier + carrier_length;
      // Nothing joined: a row that allows an empty argument keeps "", one with a separate form
      // takes the next word, and the rest report a missing argument.
      if (*joined == '\0' && !row->empty_argument_ok) {
        if (separate) {
          argument = argv[consumed];
          if (argument) {
            ++consumed;
            took_separate = true;
          } else {
            errors |= ERR_MISSING_ARG;
          }
        } else {
          errors |= ERR_MISSING_ARG;
        }
      } else {
        argument = joined;
      }
    } else if (separate) {
      for (unsigned i = 0; i < separate_words; ++i) {
        if (!argv[consumed]) {
          errors |= ERR_MISSING_ARG;
          break;
        }
        // Only the first word becomes the argument; further ones are counted here and copied from
        // argv into the canonical words at the end.
        if (i == 0) argument = argv[consumed];
        ++consumed;
      }
      took_separate = argument != nullptr;
    }
    // Only a row that takes either form can end up here without its
    // argument unnoticed; a separate-only row the driver reads without its
    // word (-MD, -MMD) takes no argument there at all.
    if (!argument && (row->flags & ARG_JOINED) && (row->flags & ARG_SEPARATE)) errors |= ERR_MISSING_ARG;

    // With separate_alias_only the row is an alias only when its argument came as a word of its
    // own; otherwise it stands for itself.
    if (row->alias_of != NO_OPTION && (!row->separate_alias_only || took_separate)) {
      if (row->alias_of == OPTION_IGNORED) {
        index = OPTION_IGNORED;
        argument = nullptr;
        value = 1;
        goto done;
      }
      const option_descriptor* target = &option_table[row->alias_of];
      // Aliases are one level deep, so no loop is needed to reach the final row.
      internal_assert(target->alias_of == NO_OPTION);
      if (row->negative_alias_argument) {
        internal_assert(row->alias_argument && !argument);
        // The sign of the alias selects one of two fixed arguments. The value then returns to 1,
        // because the argument now carries the negation.
        argument = value ? row->alias_argument : row->negative_alias_argument;
        value = 1;
      } else if (row->alias_argument) {
        internal_assert(!argument);
        argument = row->alias_argument;
      }
      if (row->inverting_alias) value = !value;
      internal_assert(value || !target->no_negative);
      internal_assert(!argument || (target->flags & (ARG_JOINED | ARG_SEPARATE)));
      index = row->alias_of;
      if (!argument && !(errors & ERR_MISSING_ARG) && target->empty_argument_ok) argument = "";
      if (!warning)
        warning = target->warning_message;
      else
        internal_assert(!target->warning_message);
      if (target->disabled) errors |= ERR_DISABLED;
      // From here on the target's row decides language, lower-casing and conversion, not the
      // alias's.
      row = target;
    }

    if (wrong_language(row, mask)) errors |= ERR_WRONG_LANGUAGE;

    if (argument) {
      if (row->lowercase_argument) {
        size_t n = strlen(argument);
        // The argument may point into the caller's constant words, so lower-casing works on a
        // copy.
        char* lowered = obstack_string(argument, n);
        for (size_t i = 0; i < n; ++i) lowered[i] = char(tolower(static_cast<unsigned char>(lowered[i])));
        argument = lowered;
      }
      if (row->unsigned_argument) {
        // The number replaces the sign in value; on failure value stays -1 next to the error bit.
        value = parse_unsigned_argument(argument);
        if (value == -1) errors |= ERR_NOT_UNSIGNED;
      } else if (row->variable_kind == VAR_ENUM && row->variable_offset != 65535) {
        // The enum number is about to overwrite value, which would lose a negation.
        internal_assert(value == 1);
        const option_enum_descriptor* e = &option_enums[row->enum_index];
        int found;
        if (enum_argument_to_value(e->values, argument, &found, mask)) {
          value = found;
          const char* canonical;
          // Only a spelling marked canonical replaces what was typed, so synonyms end up with the
          // same canonical words.
          if (enum_value_to_argument(e->values, &canonical, found, mask)) argument = canonical;
        } else {
          errors |= ERR_BAD_ENUM_ARG;
        }
      }
    }
  }

done:
  // canonical has four slots, and the loops below fill it by consumed.
  internal_assert(consumed >= 1 && consumed <= 4);
  decoded->option_index = index;
  decoded->warning_message = warning;
  decoded->argument = argument;
  decoded->value = value;
  decoded->errors = errors;
  // An ignored option keeps these nulls, so its canonical_count tells the words used, not the
  // slots filled.
  for (auto& c : decoded->canonical) c = nullptr;
  decoded->canonical_count = consumed;
  if (index == OPTION_UNKNOWN) {
    for (unsigned i = 0; i < consumed; ++i) decoded->canonical[i] = argv[i];
  } else if (index != OPTION_IGNORED) {
    const option_descriptor* row = &option_table[index];
    unsigned separate_words = row->separate_count + 1u;
    // generate_canonical_option knows at most one argument, so for rows with several the words
    // after the first are taken from argv.
    if (separate_words > 1 && consumed > 1) {
      generate_canonical_option(index, argument, value, decoded);
      for (unsigned i = 1; i < consumed; ++i) decoded->canonical[i] = argv[i];
      decoded->canonical_count = consumed;
    } else {
      generate_canonical_option(index, argument, value, decoded);
    }
  }
  // Built from the words as typed, so it keeps the user's spelling where canonical may differ.
  decoded->command_text = command_text_of(argv, consumed);
  return consumed;
}

void decode_command_line(unsigned argc, const char* const* argv, unsigned mask, decoded_option** options,
                         unsigned* count) {
  // Each word starts at most one record, so argc entries are enough.
  auto* out = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (argc ? argc : 1)));
  // The per-word decoder looks ahead for separate arguments until a null
  // word; the caller's vector need not end in one.
  std::vector<const char*> words(argv, argv + argc);
  words.push_back(nullptr);
  argv = words.data();
  unsigned n = 0;
  if (argc) {
    make_input_file_option(argv[0], &out[0]);
    out[0].option_index = OPTION_PROGRAM_NAME;
    n = 1;
  }
  for (unsigned i = 1; i < argc;) {
    const char* word = argv[i];
    // A lone "-" counts as an input file, like a word without a dash.
    if (word[0] != '-' || word[1] == '\0') {
      make_input_file_option(word, &out[n++]);
      ++i;
      continue;
    }
    i += decode_cmdline_option(argv + i, mask, &out[n++]);
  }
  *options = out;
  *count = n;
  prune_options(options, count);
}

// Replaces the caller's array, which must come from the malloc family because it is freed here.
// Kept entries stay in order, apart from the colour option.
void prune_options(decoded_option** options, unsigned* count) {
  decoded_option* old = *options;
  unsigned old_count = *count;
  auto* fresh = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (old_count ? old_count : 1)));
  unsigned n = 0;
  bool have_color = false;
  decoded_option color{};
  for (unsigned i = 0; i < old_count; ++i) {
    decoded_option* d = &old[i];
    uint64_t index = d->option_index;
    // Entries that failed to decode or have no table row are kept and never cancelled. A wrong
    // language alone does not count as failure.
    if ((d->errors & ~ERR_WRONG_LANGUAGE) || index == OPTION_UNKNOWN || index == OPTION_IGNORED ||
        index == OPTION_PROGRAM_NAME || index == OPTION_INPUT_FILE) {
      fresh[n++] = *d;
      continue;
    }
    internal_assert(index < option_count);
    if (index == OPT_fdiagnostics_color_eq) {
      // Each colour option overwrites the one before, so the last one remains.
      color = *d;
      have_color = true;
      continue;
    }
    const option_descriptor* row = &option_table[index];
    // Rows without a cycle, and rows with joined arguments, neither get cancelled nor, in the loop
    // below, cancel others.
    if (row->negative_chain < 0 || (row->flags & ARG_JOINED)) {
      fresh[n++] = *d;
      continue;
    }
    bool cancelled = false;
    for (unsigned j = i + 1; j < old_count && !cancelled; ++j) {
      const decoded_option* later = &old[j];
      // A later entry that failed to decode cannot cancel; the index test also skips input files
      // and other special entries before the table is read.
      if ((later->errors & ~ERR_WRONG_LANGUAGE) || later->option_index >= option_count) continue;
      const option_descriptor* later_row = &option_table[later->option_index];
      if (later_row->negative_chain < 0 || (later_row->flags & ARG_JOINED)) continue;
      // Follow the later row's cycle until it comes back to itself.
      int64_t k = later_row->negative_chain;
      // The bound ends the walk even if the chain runs into a cycle that never returns to the
      // later row.
      for (unsigned steps = 0; steps <= option_count; ++steps) {
        // A row chained to itself matches on the first step, so of two -Wall the first is dropped
        // and the last stays.
        if (uint64_t(k) == index) {
          cancelled = true;
          break;
        }
        if (uint64_t(k) == later->option_index) break;
        k = option_table[k].negative_chain;
        if (k < 0) break;
      }
    }
    if (!cancelled) fresh[n++] = *d;
  }
  if (have_color) {
    // The last colour choice goes first, so it rules every message.
    if (n >= 1) {
      // Entry 0, the program name in lists from decode_command_line, stays in front. At least one
      // colour entry was held back above, so n + 1 entries still fit.
      memmove(&fresh[2], &fresh[1], sizeof(decoded_option) * (n - 1));
      fresh[1] = color;
      ++n;
    } else {
      fresh[n++] = color;
    }
  }
  free(old);
  *options = static_cast<decoded_option*>(xrealloc(fresh, sizeof(decoded_option) * (n ? n : 1)));
  *count = n;
}
