// The free list: first-fit allocation over ordered free ranges, with the
// process-wide counters that --stats prints.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/output/layout.h"
#include "utility/align.h"

namespace quarry {

namespace {

// Counters for --stats; not exact under concurrent use, which is fine.
struct Free_list_stats {
  std::atomic<unsigned int> lists{0};
  // Counts ranges ever made, by init and by splits; dropping a range does not lower it.
  std::atomic<unsigned int> nodes{0};
  std::atomic<unsigned int> removes{0};
  std::atomic<unsigned int> remove_visits{0};
  std::atomic<unsigned int> allocates{0};
  std::atomic<unsigned int> allocate_visits{0};
};
Free_list_stats free_list_stats;

// A list may be used before link_params is set, so a null pointer just means no tracing.
bool debugging_incremental() { return link_params != nullptr && (link_params->debug() & DEBUG_INCREMENTAL) != 0; }

}  // namespace

// Expects a list with no ranges yet: the one free range is appended, not put in place of older
// ones.
void Free_list::init(int64_t length, bool may_grow) {
  list_.push_back(Range{0, length});
  last_remove_ = list_.begin();
  extend_ = may_grow;
  length_ = length;
  ++free_list_stats.lists;
  ++free_list_stats.nodes;
}

// Takes [start, end) out of the one free range that holds it. The search resumes at the range the
// last call touched, so removals in rising order do not rescan the list.
void Free_list::remove(int64_t start, int64_t end) {
  if (start == end) return;
  if (start > end) internal_unreachable();
  ++free_list_stats.removes;
  auto p = last_remove_;
  // Ranges are in address order, so a cursor already past start cannot lead to the range wanted.
  if (p == list_.end() || p->start > start) p = list_.begin();
  for (; p != list_.end(); ++p) {
    ++free_list_stats.remove_visits;
    if (p->start <= start && end <= p->end) {
      int64_t before = start - p->start;
      int64_t after = p->end - end;
      // Remainders of 3 bytes or fewer are given up: removing [50,97) from [0,100) leaves only
      // [0,50).
      if (before > 3 && after > 3) {
        list_.insert(p, Range{p->start, start});
        ++free_list_stats.nodes;
        p->start = end;
      } else if (before > 3) {
        p->end = start;
      } else if (after > 3) {
        p->start = end;
      } else {
        // erase returns the following range, possibly end(), which the next call turns back into
        // the beginning.
        p = list_.erase(p);
      }
      last_remove_ = p;
      return;
    }
  }
  if (debugging_incremental())
    std::fprintf(stderr, "Free_list::remove(%d,%d) not found\n", static_cast<int>(start), static_cast<int>(end));
}

bool Free_list::take(int64_t start, int64_t end) {
  if (start == end) return true;
  if (start > end) return false;
  for (const Range& r : list_)
    if (r.start <= start && end <= r.end) {
      // This edits the list being walked, so the loop must be left at once.
      remove(start, end);
      return true;
    }
  return false;
}

int64_t Free_list::allocate_at_end(int64_t length, uint64_t alignment) {
  const int64_t start = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(tail_start()), alignment));
  if (!list_.empty() && list_.back().end == length_) {
    // What alignment skips of the free tail stays free.
    if (start - list_.back().start > (min_hole_ == 0 ? 3 : min_hole_ - 1))
      list_.back().end = start;
    else
      list_.pop_back();
    last_remove_ = list_.end();
  }
  // The new range now ends the space, even below the old length: with [60,100) free, 8 bytes
  // aligned to 8 go to 64, [60,64) stays free and the length becomes 72.
  length_ = start + length;
  return start;
}

int64_t Free_list::allocate(int64_t length, uint64_t alignment, int64_t minimum_offset) {
  if (debugging_incremental())
    std::fprintf(stderr, "Free_list::allocate(%08lx, %d, %08lx)\n", static_cast<unsigned long>(length),
                 static_cast<int>(alignment), static_cast<unsigned long>(minimum_offset));
  // An empty request only aligns the minimum offset; it takes no space and cannot fail.
  if (length == 0) return static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(minimum_offset), alignment));
  ++free_list_stats.allocates;
  for (auto p = list_.begin(); p != list_.end(); ++p) {
    ++free_list_stats.allocate_visits;
    int64_t start =
        static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(std::max(p->start, minimum_offset)), alignment));
    int64_t end = start + length;
    // A free range touching the end stretches to fit: 20 bytes from [90,100) start at 90 and make
    // the length 110.
    if (end > p->end && p->end == length_ && extend_) {
      length_ = end;
      p->end = end;
    }
    // Either nothing is left after the allocation or at least min_hole_ bytes are.
    if (end == p->end || (end <= p->end - min_hole_)) {
      // With a minimum set, the gap before start is kept whatever its size.
      int64_t slack = min_hole_ == 0 ? 3 : 0;
      int64_t before = start - p->start;
      int64_t after = p->end - end;
      if (before > slack && after > slack) {
        list_.insert(p, Range{p->start, start});
        ++free_list_stats.nodes;
        p->start = end;
      } else if (before > slack) {
        p->end = start;
      } else if (after > slack) {
        p->start = end;
      } else {
        // Must come before the erase, which would leave the cursor dangling.
        if (last_remove_ == p) last_remove_ = list_.end();
        list_.erase(p);
      }
      return start;
    }
  }
  if (extend_) {
    // Bytes skipped for alignment here are not recorded as free: from length 110, aligning to 16
    // gives 112 and loses two.
    int64_t start = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(length_), alignment));
    length_ = start + length;
    return start;
  }
  return -1;
}

std::vector<std::pair<int64_t, int64_t>> Free_list::ranges() const {
  std::vector<std::pair<int64_t, int64_t>> result;
  result.reserve(list_.size());
  for (const Range& r : list_) result.emplace_back(r.start, r.end);
  return result;
}

void Free_list::print() const {
  report_info("Free list:\n     start      end   length\n");
  for (const Range& r : list_)
    report_info("  %08lx %08lx %08lx", static_cast<unsigned long>(r.start), static_cast<unsigned long>(r.end),
                static_cast<unsigned long>(r.end - r.start));
}

void print_free_list_stats() {
  const char* name = linker_program_name;
  std::fprintf(stderr, _("%s: total free lists: %u\n"), name, free_list_stats.lists.load());
  std::fprintf(stderr, _("%s: total free list nodes: %u\n"), name, free_list_stats.nodes.load());
  std::fprintf(stderr, _("%s: calls to Free_list::remove: %u\n"), name, free_list_stats.removes.load());
  std::fprintf(stderr, _("%s: nodes visited: %u\n"), name, free_list_stats.remove_visits.load());
  std::fprintf(stderr, _("%s: calls to Free_list::allocate: %u\n"), name, free_list_stats.allocates.load());
  // Visits well above the calls mean long first-fit walks.
  std::fprintf(stderr, _("%s: nodes visited: %u\n"), name, free_list_stats.allocate_visits.load());
}

}  // namespace quarry
