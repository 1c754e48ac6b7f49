// Input files as the link reads them. Until the input subsystem lands,
// only what the symbol table reads of them.
#ifndef LINKER_INPUT_FILE_READ_H
#define LINKER_INPUT_FILE_READ_H

namespace quarry {

// One input found for an argument.
class Input_file {
 public:
  // Given with --just-symbols: only its symbols' values are used.
  bool just_symbols() const;
};

}  // namespace quarry

#endif
