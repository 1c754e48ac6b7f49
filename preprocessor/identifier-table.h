// The identifier table: every spelling is interned once, so the rest of the
// preprocessor compares identifiers by address and keeps per-name state in
// the node. Open addressing over a power-of-two slot array.
#ifndef PREPROCESSOR_IDENTIFIER_TABLE_H
#define PREPROCESSOR_IDENTIFIER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "preprocessor/identifier.h"
#include "utility/drivers/obstack.h"

struct prepx_reader;

struct identifier_table {
  obstack text_storage;
  prepx_identifier** slots;  // null empty, the all-ones pointer deleted
  prepx_identifier* (*alloc_node)(identifier_table*);
  void* (*alloc_text)(size_t);
  uint32_t slot_count;
  uint32_t entry_count;
  prepx_reader* reader;
  uint32_t searches;
  uint32_t collisions;
  bool owns_slots;
};

inline prepx_identifier* const deleted_slot = reinterpret_cast<prepx_identifier*>(~uintptr_t(0));

identifier_table* identifier_table_create(unsigned order);
void identifier_table_destroy(identifier_table* table);
prepx_identifier* identifier_table_find_hashed(identifier_table* table, const unsigned char* text, size_t length,
                                               uint32_t hash, bool insert);
prepx_identifier* identifier_table_find(identifier_table* table, const unsigned char* text, size_t length, bool insert);
uint32_t identifier_table_hash(const unsigned char* text, size_t length);
void identifier_table_each(identifier_table* table, int (*callback)(prepx_reader*, prepx_identifier*, void*),
                           void* data);
void identifier_table_purge(identifier_table* table, int (*callback)(prepx_reader*, prepx_identifier*, void*),
                            void* data);
void identifier_table_adopt(identifier_table* table, prepx_identifier** slots, uint32_t slot_count,
                            uint32_t entry_count, bool owned);
void identifier_table_report(identifier_table* table, FILE* stream = stderr);
double approx_sqrt(double x);

#endif
