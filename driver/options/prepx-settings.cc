// The warnings the preprocessor keeps settings of its own for: the option
// values are copied into the preprocessor's options when an option is
// handled, and back when the preprocessor changed them (a pragma, say). Two
// of the options (-Wc++-compat, -Wmissing-include-dirs) have no setting in
// the preprocessor's options: nothing is copied for them.
#include <cstddef>

#include "driver/options/opts.h"
#include "preprocessor/reader.h"

namespace {

enum class Form { as_is, truth };

struct Prepx_setting {
  option_index option;
  int option_variables::*variable;
  Form form;
  // Reads or writes the preprocessor's field; a signed 8-bit, a byte or a
  // 32-bit field, each through an int.
  int (*get)(const prepx_options&);
  void (*set)(prepx_options*, int);
};

#define PREPX_FIELD(field)                                          \
  [](const prepx_options& o) { return static_cast<int>(o.field); }, \
      [](prepx_options* o, int v) { o->field = static_cast<decltype(o->field)>(v); }

const Prepx_setting prepx_settings[] = {
    {OPT_Wbuiltin_macro_redefined, &option_variables::warn_builtin_macro_redefined, Form::as_is,
     PREPX_FIELD(warn_builtin_macro_redefined)},
    {OPT_Wcxx11_compat, &option_variables::warn_cxx11_compat, Form::truth, PREPX_FIELD(warn_cxx11_compat)},
    {OPT_Wc90_c99_compat, &option_variables::warn_c90_c99_compat, Form::as_is, PREPX_FIELD(warn_c90_c99_compat)},
    {OPT_Wcomment, &option_variables::warn_comment, Form::as_is, PREPX_FIELD(warn_comments)},
    {OPT_Wdate_time, &option_variables::warn_date_time, Form::as_is, PREPX_FIELD(warn_date_time)},
    {OPT_Wdeprecated, &option_variables::warn_deprecated, Form::as_is, PREPX_FIELD(warn_deprecated)},
    {OPT_Wendif_labels, &option_variables::warn_endif_labels, Form::as_is, PREPX_FIELD(warn_endif_labels)},
    {OPT_Wexpansion_to_defined, &option_variables::warn_expansion_to_defined, Form::as_is,
     PREPX_FIELD(warn_expansion_to_defined)},
    {OPT_Winvalid_pch, &option_variables::warn_invalid_pch, Form::truth, PREPX_FIELD(warn_invalid_pch)},
    {OPT_Wliteral_suffix, &option_variables::warn_literal_suffix, Form::as_is, PREPX_FIELD(warn_literal_suffix)},
    {OPT_Wlong_long, &option_variables::warn_long_long, Form::as_is, PREPX_FIELD(warn_long_long)},
    {OPT_Wmultichar, &option_variables::warn_multichar, Form::as_is, PREPX_FIELD(warn_multichar)},
    // The enumeration's value is the normalisation level itself.
    {OPT_Wnormalized_eq, &option_variables::warn_normalized, Form::as_is, PREPX_FIELD(warn_normalize)},
    {OPT_Wpedantic, &option_variables::warn_pedantic, Form::as_is, PREPX_FIELD(pedantic)},
    {OPT_Wtraditional, &option_variables::warn_traditional, Form::as_is, PREPX_FIELD(warn_traditional)},
    {OPT_Wtrigraphs, &option_variables::warn_trigraphs, Form::as_is, PREPX_FIELD(warn_trigraphs)},
    {OPT_Wundef, &option_variables::warn_undef, Form::as_is, PREPX_FIELD(warn_undef)},
    {OPT_Wvariadic_macros, &option_variables::warn_variadic_macros, Form::as_is, PREPX_FIELD(warn_variadic_macros)},
};

#undef PREPX_FIELD

}  // namespace

void copy_option_to_prepx(const option_variables* values, size_t option, prepx_options* prepx) {
  for (const Prepx_setting& s : prepx_settings) {
    if (s.option != option) continue;
    int value = values->*s.variable;
    s.set(prepx, s.form == Form::truth ? value != 0 : value);
    return;
  }
}

void copy_prepx_to_options(option_variables* values, const prepx_options* prepx) {
  for (const Prepx_setting& s : prepx_settings) values->*s.variable = s.get(*prepx);
}
