// Interning of identifiers. The probe step is odd so that it visits every
// slot of the power-of-two array; deleted slots are reused by the first
// insertion that passes them.
#include "preprocessor/identifier-table.h"

#include <cstdlib>
#include <cstring>

#include "preprocessor/reader.h"
#include "utility/align.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

// Paired with free in identifier_table_create, so the chunks must come from an allocator whose
// memory free accepts.
void* obstack_chunk_alloc(size_t n) { return xmalloc(n); }

// Without a node allocator of the host's, nodes live in the table's own
// storage, so that destroying the table frees them; the storage keeps no
// alignment for spellings, so a node is aligned by hand.
prepx_identifier* storage_node(identifier_table* table) {
  constexpr size_t align = alignof(prepx_identifier);
  // The extra align - 1 bytes leave room for the whole node wherever the raw block starts. With an
  // alignment of 8, a block at an address ending in 3 is moved up by 5, within the 7 spare bytes.
  auto* raw = static_cast<char*>(obstack_alloc_bytes(&table->text_storage, sizeof(prepx_identifier) + align - 1));
  auto* node = reinterpret_cast<prepx_identifier*>(trove::align_to(uintptr_t(raw), align));
  // Obstack memory is not cleared; fields that the lookup does not set must start out as zero.
  memset(static_cast<void*>(node), 0, sizeof *node);
  return node;
}

// Re-enters every live node of OLD into a zeroed array of twice the size;
// deleted marks are dropped on the way.
void expand_table(identifier_table* table) {
  uint32_t size = table->slot_count * 2;
  uint32_t mask = size - 1;
  auto* slots = static_cast<prepx_identifier**>(xcalloc(size, sizeof(prepx_identifier*)));
  for (uint32_t i = 0; i < table->slot_count; ++i) {
    prepx_identifier* node = table->slots[i];
    if (!node || node == deleted_slot) continue;
    uint32_t index = node->hash & mask;
    // No spellings are compared, since the nodes are already distinct; the first empty slot will
    // do. The step formula must equal the one in identifier_table_find_hashed, or later lookups
    // would follow another path and miss the node.
    if (slots[index]) {
      uint32_t step = ((node->hash * 17) & mask) | 1;
      do index = (index + step) & mask;
      while (slots[index]);
    }
    slots[index] = node;
  }
  // An adopted array may belong to someone else. The new one is always the table's own, so the
  // flag is set after the switch.
  if (table->owns_slots) free(table->slots);
  table->slots = slots;
  table->slot_count = size;
  table->owns_slots = true;
}

}  // namespace

// Arithmetic wraps modulo 2^32. Adding the length comes last, so a caller that folds bytes in with
// identifier_hash_step must add it too before using identifier_table_find_hashed.
uint32_t identifier_table_hash(const unsigned char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = identifier_hash_step(h, text[i]);
  return h + uint32_t(length);
}

// The order is the base-two logarithm of the slot count, which keeps slot_count - 1 usable as a
// mask. Zeroed memory means empty slots, zero counters and no allocator hooks, so the table's own
// storage is used until hooks are set.
identifier_table* identifier_table_create(unsigned order) {
  auto* table = static_cast<identifier_table*>(xcalloc(1, sizeof(identifier_table)));
  table->slot_count = 1u << order;
  table->slots = static_cast<prepx_identifier**>(xcalloc(table->slot_count, sizeof(prepx_identifier*)));
  table->owns_slots = true;
  // Spellings are packed back to back: no alignment between them.
  _obstack_begin(&table->text_storage, 0, 1, obstack_chunk_alloc, free);
  return table;
}

// Freeing the obstack down to null releases all its chunks, and with them the nodes and spellings
// kept there. Those obtained through the hooks are not freed here.
void identifier_table_destroy(identifier_table* table) {
  _obstack_free(&table->text_storage, nullptr);
  if (table->owns_slots) free(table->slots);
  free(table);
}

// The hash must be the one identifier_table_hash gives for the text; another value would lead to a
// second node for the same spelling. The text needs no terminator, since its length is passed and
// a copy is stored.
prepx_identifier* identifier_table_find_hashed(identifier_table* table, const unsigned char* text, size_t length,
                                               uint32_t hash, bool insert) {
  uint32_t mask = table->slot_count - 1;
  uint32_t index = hash & mask;
  // UINT32_MAX stands for "no deleted slot passed yet"; it lies above every valid index.
  uint32_t reusable = UINT32_MAX;
  table->searches++;
  auto matches = [&](prepx_identifier* n) {
    return n->hash == hash && n->length == length && memcmp(n->text, text, length) == 0;
  };
  prepx_identifier* node = table->slots[index];
  if (node) {
    if (node == deleted_slot)
      reusable = index;
    else if (matches(node))
      return node;
    // With 16 slots and hash 10, the step is (170 & 15) | 1 = 11, so the probe visits slots 10, 5,
    // 0 and so on.
    uint32_t step = ((hash * 17) & mask) | 1;
    // Only a match or an empty slot ends this loop, so the array must never fill up; growth at
    // three quarters keeps empty slots available.
    for (;;) {
      table->collisions++;
      index = (index + step) & mask;
      node = table->slots[index];
      if (!node) break;
      if (node == deleted_slot) {
        // The first deleted slot is remembered but the search goes on, because the spelling may
        // sit further along the path. Inserting at once could create a duplicate.
        if (reusable == UINT32_MAX) reusable = index;
      } else if (matches(node)) {
        return node;
      }
    }
  }
  if (!insert) return nullptr;
  if (reusable != UINT32_MAX) index = reusable;
  node = table->alloc_node ? table->alloc_node(table) : storage_node(table);
  table->slots[index] = node;
  node->length = uint32_t(length);
  node->hash = hash;
  unsigned char* copy;
  if (table->alloc_text) {
    copy = static_cast<unsigned char*>(table->alloc_text(length + 1));
    memcpy(copy, text, length);
    copy[length] = 0;
  } else {
    copy = reinterpret_cast<unsigned char*>(
        obstack_copy_string(&table->text_storage, reinterpret_cast<const char*>(text), length));
  }
  node->text = copy;
  // With 16 slots the 12th insertion triggers growth (48 >= 48). The node is already in place and
  // is not moved, so the pointer returned stays valid.
  if (++table->entry_count * 4 >= table->slot_count * 3) expand_table(table);
  return node;
}

prepx_identifier* identifier_table_find(identifier_table* table, const unsigned char* text, size_t length,
                                        bool insert) {
  return identifier_table_find_hashed(table, text, length, identifier_table_hash(text, length), insert);
}

// The callback must not insert: growth would replace the array and reorder the slots during the
// walk, so nodes could be skipped or seen twice.
void identifier_table_each(identifier_table* table, int (*callback)(prepx_reader*, prepx_identifier*, void*),
                           void* data) {
  for (uint32_t i = 0; i < table->slot_count; ++i) {
    prepx_identifier* node = table->slots[i];
    if (node && node != deleted_slot && callback(table->reader, node, data) == 0) break;
  }
}

void identifier_table_purge(identifier_table* table, int (*callback)(prepx_reader*, prepx_identifier*, void*),
                            void* data) {
  for (uint32_t i = 0; i < table->slot_count; ++i) {
    prepx_identifier* node = table->slots[i];
    // Storing null instead would cut the probe path of other nodes that had passed this slot.
    // entry_count is not lowered, so deleted slots still count towards growth and cannot use up
    // the empty slots that end a probe.
    if (node && node != deleted_slot && callback(table->reader, node, data)) table->slots[i] = deleted_slot;
  }
}

// The array must have a power-of-two size and be filled along the same probe path as here. Pass
// owned as true only for memory that free accepts, since growth and destruction will release it.
void identifier_table_adopt(identifier_table* table, prepx_identifier** slots, uint32_t slot_count,
                            uint32_t entry_count, bool owned) {
  if (table->owns_slots) free(table->slots);
  table->slots = slots;
  table->slot_count = slot_count;
  table->entry_count = entry_count;
  table->owns_slots = owned;
}

double approx_sqrt(double x) {
  internal_assert(x >= 0);
  // Zero is answered here because the first step would divide by 2 * s.
  if (x == 0) return 0;
  double s = x, d;
  do {
    d = (s * s - x) / (2 * s);
    s -= d;
  } while (d > 0.0001);
  return s;
}

namespace {

// Units change at 10 KiB and 10 MiB, so a scaled figure keeps at least two digits: 10239 stays as
// it is, 10240 becomes 10.
unsigned long scaled(size_t n) { return n < 10240 ? n : n < 10 * 1048576 ? n / 1024 : n / 1048576; }
// The limits must match those in scaled, or the letter would not fit the number. Plain bytes get a
// space.
char scale_letter(size_t n) { return n < 10240 ? ' ' : n < 10 * 1048576 ? 'k' : 'M'; }

}  // namespace

void identifier_table_report(identifier_table* table, FILE* stream) {
  size_t live = 0, deleted = 0, bytes = 0, longest = 0;
  double squares = 0;
  for (uint32_t i = 0; i < table->slot_count; ++i) {
    prepx_identifier* node = table->slots[i];
    if (!node) continue;
    if (node == deleted_slot) {
      deleted++;
      continue;
    }
    live++;
    bytes += node->length;
    // The product is formed in double, so a long spelling cannot overflow 32 bits.
    squares += double(node->length) * node->length;
    if (node->length > longest) longest = node->length;
  }
  size_t storage = _obstack_memory_used(&table->text_storage);
  // Spellings from alloc_text are not in this storage, so it can be smaller than their total; the
  // unsigned difference would then wrap.
  size_t overhead = storage > bytes ? storage - bytes : 0;
  size_t table_size = size_t(table->slot_count) * sizeof(void*);
  // An empty table divides by 1 instead of 0.
  double entries = table->entry_count ? table->entry_count : 1;
  double mean = bytes / entries;
  // Mean of the squares minus the square of the mean: lengths 2 and 4 give 20 / 2 - 9 = 1.
  double variance = squares / entries - mean * mean;
  fprintf(stream, "\nString pool\nentries\t\t%lu\n", (unsigned long)table->entry_count);
  fprintf(stream, "identifiers\t%lu (%.2f%%)\n", (unsigned long)live, live * 100.0 / entries);
  fprintf(stream, "slots\t\t%lu\n", (unsigned long)table->slot_count);
  fprintf(stream, "deleted\t\t%lu\n", (unsigned long)deleted);
  fprintf(stream, "bytes\t\t%lu%c (%lu%c overhead)\n", scaled(bytes), scale_letter(bytes), scaled(overhead),
          scale_letter(overhead));
  fprintf(stream, "table size\t%lu%c\n", scaled(table_size), scale_letter(table_size));
  double searches = table->searches ? table->searches : 1;
  fprintf(stream, "coll/search\t%.4f\n", table->collisions / searches);
  fprintf(stream, "ins/search\t%.4f\n", table->entry_count / searches);
  // Rounding can make a tiny variance negative; it is zero then.
  fprintf(stream, "avg. entry\t%.2f bytes (+/- %.2f)\n", mean, approx_sqrt(variance < 0 ? 0 : variance));
  fprintf(stream, "longest entry\t%lu\n", (unsigned long)longest);
}
