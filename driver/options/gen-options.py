#!/usr/bin/env python3
# Turns options.def and params.def into the drivers' option code: the
# sorted option table with its prefix and negative chains, the
# option_variables record and its defaults, the argument enumerations with
# their accessors, the enabled-by cascades, the optimisation-level defaults
# and the built-in --param rows. Any row that breaks the table's rules, and
# any count that differs from the EXPECT lines, fails the build.
#
#   gen-options.py OPTIONS.DEF PARAMS.DEF OUT.H OUT.CC
import ast
import sys

LANGUAGE_CLASSES = ('Driver', 'Common', 'Target', 'Warning', 'Optimization')
CLASS_BITS = {'Warning': 17, 'Optimization': 18, 'Driver': 19, 'Target': 20, 'Common': 21,
              'Undocumented': 24, 'SpareAttribute': 25}
BIT_FLAGS = ('disabled', 'driver_rejects', 'no_driver_separate', 'no_negative', 'empty_ok', 'unsigned', 'lower',
             'spare')
KINDS = {'flag': 0, 'equal': 1, 'bit_clear': 2, 'bit_set': 3, 'string': 4, 'enum': 5, 'deferred': 6}
LEVELS = ('ALWAYS', 'LEVEL_0_ONLY', 'LEVEL_1_UP', 'LEVEL_1_UP_SPEED', 'LEVEL_1_UP_NOT_DEBUG', 'LEVEL_2_UP',
          'LEVEL_2_UP_SPEED', 'LEVEL_3_UP', 'LEVEL_3_UP_OR_SIZE', 'SIZE_ONLY', 'FAST_ONLY')

errors = []


def fail(message):
    errors.append(message)


def read_records(path):
    text = ''.join(line for line in open(path, encoding='utf-8') if not line.lstrip().startswith('//'))
    records = []
    for statement in ast.parse(text, path).body:
        call = statement.value
        if not isinstance(call, ast.Call):
            fail('%s:%d: not a record' % (path, statement.lineno))
            continue
        args = [ast.literal_eval(a) for a in call.args]
        kwargs = {k.arg: ast.literal_eval(k.value) for k in call.keywords}
        records.append((call.func.id, args, kwargs, statement.lineno))
    return records


def mangle(text):
    out = []
    for ch in text.lstrip('-') if not text.startswith('--') else text[1:]:
        if ch.isalnum():
            out.append(ch)
        else:
            out.append({'-': '_', '=': '_eq', '+': 'x', '#': 'hash', ',': '_comma', ':': '_colon', '.': '_dot'}[ch])
    return 'OPT_' + ''.join(out)


def c_string(s):
    if s is None:
        return 'nullptr'
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"').replace('\t', '\\t').replace('\n', '\\n') + '"'


def main():
    options_def, params_def, out_h, out_cc = sys.argv[1:5]
    records = read_records(options_def) + read_records(params_def)
    languages = []
    expect = {}
    rows = []
    variables_init = {}
    enums = {}
    cascades = []
    defaults = {'common': [], 'aarch64': []}
    params = []
    for name, args, kw, line in records:
        if name == 'LANGUAGES':
            languages = args
        elif name == 'EXPECT':
            expect[args[0]] = args[1]
        elif name == 'OPTION':
            row = dict(kw)
            row['text'], row['classes'], row['line'] = args[0], args[1].split(), line
            rows.append(row)
        elif name == 'VARIABLE':
            variables_init[args[0]] = args[1]
        elif name == 'ENUM':
            enums[args[0]] = kw
        elif name == 'CASCADE':
            cascades.append((args[0], args[1], args[2]))
        elif name == 'DEFAULT':
            defaults[args[0]].append((args[1], args[2], kw.get('value', 1)))
        elif name == 'PARAM':
            params.append((args, kw))
        else:
            fail('unknown record %s at line %d' % (name, line))

    # Sorting and indices.
    texts = [r['text'] for r in rows]
    if len(set(texts)) != len(texts):
        fail('duplicate option texts')
    rows.sort(key=lambda r: r['text'].encode())
    index = {r['text']: i for i, r in enumerate(rows)}
    count = len(rows)
    NO_OPTION, OPTION_IGNORED = count, count + 2

    lang_bit = {name: i for i, name in enumerate(languages)}
    names = set()
    for r in rows:
        r['bits'] = set(r.pop('flags', '').split())
        flags = 0
        for c in r['classes']:
            if c in lang_bit:
                flags |= 1 << lang_bit[c]
            elif c in CLASS_BITS:
                flags |= 1 << CLASS_BITS[c]
            else:
                fail('%s: unknown class %s' % (r['text'], c))
        arg = r.get('arg', '')
        if 'J' in arg:
            flags |= 1 << 22
        if 'S' in arg:
            flags |= 1 << 23
        r['class_flags'] = flags
        for b in r['bits']:
            if b not in BIT_FLAGS:
                fail('%s: unknown flag %s' % (r['text'], b))
        r['joined'] = 'J' in arg
        r['ident'] = mangle(r['text'])
        if r['ident'] in names:
            fail('%s: identifier %s used twice' % (r['text'], r['ident']))
        names.add(r['ident'])

    # Prefix chains: the nearest earlier joined row whose text is a prefix.
    for i, r in enumerate(rows):
        r['prefix'] = NO_OPTION
        for j in range(i - 1, -1, -1):
            if r['text'].startswith(rows[j]['text']) and rows[j]['joined']:
                r['prefix'] = j
                break

    # Aliases.
    for r in rows:
        r['alias_index'] = NO_OPTION
        if r.get('ignored'):
            r['alias_index'] = OPTION_IGNORED
        elif 'alias' in r:
            target = r['alias']
            if target not in index:
                fail('%s: alias of unknown %s' % (r['text'], target))
                continue
            t = rows[index[target]]
            r['alias_index'] = index[target]
            if 'alias' in t or t.get('ignored'):
                fail('%s: alias of an alias' % r['text'])
            if r.get('warn') and t.get('warn'):
                fail('%s: warning on alias and target' % r['text'])
            if ('alias_arg' in r or 'neg_alias_arg' in r) and (r.get('arg') or not t['joined']):
                fail('%s: alias argument rules' % r['text'])
            if 'neg_alias_arg' not in r and 'no_negative' not in r['bits'] and 'no_negative' in t['bits'] \
                    and r['text'][:2] in ('-W', '-f', '-m'):
                fail('%s: negative form aliases a target without one' % r['text'])
            if 'alias_arg' not in r and r.get('arg') and not t.get('arg'):
                fail('%s: argument for a target that takes none' % r['text'])

    # Negative chains: each must be a cycle.
    for r in rows:
        chain = r.get('chain')
        if chain is None:
            r['negative'] = -1
        elif chain == 'self':
            r['negative'] = index[r['text']]
        elif chain in index:
            r['negative'] = index[chain]
        else:
            fail('%s: chain to unknown %s' % (r['text'], chain))
            r['negative'] = -1
    self_chains = 0
    for i, r in enumerate(rows):
        if r['negative'] == i:
            self_chains += 1
        if r['negative'] < 0 or r['joined']:
            continue
        seen, j = set(), r['negative']
        while j != i:
            if j in seen or j < 0:
                fail('%s: negative chain is no cycle' % r['text'])
                break
            seen.add(j)
            j = rows[j]['negative']

    # Variables.
    variables = {}
    order = []
    for r in rows:
        if 'var' not in r:
            continue
        kind = r.get('kind', 'flag')
        if kind not in KINDS:
            fail('%s: unknown kind %s' % (r['text'], kind))
            continue
        ctype = {'string': 'const char*', 'deferred': 'utility_drivers_common::vec_header*'}.get(kind, 'int')
        if r['var'] in variables and variables[r['var']] != ctype:
            fail('%s: variable %s shared by rows of different kinds' % (r['text'], r['var']))
        if r['var'] not in variables:
            order.append(r['var'])
        variables[r['var']] = ctype
        if kind == 'enum':
            if r.get('enum') not in enums:
                fail('%s: unknown enumeration' % r['text'])
        if kind in ('equal', 'bit_set', 'bit_clear') and 'value' not in r:
            fail('%s: kind %s needs a value' % (r['text'], kind))
    for v in variables_init:
        if v not in variables:
            fail('default for unknown variable %s' % v)

    # Cascades: triggers and targets must be int-valued options.
    for handler, trigger, targets in cascades:
        if handler != 'common' and handler not in lang_bit:
            fail('cascade handler %s' % handler)
        if trigger not in index:
            fail('cascade trigger %s' % trigger)
        for target, value in targets:
            if target not in index or 'var' not in rows[index[target]] or \
                    variables[rows[index[target]]['var']] != 'int':
                fail('cascade target %s needs an int variable' % target)
            if value not in ('v', 'unused_extra', 'fmt1', 'fmt2') and not value.endswith(' if v'):
                fail('cascade value %s' % value)
    for table in defaults.values():
        for option, level, _ in table:
            if option not in index or level not in LEVELS:
                fail('default row %s %s' % (option, level))

    # The counts the table states.
    def cls(r, name):
        return r['class_flags'] & (1 << CLASS_BITS[name])

    group = {'driver': 0, 'common': 0, 'target': 0, 'language': 0}
    for r in rows:
        if cls(r, 'Driver'):
            group['driver'] += 1
        elif cls(r, 'Common'):
            group['common'] += 1
        elif cls(r, 'Target'):
            group['target'] += 1
        else:
            group['language'] += 1
    counted = dict(group)
    counted.update({
        'rows': count,
        'help': sum(1 for r in rows if r.get('help') is not None),
        'aliases': sum(1 for r in rows if r['alias_index'] != NO_OPTION),
        'ignored': sum(1 for r in rows if r.get('ignored')),
        'variable_rows': sum(1 for r in rows if 'var' in r),
        'variables': len(variables),
        'negative_chains': sum(1 for r in rows if r['negative'] >= 0),
        'self_chains': self_chains,
        'prefix_chains': sum(1 for r in rows if r['prefix'] != NO_OPTION),
        'undocumented': sum(1 for r in rows if cls(r, 'Undocumented')),
        'spare_attribute': sum(1 for r in rows if cls(r, 'SpareAttribute')),
        'enums': len(enums),
        'defaults': len(variables_init),
        'common_defaults': len(defaults['common']),
        'target_defaults': len(defaults['aarch64']),
        'params': len(params),
        'bounded_params': sum(1 for a, _ in params if a[3] > a[2]),
        'languages': len(languages),
    })
    for b in BIT_FLAGS:
        counted[b] = sum(1 for r in rows if b in r['bits'])
    for what, n in expect.items():
        if counted.get(what) != n:
            fail('the table has %s %s, not %d' % (counted.get(what), what, n))

    if errors:
        for e in errors:
            sys.stderr.write('gen-options.py: %s\n' % e)
        sys.exit(1)

    write_header(out_h, rows, count, languages, order, variables, enums)
    write_source(out_cc, rows, index, languages, variables, variables_init, enums, cascades, defaults, params,
                 lang_bit)


def write_header(path, rows, count, languages, order, variables, enums):
    h = ['// Generated by gen-options.py from options.def and params.def; do not edit.',
         '#ifndef DRIVER_OPTIONS_OPTIONS_TABLE_H', '#define DRIVER_OPTIONS_OPTIONS_TABLE_H', '',
         '#include <cstdint>', '', '#include "utility/drivers-common/vec.h"', '',
         'enum option_index : uint64_t {']
    for i, r in enumerate(rows):
        h.append('  %s = %d,  // %s' % (r['ident'], i, r['text']))
    h += ['  NO_OPTION = %d,' % count, '  OPTION_UNKNOWN = %d,' % (count + 1), '  OPTION_IGNORED = %d,' % (count + 2),
          '  OPTION_PROGRAM_NAME = %d,' % (count + 3), '  OPTION_INPUT_FILE = %d,' % (count + 4), '};', '',
          'inline constexpr uint32_t option_language_count = %d;' % len(languages),
          'inline constexpr uint32_t option_count = %d;' % count,
          'inline constexpr uint32_t option_enum_count = %d;' % len(enums), '',
          '// One field per option variable, then the fields the option code keeps',
          '// beside them.', 'struct option_variables {']
    for v in order:
        h.append('  %s %s;' % (variables[v], v))
    h += ['  // Optimisation level and its three modifiers.',
          '  int optimize;', '  int optimize_size;', '  int optimize_fast;', '  int optimize_debug;',
          '  uint8_t stop_after_options;',
          '  // Help output: the width, and which rows and enumerations are printed.',
          '  int help_width;', '  uint8_t* help_printed;', '  uint8_t* help_enum_printed;',
          '  uint32_t sanitize_flags;', '  uint32_t sanitize_recover_flags;',
          '  int pack_struct_alignment;',
          '  utility_drivers_common::vec_header* instrument_exclude_files;',
          '  utility_drivers_common::vec_header* instrument_exclude_functions;',
          '  int debug_format;', '  int debug_level;', '  int dwarf_version_accepted;', '  uint8_t debug_extensions;',
          '  int frame_size_limit;', '  uint8_t frame_size_limit_enabled;',
          '  int object_size_limit;', '  uint8_t object_size_limit_enabled;',
          '  uint8_t stack_usage_info;',
          '  int dump_assembler_annotation;', '  int dump_rtl_in_assembler;', '  int dump_print_asm_name;',
          '  int dump_all_passes;', '  int dump_and_exit;',
          '  int aux_info;',
          '  int* param_values;',
          '  // Set when the front end fixed the variable: the fast-math groups leave it.',
          '  uint8_t frontend_set_associative_math;', '  uint8_t frontend_set_cx_limited_range;',
          '  uint8_t frontend_set_excess_precision;', '  uint8_t frontend_set_finite_math_only;',
          '  uint8_t frontend_set_math_errno;', '  uint8_t frontend_set_reciprocal_math;',
          '  uint8_t frontend_set_rounding_math;', '  uint8_t frontend_set_signaling_nans;',
          '  uint8_t frontend_set_signed_zeros;', '  uint8_t frontend_set_trapping_math;',
          '  uint8_t frontend_set_unsafe_math_optimizations;',
          '  int struct_debug_levels[6];',
          '  int hsa_disabled;', '  int shared_library;', '  int openacc_mode;',
          '  uint8_t dump_names_resolved;', '  uint8_t pic_resolved;', '  int lto_marked;',
          '  const char* dump_base_name;', '  const char* dump_dir_name;',
          '};', '',
          '#endif', '']
    open(path, 'w').write('\n'.join(h))


def write_source(path, rows, index, languages, variables, variables_init, enums, cascades, defaults, params,
                 lang_bit):
    o = ['// Generated by gen-options.py from options.def and params.def; do not edit.',
         '#include <cstddef>', '', '#include "driver/options/opts.h"', '', 'using namespace driver_options;', '']
    o.append('const char* const option_language_names[] = {%s};' % ', '.join(c_string(l) for l in languages))
    o.append('')
    # Enumerations.
    for i in sorted(enums):
        e = enums[i]
        o.append('static const option_enum_value enum_values_%d[] = {' % i)
        for text, value in e['values']:
            o.append('    {%s, %d, 0},' % (c_string(text), value))
        o.append('    {nullptr, 0, 0},')
        o.append('};')
        o.append('static void enum_set_%d(void* var, int value) { *static_cast<int*>(var) = value; }' % i)
        o.append('static int enum_get_%d(const void* var) { return *static_cast<const int*>(var); }' % i)
    o.append('const option_enum_descriptor driver_options::option_enums[] = {')
    for i in sorted(enums):
        e = enums[i]
        o.append('    {%s, %s, enum_values_%d, sizeof(int), enum_set_%d, enum_get_%d},' %
                 (c_string(e.get('heading')), c_string(e.get('unknown')), i, i, i))
    o.append('};')
    o.append('')
    # The table.
    o.append('const option_descriptor option_table[] = {')
    for r in rows:
        bits = r['bits']
        kind = r.get('kind', 'flag') if 'var' in r else 'flag'
        offset = 'offsetof(option_variables, %s)' % r['var'] if 'var' in r else '65535'
        o.append('    {%s, %s, %s, %s, %s, %s, %d, %d, %d, %d, 0x%x, %d, 0, 0, 0, %d, %d, %d, %d, %d, 0, %d, %d, %s, %d, %s, %d},'
                 % (c_string(r['text']), c_string(r.get('help')), c_string(r.get('missing')),
                    c_string(r.get('warn')), c_string(r.get('alias_arg')), c_string(r.get('neg_alias_arg')),
                    r['alias_index'], r['prefix'], len(r['text']) - 1, r['negative'], r['class_flags'],
                    'disabled' in bits, 'no_driver_separate' in bits, 'driver_rejects' in bits,
                    'no_negative' in bits, 'empty_ok' in bits, 'unsigned' in bits, 'lower' in bits,
                    'spare' in bits, offset, r.get('enum', 0), 'VAR_' + kind.upper(), r.get('value', 0)))
    o.append('};')
    o.append('static_assert(sizeof(option_table) / sizeof(option_table[0]) == option_count);')
    o.append('')
    # Defaults.
    o.append('void driver_options::init_option_variable_defaults(option_variables* values) {')
    for v in sorted(variables_init):
        o.append('  values->%s = %d;' % (v, variables_init[v]))
    o.append('  values->sanitize_recover_flags = 0xfff6e4;')
    o.append('  for (int& level : values->struct_debug_levels) level = 3;')
    o.append('}')
    o.append('')
    # Cascades.

    def value_expr(v):
        if v == 'v':
            return 'value'
        if v == 'unused_extra':
            return '(values->%s && values->%s) ? 1 : 0' % (rows[index['-Wunused']]['var'], rows[index['-Wextra']]['var'])
        if v in ('fmt1', 'fmt2'):
            return '(value && global_options.%s >= %s) ? 1 : 0' % (rows[index['-Wformat=']]['var'], v[3])
        return 'value ? %s : 0' % v.split()[0]

    def emit_handler(name, handler, storage=''):
        o.append('%sbool %s(option_variables* values, option_variables* mirror, const decoded_option* decoded,'
                 % (storage, name))
        o.append('    unsigned mask, int kind, source_loc location, const option_handler_set* handlers,')
        o.append('    diagnostic_engine* engine) {')
        o.append('  const int value = decoded->value;')
        o.append('  (void)value;')
        o.append('  (void)values;')
        o.append('  auto imply = [&](uint64_t option, int implied, int marked) {')
        o.append('    if (!marked) handle_implied_option(values, mirror, option, nullptr, implied, mask, kind, location,')
        o.append('                                       handlers, true, engine);')
        o.append('  };')
        o.append('  (void)imply;')
        o.append('  switch (decoded->option_index) {')
        for h, trigger, targets in cascades:
            if h != handler:
                continue
            o.append('    case %s:' % rows[index[trigger]]['ident'])
            for target, v in targets:
                t = rows[index[target]]
                o.append('      imply(%s, %s, mirror ? mirror->%s : 0);' % (t['ident'], value_expr(v), t['var']))
            o.append('      break;')
        o.append('    default:')
        o.append('      break;')
        o.append('  }')
        o.append('  return true;')
        o.append('}')
        o.append('')

    emit_handler('driver_options::common_handle_option_auto_cascades', 'common')
    for lang in languages:
        emit_handler('language_handle_option_auto_%s' % lang.replace('+', 'x'), lang, 'static ')
    o.append('const option_handler_function driver_options::language_option_auto_handlers[] = {')
    for lang in languages:
        o.append('    language_handle_option_auto_%s,' % lang.replace('+', 'x'))
    o.append('};')
    o.append('')
    for table, name in (('common', 'common_option_defaults'), ('aarch64', 'aarch64_option_defaults')):
        o.append('extern const default_option_row driver_options::%s[] = {' % name)
        for option, level, value in defaults[table]:
            o.append('    {%s, %s, nullptr, %d},' % (level, rows[index[option]]['ident'], value))
        o.append('    {0, 0, nullptr, 0},')
        o.append('};')
    o.append('')
    # Parameters.
    for i, (args, kw) in enumerate(params):
        if 'names' in kw:
            o.append('static const char* const param_names_%d[] = {%s, nullptr};' %
                     (i, ', '.join(c_string(n) for n in kw['names'])))
    o.append('const param_descriptor driver_options::builtin_params[] = {')
    for i, (args, kw) in enumerate(params):
        o.append('    {%s, %d, %d, %d, %s, %s},' % (c_string(args[0]), args[1], args[2], args[3], c_string(args[4]),
                                                   'param_names_%d' % i if 'names' in kw else 'nullptr'))
    o.append('};')
    o.append('const size_t driver_options::builtin_param_count = %d;' % len(params))
    o.append('')
    open(path, 'w').write('\n'.join(o))


main()
