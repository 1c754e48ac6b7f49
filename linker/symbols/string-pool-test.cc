// The string pool: keys, provisional and suffix-shared offsets, the written
// table byte for byte, storage blocks and the misuse checks.
#include "linker/symbols/string-pool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linker/options/test-environment.h"

namespace quarry {
namespace {

using testing::Bare_link_environment;
using testing::Link_environment;

std::string written(const Strtab_pool<char>& pool) {
  std::vector<unsigned char> buffer(pool.get_strtab_size(), 0xee);
  pool.write_to_buffer(buffer.data(), buffer.size());
  return std::string(buffer.begin(), buffer.end());
}

TEST(StringPool, HashIsOverBytesInMemoryOrder) {
  const uint16_t wide[] = {'a', 'b', 'c'};
  const char* bytes = reinterpret_cast<const char*>(wide);
  EXPECT_EQ(Strtab_pool<uint16_t>::string_hash(wide, 3), Strtab_pool<char>::string_hash(bytes, sizeof wide));
  EXPECT_NE(Strtab_pool<uint16_t>::string_hash(wide, 3), Strtab_pool<uint16_t>::string_hash(wide, 2));
  EXPECT_NE(Strtab_pool<char>::string_hash("abc", 3), Strtab_pool<char>::string_hash("acb", 3));
}

TEST(StringPool, SameTextSameKeyAndPointer) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  Strtab_key k1 = 0, k2 = 0, k3 = 0;
  std::string text = "main";
  const char* p1 = pool.add(text, true, &k1);
  const char* p2 = pool.add_c_string("main", true, &k2);
  const char* p3 = pool.add_c_string("exit", true, &k3);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, text.data());
  EXPECT_EQ(k1, 1u);
  EXPECT_EQ(k2, 1u);
  EXPECT_EQ(k3, 2u);
  EXPECT_EQ(pool.find_pooled_string("exit", nullptr), p3);
  EXPECT_EQ(pool.find_pooled_string("exi", nullptr), nullptr);
  pool.assign_string_offsets();
  // The second "main" took no room: main\0exit\0 after the leading null.
  EXPECT_EQ(pool.get_strtab_size(), 11);
  EXPECT_EQ(written(pool), std::string("\0main\0exit\0", 11));
}

// The example of the pool's contract, in both modes.
TEST(StringPool, SuffixSharingOffsetsAndTable) {
  struct Case {
    bool sharing;
    off_t abc, bc, x, empty, size;
    std::string table;
  } cases[] = {
      {true, 3, 4, 1, 0, 7, std::string("\0x\0abc\0", 7)},
      {false, 1, 5, 8, 0, 10, std::string("\0abc\0bc\0x\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sharing);
    Bare_link_environment environment;
    Strtab_pool<char> pool;
    if (c.sharing) pool.set_suffix_sharing();
    for (const char* s : {"abc", "bc", "x", ""}) pool.add_c_string(s, true, nullptr);
    pool.assign_string_offsets();
    EXPECT_EQ(pool.get_string_offset("abc"), c.abc);
    EXPECT_EQ(pool.get_string_offset("bc"), c.bc);
    EXPECT_EQ(pool.get_string_offset("x"), c.x);
    EXPECT_EQ(pool.get_string_offset(""), c.empty);
    EXPECT_EQ(pool.get_strtab_size(), c.size);
    EXPECT_EQ(written(pool), c.table);
    // Keys keep the order of first addition whatever the offsets.
    EXPECT_EQ(pool.get_offset_from_key(1), c.abc);
    EXPECT_EQ(pool.get_offset_from_key(3), c.x);
  }
}

TEST(StringPool, SuffixAddedFirstStillShares) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.set_suffix_sharing();
  pool.add_c_string("bc", true, nullptr);
  pool.add_c_string("abc", true, nullptr);
  pool.add_c_string("c", true, nullptr);
  pool.assign_string_offsets();
  EXPECT_EQ(pool.get_string_offset("abc"), 1);
  EXPECT_EQ(pool.get_string_offset("bc"), 2);
  EXPECT_EQ(pool.get_string_offset("c"), 3);
  EXPECT_EQ(written(pool), std::string("\0abc\0", 5));
}

TEST(StringPool, OptimizeLevelTwoTurnsSharingOn) {
  {
    Link_environment environment({"-O2"});
    EXPECT_TRUE(Strtab_pool<char>(1).suffix_sharing());
    EXPECT_FALSE(Strtab_pool<char>(2).suffix_sharing());
    EXPECT_TRUE(Strtab_pool<uint16_t>(2).suffix_sharing());
  }
  Link_environment environment({"-O1"});
  EXPECT_FALSE(Strtab_pool<char>(1).suffix_sharing());
}

TEST(StringPool, WidePoolSharesOnlyAlignedSuffixes) {
  Bare_link_environment environment;
  const uint16_t abcd[] = {'a', 'b', 'c', 'd'};
  struct Case {
    size_t tail;  // characters of abcd's tail added after it
    off_t offset, size;
  } cases[] = {{2, 6, 12}, {3, 12, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Strtab_pool<uint16_t> pool(2);
    pool.set_suffix_sharing();
    pool.add_with_length(abcd, 4, true, nullptr);
    pool.add_with_length(abcd + 4 - c.tail, c.tail, true, nullptr);
    pool.assign_string_offsets();
    EXPECT_EQ(pool.get_offset_with_length(abcd, 4), 2);
    EXPECT_EQ(pool.get_offset_with_length(abcd + 4 - c.tail, c.tail), c.offset);
    EXPECT_EQ(pool.get_strtab_size(), c.size);
  }
}

TEST(StringPool, AlignmentWithoutSharingPadsAndLeavesGaps) {
  Bare_link_environment environment;
  Strtab_pool<char> pool(4);
  pool.add_c_string("ab", true, nullptr);
  pool.add_c_string("c", true, nullptr);
  pool.assign_string_offsets();
  EXPECT_EQ(pool.get_string_offset("ab"), 4);
  EXPECT_EQ(pool.get_string_offset("c"), 8);
  EXPECT_EQ(pool.get_strtab_size(), 10);
  // The gaps keep what the buffer held.
  EXPECT_EQ(written(pool), std::string("\0\xee\xee\xee"
                                       "ab\0\xee"
                                       "c\0",
                                       10));
}

TEST(StringPool, EmptyPools) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.assign_string_offsets();
  EXPECT_EQ(pool.get_strtab_size(), 1);
  EXPECT_EQ(written(pool), std::string("\0", 1));

  Strtab_pool<char> bare;
  bare.set_no_zero_null();
  bare.assign_string_offsets();
  EXPECT_DEATH(bare.get_strtab_size(), "internal error in get_strtab_size");
}

TEST(StringPool, NoZeroNullStartsAtZero) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.set_no_zero_null();
  pool.add_c_string("", true, nullptr);
  pool.add_c_string("a", true, nullptr);
  pool.assign_string_offsets();
  EXPECT_EQ(pool.get_string_offset(""), 0);
  EXPECT_EQ(pool.get_string_offset("a"), 1);
  EXPECT_EQ(written(pool), std::string("\0a\0", 3));
}

TEST(StringPool, LongStringGetsItsOwnBlock) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.add_c_string("short", true, nullptr);
  EXPECT_EQ(pool.block_count(), 1u);
  std::string long_text(1000, 'x');
  const char* p = pool.add(long_text, true, nullptr);
  EXPECT_EQ(pool.block_count(), 2u);
  EXPECT_EQ(std::string(p), long_text);
  const char* q = pool.add_c_string("next", true, nullptr);
  EXPECT_EQ(pool.block_count(), 2u);
  EXPECT_EQ(std::string(q), "next");
}

TEST(StringPool, UncopiedTextIsKept) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  static const char mapped[] = "printf";
  Strtab_key key = 0;
  EXPECT_EQ(pool.add_c_string(mapped, false, &key), mapped);
  EXPECT_EQ(pool.add_c_string("printf", true, nullptr), mapped);
  EXPECT_EQ(key, 1u);
}

TEST(StringPool, ManyStringsCrossOffsetChunks) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.reserve_capacity(100);
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("s" + std::to_string(i));
  off_t expected = 1;
  for (const std::string& name : names) {
    Strtab_key key = 0;
    pool.add(name, true, &key);
  }
  pool.assign_string_offsets();
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(pool.get_offset_from_key(i + 1), expected);
    ASSERT_EQ(pool.get_offset(names[i]), expected);
    expected += static_cast<off_t>(names[i].size() + 1);
  }
  EXPECT_EQ(pool.get_strtab_size(), expected);
}

// Strings whose hashes all fall on the last slot of the first map make a
// run of probes that wraps to the front; growing the map past it must keep
// every string findable under its own key.
TEST(StringPool, WrappedProbeRunsSurviveGrowth) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  std::vector<std::string> names;
  for (int i = 0; names.size() < 12; ++i) {
    std::string name = "w" + std::to_string(i);
    if ((Strtab_pool<char>::string_hash(name.data(), name.size()) & 15) == 15) names.push_back(name);
  }
  for (int i = 0; i < 5000; ++i) names.push_back("g" + std::to_string(i));
  for (size_t i = 0; i < names.size(); ++i) {
    Strtab_key key = 0;
    pool.add(names[i], true, &key);
    ASSERT_EQ(key, i + 1);
  }
  EXPECT_GT(pool.bucket_count(), 16u);
  for (size_t i = 0; i < names.size(); ++i) {
    Strtab_key key = 0;
    ASSERT_NE(pool.find_pooled_string(names[i], &key), nullptr) << names[i];
    ASSERT_EQ(key, i + 1) << names[i];
  }
  Strtab_key key = 0;
  EXPECT_EQ(pool.find_pooled_string("absent", &key), nullptr);
}

// A map grown past a few megabytes, by adding and by reserving, has its
// pages made present by helper threads in a threaded link: every string
// keeps its key and is found again, the table is the one a link without
// threads writes, and the threads leave no slot that is not empty.
TEST(StringPool, LargeMapsGrownWithHelpersMatchOneThread) {
  std::vector<std::string> names;
  for (uint64_t i = 0; i < 420000; ++i) names.push_back("big" + std::to_string(i * 7919 % 1000003));
  auto fill = [&](Strtab_pool<char>* pool) {
    for (size_t i = 0; i < names.size(); ++i) {
      Strtab_key key = 0;
      pool->add(names[i], true, &key);
      if (key != i + 1) return false;
      // A reserve that remakes the map with everything in it.
      if (i == 1000) pool->reserve_capacity(250000);
    }
    pool->assign_string_offsets();
    return true;
  };
  std::string alone;
  {
    Bare_link_environment environment;
    Strtab_pool<char> pool;
    ASSERT_TRUE(fill(&pool));
    alone = written(pool);
  }
  for (const char* threads : {"2", "5"}) {
    Link_environment environment({"--threads", "--thread-count", threads});
    ASSERT_EQ(helper_threads(Helper_stage::middle), static_cast<unsigned>(atoi(threads)));
    Strtab_pool<char> pool;
    ASSERT_TRUE(fill(&pool)) << threads;
    EXPECT_GE(pool.bucket_count(), size_t{1} << 20) << threads;
    for (size_t i = 0; i < names.size(); ++i) {
      Strtab_key key = 0;
      if (pool.find_pooled_string(names[i], &key) == nullptr || key != i + 1) {
        ADD_FAILURE() << threads << " threads: " << names[i] << " not found under its key";
        break;
      }
    }
    Strtab_key key = 0;
    EXPECT_EQ(pool.find_pooled_string("absent", &key), nullptr) << threads;
    EXPECT_TRUE(written(pool) == alone) << threads;
  }
}

// Strings found distinct by the caller and added together, on one thread
// and on several: the same keys, offsets, table and storage blocks as
// adding them one by one, after strings added one by one and before more,
// with long strings and the empty string among them, with and without the
// leading null and with aligned starts; every added string then points at
// its copy in the pool, and every string is found through the map
// afterwards, also the ones whose probe runs crossed the ranges the map
// was filled in. Fewer strings, in a map too small to fill in ranges, are
// still copied in parts on several threads.
TEST(StringPool, StringsAddedTogetherMatchAddingOneByOne) {
  Bare_link_environment environment;
  std::vector<std::string> texts;
  for (int i = 0; i < 60000; ++i)
    texts.push_back(i % 5000 == 7 ? std::string(1500 + i % 3, 'L') + std::to_string(i)
                    : i == 20000  ? std::string()
                                  : "name" + std::to_string(i * 7919 % 1000003));
  const size_t before = 100;
  struct Form {
    bool zero_null;
    uint64_t alignment;
  };
  for (const size_t together : {size_t{50000}, size_t{6000}}) {
    for (const Form form : {Form{false, 1}, Form{true, 1}, Form{false, 4}}) {
      for (unsigned threads : {1u, 2u, 5u}) {
        std::string label = std::to_string(together) + " together, " + std::to_string(threads) +
                            " threads, alignment " + std::to_string(form.alignment) + (form.zero_null ? ", null" : "");
        Strtab_pool<char> one(form.alignment), many(form.alignment);
        if (!form.zero_null) {
          one.set_no_zero_null();
          many.set_no_zero_null();
        }
        for (size_t i = 0; i < texts.size(); ++i) one.add(texts[i], true, nullptr);
        for (size_t i = 0; i < before; ++i) many.add(texts[i], true, nullptr);
        std::vector<Strtab_pool<char>::New_string> strings;
        for (size_t i = before; i < before + together; ++i)
          strings.push_back(
              {texts[i].data(), texts[i].size(), Strtab_pool<char>::string_hash(texts[i].data(), texts[i].size())});
        many.reserve_map(before + together);
        {
          Worker_team team(threads);
          many.add_new_strings(strings.data(), strings.size(), &team);
          // The team is reused from job to job.
          many.add_new_strings(nullptr, 0, &team);
        }
        for (size_t i = before + together; i < texts.size(); ++i) many.add(texts[i], true, nullptr);
        one.assign_string_offsets();
        many.assign_string_offsets();
        EXPECT_EQ(many.string_count(), one.string_count()) << label;
        EXPECT_EQ(many.block_count(), one.block_count()) << label;
        EXPECT_EQ(many.get_strtab_size(), one.get_strtab_size()) << label;
        EXPECT_TRUE(written(many) == written(one)) << label;
        for (size_t i = 0; i < texts.size(); ++i) {
          Strtab_key key = 0;
          const char* found = many.find_pooled_string(texts[i], &key);
          if (found == nullptr || key != i + 1 || texts[i] != found ||
              many.get_offset_from_key(key) != one.get_offset_from_key(key) ||
              (i >= before && i < before + together && static_cast<const void*>(found) != strings[i - before].bytes)) {
            ADD_FAILURE() << label << ": string " << i << " not found as added";
            break;
          }
        }
      }
    }
  }
}

// Strings added in place together, on one thread and on several: the
// same keys, offsets and table as adding them one by one without copying,
// with strings pooled before them, strings repeated in the list (at the
// same text and at a copy of it), the empty string, and with and without
// the leading null and aligned starts; a repeat is found, not added, and
// every string is found afterwards at its first text, and each string's
// key as reported is that of adding it. The map either grows for the list
// or was made big enough before.
TEST(StringPool, StringsAddedInPlaceMatchAddingOneByOne) {
  Bare_link_environment environment;
  std::vector<std::string> texts;
  for (int i = 0; i < 70000; ++i)
    texts.push_back(i == 30000 ? std::string() : "sym" + std::to_string(i * 7919 % 1000003 % 50000));
  // A copy of every text, at other addresses, for repeats met through
  // another pointer.
  const std::vector<std::string> copies = texts;
  std::vector<const std::string*> list;
  for (size_t i = 0; i < texts.size(); ++i) list.push_back(i % 3 == 0 ? &copies[i] : &texts[i]);
  const size_t before = 3000;
  struct Form {
    bool zero_null;
    uint64_t alignment;
    bool reserved;
  };
  for (const Form form : {Form{false, 1, false}, Form{true, 1, false}, Form{false, 4, false}, Form{true, 1, true}}) {
    for (unsigned threads : {1u, 2u, 5u}) {
      std::string label = std::to_string(threads) + " threads, alignment " + std::to_string(form.alignment) +
                          (form.zero_null ? ", null" : "") + (form.reserved ? ", reserved" : "");
      Strtab_pool<char> one(form.alignment), many(form.alignment);
      if (!form.zero_null) {
        one.set_no_zero_null();
        many.set_no_zero_null();
      }
      std::vector<Strtab_key> keys(list.size());
      for (size_t i = 0; i < list.size(); ++i) one.add(*list[i], false, &keys[i]);
      for (size_t i = 0; i < before; ++i) many.add(*list[i], false, nullptr);
      if (form.reserved) many.reserve_capacity(static_cast<uint32_t>(list.size()));
      std::vector<Strtab_pool<char>::New_string> strings;
      for (size_t i = before; i < list.size(); ++i)
        strings.push_back(
            {list[i]->data(), list[i]->size(), Strtab_pool<char>::string_hash(list[i]->data(), list[i]->size())});
      std::vector<uint32_t> got(strings.size(), 0);
      {
        Worker_team team(threads);
        many.add_strings_in_place(strings.data(), strings.size(), &team, got.data());
        many.add_strings_in_place(nullptr, 0, &team);
      }
      for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != keys[before + k]) {
          ADD_FAILURE() << label << ": string " << before + k << " has key " << got[k] << ", not " << keys[before + k];
          break;
        }
      one.assign_string_offsets();
      many.assign_string_offsets();
      EXPECT_EQ(many.string_count(), one.string_count()) << label;
      EXPECT_EQ(many.get_strtab_size(), one.get_strtab_size()) << label;
      EXPECT_TRUE(written(many) == written(one)) << label;
      for (size_t i = 0; i < list.size(); ++i) {
        Strtab_key key = 0;
        const char* found = many.find_pooled_string(*list[i], &key);
        if (found == nullptr || key != keys[i] || found != one.find_pooled_string(*list[i], nullptr) ||
            many.get_offset_from_key(key) != one.get_offset_from_key(key)) {
          ADD_FAILURE() << label << ": string " << i << " not found as added";
          break;
        }
      }
    }
  }
}

TEST(StringPool, MisuseIsInternalError) {
  Bare_link_environment environment;
  Strtab_pool<char> pool;
  pool.add_c_string("a", true, nullptr);
  EXPECT_DEATH(pool.get_string_offset("a"), "internal error in get_offset_with_length");
  EXPECT_DEATH(pool.set_no_zero_null(), "internal error in set_no_zero_null");
  EXPECT_DEATH(pool.get_offset_from_key(2), "internal error in get_offset_from_key");
  pool.assign_string_offsets();
  EXPECT_DEATH(pool.add_c_string("b", true, nullptr), "internal error in add_string");
  EXPECT_DEATH(pool.get_string_offset("b"), "internal error in get_offset_with_length");
  unsigned char small[2];
  EXPECT_DEATH(pool.write_to_buffer(small, sizeof small), "internal error in write_to_buffer");
}

}  // namespace
}  // namespace quarry
