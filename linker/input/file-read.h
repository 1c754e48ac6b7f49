// Input files as the link reads them. Until the input subsystem lands,
// only what the symbol table reads of them.
#ifndef LINKER_INPUT_FILE_READ_H
#define LINKER_INPUT_FILE_READ_H

namespace quarry {

class Task;
class Task_token;

// The mapped views of one input file and the lock tasks hold on it.
class File_read {
 public:
  // The write lock of the file (not a blocker token).
  Task_token* token();
  void lock(const Task* task);
  void unlock_file(const Task* task);
  bool is_locked() const;
  void release();
};

// One input found for an argument.
class Input_file {
 public:
  // Given with --just-symbols: only its symbols' values are used.
  bool just_symbols() const;
  File_read& file();
};

}  // namespace quarry

#endif
