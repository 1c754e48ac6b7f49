// Allocation statistics: which site allocated how much, how often, and how
// much it still holds.
#include "utility/drivers-common/mem-stats.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "utility/check.h"
#include "utility/drivers/probe-table.h"

namespace utility_drivers_common {

uint32_t mem_location_traits::hash(const mem_location* l) {
  // The names are compared by address: every site passes its literals.
  uint32_t h = mix_hash_bytes(&l->file, sizeof l->file, 0);
  h = mix_hash_bytes(&l->function, sizeof l->function, h);
  return mix_hash_bytes(&l->line, sizeof l->line, h);
}

bool mem_location_traits::equal(const mem_location* e, const mem_location& key) {
  return e->file == key.file && e->function == key.function && e->line == key.line;
}

mem_alloc_descriptor::mem_alloc_descriptor(int origin) : origin_(origin) {
  locations_.init(13);
  usages_.init(13);
  objects_.init(13);
}

mem_alloc_descriptor::~mem_alloc_descriptor() {
  locations_.for_each([](mem_location* l) { free(l); });
  usages_.for_each([](mem_usage_entry* u) { free(u); });
  objects_.for_each([](mem_object_entry* o) { free(o); });
  locations_.destroy();
  usages_.destroy();
  objects_.destroy();
}

void mem_alloc_descriptor::register_overhead(const char* file, int line, const char* function, const void* object,
                                             size_t size, size_t items) {
  mem_location key{file, function, line, origin_};
  mem_location** ls = locations_.find_slot(key, mem_location_traits::hash(&key), true);
  if (!*ls) {
    *ls = static_cast<mem_location*>(xmalloc(sizeof(mem_location)));
    **ls = key;
  }
  mem_location* location = *ls;

  mem_usage_entry probe{location, {}};
  mem_usage_entry** us = usages_.find_slot(location, mem_usage_traits::hash(&probe), true);
  if (!*us) {
    *us = static_cast<mem_usage_entry*>(xmalloc(sizeof(mem_usage_entry)));
    **us = probe;
  }
  vec_usage& u = (*us)->usage;
  u.allocated += int64_t(size);
  u.times++;
  u.peak = std::max(u.peak, u.allocated);
  u.items += int64_t(items);
  u.peak_items = std::max(u.peak_items, u.items);

  mem_object_entry object_probe{object, *us, 0, 0};
  mem_object_entry** os = objects_.find_slot(object, mem_object_traits::hash(&object_probe), true);
  if (!*os) {
    *os = static_cast<mem_object_entry*>(xmalloc(sizeof(mem_object_entry)));
    **os = object_probe;
  }
  (*os)->usage = *us;
  (*os)->size += size;
  (*os)->items += items;
}

void mem_alloc_descriptor::release_overhead(const void* object, size_t size, bool in_destructor) {
  mem_object_entry probe{object, nullptr, 0, 0};
  mem_object_entry** slot = objects_.find_slot(object, mem_object_traits::hash(&probe), false);
  if (!slot) return;
  mem_object_entry* o = *slot;
  internal_assert(size <= o->size);
  o->size -= size;
  o->usage->usage.allocated -= int64_t(size);
  if (in_destructor) {
    o->usage->usage.items -= int64_t(o->items);
    objects_.clear_slot(slot);
    free(o);
  }
}

namespace {

// The file name from after its last "orx/", so that sites read the same
// wherever the tree was built.
const char* trimmed_file(const char* file) {
  const char* result = file;
  for (const char* p = strstr(file, "orx/"); p; p = strstr(p + 1, "orx/")) result = p + 4;
  return result;
}

void dash_line(FILE* out) {
  fputs(std::string(140, '-').c_str(), out);
  fputc('\n', out);
}

double share(int64_t part, int64_t total) { return total ? double(part) * 100.0 / double(total) : 0.0; }

}  // namespace

void mem_alloc_descriptor::dump(FILE* out) {
  std::vector<mem_usage_entry*> rows;
  usages_.for_each([&](mem_usage_entry* u) { rows.push_back(u); });
  std::sort(rows.begin(), rows.end(), [](const mem_usage_entry* a, const mem_usage_entry* b) {
    const vec_usage &x = a->usage, &y = b->usage;
    if (x.allocated != y.allocated) return x.allocated > y.allocated;
    if (x.peak != y.peak) return x.peak > y.peak;
    if (x.times != y.times) return x.times > y.times;
    // Ties in a fixed order, so the report does not depend on addresses.
    int c = strcmp(a->location->file, b->location->file);
    if (c) return c < 0;
    return a->location->line < b->location->line;
  });
  int64_t total_allocated = 0, total_times = 0, total_items = 0;
  for (auto* r : rows) {
    total_allocated += r->usage.allocated;
    total_times += r->usage.times;
    total_items += r->usage.items;
  }

  fputc('\n', out);
  fprintf(out, "%-48s %11s%15s%10s%17s%11s\n", "Heap vectors", "Leak", "Peak", "Times", "Leak items", "Peak items");
  dash_line(out);
  for (auto* r : rows) {
    char text[4096];
    snprintf(text, sizeof text, "%s:%i (%s)", trimmed_file(r->location->file), r->location->line,
             r->location->function);
    text[48] = 0;
    const vec_usage& u = r->usage;
    fprintf(out, "%-48s %10li:%4.1f%%%10li%10li:%4.1f%%%11li%11li\n", text, long(u.allocated),
            share(u.allocated, total_allocated), long(u.peak), long(u.times), share(u.times, total_times),
            long(u.items), long(u.peak_items));
  }
  dash_line(out);
  fprintf(out, "%s%55li%25li%17li\n", "Total", long(total_allocated), long(total_times), long(total_items));
  dash_line(out);
  fputc('\n', out);
}

mem_alloc_descriptor vec_mem_desc(VEC_ORIGIN);
mem_alloc_descriptor hash_table_mem_desc(HASH_TABLE_ORIGIN);

}  // namespace utility_drivers_common
