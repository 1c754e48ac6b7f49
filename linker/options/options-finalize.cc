// Option finalisation: the values that depend on several options, the
// library search path with the system directories and the sysroot, the list
// of symbols to retain, and the combinations of options that cannot work
// together. Runs once, right after the last command-line word.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/base/errors.h"
#include "linker/options/options.h"
#include "utility/filenames.h"

// The demangler joins libtrove on its own schedule; until it does no style
// name is known, and --demangle=STYLE is rejected as an unknown style.
#if __has_include("utility/demangle/demangle.h")
#include "utility/demangle/demangle.h"
#define QUARRY_HAVE_DEMANGLE_STYLES 1
#endif

namespace quarry {

namespace {

int demangling_style_for(const char* name) {
#ifdef QUARRY_HAVE_DEMANGLE_STYLES
  return cplus_demangle_name_to_style(name);
#else
  (void)name;
  return 0;
#endif
}

void make_demangling_style_current(int style) {
#ifdef QUARRY_HAVE_DEMANGLE_STYLES
  cplus_demangle_set_style(style);
#else
  (void)style;
#endif
}

// The resolved absolute form of PATH, or PATH itself when it cannot be
// resolved.
std::string canonical_path(const char* path) {
  char* resolved = resolved_path_copy(path);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

void Search_dir_entry::add_sysroot(const char* sysroot, const char* canonical_sysroot) {
  internal_assert(*sysroot != '\0');
  if (!prefix_with_sysroot_) {
    // A -L directory counts as inside the sysroot only when it lies below
    // it: the sysroot itself, or /sr2 next to /sr, does not.
    std::string resolved = canonical_path(name_.c_str());
    size_t length = std::strlen(canonical_sysroot);
    if (length < resolved.size() && resolved[length] == '/' &&
        filename_cmp_prefix(canonical_sysroot, resolved.c_str(), length) == 0)
      is_in_sysroot_ = true;
    return;
  }
  size_t sysroot_length = std::strlen(sysroot);
  if (name_[0] != '/' && sysroot[sysroot_length - 1] != '/') name_.insert(0, "/");
  name_.insert(0, sysroot);
  is_in_sysroot_ = true;
}

void General_options::apply_sysroot() {
  if (*sysroot() == '\0') set_sysroot("/");
  std::string canonical = canonical_path(sysroot());
  for (Search_dir_entry& dir : library_path_.value) dir.add_sysroot(sysroot(), canonical.c_str());
}

void General_options::finalize_library_path() {
  Dir_list& dirs = library_path_.value;
  if (Y_given()) {
    const char* text = Y();
    if (std::strncmp(text, "P,", 2) == 0) text += 2;
    const char* p = text;
    while (*p != '\0') {
      size_t length = std::strcspn(p, ":");
      if (length > 0) dirs.emplace_back(std::string(p, length), true);
      p += length;
      if (*p == ':') {
        ++p;
        if (*p == '\0') dirs.emplace_back(".", true);
      }
    }
  } else if (!nostdlib()) {
    dirs.emplace_back("/lib", true);
    dirs.emplace_back("/usr/lib", true);
  }
}

void General_options::read_retained_symbols() {
  const char* file_name = retain_symbols_file();
  FILE* file = std::fopen(file_name, "r");
  if (file == nullptr)
    report_fatal(_("unable to open -retain-symbols-file file %s: %s"), file_name, std::strerror(errno));
  std::string line;
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    retained_symbol_names_.insert(line);
    line.clear();
  }
  // A list cut short by a read error would drop the symbols after the
  // failure and strip them from the output without a word.
  if (std::ferror(file))
    report_fatal(_("unable to read -retain-symbols-file file %s: %s"), file_name, std::strerror(errno));
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    retained_symbol_names_.insert(line);
  }
  std::fclose(file);
}

void General_options::finalize() {
  if (strip_all()) {
    set_strip_debug(true);
    set_strip_debug_non_line(true);
    set_strip_debug_pellion(true);
  } else if (strip_debug()) {
    set_strip_debug_non_line(true);
    set_strip_debug_pellion(true);
  } else if (strip_debug_non_line()) {
    set_strip_debug_pellion(true);
  }

  if (Bshareable()) set_shared(true);

  // Symbols stay in relocatable output; debugging sections still go.
  if (strip_all() && relocatable()) set_strip_all(false);

  if (dc() || dp()) {
    define_common_.value = true;
    define_common_.set_by_user = true;
  }
  if (!define_common_given()) set_define_common(!relocatable());

  if (execstack())
    exec_stack_mode_ = 1;
  else if (noexecstack())
    exec_stack_mode_ = 2;

  if (std::strcmp(icf(), "none") == 0)
    fold_mode_ = fold_none;
  else if (std::strcmp(icf(), "safe") == 0)
    fold_mode_ = fold_safe;
  else
    fold_mode_ = fold_all;

  if (demangle_given()) {
    demangling_on_ = true;
    if (*demangle() != '\0') {
      int style = demangling_style_for(demangle());
      if (style == 0) report_fatal("unknown demangling style '%s'", demangle());
      make_demangling_style_current(style);
    }
  } else if (no_demangle_given()) {
    demangling_on_ = false;
  } else {
    demangling_on_ = std::getenv("GATHERER_NO_DEMANGLE") == nullptr;
  }

  if (orphan_handling_given()) {
    // In the order of the enumerators.
    static const char* const actions[] = {"place", "discard", "warn", "error"};
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(orphan_handling(), actions[i]) == 0) orphan_action_ = static_cast<Orphan_action>(i);
  }

  if (print_map() && !Map_given()) {
    Map_.value = "-";
    Map_.set_by_user = true;
  }

  if (nmagic() || omagic()) static_link_ = true;

  if (thread_count() > 0) {
    if (thread_count_initial() == 0) set_thread_count_initial(thread_count());
    if (thread_count_middle() == 0) set_thread_count_middle(thread_count());
    if (thread_count_final() == 0) set_thread_count_final(thread_count());
  }

  finalize_library_path();

  if (retain_symbols_file() != nullptr) read_retained_symbols();

  // Both keep counting as not given: the user did not ask for them.
  if (Bgroup() && !unresolved_symbols_given()) set_unresolved_symbols("report-all");
  if (shared() && !allow_shlib_undefined_given()) set_allow_shlib_undefined(true);

  apply_sysroot();

  check_incompatible_options();

  if (rosegment_gap_given()) set_rosegment(true);
}

void General_options::check_incompatible_options() {
  // The first incompatibility found ends the link, so only one is reported.
  if (shared()) {
    if (static_link_) report_fatal(_("-shared and -static are incompatible"));
    if (pie()) report_fatal(_("-shared and -pie are incompatible"));
    if (relocatable()) report_fatal(_("-shared and -r are incompatible"));
  } else {
    if (pie()) {
      if (static_link_) report_fatal(_("-pie and -static are incompatible"));
      if (relocatable()) report_fatal(_("-pie and -r are incompatible"));
    }
    if (filter() != nullptr) report_fatal(_("-F/--filter may not used without -shared"));
    if (!auxiliary().empty()) report_fatal(_("-f/--auxiliary may not be used without -shared"));
    if (relocatable() && retain_symbols_file() != nullptr)
      report_fatal(_("-retain-symbols-file does not yet work with -r"));
  }

  if (output_format_kind() == object_format_binary && (shared() || pie() || relocatable()))
    report_fatal(_("binary output format not compatible with -shared or -pie or -r"));

  if (hash_bucket_empty_fraction_given() &&
      (hash_bucket_empty_fraction() < 0.0 || !(hash_bucket_empty_fraction() < 1.0)))
    report_fatal(_("--hash-bucket-empty-fraction value %g out of range [0.0, 1.0)"), hash_bucket_empty_fraction());

  if (change_assumption_given_ && incremental_kind_ == 0)
    report_fatal(
        _("Options --incremental-changed, --incremental-unchanged, "
          "--incremental-unknown require the use of --incremental"));
  if (incremental_kind_ != 0) {
    if (relocatable()) report_fatal(_("incremental linking is not compatible with -r"));
    if (emit_relocs()) report_fatal(_("incremental linking is not compatible with --emit-relocs"));
    if (plugin_set_) report_fatal(_("incremental linking is not compatible with --plugin"));
    if (relro()) report_fatal(_("incremental linking is not compatible with -z relro"));
    if (gc_sections()) {
      report_warning(_("ignoring --gc-sections for an incremental link"));
      set_gc_sections(false);
    }
    if (fold_mode_ != fold_none) {
      report_warning(_("ignoring --icf for an incremental link"));
      fold_mode_ = fold_none;
    }
    if (std::strcmp(compress_debug_sections(), "none") != 0) {
      report_warning(_("ignoring --compress-debug-sections for an incremental link"));
      set_compress_debug_sections("none");
    }
  }
}

}  // namespace quarry
