// The identifier table: interning, growth, deletion and the report.
#include "preprocessor/identifier-table.h"

#include <gtest/gtest.h>

#include <string>

#include "preprocessor/test-reader.h"

namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Lookups of one spelling must return the same node, and lookups without insertion must return
// null on a miss.
TEST(IdentifierTable, OneNodePerSpelling) {
  identifier_table* t = identifier_table_create(4);
  std::string a(1001, 'x'), b = a;
  // Both spellings have 1001 bytes and differ in the last one alone, which shifts the hash by just
  // one.
  b[1000] = 'y';
  prepx_identifier* n1 = identifier_table_find(t, u("foo"), 3, true);
  EXPECT_EQ(identifier_table_find(t, u("foo"), 3, true), n1);
  EXPECT_EQ(t->entry_count, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(n1->text), "foo");
  EXPECT_NE(identifier_table_find(t, u(a), a.size(), true), identifier_table_find(t, u(b), b.size(), true));
  EXPECT_EQ(identifier_table_find(t, u("bar"), 3, false), nullptr);
  EXPECT_EQ(n1->hash, identifier_table_hash(u("foo"), 3));
  // h = h * 67 + (c - 113) per byte, plus the length.
  EXPECT_EQ(identifier_table_hash(u("a"), 1), uint32_t('a' - 113 + 1));
  identifier_table_destroy(t);
}

// Growth starts once entry_count * 4 >= slot_count * 3. With 8192 slots that is 24576, so 6143
// entries (24572) still fit and the 6144th doubles the array.
TEST(IdentifierTable, DoublesAtThreeQuarters) {
  identifier_table* t = identifier_table_create(13);
  std::vector<prepx_identifier*> nodes;
  for (int i = 0; i < 6143; ++i) {
    std::string s = "id" + std::to_string(i);
    nodes.push_back(identifier_table_find(t, u(s), s.size(), true));
  }
  EXPECT_EQ(t->slot_count, 8192u);
  identifier_table_find(t, u("last"), 4, true);
  EXPECT_EQ(t->slot_count, 16384u);
  // Growth moves slot pointers, not nodes, so each earlier spelling must still yield the very
  // pointer saved above.
  for (int i = 0; i < 6143; ++i) {
    std::string s = "id" + std::to_string(i);
    ASSERT_EQ(identifier_table_find(t, u(s), s.size(), false), nodes[size_t(i)]);
  }
  identifier_table_destroy(t);
}

// A nonzero result makes the purge mark the slot as deleted.
int purge_foo(prepx_reader*, prepx_identifier* n, void*) { return n->length == 3 && n->text[0] == 'f'; }
// A zero result ends the walk: the first call returns 1, the second compares 2 < 2 and stops it.
int count_until_two(prepx_reader*, prepx_identifier*, void* data) { return ++*static_cast<int*>(data) < 2; }

TEST(IdentifierTable, PurgedSlotIsReusedAndEachStops) {
  identifier_table* t = identifier_table_create(4);
  prepx_identifier* foo = identifier_table_find(t, u("foo"), 3, true);
  // Order 4 gives 16 slots, hence the mask 15. In an empty table the first node lands in its home
  // slot.
  uint32_t index = foo->hash & 15;
  ASSERT_EQ(t->slots[index], foo);
  identifier_table_purge(t, purge_foo, nullptr);
  EXPECT_EQ(t->slots[index], deleted_slot);
  EXPECT_EQ(identifier_table_find(t, u("foo"), 3, false), nullptr);
  prepx_identifier* again = identifier_table_find(t, u("foo"), 3, true);
  // The purged node's memory stays in the table's storage until destruction, so the new node
  // cannot have the old address.
  EXPECT_NE(again, foo);
  EXPECT_EQ(t->slots[index], again);
  // These make three live nodes, so a count of two proves an early stop rather than an exhausted
  // table.
  identifier_table_find(t, u("a"), 1, true);
  identifier_table_find(t, u("b"), 1, true);
  int calls = 0;
  identifier_table_each(t, count_until_two, &calls);
  EXPECT_EQ(calls, 2);
  identifier_table_destroy(t);
}

// Three searches make two entries, hence 2/3 = 0.6667 insertions per search. Lengths 2 and 4
// average 3 with a deviation of 1.
TEST(IdentifierTable, ReportLines) {
  identifier_table* t = identifier_table_create(4);
  identifier_table_find(t, u("ab"), 2, true);
  identifier_table_find(t, u("abcd"), 4, true);
  identifier_table_find(t, u("ab"), 2, true);
  char* text;
  size_t size;
  FILE* out = open_memstream(&text, &size);
  identifier_table_report(t, out);
  // Closing the stream flushes it and settles text and size; the buffer then belongs to the
  // caller, who frees it.
  fclose(out);
  std::string r(text, size);
  free(text);
  // The comparison ends before the "bytes" line, whose overhead figure depends on how much the
  // obstack has allocated.
  EXPECT_EQ(r.substr(0, r.find("bytes")),
            "\nString pool\nentries\t\t2\nidentifiers\t2 (100.00%)\nslots\t\t16\ndeleted\t\t0\n");
  EXPECT_NE(r.find("table size\t128 \n"), std::string::npos) << r;
  EXPECT_NE(r.find("coll/search\t0.0000\nins/search\t0.6667\navg. entry\t3.00 bytes (+/- 1.00)\nlongest entry\t4\n"),
            std::string::npos)
      << r;
  EXPECT_NEAR(approx_sqrt(2.0), 1.41421, 1e-4);
  EXPECT_EQ(approx_sqrt(0), 0);
  identifier_table_destroy(t);
}

TEST(ReaderIdentifiers, SetUpNamesAndIsDefined) {
  test_reader::Reader t;
  EXPECT_STREQ(reinterpret_cast<const char*>(t.r->node_va_args->text), "__VA_ARGS__");
  EXPECT_TRUE(t.r->node_va_args->id_flags & id_diagnostic);
  EXPECT_EQ(t.r->identifiers->slot_count, 8192u);
  uint32_t before = t.r->identifiers->entry_count;
  // Asking about an unknown name must not intern it, so the entry count stays put.
  EXPECT_FALSE(prepx_is_defined(t.r, "nothing", 7));
  EXPECT_EQ(t.r->identifiers->entry_count, before);
  prepx_intern(t.r, "M", 1)->node_type = node_macro;
  EXPECT_TRUE(prepx_is_defined(t.r, "M", 1));
}

}  // namespace
