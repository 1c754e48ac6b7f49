// An edit context collects the fix-it hints of the diagnostics delivered
// while it is installed and applies them to copies of the source lines;
// from it come the edited content of a file and a unified diff. Columns of
// later hints are mapped through the edits already made on their line.
#ifndef DIAGNOSTICS_EDIT_CONTEXT_H
#define DIAGNOSTICS_EDIT_CONTEXT_H

#include <cstddef>

#include "preprocessor/annotated-location.h"
#include "utility/drivers/splay-map.h"

class text_printer;
class patched_file;

class edit_context {
 public:
  edit_context();
  ~edit_context();
  edit_context(const edit_context&) = delete;
  edit_context& operator=(const edit_context&) = delete;

  bool valid() const { return valid_; }
  void add_fixits(annotated_location* where);
  int effective_column(const char* file, int line, int column);
  // New strings (free them), or null when the context is invalid.
  char* content_of(const char* file);
  char* diff_text(bool show_file_names);
  void print_diff(text_printer* pp, bool show_file_names);

 private:
  bool apply_insert(const fixit_hint* hint);
  bool apply_replace(const fixit_hint* hint);
  patched_file* get_file(const char* name);
  patched_file* get_or_insert_file(const char* name);

  bool valid_ = true;
  splay_map* files_;
};

#endif
