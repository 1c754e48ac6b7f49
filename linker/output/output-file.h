// The output file: the whole image lives in memory, as a shared mapping of
// the file or as an anonymous buffer written out on close. Every writer
// fills its bytes through views of the image.
#ifndef LINKER_OUTPUT_OUTPUT_FILE_H
#define LINKER_OUTPUT_OUTPUT_FILE_H

#include <cstdint>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct stat;

namespace quarry {

class Output_image_file {
 public:
  explicit Output_image_file(const char* path);
  ~Output_image_file();
  Output_image_file(const Output_image_file&) = delete;
  Output_image_file& operator=(const Output_image_file&) = delete;

  const char* path() const { return path_; }
  int64_t size() const { return size_; }
  bool is_temporary() const { return temporary_; }
  // The ELF image of --oformat binary is built in memory only.
  void set_temporary() { temporary_ = true; }

  // Called while the layout is still running, with a length the image is
  // known to reach: the zeros that ready the file's pages are written to a
  // file not yet named, on a helper thread, so that open_output finds most
  // of them in place. A hint only: the file's bytes do not depend on it.
  void zero_ahead(int64_t length);
  void open_output(int64_t size);
  // The output of an incremental update, which starts as the bytes of
  // PREVIOUS: the previous output itself, written in place at close, or a
  // copy made by the kernel from file to file where it can (true); else
  // left to the caller to copy.
  bool open_output_from(const Output_image_file* previous, int64_t size);
  // An update that writes its output in place sets the last padding byte
  // of the ELF identification to this mark before its first write to the
  // file, and its last write clears it: an output that holds the mark was
  // left half written (the update was killed), and no later link keeps it.
  static constexpr int64_t unfinished_update_mark_offset = 15;
  static constexpr unsigned char unfinished_update_mark = 0x51;
  void resize_image(int64_t size);
  unsigned char* get_output_view(int64_t offset, int64_t length);
  const unsigned char* get_input_view(int64_t offset, int64_t length) { return get_output_view(offset, length); }
  bool load_incremental_base_file(const char* base_path, bool writable);
  // Whether this link has written each page of the image, where that can
  // be told (an update written in place): false where it cannot.
  bool written_pages(std::vector<bool>* pages, int64_t* page_size) const;
  // Unmapping a large shared image costs a while at close. Once the last
  // pass over the image has begun (the hash of the build ID), each part of
  // it that the pass has read is unmapped on a helper thread while the
  // pass goes on; [KEEP_FROM, KEEP_TO) stays mapped for the writes that
  // follow the pass. Does nothing for an image in memory or a small one.
  // Nothing may ask for a view outside the kept range afterwards.
  void begin_last_pass(int64_t keep_from, int64_t keep_to);
  // The last pass has read every byte below OFFSET.
  void passed(int64_t offset);
  // The last pass, in parts that run side by side, has read [FROM, TO)
  // and reads it no more.
  void passed_range(int64_t from, int64_t to);
  void close_output_file();

 private:
  bool map_file_shared(bool writable);
  bool map_anonymous_image();
  void map_file_image();
  void unmap_image();
  // Unmaps a shared image (what the helper left of it too); false when a
  // part could not be unmapped.
  bool unmap_shared_image();
  void release_old_file(int descriptor);
  bool finish_early_file(int64_t size);
  int name_early_file(const char* name);
  int open_scratch_file(bool early, mode_t mode);
  int open_in_place(bool exists, const struct stat& st, bool early, mode_t mode);
  bool open_in_place_from(const Output_image_file* previous, int64_t size);
  bool write_in_place();

  class Early_zeros;
  class Release_behind;

  const char* path_;
  // The file path_ leads to through its symbolic links.
  std::string file_;
  // The name the output is written under until it is renamed to path_;
  // empty when it is written in place.
  std::string scratch_;
  int descriptor_ = -1;
  // While an update's output is opened: the file its bytes start from, and
  // whether they were copied.
  const Output_image_file* seed_ = nullptr;
  bool seeded_ = false;
  // An update written in place: the previous output, opened for reading;
  // the image is a private mapping of it.
  int in_place_descriptor_ = -1;
  int64_t size_ = 0;
  unsigned char* base_ = nullptr;
  bool anonymous_ = false;
  bool heap_buffer_ = false;
  bool temporary_ = false;
  // The unnamed file being readied ahead of open_output, if any.
  std::unique_ptr<Early_zeros> early_;
  bool early_tried_ = false;
  // The helper that unmaps what the last pass has read, if any.
  std::unique_ptr<Release_behind> release_behind_;
};

// What the end of the linker's process costs happens in that end, which
// its caller waits for: the freeing of a large file that the output
// replaces (its last reference goes), and of the link's memory, a
// gigabyte or more for a large link. Called once, before any thread
// starts: a small process of its own shares the linker's memory and, when
// PATH names a regular file large enough to matter, holds that file open,
// until the linker has ended, so that both are freed there, after the
// caller has the link's status. It holds no other descriptor of the
// linker's, so that a caller reading the linker's output streams is never
// kept waiting for it. Where no process can share the memory (an emulator,
// a sanitizer build) only the old file is held, by a copy of the process.
void hold_past_exit(const char* path);

}  // namespace quarry

#endif
