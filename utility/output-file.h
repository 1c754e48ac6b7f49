// An output file that takes the place of its name only once it is whole,
// for the programs that write one file from others (the DWARF package
// builder, the split-debugging object copier).
//
// The name is followed through its symbolic links, as an open of it would
// be: the new file replaces the file the links lead to and keeps its mode.
// A regular file with no other hard links is replaced by a file built
// beside it and renamed over it, so that a failed run leaves no
// half-written output and the old file survives it. What is not a regular
// file (a device, a FIFO) and a file with other hard links are never
// replaced: the bytes are built in an unnamed temporary file and copied
// into the node once complete, which leaves the node and every name it has
// in place.
#ifndef UTILITY_OUTPUT_FILE_H
#define UTILITY_OUTPUT_FILE_H

#include <cstdio>
#include <string>

#include "utility/filenames.h"

// The path NAME leads to through its symbolic links into *PATH, NAME
// itself when it is no link (the last one may dangle: an open creates the
// file it names). 0, or the error number of a loop (ELOOP) or of a link
// that cannot be read. A program that hands its output to another to
// write gives it this path, so that a link stays a link.
int follow_output_links(const char* name, std::string* path);

class Output_file {
 public:
  Output_file() = default;
  // An output never committed is discarded.
  ~Output_file();
  Output_file(const Output_file&) = delete;
  Output_file& operator=(const Output_file&) = delete;

  // Opens the stream that takes the bytes for NAME. 0, or the system's
  // error number (ELOOP for a loop of links) with nothing left behind.
  int open(const char* name);
  // Seekable; written in any order until commit.
  FILE* stream() const { return stream_; }
  // The file built beside the target, "" while there is none (or when the
  // bytes go into the node in place): a program that ends without
  // unwinding removes it itself.
  const std::string& temporary_name() const { return temporary_; }

  // Puts the bytes written in place of the name and closes the stream. 0,
  // or the system's error number; either way the output is done with.
  int commit();
  // Closes the stream and removes what was built; the target stays as it
  // was.
  void discard();

 private:
  std::string target_;
  std::string temporary_;
  bool in_place_ = false;
  FILE* stream_ = nullptr;
};

#endif
