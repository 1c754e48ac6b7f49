// Temporary files of the drivers and the object-file tools: one directory
// chosen per process, and empty files in it created exclusively under new
// unique names.
#ifndef UTILITY_TEMP_FILES_H
#define UTILITY_TEMP_FILES_H

// The chosen directory with its trailing "/": TMPDIR, TMP, TEMP, /tmp,
// /var/tmp, /usr/tmp (the first that can be read, written and searched),
// else ".". Decided on the first call and kept for the process.
const char* choose_temp_dir();
// Forgets the choice, so that the next call decides again: for tests that
// run several choices in one process.
void forget_temp_dir_choice();

// Creates an empty file "<dir>ccXXXXXX<suffix>" (SUFFIX null: none) with
// exclusive creation and returns its new name (caller frees and removes).
// Does not return on failure.
char* create_temp_file_with_suffix(const char* suffix);

#endif
