// Obstacks: stacks of memory chunks in which objects grow byte by byte and
// are then finished in place. The drivers build command lines, path lists
// and option texts this way. The out-of-line routines keep the
// C names every driver exports; the frequent operations are inline here and
// call out only when the growing object crosses a chunk boundary.
#ifndef UTILITY_DRIVERS_OBSTACK_H
#define UTILITY_DRIVERS_OBSTACK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Each chunk starts with this header; the contents follow it.
struct obstack_chunk {
  char* limit;          // address just past the chunk
  obstack_chunk* prev;  // older chunk, null for the first
};

struct obstack {
  size_t chunk_size;     // preferred size of a new chunk
  obstack_chunk* chunk;  // the chunk holding the growing object
  char* object_base;     // start of the growing object
  char* next_free;       // where the next byte goes
  char* chunk_limit;     // end of the current chunk
  union {                // scratch word of the inline operations
    size_t size;
    void* pointer;
  } scratch;
  size_t alignment_mask;  // alignment - 1
  union {
    void* (*plain)(size_t);
    void* (*extra)(void*, size_t);
  } chunk_alloc;
  union {
    void (*plain)(void*);
    void (*extra)(void*, void*);
  } chunk_free;
  void* extra_arg;
  unsigned use_extra_arg : 1;
  // The current chunk may hold an empty finished object, whose address the
  // caller may still use; such a chunk must not be freed on a chunk change.
  unsigned maybe_empty_object : 1;
  unsigned alloc_failed : 1;
};

// The out-of-line routines are the exported C entry points every driver
// carries under these names (leading underscore included: the names are the
// interface, so they stay reserved-looking at global scope on purpose); the
// inline operations below are the library's own.
extern "C" {
// Called when a chunk cannot be had or a size overflows; must not return.
// Starts as a handler that prints "memory exhausted" and exits with 1.
extern void (*obstack_alloc_failed_handler)(void);

int _obstack_begin(obstack* ob, size_t chunk_size, size_t alignment, void* (*alloc)(size_t), void (*release)(void*));
int _obstack_begin_1(obstack* ob, size_t chunk_size, size_t alignment, void* (*alloc)(void*, size_t),
                     void (*release)(void*, void*), void* arg);
void _obstack_newchunk(obstack* ob, size_t length);
void _obstack_free(obstack* ob, void* object);
int _obstack_allocated_p(obstack* ob, void* address);
size_t _obstack_memory_used(obstack* ob);
}

inline size_t obstack_object_size(const obstack* ob) { return size_t(ob->next_free - ob->object_base); }
inline void* obstack_base(const obstack* ob) { return ob->object_base; }
inline size_t obstack_room(const obstack* ob) { return size_t(ob->chunk_limit - ob->next_free); }

inline void obstack_grow_bytes(obstack* ob, const void* data, size_t n) {
  if (obstack_room(ob) < n) _obstack_newchunk(ob, n);
  if (n) memcpy(ob->next_free, data, n);
  ob->next_free += n;
}

inline void obstack_grow_byte(obstack* ob, char c) {
  if (ob->next_free == ob->chunk_limit) _obstack_newchunk(ob, 1);
  *ob->next_free++ = c;
}

// Grows the object by N bytes left as they are.
inline void obstack_blank(obstack* ob, size_t n) {
  if (obstack_room(ob) < n) _obstack_newchunk(ob, n);
  ob->next_free += n;
}

inline void* obstack_finish_object(obstack* ob) {
  char* result = ob->object_base;
  if (result == ob->next_free) ob->maybe_empty_object = 1;
  uintptr_t aligned = (uintptr_t(ob->next_free) + ob->alignment_mask) & ~uintptr_t(ob->alignment_mask);
  // Rounding may pass the end of the chunk; the next object then starts a
  // new chunk anyway.
  ob->next_free = aligned > uintptr_t(ob->chunk_limit) ? ob->chunk_limit : reinterpret_cast<char*>(aligned);
  ob->object_base = ob->next_free;
  return result;
}

inline void* obstack_alloc_bytes(obstack* ob, size_t n) {
  obstack_blank(ob, n);
  return obstack_finish_object(ob);
}

// Grows a copy of the N bytes at DATA and a terminating NUL, and finishes it.
inline char* obstack_copy_string(obstack* ob, const char* data, size_t n) {
  obstack_grow_bytes(ob, data, n);
  obstack_grow_byte(ob, 0);
  return static_cast<char*>(obstack_finish_object(ob));
}

inline void obstack_free_object(obstack* ob, void* object) {
  char* p = static_cast<char*>(object);
  if (p > reinterpret_cast<char*>(ob->chunk) && p < ob->chunk_limit)
    ob->next_free = ob->object_base = p;
  else
    _obstack_free(ob, object);
}

#endif
