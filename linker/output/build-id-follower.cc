// Build_id_follower: the thread that hashes the output behind the final
// stage's writers, up to the offset the finished pieces make final, and
// the close's hash of the rest; and Relocation_part, which tells one
// relocation task which of an object's sections are its own and reports
// its end to the follower.
#include "linker/output/build-id-follower.h"

#include <algorithm>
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
    if (next_ == order_.size() || order_[next_] != piece) return;
    while (next_ < order_.size() && pending_[order_[next_]] == 0) ++next_;
  }
  wake_.notify_one();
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

void Build_id_follower::run() {
  // Whole pieces between waits (a whole number of the digests' 64-byte
  // blocks, so nothing is buffered across a wait), and few enough bytes
  // that the close finds the thread soon.
  constexpr int64_t piece = int64_t{1} << 20;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [&] { return stopped_ || finishing_ || allowed_locked() - hashed_ >= piece; });
    if (stopped_) return;
    const bool last = finishing_;
    const int64_t allowed = allowed_locked();
    while (hashed_ < allowed) {
      const int64_t length = std::min(piece, allowed - hashed_);
      if (!last && length < piece) break;
      const int64_t from = hashed_;
      hold.unlock();
      const unsigned char* bytes = file_->get_input_view(from, length);
      if (sha1_)
        sha1_add_bytes(bytes, static_cast<size_t>(length), &sha1_state_);
      else
        md5_add_bytes(bytes, static_cast<size_t>(length), &md5_state_);
      if (last) file_->passed(from + length);
      hold.lock();
      hashed_ = from + length;
    }
    if (last) return;
  }
}

void Build_id_follower::finish(unsigned char* result, int64_t keep_from, int64_t keep_to) {
  int64_t hashed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    hashed = hashed_;
  }
  // Only now may the image be given back behind the pass: nothing writes
  // any more. What the thread hashed before goes at once.
  file_->begin_last_pass(keep_from, keep_to);
  file_->passed(hashed);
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
