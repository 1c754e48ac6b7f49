// Splay-tree map. The walk and the destruction keep their own stacks and
// lists instead of recursing, so a degenerate tree (keys inserted in order
// make one long spine) cannot exhaust the call stack.
#include "utility/drivers/splay-map.h"

#include <cstdlib>
#include <initializer_list>

#include "utility/xmalloc.h"

// Operations that take a key first rotate the tree until the root holds that key or, failing that,
// a node next to it in order; they then need only look at the root and its two subtrees. Hence
// even a lookup relinks nodes and should not run on the map during a walk. Minimum, maximum and
// the walk leave the links alone. Nodes and the map record go back through the same deallocation
// callback.
void* splay_map_default_alloc(int size, void*) { return xmalloc(size_t(size)); }
void splay_map_default_free(void* object, void*) { free(object); }

int splay_map_compare_ints(splay_map_key a, splay_map_key b) {
  // Only the low 32 bits count, read as signed; comparing instead of subtracting avoids overflow.
  int x = int(uint32_t(a)), y = int(uint32_t(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

int splay_map_compare_pointers(splay_map_key a, splay_map_key b) { return a < b ? -1 : a > b ? 1 : 0; }

namespace {

// Rotates X, a child of P, over P; LINK is the pointer that pointed to P.
void rotate_up(splay_map_node** link, splay_map_node* p, splay_map_node* x) {
  // X's inner subtree lies between X and P in order, so it moves to P: with P 20, X 10 and X's
  // right child 15, 15 becomes P's left child and P becomes X's right child.
  if (p->left == x) {
    p->left = x->right;
    x->right = p;
  } else {
    p->right = x->left;
    x->left = p;
  }
  *link = x;
}

// The root must not be null. Each full pass lifts a grandchild on the search path to the root. For
// the left spine 3, 2, 1 and key 1, node 1 goes over 2, then over 3, leaving 1 at the root, 3 to
// its right and 2 to the left of 3.
void splay(splay_map* m, splay_map_key key) {
  for (;;) {
    splay_map_node* root = m->root;
    int c1 = m->compare(key, root->key);
    if (c1 == 0) return;
    splay_map_node* c = c1 < 0 ? root->left : root->right;
    if (!c) return;
    int c2 = m->compare(key, c->key);
    splay_map_node* g = c2 < 0 ? c->left : c2 > 0 ? c->right : nullptr;
    if (c2 == 0 || !g) {
      rotate_up(&m->root, root, c);
      return;
    }
    // Zig-zig or zig-zag: G first takes C's place under the root, then the
    // root's place.
    rotate_up(c1 < 0 ? &root->left : &root->right, c, g);
    rotate_up(&m->root, root, g);
  }
}

splay_map_node* new_node(splay_map* m) {
  return static_cast<splay_map_node*>(m->allocate(int(sizeof(splay_map_node)), m->allocator_data));
}

}  // namespace

splay_map* splay_map_create(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                            splay_map_delete_value_fn delete_value) {
  return splay_map_create_with_allocators(compare, delete_key, delete_value, splay_map_default_alloc,
                                          splay_map_default_alloc, splay_map_default_free, nullptr);
}

splay_map* splay_map_create_with_allocator(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                                           splay_map_delete_value_fn delete_value, splay_map_allocate_fn allocate,
                                           splay_map_deallocate_fn deallocate, void* data) {
  return splay_map_create_with_allocators(compare, delete_key, delete_value, allocate, allocate, deallocate, data);
}

// The record and the nodes may come from different allocators, but one deallocate takes back both,
// so it must accept either kind. The deletion callbacks may be null.
splay_map* splay_map_create_with_allocators(splay_map_compare_fn compare, splay_map_delete_key_fn delete_key,
                                            splay_map_delete_value_fn delete_value,
                                            splay_map_allocate_fn record_allocate, splay_map_allocate_fn allocate,
                                            splay_map_deallocate_fn deallocate, void* data) {
  auto* m = static_cast<splay_map*>(record_allocate(int(sizeof(splay_map)), data));
  m->root = nullptr;
  m->compare = compare;
  m->delete_key = delete_key;
  m->delete_value = delete_value;
  m->allocate = allocate;
  m->deallocate = deallocate;
  m->allocator_data = data;
  return m;
}

splay_map_node* splay_map_insert(splay_map* m, splay_map_key key, splay_map_value value) {
  int c = 0;
  if (m->root) {
    splay(m, key);
    // The arguments are swapped against those in splay: a negative result means the root lies
    // below the new key.
    c = m->compare(m->root->key, key);
    if (c == 0) {
      if (m->delete_value) m->delete_value(m->root->value);
      m->root->value = value;
      return m->root;
    }
  }
  splay_map_node* node = new_node(m);
  node->key = key;
  node->value = value;
  node->left = node->right = nullptr;
  if (m->root) {
    // The root is now the new key's neighbour, so one cut splits the tree: adding 25 with 20 at
    // the root puts 20 and its left side on the left, and 20's former right side on the right.
    if (c < 0) {
      node->left = m->root;
      node->right = m->root->right;
      m->root->right = nullptr;
    } else {
      node->right = m->root;
      node->left = m->root->left;
      m->root->left = nullptr;
    }
  }
  m->root = node;
  return node;
}

splay_map_node* splay_map_lookup(splay_map* m, splay_map_key key) {
  if (!m->root) return nullptr;
  splay(m, key);
  return m->compare(m->root->key, key) == 0 ? m->root : nullptr;
}

void splay_map_remove(splay_map* m, splay_map_key key) {
  if (!m->root) return;
  splay(m, key);
  splay_map_node* root = m->root;
  if (m->compare(root->key, key) != 0) return;
  splay_map_node* left = root->left;
  splay_map_node* right = root->right;
  if (m->delete_value) m->delete_value(root->value);
  m->deallocate(root, m->allocator_data);
  // Everything on the left is smaller than everything on the right, so the right subtree can hang
  // from the largest left node, whose right link is null.
  if (left) {
    m->root = left;
    while (left->right) left = left->right;
    left->right = right;
  } else {
    m->root = right;
  }
}

splay_map_node* splay_map_predecessor(splay_map* m, splay_map_key key) {
  if (!m->root) return nullptr;
  splay(m, key);
  // The root may lie on either side of the key: for 25 between 20 and 30, root 20 is itself the
  // answer, while root 30 has it as the largest node of its left subtree.
  if (m->compare(m->root->key, key) < 0) return m->root;
  splay_map_node* n = m->root->left;
  if (n)
    while (n->right) n = n->right;
  return n;
}

splay_map_node* splay_map_successor(splay_map* m, splay_map_key key) {
  if (!m->root) return nullptr;
  splay(m, key);
  if (m->compare(m->root->key, key) > 0) return m->root;
  splay_map_node* n = m->root->right;
  if (n)
    while (n->left) n = n->left;
  return n;
}

splay_map_node* splay_map_min(splay_map* m) {
  splay_map_node* n = m->root;
  if (n)
    while (n->left) n = n->left;
  return n;
}

splay_map_node* splay_map_max(splay_map* m) {
  splay_map_node* n = m->root;
  if (n)
    while (n->right) n = n->right;
  return n;
}

int splay_map_for_each(splay_map* m, splay_map_foreach_fn callback, void* data) {
  size_t capacity = 100, depth = 0;
  auto** stack = static_cast<splay_map_node**>(xmalloc(capacity * sizeof(splay_map_node*)));
  splay_map_node* n = m->root;
  int result = 0;
  for (;;) {
    while (n) {
      // The stack holds nodes still waiting for their visit; a left spine of 100000 nodes makes it
      // grow by doubling from 100 to 102400.
      if (depth == capacity) {
        capacity *= 2;
        stack = static_cast<splay_map_node**>(xrealloc(stack, capacity * sizeof(splay_map_node*)));
      }
      stack[depth++] = n;
      n = n->left;
    }
    if (depth == 0) break;
    n = stack[--depth];
    result = callback(n, data);
    if (result) break;
    // The link is read after the callback, which must therefore leave this node allocated.
    n = n->right;
  }
  free(stack);
  return result;
}

void splay_map_delete(splay_map* m) {
  splay_map_node* list = m->root;
  if (list) {
    if (m->delete_key) m->delete_key(list->key);
    if (m->delete_value) m->delete_value(list->value);
    // The key fields, handed to their callback already, link the work list.
    list->key = 0;
  }
  // Each outer pass frees one level of the tree and links the next level through its key fields,
  // so no extra memory is needed.
  while (list) {
    splay_map_node* next = nullptr;
    while (list) {
      for (splay_map_node* child : {list->left, list->right}) {
        if (!child) continue;
        if (m->delete_key) m->delete_key(child->key);
        if (m->delete_value) m->delete_value(child->value);
        child->key = reinterpret_cast<splay_map_key>(next);
        next = child;
      }
      splay_map_node* done = list;
      // The link sits in the node itself and must be taken before the node is released.
      list = reinterpret_cast<splay_map_node*>(list->key);
      m->deallocate(done, m->allocator_data);
    }
    list = next;
  }
  m->deallocate(m, m->allocator_data);
}
