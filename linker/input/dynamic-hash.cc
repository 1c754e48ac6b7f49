// The dynamic linker's name lookup tables: the System V .hash table and
// .gnu.hash with its Bloom filter. Each name is hashed once and bucket
// placement is a counting sort, so both builders are linear in the number
// of dynamic symbols; the bucket count comes from a fixed table of sizes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/input/dynobj.h"
#include "linker/options/options.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// Sizes that spread names well for the usual hash functions; larger
// tables stop paying for their memory.
constexpr uint32_t bucket_counts[] = {1,    3,    17,   37,   67,    97,    131,   197,    263,   521,
                                      1031, 2053, 4099, 8209, 16411, 32771, 65537, 131101, 262147};

const General_options& hash_options() {
  if (!link_params->options_valid()) internal_unreachable();
  return link_params->options();
}

const Target& hash_target() {
  if (!link_params->target_valid()) internal_unreachable();
  return link_params->target();
}

// The .hash table with words of WIDTH bytes: nbucket, nchain, the buckets,
// then one chain word per .dynsym entry.
template <typename Word, bool big_endian>
void sized_create_elf_hash_table(const std::vector<uint32_t>& buckets, const std::vector<uint32_t>& chain,
                                 unsigned char* out, size_t length) {
  unsigned char* p = out;
  auto put = [&p](uint32_t value) {
    elf::write_value<big_endian>(p, static_cast<Word>(value));
    p += sizeof(Word);
  };
  put(static_cast<uint32_t>(buckets.size()));
  put(static_cast<uint32_t>(chain.size()));
  for (uint32_t b : buckets) put(b);
  for (uint32_t c : chain) put(c);
  if (p != out + length) internal_unreachable();
}

// The names one thread hashes at a time; below two blocks no thread is
// added.
constexpr size_t hashing_block = 2048;

// HASH(i) for each of SYMBOLS, slot for slot: the hash of the name of
// symbol i, cold memory one load past the symbol. Each block of slots is
// one thread's, so the result does not depend on the thread count.
template <typename Hash>
std::vector<uint32_t> hash_names(const std::vector<Global_symbol*>& symbols, const Hash& hash) {
  std::vector<uint32_t> hashes(symbols.size());
  const size_t blocks = (symbols.size() + hashing_block - 1) / hashing_block;
  Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
  team.for_each_block(symbols.size(), hashing_block, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) hashes[i] = hash(i);
  });
  return hashes;
}

}  // namespace

uint32_t elf_sysv_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    uint32_t g = h & 0xf0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

uint32_t elf_gnu_hash(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) h = h * 33 + *p;
  return h;
}

uint32_t choose_bucket_count(const std::vector<uint32_t>& hashes, bool for_gnu_hash) {
  double fraction = hash_options().hash_bucket_empty_fraction();
  double wanted = static_cast<double>(hashes.size());
  uint32_t result = 1;
  for (uint32_t count : bucket_counts) {
    if (count * (1.0 - fraction) > wanted) break;
    result = count;
  }
  // The .gnu.hash lookup takes the hash modulo the bucket count and needs
  // at least two buckets to tell a hit from the empty bucket 0.
  if (for_gnu_hash && result < 2) result = 2;
  return result;
}

void create_elf_hash_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count,
                           unsigned char** contents, size_t* length) {
  // Each symbol's index is read where its name is hashed, so that the
  // walk below touches no symbol.
  std::vector<uint32_t> indexes(symbols.size());
  const std::vector<uint32_t> hashes = hash_names(symbols, [&](size_t i) {
    indexes[i] = symbols[i]->dynsym_index();
    return elf_sysv_hash(symbols[i]->name());
  });
  uint32_t nbucket = choose_bucket_count(hashes, false);
  std::vector<uint32_t> buckets(nbucket, 0);
  std::vector<uint32_t> chain(local_count + symbols.size(), 0);
  // Each bucket heads the last symbol that fell into it; its chain runs
  // back through the earlier ones. The local entries are never looked up.
  for (size_t i = 0; i < symbols.size(); ++i) {
    const uint32_t index = indexes[i];
    if (index == 0) internal_unreachable();
    if (index >= chain.size()) internal_unreachable();
    uint32_t b = hashes[i] % nbucket;
    chain[index] = buckets[b];
    buckets[b] = index;
  }

  const Target& target = hash_target();
  uint32_t width = target.hash_entry_size();
  if (width != 32 && width != 64) internal_unreachable();
  *length = (2 + buckets.size() + chain.size()) * (width / 8);
  auto* out = new unsigned char[*length];
  bool big = target.is_big_endian();
  if (width == 32) {
    if (big)
      sized_create_elf_hash_table<uint32_t, true>(buckets, chain, out, *length);
    else
      sized_create_elf_hash_table<uint32_t, false>(buckets, chain, out, *length);
  } else {
    if (big)
      sized_create_elf_hash_table<uint64_t, true>(buckets, chain, out, *length);
    else
      sized_create_elf_hash_table<uint64_t, false>(buckets, chain, out, *length);
  }
  *contents = out;
}

void create_gnu_hash_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count,
                           unsigned char** contents, size_t* length) {
  // The dynamic linker never looks up a symbol it would not bind to here:
  // references that need no address of their own, and what a shared object
  // or a forced-local symbol supplies. Those go first, outside the table.
  std::vector<Global_symbol*> hashed;
  unsigned int index = local_count;
  for (Global_symbol* symbol : symbols) {
    if (!symbol->needs_dynsym_value() &&
        (symbol->is_undefined() || symbol->is_from_dynobj() || symbol->is_forced_local())) {
      if (index == 0) internal_unreachable();
      symbol->set_dynsym_index(index++);
    } else {
      hashed.push_back(symbol);
    }
  }
  const std::vector<uint32_t> hashes = hash_names(hashed, [&](size_t i) { return elf_gnu_hash(hashed[i]->name()); });

  const Target& target = hash_target();
  int size = target.get_size();
  bool big = target.is_big_endian();
  if (size == 32)
    big ? build_bloom_hash_contents<32, true>(hashed, hashes, index, contents, length)
        : build_bloom_hash_contents<32, false>(hashed, hashes, index, contents, length);
  else if (size == 64)
    big ? build_bloom_hash_contents<64, true>(hashed, hashes, index, contents, length)
        : build_bloom_hash_contents<64, false>(hashed, hashes, index, contents, length);
  else
    internal_unreachable();
}

template <int size, bool big_endian>
void build_bloom_hash_contents(const std::vector<Global_symbol*>& hashed, const std::vector<uint32_t>& hashes,
                               unsigned int symindx, unsigned char** contents, size_t* length) {
  using Word = typename elf::Elf_types<size>::Addr;
  constexpr unsigned int word_bits = size;
  constexpr unsigned int word_shift = size == 64 ? 6 : 5;

  if (hashed.empty()) {
    // One empty bucket and a Bloom word that rejects every name.
    *length = 16 + size / 8 + 4;
    auto* out = new unsigned char[*length];
    elf::write_value<big_endian>(out, uint32_t{1});
    elf::write_value<big_endian>(out + 4, uint32_t{symindx});
    elf::write_value<big_endian>(out + 8, uint32_t{1});
    elf::write_value<big_endian>(out + 12, uint32_t{0});
    elf::write_value<big_endian>(out + 16, Word{0});
    elf::write_value<big_endian>(out + 16 + size / 8, uint32_t{0});
    *contents = out;
    return;
  }

  const size_t n = hashed.size();
  const uint32_t nbuckets = choose_bucket_count(hashes, true);

  // About two filter bits per name, rounded up to a power of two, and a
  // filter of at least one word.
  unsigned int bits = 0;
  while (bits < 64 && (size_t{1} << bits) <= n) ++bits;
  unsigned int shift;
  if (bits < 3)
    shift = 5;
  else
    shift = (n >> (bits - 2)) & 1 ? bits + 3 : bits + 2;
  if (size == 64 && shift == 5) shift = 6;
  const uint32_t bloom_words = uint32_t{1} << (shift - word_shift);
  const uint32_t bloom_mask = bloom_words - 1;

  std::vector<uint32_t> counts(nbuckets, 0);
  for (uint32_t h : hashes) ++counts[h % nbuckets];
  std::vector<uint32_t> first(nbuckets, 0);
  std::vector<uint32_t> next(nbuckets, 0);
  uint32_t running = symindx;
  for (uint32_t b = 0; b < nbuckets; ++b) {
    first[b] = counts[b] != 0 ? running : 0;
    next[b] = running;
    running += counts[b];
  }

  std::vector<Word> bloom(bloom_words, 0);
  std::vector<uint32_t> chain(n, 0);
  for (size_t i = 0; i < n; ++i) {
    uint32_t h = hashes[i];
    uint32_t b = h % nbuckets;
    Word& word = bloom[(h >> word_shift) & bloom_mask];
    word |= Word{1} << (h & (word_bits - 1));
    word |= Word{1} << ((h >> shift) & (word_bits - 1));
    // Bit 0 marks the end of a bucket's run; the rest of the word lets the
    // lookup reject most names without a string compare.
    uint32_t position = next[b]++;
    --counts[b];
    chain[position - symindx] = counts[b] == 0 ? (h | 1u) : (h & ~1u);
    if (position == 0) internal_unreachable();
    hashed[i]->set_dynsym_index(position);
  }

  *length = 16 + size_t{bloom_words} * (size / 8) + 4 * (nbuckets + n);
  auto* out = new unsigned char[*length];
  unsigned char* p = out;
  auto put32 = [&p](uint32_t value) {
    elf::write_value<big_endian>(p, value);
    p += 4;
  };
  put32(nbuckets);
  put32(symindx);
  put32(bloom_words);
  put32(shift);
  for (Word w : bloom) {
    elf::write_value<big_endian>(p, w);
    p += size / 8;
  }
  for (uint32_t b : first) put32(b);
  for (uint32_t c : chain) put32(c);
  *contents = out;
}

template void build_bloom_hash_contents<32, false>(const std::vector<Global_symbol*>&, const std::vector<uint32_t>&,
                                                   unsigned int, unsigned char**, size_t*);
template void build_bloom_hash_contents<32, true>(const std::vector<Global_symbol*>&, const std::vector<uint32_t>&,
                                                  unsigned int, unsigned char**, size_t*);
template void build_bloom_hash_contents<64, false>(const std::vector<Global_symbol*>&, const std::vector<uint32_t>&,
                                                   unsigned int, unsigned char**, size_t*);
template void build_bloom_hash_contents<64, true>(const std::vector<Global_symbol*>&, const std::vector<uint32_t>&,
                                                  unsigned int, unsigned char**, size_t*);

}  // namespace quarry
