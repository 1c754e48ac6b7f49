// MD5, SHA-1 and CRC-32 against published vectors and against Python's
// hashlib on buffers whose sizes sit on the padding and buffering edges.
#include "utility/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

std::string hex(const void* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<const unsigned char*>(p)[i];
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string md5_hex(const std::string& s) {
  unsigned char r[16];
  md5_of_buffer(s.data(), s.size(), r);
  return hex(r, 16);
}

std::string sha1_hex(const std::string& s) {
  unsigned char r[20];
  sha1_of_buffer(s.data(), s.size(), r);
  return hex(r, 20);
}

TEST(Digests, PublishedVectors) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// Digests of every size and split, against hashlib.
TEST(Digests, AgreeWithHashlibAcrossSizesAndSplits) {
  const size_t sizes[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4095, 4096, 4097, 10000};
  std::string script = "import hashlib\nfor n in [";
  for (size_t n : sizes) script += std::to_string(n) + ",";
  script +=
      "]:\n  b = bytes((i * 7 + 3) & 255 for i in range(n))\n"
      "  print(hashlib.md5(b).hexdigest(), hashlib.sha1(b).hexdigest())\n";
  auto r = test_support::run({test_support::require_tool("python3"), "-c", script});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    lines.push_back(r.out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_EQ(lines.size(), std::size(sizes));
  for (size_t k = 0; k < std::size(sizes); ++k) {
    size_t n = sizes[k];
    // One byte of slack in front lets the unaligned paths run too.
    std::string storage(n + 1, '\0');
    for (size_t i = 0; i < n; ++i) storage[i + 1] = static_cast<char>((i * 7 + 3) & 255);
    std::string data = storage.substr(1);
    std::string expected_md5 = lines[k].substr(0, 32), expected_sha1 = lines[k].substr(33);
    EXPECT_EQ(md5_hex(data), expected_md5) << n;
    EXPECT_EQ(sha1_hex(data), expected_sha1) << n;
    for (size_t split : {size_t(1), size_t(3), size_t(64), size_t(65), size_t(100)}) {
      md5_ctx m;
      sha1_ctx s;
      md5_start(&m);
      sha1_start(&s);
      for (size_t off = 0; off < n; off += split) {
        size_t len = std::min(split, n - off);
        md5_add_bytes(storage.data() + 1 + off, len, &m);
        sha1_add_bytes(storage.data() + 1 + off, len, &s);
      }
      unsigned char rm[16], rs[20];
      md5_finish_digest(&m, rm);
      sha1_finish_digest(&s, rs);
      EXPECT_EQ(hex(rm, 16), expected_md5) << n << " split " << split;
      EXPECT_EQ(hex(rs, 20), expected_sha1) << n << " split " << split;
    }
    test_support::Temp_dir d;
    std::string path = d.write("data", data);
    FILE* f = fopen(path.c_str(), "rb");
    unsigned char rm[16], rs[20];
    ASSERT_EQ(md5_of_stream(f, rm), 0);
    rewind(f);
    ASSERT_EQ(sha1_of_stream(f, rs), 0);
    fclose(f);
    EXPECT_EQ(hex(rm, 16), expected_md5) << "stream " << n;
    EXPECT_EQ(hex(rs, 20), expected_sha1) << "stream " << n;
  }
}

TEST(Digests, StreamReadErrorIsReported) {
  // A directory opens as a stream but every read fails.
  FILE* f = fopen("/", "r");
  ASSERT_NE(f, nullptr);
  unsigned char r[20] = {0};
  EXPECT_EQ(md5_of_stream(f, r), 1);
  EXPECT_EQ(sha1_of_stream(f, r), 1);
  fclose(f);
}

TEST(Digests, BuffersSideBySideMatchOneAtATime) {
  // Groups that fill the lanes, leave some empty, run past one group, and
  // mix lengths on the block edges so that lanes finish at different blocks.
  std::vector<unsigned char> storage(40000);
  uint32_t x = 12345;
  for (unsigned char& c : storage) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  const std::vector<std::vector<size_t>> cases = {
      {0},
      {64, 64, 64, 64},
      {4096, 4096, 4096, 4096, 4096, 4096, 4096, 1000},
      {1, 63, 64, 65, 127, 128, 129, 3000, 55, 56},
      {2048, 0, 700, 2048, 64, 4000, 1, 191, 192, 193, 2048, 33, 5000, 8, 9, 10, 4095},
  };
  for (size_t lanes : {size_t(0), size_t(4), size_t(8)}) {
    for (const std::vector<size_t>& lens : cases) {
      std::vector<const void*> data;
      size_t at = 1;  // not word-aligned
      for (size_t len : lens) {
        data.push_back(storage.data() + at);
        at += len + 3;
      }
      ASSERT_LE(at, storage.size());
      std::vector<unsigned char> got(16 * lens.size());
      md5_of_buffers(data.data(), lens.data(), lens.size(), got.data(), lanes);
      for (size_t i = 0; i < lens.size(); ++i) {
        unsigned char want[16];
        md5_of_buffer(data[i], lens[i], want);
        EXPECT_EQ(hex(got.data() + 16 * i, 16), hex(want, 16))
            << "lanes " << lanes << " buffer " << i << " of " << lens.size() << " length " << lens[i];
      }
    }
  }
}

// Digests taken up in steps, one lane at a time and side by side in turn,
// each lane at a different point of its message, end as one pass would.
TEST(Digests, DigestsGoneOnSideBySideMatchOnePass) {
  std::vector<unsigned char> storage(64 * 1024);
  uint32_t x = 777;
  for (unsigned char& c : storage) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  const size_t count = 11;
  for (size_t lanes : {size_t(0), size_t(4), size_t(8)}) {
    std::vector<md5_ctx> ctx(count);
    std::vector<md5_ctx*> each;
    std::vector<const void*> data;
    std::vector<size_t> lens, done(count), total(count);
    for (size_t i = 0; i < count; ++i) {
      md5_start(&ctx[i]);
      each.push_back(&ctx[i]);
      done[i] = 64 * (i % 3);
      total[i] = 64 * (7 + 5 * i) + i * 9;
      md5_add_blocks(storage.data() + 1000 * i, done[i], &ctx[i]);
      data.push_back(storage.data() + 1000 * i + done[i]);
      lens.push_back((total[i] - done[i]) & ~size_t(63));
    }
    md5_add_blocks_side_by_side(each.data(), data.data(), lens.data(), count, lanes);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = done[i] + lens[i];
      md5_add_bytes(storage.data() + 1000 * i + at, total[i] - at, &ctx[i]);
      unsigned char got[16], want[16];
      md5_finish_digest(&ctx[i], got);
      md5_of_buffer(storage.data() + 1000 * i, total[i], want);
      EXPECT_EQ(hex(got, 16), hex(want, 16)) << "lanes " << lanes << " digest " << i;
    }
  }
}

// Side by side, every digest takes whole blocks with nothing buffered: a
// call that breaks the rule is a caller's fault, stopped by the check
// instead of giving a wrong digest.
TEST(DigestsDeathTest, SideBySideTakesOnlyWholeBlocks) {
  std::vector<unsigned char> storage(256, 0x5a);
  struct Case {
    size_t buffered;
    size_t length;
  };
  for (Case c : {Case{3, 128}, Case{0, 100}}) {
    md5_ctx ctx[2];
    md5_start(&ctx[0]);
    md5_start(&ctx[1]);
    md5_add_bytes(storage.data(), c.buffered, &ctx[1]);
    md5_ctx* each[2] = {&ctx[0], &ctx[1]};
    const void* data[2] = {storage.data(), storage.data()};
    size_t lens[2] = {128, c.length};
    EXPECT_DEATH(md5_add_blocks_side_by_side(each, data, lens, 2), "internal error in md5_add_blocks_side_by_side")
        << "buffered " << c.buffered << " length " << c.length;
  }
}

TEST(Crc32, CheckValues) {
  const unsigned char one = 1;
  EXPECT_EQ(crc32_msb_update(&one, 1, 0), 0x04C11DB7u);
  const unsigned char* text = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(crc32_msb_update(text, 9, 0xFFFFFFFFu), 0x0376E6E7u);
  EXPECT_EQ(~crc32_msb_update(text, 9, 0xFFFFFFFFu), 0xFC891918u);
  EXPECT_EQ(crc32_msb_update(text, 0, 0x1234u), 0x1234u);
  // Splitting the input does not change the result.
  EXPECT_EQ(crc32_msb_update(text + 4, 5, crc32_msb_update(text, 4, 0xFFFFFFFFu)), 0x0376E6E7u);
}

}  // namespace
