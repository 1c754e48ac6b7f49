// Build_id_follower: the thread that hashes the output behind the final
// stage's writers, up to the offset the finished pieces make final, and
// the close's hash of the rest; and Relocation_part, which tells one
// relocation task which of an object's sections are its own and reports
// its end to the follower.
#include "linker/output/build-id-follower.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

#include "linker/base/errors.h"
#include "linker/base/worker-team.h"
#include "linker/output/output-file.h"

namespace quarry {

Build_id_follower::Build_id_follower(Output_image_file* file, int64_t size, bool sha1, uint32_t rest,
                                     std::vector<int64_t> starts, std::vector<uint32_t> tasks)
    : file_(file),
      size_(size),
      sha1_(sha1),
      starts_(std::move(starts)),
      order_(starts_.size()),
      rest_pending_(rest),
      pending_(tasks.empty() ? std::vector<uint32_t>(starts_.size(), 1) : std::move(tasks)) {
  if (pending_.size() != starts_.size()) internal_unreachable();
  guessed_.assign(starts_.size(), false);
  std::iota(order_.begin(), order_.end(), 0u);
  std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return starts_[a] < starts_[b]; });
  while (next_ < order_.size() && pending_[order_[next_]] == 0) ++next_;
  if (sha1_)
    sha1_start(&sha1_state_);
  else
    md5_start(&md5_state_);
}

Build_id_follower::~Build_id_follower() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool Build_id_follower::start() {
  return start_thread(&thread_, [this] { run(); });
}

void Build_id_follower::rest_done() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (rest_pending_ == 0) internal_unreachable();
    if (--rest_pending_ != 0) return;
  }
  wake_.notify_one();
}

void Build_id_follower::piece_done(size_t piece) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (piece >= pending_.size() || pending_[piece] == 0) internal_unreachable();
    if (--pending_[piece] != 0) return;
    // A guessed piece's copy is checked as soon as it is done.
    if (next_ == order_.size() || order_[next_] != piece) {
      if (!guessed_[piece]) return;
    } else {
      while (next_ < order_.size() && pending_[order_[next_]] == 0) ++next_;
    }
  }
  wake_.notify_one();
}

void Build_id_follower::writer_done(Writer writer) {
  const uint32_t piece = writer_pieces_[writer];
  if (piece == reports_itself) return;
  if (piece == rest)
    rest_done();
  else
    piece_done(piece);
}

void Build_id_follower::guess(uint32_t piece, int64_t from, int64_t to) {
  if (piece >= pending_.size() || from < 0 || to <= from || to > size_ || thread_.joinable()) internal_unreachable();
  auto at = std::find_if(guesses_.begin(), guesses_.end(), [from](const Guess& g) { return g.from >= from; });
  if ((at != guesses_.end() && at->from < to) || (at != guesses_.begin() && std::prev(at)->to > from))
    internal_unreachable();
  Guess made;
  made.piece = piece;
  made.from = from;
  made.to = to;
  const unsigned char* bytes = file_->get_input_view(from, to - from);
  made.copy.assign(bytes, bytes + (to - from));
  guesses_.insert(at, std::move(made));
  guessed_[piece] = true;
}

int64_t Build_id_follower::hashed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return hashed_;
}

uint32_t Build_id_follower::rewinds() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return rewinds_;
}

void Build_id_follower::object_relocated(uint32_t registry_index) {
  if (registry_index >= object_pieces_.size()) internal_unreachable();
  const uint32_t piece = object_pieces_[registry_index];
  if (piece == rest)
    rest_done();
  else
    piece_done(piece);
}

int64_t Build_id_follower::allowed_locked() const {
  if (finishing_) return size_;
  if (rest_pending_ != 0) return 0;
  return next_ < order_.size() ? std::min(size_, starts_[order_[next_]]) : size_;
}

void Build_id_follower::add_bytes(const unsigned char* bytes, int64_t length) {
  if (sha1_)
    sha1_add_bytes(bytes, static_cast<size_t>(length), &sha1_state_);
  else
    md5_add_bytes(bytes, static_cast<size_t>(length), &md5_state_);
}

// What the hash may take now: up to what the pieces allow, but not into a
// guessed range that another writer may still write.
int64_t Build_id_follower::reach_locked() const {
  const int64_t allowed = allowed_locked();
  if (finishing_) return allowed;
  for (const Guess& g : guesses_)
    if (pending_[g.piece] != 0 && g.from < allowed && g.to > allowed) return std::max(hashed_, g.from);
  return allowed;
}

bool Build_id_follower::guess_to_check_locked() const {
  for (const Guess& g : guesses_)
    if (g.taken && pending_[g.piece] == 0) return true;
  return false;
}

// Every writer of a taken range is done by the time its piece is: the
// others were before the copy was taken (the range lay below what they
// allowed), and guessed ranges do not overlap. At the close every writer
// is done, whether or not it said so.
bool Build_id_follower::check_guesses_locked(std::unique_lock<std::mutex>* hold, bool all) {
  bool kept = true;
  for (size_t k = 0; k < guesses_.size() && kept; ++k) {
    Guess& g = guesses_[k];
    if (!g.taken || (pending_[g.piece] != 0 && !all)) continue;
    hold->unlock();
    const bool same = memcmp(file_->get_input_view(g.from, g.to - g.from), g.copy.data(), g.copy.size()) == 0;
    hold->lock();
    g.taken = false;
    if (same) continue;
    // The piece wrote other bytes there: the hash takes them from the
    // image, and all that follows again.
    sha1_state_ = g.sha1_state;
    md5_state_ = g.md5_state;
    hashed_ = g.from;
    ++rewinds_;
    for (size_t j = k + 1; j < guesses_.size(); ++j) guesses_[j].taken = false;
    kept = false;
  }
  settled_ = hashed_;
  for (const Guess& g : guesses_)
    if (g.taken) settled_ = std::min(settled_, g.from);
  return kept;
}

void Build_id_follower::run() {
  // Whole pieces between waits, and few enough bytes that the close finds
  // the thread soon.
  constexpr int64_t piece = int64_t{1} << 20;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold,
               [&] { return stopped_ || finishing_ || guess_to_check_locked() || reach_locked() - hashed_ >= piece; });
    if (stopped_) return;
    const bool last = finishing_;
    check_guesses_locked(&hold, last);
    const int64_t allowed = reach_locked();
    while (hashed_ < allowed) {
      const int64_t from = hashed_;
      int64_t to = from + std::min(piece, allowed - from);
      if (!last && to - from < piece) break;
      // A guessed range of a piece still to come is taken whole from its
      // copy, once no other writer may write it.
      Guess* taking = nullptr;
      for (Guess& g : guesses_) {
        if (g.to <= from || g.from >= to || pending_[g.piece] == 0 || last) continue;
        if (g.from > from) {
          to = g.from;
        } else {
          if (g.from != from || g.to > allowed) internal_unreachable();
          taking = &g;
          to = g.to;
        }
        break;
      }
      if (taking != nullptr) {
        taking->taken = true;
        taking->sha1_state = sha1_state_;
        taking->md5_state = md5_state_;
      }
      hold.unlock();
      add_bytes(taking != nullptr ? taking->copy.data() : file_->get_input_view(from, to - from), to - from);
      if (last) file_->passed(to);
      hold.lock();
      hashed_ = to;
      if (taking == nullptr && settled_ == from) settled_ = to;
    }
    if (last) return;
  }
}

void Build_id_follower::finish(unsigned char* result, int64_t keep_from, int64_t keep_to) {
  int64_t settled;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    settled = settled_;
  }
  // Only now may the image be given back behind the pass: nothing writes
  // any more. What the thread hashed before goes at once, but for what it
  // may still go back to.
  file_->begin_last_pass(keep_from, keep_to);
  file_->passed(settled);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable())
    thread_.join();
  else
    run();
  if (hashed_ != size_) internal_unreachable();
  if (sha1_)
    sha1_finish_digest(&sha1_state_, result);
  else
    md5_finish_digest(&md5_state_, result);
}

bool Relocation_part::takes(const Output_section* os) const {
  if (streamed == nullptr) return true;
  auto found = std::find(streamed->sections.begin(), streamed->sections.end(), os);
  if (found == streamed->sections.end()) return band == rest;
  return streamed->band_of[static_cast<size_t>(found - streamed->sections.begin())] == band;
}

bool Relocation_part::last_use() const {
  if (streamed == nullptr) return true;
  return streamed->tasks_left[object_index].fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void Relocation_part::done() const {
  if (follower == nullptr) return;
  if (takes_rest())
    follower->rest_done();
  else
    follower->piece_done(piece);
}

}  // namespace quarry
