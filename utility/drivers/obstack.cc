// The out-of-line half of the obstacks: beginning, moving the growing object
// to a new chunk, freeing back to an object, and the questions about chunks.
#include "utility/drivers/obstack.h"

#include <cstdio>
#include <cstdlib>

#include "utility/check.h"

namespace {

[[noreturn]] void obstack_report_exhausted() {
  fprintf(stderr, "%s\n", "memory exhausted");
  exit(1);
}

void* call_chunk_alloc(obstack* ob, size_t size) {
  return ob->use_extra_arg ? ob->chunk_alloc.extra(ob->extra_arg, size) : ob->chunk_alloc.plain(size);
}

void call_chunk_free(obstack* ob, obstack_chunk* chunk) {
  if (ob->use_extra_arg)
    ob->chunk_free.extra(ob->extra_arg, chunk);
  else
    ob->chunk_free.plain(chunk);
}

// First address at or above the chunk's contents that the alignment allows.
char* first_object(obstack_chunk* chunk, size_t mask) {
  uintptr_t contents = uintptr_t(chunk) + sizeof(obstack_chunk);
  return reinterpret_cast<char*>((contents + mask) & ~uintptr_t(mask));
}

[[noreturn]] void alloc_failed(obstack* ob) {
  ob->alloc_failed = 1;
  obstack_alloc_failed_handler();
  internal_unreachable();  // a handler that returns leaves nothing sane to go on with
}

int obstack_begin_worker(obstack* ob, size_t chunk_size, size_t alignment) {
  if (chunk_size == 0) chunk_size = 4064;
  if (alignment == 0) alignment = 16;
  ob->chunk_size = chunk_size;
  ob->alignment_mask = alignment - 1;
  // A chunk smaller than its header and one alignment step would hold
  // nothing; the first object still needs a place to start.
  size_t least = sizeof(obstack_chunk) + ob->alignment_mask;
  size_t size = chunk_size < least ? least : chunk_size;
  auto* chunk = static_cast<obstack_chunk*>(call_chunk_alloc(ob, size));
  if (!chunk) alloc_failed(ob);
  ob->chunk = chunk;
  ob->next_free = ob->object_base = first_object(chunk, ob->alignment_mask);
  ob->chunk_limit = chunk->limit = reinterpret_cast<char*>(chunk) + size;
  chunk->prev = nullptr;
  ob->maybe_empty_object = 0;
  ob->alloc_failed = 0;
  return 1;
}

}  // namespace

extern "C" {

void (*obstack_alloc_failed_handler)(void) = obstack_report_exhausted;

int _obstack_begin(obstack* ob, size_t chunk_size, size_t alignment, void* (*alloc)(size_t), void (*release)(void*)) {
  ob->chunk_alloc.plain = alloc;
  ob->chunk_free.plain = release;
  ob->extra_arg = nullptr;
  ob->use_extra_arg = 0;
  return obstack_begin_worker(ob, chunk_size, alignment);
}

int _obstack_begin_1(obstack* ob, size_t chunk_size, size_t alignment, void* (*alloc)(void*, size_t),
                     void (*release)(void*, void*), void* arg) {
  ob->chunk_alloc.extra = alloc;
  ob->chunk_free.extra = release;
  ob->extra_arg = arg;
  ob->use_extra_arg = 1;
  return obstack_begin_worker(ob, chunk_size, alignment);
}

void _obstack_newchunk(obstack* ob, size_t length) {
  obstack_chunk* old = ob->chunk;
  size_t obj_size = size_t(ob->next_free - ob->object_base);
  // The chunk header is counted here as well: without it a size that only
  // just fits before overflowing would leave the object past the chunk.
  size_t sum1, sum2;
  if (__builtin_add_overflow(obj_size, length, &sum1) ||
      __builtin_add_overflow(sum1, ob->alignment_mask + sizeof(obstack_chunk), &sum2))
    alloc_failed(ob);
  size_t new_size = ob->chunk_size > sum2 ? ob->chunk_size : sum2;
  // An eighth of the object and some bytes of slack, so that a large object
  // does not move again on its next few appends.
  size_t slack;
  if (!__builtin_add_overflow(sum2, obj_size / 8 + 100, &slack) && slack > new_size) new_size = slack;

  auto* chunk = static_cast<obstack_chunk*>(call_chunk_alloc(ob, new_size));
  if (!chunk) alloc_failed(ob);
  ob->chunk = chunk;
  chunk->prev = old;
  ob->chunk_limit = chunk->limit = reinterpret_cast<char*>(chunk) + new_size;

  char* object_base = first_object(chunk, ob->alignment_mask);
  if (obj_size) memcpy(object_base, ob->object_base, obj_size);

  // The old chunk held nothing but the object just moved: free it, unless an
  // empty finished object may still point into it.
  if (!ob->maybe_empty_object && ob->object_base == first_object(old, ob->alignment_mask)) {
    chunk->prev = old->prev;
    call_chunk_free(ob, old);
  }
  ob->object_base = object_base;
  ob->next_free = object_base + obj_size;
  ob->maybe_empty_object = 0;
}

int _obstack_allocated_p(obstack* ob, void* address) {
  char* p = static_cast<char*>(address);
  for (obstack_chunk* c = ob->chunk; c; c = c->prev)
    if (reinterpret_cast<char*>(c) < p && p <= c->limit) return 1;
  return 0;
}

void _obstack_free(obstack* ob, void* object) {
  char* p = static_cast<char*>(object);
  obstack_chunk* c = ob->chunk;
  while (c && (reinterpret_cast<char*>(c) >= p || c->limit < p)) {
    obstack_chunk* prev = c->prev;
    call_chunk_free(ob, c);
    c = prev;
    // The chunk now current may hold an empty object the caller still sees.
    ob->maybe_empty_object = 1;
  }
  if (c) {
    ob->object_base = ob->next_free = p;
    ob->chunk_limit = c->limit;
    ob->chunk = c;
    return;
  }
  ob->chunk = nullptr;
  // An address that lies in no chunk of this obstack is a caller's bug that
  // would otherwise corrupt memory later.
  internal_assert(!object);
}

size_t _obstack_memory_used(obstack* ob) {
  size_t total = 0;
  for (obstack_chunk* c = ob->chunk; c; c = c->prev) total += size_t(c->limit - reinterpret_cast<char*>(c));
  return total;
}

}  // extern "C"
