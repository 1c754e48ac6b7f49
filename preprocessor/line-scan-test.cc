// The line splicer's vector scan (NEON on AArch64, SSE2 on x86-64) against
// the scalar loop it stands for: the same stops on every input, and no read
// past the 16 spare bytes that follow a buffer's sentinel newline, even where
// the next page is unreadable.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "preprocessor/reader.h"

namespace {

constexpr unsigned char specials[] = {'\n', '\r', '\\', '?'};

bool is_special(unsigned char c) { return memchr(specials, c, sizeof specials) != nullptr; }

// Pages of text whose last readable byte is the last of the 16 spare bytes
// behind the sentinel; the page after them is unreadable.
class Guarded_text {
 public:
  explicit Guarded_text(size_t text_size) {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    size_t need = text_size + 1 + 16;
    pages_ = (need + page_ - 1) / page_ + 1;
    void* map = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<unsigned char*>(map);
    if (mprotect(map_ + (pages_ - 1) * page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    end_ = map_ + (pages_ - 1) * page_;
    sentinel_ = end_ - 16;
    memset(sentinel_, 0, 16);
    *sentinel_ = '\n';
    begin_ = sentinel_ - text_size;
  }
  ~Guarded_text() { munmap(map_, pages_ * page_); }
  unsigned char* begin() const { return begin_; }
  unsigned char* sentinel() const { return sentinel_; }

 private:
  size_t page_ = 0, pages_ = 0;
  unsigned char *map_ = nullptr, *end_ = nullptr, *begin_ = nullptr, *sentinel_ = nullptr;
};

// The offsets of every stop from the text's start up to the sentinel, as
// the splicer walks a buffer: each scan starts one past the last stop.
template <typename Scan>
std::vector<size_t> stops(const Guarded_text& text, Scan scan) {
  std::vector<size_t> at;
  for (const unsigned char* s = text.begin();;) {
    s = scan(s);
    at.push_back(size_t(s - text.begin()));
    if (s == text.sentinel()) return at;
    ++s;
  }
}

// Lines of every length 0..200 ending in each special byte, their bodies
// cycling through every other byte value, laid out at every alignment so
// that the scan meets page boundaries at every offset and the text ends at
// the unreadable page.
TEST(LineScan, VectorAndScalarAgreeOnEveryLine) {
  std::vector<unsigned char> body_bytes;
  for (int c = 0; c < 256; ++c)
    if (!is_special(static_cast<unsigned char>(c))) body_bytes.push_back(static_cast<unsigned char>(c));
  std::string text;
  size_t next_body = 0;
  for (unsigned char end : specials)
    for (size_t length = 0; length <= 200; ++length) {
      for (size_t i = 0; i < length; ++i) text += char(body_bytes[next_body++ % body_bytes.size()]);
      text += char(end);
    }
  for (size_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    // SHIFT leading body bytes move every line to another alignment.
    std::string shifted = std::string(shift, 'x') + text;
    Guarded_text buffer(shifted.size());
    memcpy(buffer.begin(), shifted.data(), shifted.size());
    std::vector<size_t> vector_stops = stops(buffer, find_line_special);
    EXPECT_EQ(vector_stops, stops(buffer, find_line_special_scalar));
    EXPECT_EQ(vector_stops.size(), 4u * 201 + 1);
  }
}

// Each special byte at each place of the last 64 bytes before the
// sentinel, found from every start before it.
TEST(LineScan, StopsBeforeAnUnreadablePage) {
  Guarded_text buffer(64);
  for (unsigned char special : specials)
    for (size_t place = 0; place < 64; ++place) {
      memset(buffer.begin(), 'a', 64);
      buffer.begin()[place] = special;
      for (size_t start = 0; start <= place; ++start)
        ASSERT_EQ(find_line_special(buffer.begin() + start), buffer.begin() + place)
            << int(special) << " at " << place << " from " << start;
      for (size_t start = place + 1; start <= 64; ++start)
        ASSERT_EQ(find_line_special(buffer.begin() + start), buffer.sentinel()) << start;
    }
}

// A text at a page's first bytes: the vector scan may read the whole page.
TEST(LineScan, StopsAtAPageStart) {
  long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<unsigned char*>(
      mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  memset(map, 'a', size_t(page));
  map[3] = '\r';
  for (unsigned char* s = map; s <= map + 3; ++s) ASSERT_EQ(find_line_special(s), map + 3);
  munmap(map, size_t(page));
}

}  // namespace
