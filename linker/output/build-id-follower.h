// The whole-file hash of a build ID taken while the final stage still
// writes. The hash is one pass over the file in order, and the writers
// finish in no particular order; so the stage is cut into steps, each a set
// of tasks, and a step's completion makes every byte below some offset
// final. A thread of its own hashes up to the offset the finished steps
// allow and waits for the next; the close hands it the rest. The digest is
// the one a pass over the finished file gives.
#ifndef LINKER_OUTPUT_BUILD_ID_FOLLOWER_H
#define LINKER_OUTPUT_BUILD_ID_FOLLOWER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "utility/checksum.h"

namespace quarry {

class Output_image_file;
class Output_section;

class Build_id_follower {
 public:
  // REST tasks may write anywhere; the tasks of piece K, one unless
  // TASKS says how many, write nothing below STARTS[K]. The bytes below
  // the lowest start of the pieces not yet written are final once the
  // REST tasks are done.
  Build_id_follower(Output_image_file* file, int64_t size, bool sha1, uint32_t rest, std::vector<int64_t> starts,
                    std::vector<uint32_t> tasks = {});
  ~Build_id_follower();
  Build_id_follower(const Build_id_follower&) = delete;
  Build_id_follower& operator=(const Build_id_follower&) = delete;

  // False when no thread could be had: then the close hashes the file.
  bool start();
  // A task of the rest, or of piece PIECE, has written its last byte.
  void rest_done();
  void piece_done(size_t piece);
  // An update's relocatable object REGISTRY_INDEX is relocated: a task of
  // the rest or of the piece that set_object_pieces gave it.
  void object_relocated(uint32_t registry_index);
  // Before start: which piece each object of an update belongs to, by
  // registry index (rest for the rest).
  static constexpr uint32_t rest = ~uint32_t{0};
  void set_object_pieces(std::vector<uint32_t> pieces) { object_pieces_ = std::move(pieces); }
  // The final stage's own writers. Each is a task of the rest unless given
  // a piece; one given none reports its writes itself.
  enum Writer : uint8_t { symbols_writer, sections_writer, headers_writer, writers };
  static constexpr uint32_t reports_itself = ~uint32_t{0} - 1;
  void set_writer_piece(Writer writer, uint32_t piece) { writer_pieces_[writer] = piece; }
  void writer_done(Writer writer);
  // Before start: piece PIECE writes [FROM, TO) as well, below its start,
  // and mostly leaves those bytes as the image has them now. Until the
  // piece is done the hash takes them from a copy made here; once it is,
  // they are compared, and where they changed the hash goes back to FROM.
  void guess(uint32_t piece, int64_t from, int64_t to);
  // How far the hash has got, and how often it went back.
  int64_t hashed() const;
  uint32_t rewinds() const;
  // Every byte but the build ID's is written: hashes what is left and puts
  // the digest at RESULT. [KEEP_FROM, KEEP_TO) of the image stays mapped;
  // the rest may be given back as the pass goes.
  void finish(unsigned char* result, int64_t keep_from, int64_t keep_to);

 private:
  struct Guess {
    uint32_t piece;
    int64_t from, to;
    std::vector<unsigned char> copy;
    // Whether the hash has taken the copy, and its state at FROM then.
    bool taken = false;
    sha1_ctx sha1_state;
    md5_ctx md5_state;
  };

  void run();
  int64_t allowed_locked() const;
  int64_t reach_locked() const;
  // Compares each taken copy whose piece is done (with ALL, every one)
  // with the image; false when the hash went back.
  bool check_guesses_locked(std::unique_lock<std::mutex>* hold, bool all);
  bool guess_to_check_locked() const;
  void add_bytes(const unsigned char* bytes, int64_t length);

  Output_image_file* const file_;
  const int64_t size_;
  const bool sha1_;
  const std::vector<int64_t> starts_;
  // The pieces by start.
  std::vector<uint32_t> order_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint32_t> object_pieces_;
  uint32_t writer_pieces_[writers] = {rest, rest, rest};
  // By FROM; the thread's own once it runs.
  std::vector<Guess> guesses_;
  // Under the mutex: whether each piece has a guess.
  std::vector<bool> guessed_;
  // Under the mutex: the rest's tasks still to come, each piece's tasks
  // still to come, the first of ORDER_ not written, whether the close has
  // come, and how far the hash has got. The digest's state is the thread's
  // until the close joins it.
  uint32_t rest_pending_;
  std::vector<uint32_t> pending_;
  size_t next_ = 0;
  bool finishing_ = false;
  // Set when the link ends without a close: the thread stops where it is.
  bool stopped_ = false;
  int64_t hashed_ = 0;
  // Below this the hash never goes back: the image may be given back.
  int64_t settled_ = 0;
  uint32_t rewinds_ = 0;
  sha1_ctx sha1_state_;
  md5_ctx md5_state_;
};

// The output sections whose input sections the final stage relocates in
// tasks of their own, in file order: every non-allocated section that
// relocation tasks alone write. They fall into bands of consecutive
// sections, and a piece is one object's part of one band; a small section
// joins the band before it, whose pieces the hash has passed by the time
// it gets there.
struct Streamed_sections {
  struct Piece {
    uint32_t band;
    uint32_t object;
  };
  // By offset, with the band of each.
  std::vector<const Output_section*> sections;
  std::vector<uint32_t> band_of;
  uint32_t bands = 0;
  std::vector<Piece> pieces;
  // One count per relocatable object: the tasks that still use its file.
  std::unique_ptr<std::atomic<uint32_t>[]> tasks_left;
};

// What one relocation task of an object takes. By default all its
// sections; with STREAMED, either every section outside those output
// sections (the rest) or only those of band BAND, as piece PIECE.
struct Relocation_part {
  static constexpr uint32_t rest = ~uint32_t{0};
  const Streamed_sections* streamed = nullptr;
  uint32_t band = rest;
  Build_id_follower* follower = nullptr;
  size_t piece = 0;
  uint32_t object_index = 0;

  bool whole() const { return streamed == nullptr; }
  bool takes(const Output_section* os) const;
  // The task that writes the object's local symbols and runs the target's
  // last per-object pass: the one that is not a piece.
  bool takes_rest() const { return band == rest; }
  // Whether this task is the last to use the object's file; asked once
  // per task.
  bool last_use() const;
  void done() const;
};

}  // namespace quarry

#endif
