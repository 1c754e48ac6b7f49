// The .hash and .gnu.hash contents, byte for byte, for empty, one-symbol
// and several-symbol lists in every class and byte order, with the hash
// functions and the bucket-count table they rest on. The expected words
// come from a separate rendering of the table formats, not from this code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/input/dynobj.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using namespace elf;

// Bytes of WORDS, each (value, width in bytes), in one byte order.
std::vector<unsigned char> words(bool big_endian, std::initializer_list<std::pair<uint64_t, int>> list) {
  std::vector<unsigned char> out;
  for (auto [value, width] : list)
    for (int i = 0; i < width; ++i) {
      int shift = 8 * (big_endian ? width - 1 - i : i);
      out.push_back(static_cast<unsigned char>(value >> shift));
    }
  return out;
}
// A run of 32-bit words.
std::vector<std::pair<uint64_t, int>> w32(std::initializer_list<uint64_t> values) {
  std::vector<std::pair<uint64_t, int>> out;
  for (uint64_t v : values) out.emplace_back(v, 4);
  return out;
}
std::vector<unsigned char> concat(bool big_endian, std::initializer_list<std::vector<std::pair<uint64_t, int>>> parts) {
  std::vector<unsigned char> out;
  for (const auto& part : parts)
    for (auto [value, width] : part) {
      std::vector<unsigned char> w = words(big_endian, {{value, width}});
      out.insert(out.end(), w.begin(), w.end());
    }
  return out;
}

// What a builder returned, owned.
std::vector<unsigned char> take(unsigned char* contents, size_t length) {
  std::vector<unsigned char> out(contents, contents + length);
  delete[] contents;
  return out;
}

std::vector<unsigned char> gnu_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count) {
  unsigned char* contents;
  size_t length;
  create_gnu_hash_table(symbols, local_count, &contents, &length);
  return take(contents, length);
}
std::vector<unsigned char> sysv_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count) {
  unsigned char* contents;
  size_t length;
  create_elf_hash_table(symbols, local_count, &contents, &length);
  return take(contents, length);
}

// A 64-bit big-endian back end whose .hash words are 64 bits wide, as some
// processor ABIs have them.
const Target_properties wide_hash_properties = {
    .size = 64,
    .big_endian = true,
    .machine = 183,
    .default_stack_executable = true,
    .may_fold_merge_sections = true,
    .dynamic_linker = "/lib/ld.so.1",
    .text_segment_address = 0x400000,
    .abi_page_size = 0x10000,
    .common_page_size = 0x1000,
    .entry_symbol_name = "_start",
    .hash_entry_size = 64,
};
class Wide_hash_target : public Sized_target<64, true> {
 public:
  Wide_hash_target() : Sized_target<64, true>(&wide_hash_properties) {}
};

// A link on the target named by FORMAT (or TARGET), with a symbol table to
// make the listed symbols in: defined constants, except "u" (undefined) and
// "hid" (defined, then forced local).
class Hash_environment {
 public:
  explicit Hash_environment(const char* format, Target* target = nullptr, std::initializer_list<const char*> words = {})
      : link_(words), symtab_(64, nullptr) {
    install_target(target != nullptr ? target : find_target_by_format_name(format));
  }
  Global_symbol* make(const char* name) {
    if (strcmp(name, "u") == 0) {
      symtab_.add_undefined_symbol_from_command_line(name);
      return symtab_.find_symbol_by_name(name, nullptr);
    }
    Global_symbol* symbol = symtab_.define_as_constant(name, nullptr, origin_script, 0x1000, 0, STT_FUNC, STB_GLOBAL,
                                                       STV_DEFAULT, 0, false, false);
    if (strcmp(name, "hid") == 0) symtab_.mark_forced_local(symbol);
    return symbol;
  }
  std::vector<Global_symbol*> make_all(std::initializer_list<const char*> names) {
    std::vector<Global_symbol*> out;
    for (const char* name : names) out.push_back(make(name));
    return out;
  }
  Global_symbol_table& symtab() { return symtab_; }
  testing::Link_environment& link() { return link_; }

 private:
  testing::Link_environment link_;
  Global_symbol_table symtab_;
};

TEST(DynamicHash, HashFunctionsAndBucketCounts) {
  // The published values for "printf" and the empty name.
  EXPECT_EQ(elf_sysv_hash(""), 0u);
  EXPECT_EQ(elf_sysv_hash("printf"), 0x077905a6u);
  EXPECT_EQ(elf_gnu_hash(""), 5381u);
  EXPECT_EQ(elf_gnu_hash("printf"), 0x156b2bb8u);
  // Bytes are unsigned: a high byte must not sign-extend into the hash.
  EXPECT_EQ(elf_gnu_hash("\xff"), 5381u * 33 + 255);
  EXPECT_EQ(elf_sysv_hash("\xff"), 255u);

  struct Case {
    size_t count;
    bool gnu;
    const char* fraction;
    uint32_t buckets;
  } cases[] = {
      {0, false, nullptr, 1},           {0, true, nullptr, 2},   {1, true, nullptr, 2},
      {2, false, nullptr, 1},           {3, false, nullptr, 3},  {16, false, nullptr, 3},
      {17, false, nullptr, 17},         {36, true, nullptr, 17}, {40, false, "0.5", 67},
      {300000, false, nullptr, 262147},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + (c.gnu ? " gnu" : " sysv"));
    std::vector<const char*> words;
    if (c.fraction != nullptr) words = {"--hash-bucket-empty-fraction", c.fraction};
    testing::Link_environment env(words);
    std::vector<uint32_t> hashes(c.count, 7);
    EXPECT_EQ(choose_bucket_count(hashes, c.gnu), c.buckets);
  }
}

TEST(DynamicHash, EmptyAndUnhashedListsGiveTheFixedTables) {
  for (const char* format : {"elf32-littletest", "elf64-littletest", "elf64-bigtest"}) {
    SCOPED_TRACE(format);
    Hash_environment env(format);
    bool big = strstr(format, "big") != nullptr;
    int word = strstr(format, "64") != nullptr ? 8 : 4;
    // No symbols after 3 local entries.
    EXPECT_EQ(sysv_table({}, 3), concat(big, {w32({1, 3, 0, 0, 0, 0})}));
    EXPECT_EQ(gnu_table({}, 3), concat(big, {w32({1, 3, 1, 0}), {{0, word}}, w32({0})}));
    // Undefined and forced-local symbols are numbered first, in list order,
    // and leave the table empty.
    std::vector<Global_symbol*> symbols = env.make_all({"u", "hid"});
    EXPECT_EQ(gnu_table(symbols, 2), concat(big, {w32({1, 4, 1, 0}), {{0, word}}, w32({0})}));
    EXPECT_EQ(symbols[0]->dynsym_index(), 2u);
    EXPECT_EQ(symbols[1]->dynsym_index(), 3u);
    EXPECT_EQ(env.link().errors().error_count(), 0);
  }
}

TEST(DynamicHash, OneSymbolGetsTwoBucketsAndEndsItsChain) {
  {
    Hash_environment env("elf32-littletest");
    std::vector<Global_symbol*> symbols = env.make_all({"printf"});
    // M = 5: one 32-bit Bloom word with bits 24 and 0 (0x156b2bb8 >> 5).
    EXPECT_EQ(gnu_table(symbols, 1), concat(false, {w32({2, 1, 1, 5, 0x21000000, 1, 0, 0x156b2bb9})}));
    EXPECT_EQ(symbols[0]->dynsym_index(), 1u);
  }
  {
    Hash_environment env("elf64-littletest");
    std::vector<Global_symbol*> symbols = env.make_all({"printf"});
    // M = 6 for 64-bit: one 64-bit word.
    EXPECT_EQ(gnu_table(symbols, 1),
              concat(false, {w32({2, 1, 1, 6}), {{0x0100400000000000, 8}}, w32({1, 0, 0x156b2bb9})}));
  }
}

TEST(DynamicHash, BloomFilterGrowsWithTheHashedCount) {
  // (hashed symbols, shift M, 32-bit words, 64-bit words): about two bits
  // per name, never less than one word.
  struct Case {
    unsigned int count, shift, words32, words64;
  } cases[] = {{1, 5, 1, 1}, {3, 5, 1, 1},  {4, 5, 1, 1},  {6, 6, 2, 1},
               {8, 6, 2, 1}, {12, 7, 4, 2}, {16, 7, 4, 2}, {24, 8, 8, 4}};
  for (const Case& c : cases) {
    for (int size : {32, 64}) {
      SCOPED_TRACE(std::to_string(c.count) + " symbols, " + std::to_string(size) + "-bit");
      Hash_environment env(size == 32 ? "elf32-littletest" : "elf64-littletest");
      std::vector<Global_symbol*> symbols;
      std::vector<uint32_t> hashes;
      for (unsigned int i = 0; i < c.count; ++i) {
        std::string name = "s" + std::to_string(i);
        symbols.push_back(env.make(name.c_str()));
        hashes.push_back(elf_gnu_hash(name.c_str()));
      }
      unsigned char* contents;
      size_t length;
      if (size == 32)
        build_bloom_hash_contents<32, false>(symbols, hashes, 1, &contents, &length);
      else
        build_bloom_hash_contents<64, false>(symbols, hashes, 1, &contents, &length);
      std::vector<unsigned char> table = take(contents, length);
      uint32_t header[4];
      memcpy(header, table.data(), sizeof header);
      unsigned int words = size == 32 ? c.words32 : c.words64;
      unsigned int shift = size == 64 && c.shift == 5 ? 6 : c.shift;
      EXPECT_EQ(header[2], words);
      EXPECT_EQ(header[3], shift);
      EXPECT_EQ(length, 16 + words * (size / 8) + 4 * (header[0] + c.count));
    }
  }
}

// u, hid: unhashed; a..f: hashed into three buckets (by name, 1 2 0 1 2 0),
// so bucket order and list order both show in the indexes.
struct Several_case {
  const char* name;
  const char* format;
  bool wide_hash;
  std::vector<unsigned char> gnu;
  std::vector<unsigned char> sysv;
};

TEST(DynamicHash, SeveralSymbolsInEveryClassAndByteOrder) {
  const auto gnu_chain = w32({0x2b608, 0x2b60b, 0x2b606, 0x2b609, 0x2b606, 0x2b60b});
  const auto sysv_words = w32({3, 12, 7, 9, 11, 0, 0, 0, 0, 0, 4, 5, 6, 0, 8, 0, 10});
  std::vector<Several_case> cases = {
      {"32-bit little-endian", "elf32-littletest", false,
       concat(false, {w32({3, 6, 2, 6, 0x01000fc0, 0, 6, 8, 10}), gnu_chain}), concat(false, {sysv_words})},
      {"64-bit big-endian", "elf64-bigtest", false,
       concat(true, {w32({3, 6, 1, 6}), {{0x01000fc0, 8}}, w32({6, 8, 10}), gnu_chain}), concat(true, {sysv_words})},
      {"64-bit big-endian, 64-bit .hash words", nullptr, true,
       concat(true, {w32({3, 6, 1, 6}), {{0x01000fc0, 8}}, w32({6, 8, 10}), gnu_chain}),
       [&] {
         std::vector<std::pair<uint64_t, int>> wide;
         for (auto [value, width] : sysv_words) wide.emplace_back(value, 8);
         return concat(true, {wide});
       }()},
  };
  for (const Several_case& c : cases) {
    SCOPED_TRACE(c.name);
    Wide_hash_target wide;
    Hash_environment env(c.format, c.wide_hash ? &wide : nullptr);
    std::vector<Global_symbol*> symbols = env.make_all({"u", "a", "b", "hid", "c", "d", "e", "f"});
    EXPECT_EQ(gnu_table(symbols, 4), c.gnu);
    std::vector<unsigned int> indexes;
    for (Global_symbol* s : symbols) indexes.push_back(s->dynsym_index());
    // Bucket 0 holds c f, bucket 1 a d, bucket 2 b e, each in list order.
    EXPECT_EQ(indexes, (std::vector<unsigned int>{4, 8, 10, 5, 6, 9, 11, 7}));
    // The System V chains follow the numbering .gnu.hash just gave.
    EXPECT_EQ(sysv_table(symbols, 4), c.sysv);
    EXPECT_EQ(env.link().errors().error_count(), 0);
  }
}

TEST(DynamicHash, SharedObjectSymbolsAreHashedOnlyWhenTheirValueIsNeeded) {
  test_support::Temp_dir dir;
  std::string path = testing::build_shared(
      dir, "aarch64-linux-gnu", "libws", "int w(void) { return 1; }\nint s(void) { return 2; }\n", "libws.so", nullptr);
  Hash_environment env("elf64-littletest");
  testing::Test_task task;
  testing::Opened_input in(path, &task);
  ASSERT_TRUE(in.opened);
  const unsigned char* header;
  int bytes;
  ASSERT_TRUE(probe_elf_magic(in.input.get(), 0, &header, &bytes));
  Object* object = make_elf_object(path, in.input.get(), 0, header, bytes, nullptr);
  ASSERT_NE(object, nullptr);
  {
    Symbol_read_data data;
    object->do_read_symbols(&data);
    object->do_add_symbols(&env.symtab(), &data, nullptr);
    delete data.section_headers;
    delete data.section_names;
    data.section_headers = data.section_names = nullptr;
  }
  Global_symbol* w = env.symtab().find_symbol_by_name("w", nullptr);
  Global_symbol* s = env.symtab().find_symbol_by_name("s", nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(s, nullptr);
  // A non-PIC reference takes w's address: the dynamic linker must find it.
  w->set_needs_dynsym_value();
  std::vector<Global_symbol*> symbols = {
      env.make("u"), env.make("a"), env.make("b"), env.make("hid"), env.make("c"), w, env.make("d"), s,
      env.make("e"), env.make("f")};
  EXPECT_EQ(gnu_table(symbols, 4),
            concat(false, {w32({3, 7, 1, 6}),
                           {{0x11000fc0, 8}},
                           w32({7, 9, 11}),
                           w32({0x2b608, 0x2b60b, 0x2b606, 0x2b609, 0x2b606, 0x2b61c, 0x2b60b})}));
  std::vector<unsigned int> indexes;
  for (Global_symbol* symbol : symbols) indexes.push_back(symbol->dynsym_index());
  EXPECT_EQ(indexes, (std::vector<unsigned int>{4, 9, 11, 5, 7, 12, 10, 6, 13, 8}));
  EXPECT_EQ(sysv_table(symbols, 4),
            concat(false, {w32({3, 14, 8, 6, 13, 0, 0, 0, 0, 0, 4, 10, 5, 7, 0, 9, 0, 11, 12})}));
  EXPECT_EQ(env.link().errors().error_count(), 0);
  in.input->file().unlock_file(&task);
  delete object;
}

// The tables as the dynamic linker walks them: NAME's .dynsym index through
// .gnu.hash and through .hash, 0 when the walk does not find it.
struct Output_tables {
  explicit Output_tables(const test_support::Elf_file& elf) : elf(elf), dynsym(elf.symbols(elf::SHT_DYNSYM)) {}
  uint32_t word(const test_support::Elf_section* s, uint64_t index, unsigned width = 4) const {
    return static_cast<uint32_t>(elf.read(s->offset + index * width, width));
  }
  unsigned int gnu_lookup(const std::string& name) const {
    const test_support::Elf_section* s = elf.section(".gnu.hash");
    uint32_t nbuckets = word(s, 0), symoffset = word(s, 1), bloom_words = word(s, 2), shift = word(s, 3);
    uint32_t h = elf_gnu_hash(name.c_str());
    uint64_t bloom = elf.read(s->offset + 16 + 8 * ((h / 64) % bloom_words), 8);
    if (!((bloom >> (h % 64)) & (bloom >> ((h >> shift) % 64)) & 1)) return 0;
    uint64_t buckets = s->offset + 16 + 8 * uint64_t{bloom_words};
    uint64_t chain = buckets + 4 * uint64_t{nbuckets};
    uint32_t i = static_cast<uint32_t>(elf.read(buckets + 4 * (h % nbuckets), 4));
    if (i == 0) return 0;
    for (;; ++i) {
      uint32_t c = static_cast<uint32_t>(elf.read(chain + 4 * uint64_t{i - symoffset}, 4));
      if ((c | 1) == (h | 1) && dynsym[i].name == name) return i;
      if (c & 1) return 0;
    }
  }
  unsigned int sysv_lookup(const std::string& name) const {
    const test_support::Elf_section* s = elf.section(".hash");
    uint32_t nbucket = word(s, 0);
    uint32_t i = word(s, 2 + elf_sysv_hash(name.c_str()) % nbucket);
    while (i != 0 && dynsym[i].name != name) i = word(s, 2 + nbucket + i);
    return i;
  }
  const test_support::Elf_file& elf;
  std::vector<test_support::Elf_symbol> dynsym;
};

// A dynamic program linked by quarry against the sysroot's C library: the
// loader runs it, and every exported name is found through the tables it
// got, whichever --hash-style made them. There are enough names for the
// hashing to be spread over helper threads, and the tables are the same
// at every thread count.
TEST(DynamicHash, LinkedProgramFindsItsExportsThroughBothTables) {
  std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";
  if (access(libc.c_str(), R_OK) != 0) GTEST_SKIP() << "no AArch64 sysroot";
  test_support::Temp_dir dir;
  constexpr int export_count = 5000;
  std::string exports;
  for (int i = 0; i < export_count; ++i)
    exports += "int exported_" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  std::string start =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                    test_support::read_file(test_support::source_dir() + "/samples/start.c"), "start");
  std::string more = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, exports, "more");
  for (const char* style : {"sysv", "gnu", "both"}) {
    SCOPED_TRACE(style);
    std::string out = dir.file(std::string("dyn-") + style);
    auto link_with = [&](const std::string& output, std::vector<std::string> threads) {
      std::vector<std::string> line = {test_support::program_path("quarry")};
      line.insert(line.end(), threads.begin(), threads.end());
      for (std::string word :
           {std::string("--hash-style=") + style, std::string("--export-dynamic"), std::string("--dynamic-linker"),
            std::string("/lib/ld-linux-aarch64.so.1"), std::string("-o"), output, start, more, libc})
        line.push_back(word);
      return test_support::run(line);
    };
    test_support::Command_result link = link_with(out, {});
    ASSERT_EQ(link.status, 0) << link.command << "\n" << link.err;
    for (const char* count : {"--thread-count=2", "--thread-count=5"}) {
      std::string threaded = out + count;
      test_support::Command_result again = link_with(threaded, {"--threads", count});
      ASSERT_EQ(again.status, 0) << again.command << "\n" << again.err;
      EXPECT_EQ(test_support::read_file(threaded), test_support::read_file(out)) << count;
    }
    test_support::Elf_file elf = test_support::Elf_file::load(out);
    Output_tables tables(elf);
    bool gnu = strcmp(style, "sysv") != 0;
    bool sysv = strcmp(style, "gnu") != 0;
    EXPECT_EQ(elf.section(".gnu.hash") != nullptr, gnu);
    EXPECT_EQ(elf.section(".hash") != nullptr, sysv);
    size_t exported = 0;
    for (size_t i = 1; i < tables.dynsym.size(); ++i) {
      const test_support::Elf_symbol& sym = tables.dynsym[i];
      if (sym.shndx == elf::SHN_UNDEF) continue;
      ++exported;
      if (gnu) EXPECT_EQ(tables.gnu_lookup(sym.name), i) << sym.name;
      if (sysv) EXPECT_EQ(tables.sysv_lookup(sym.name), i) << sym.name;
    }
    EXPECT_GE(exported, size_t{export_count});
    if (gnu) EXPECT_EQ(tables.gnu_lookup("not_exported"), 0u);
    test_support::Command_result run = test_support::run_aarch64(out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("hello from a program linked by quarry"), 0u) << run.out;
  }
}

}  // namespace
}  // namespace quarry
