// A driver for whole-program tests of libstackwalk: main calls f1, f2 and
// f3, and f3 walks the stack. One line per frame on standard output:
//   frame <pc> <load bias of its object> <object> <file|??> <line> <function|??>
// with a tab between fields, since an object's or a file's path may hold spaces.
// then "result <value of stackwalk_full>". Errors reported by the library
// come as "error <errnum> <message>" lines in the same stream, so that tests
// see them in order.
//
//   stackwalk-probe [--exe FILE] [--skip N] [--stop-at FRAME VALUE]
//                   [--threaded] [--syminfo]
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/backtrace/stackwalk.h"

#ifdef STACKWALK_PROBE_INLINE
#define STACKWALK_PROBE_FN __attribute__((always_inline)) inline
#else
#define STACKWALK_PROBE_FN __attribute__((noinline))
#endif

namespace {

const char* executable = nullptr;
int skip = 0;
int stop_frame = 0, stop_value = 0;
int threaded = 0;
bool syminfo = false;
int frames = 0;
stackwalk_state* state = nullptr;

struct object_lookup {
  uintptr_t pc;
  uintptr_t bias;
  const char* name;
};

int find_object(dl_phdr_info* info, size_t, void* arg) {
  auto* lookup = static_cast<object_lookup*>(arg);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (lookup->pc >= start && lookup->pc < start + ph.p_memsz) {
      lookup->bias = info->dlpi_addr;
      lookup->name = info->dlpi_name[0] != '\0' ? info->dlpi_name : "exe";
      return 1;
    }
  }
  return 0;
}

void on_error(void*, const char* msg, int errnum) { printf("error %d %s\n", errnum, msg); }

void on_symbol(void*, uintptr_t pc, const char* name, uintptr_t value, uintptr_t size) {
  printf("symbol 0x%lx %s 0x%lx %lu\n", static_cast<unsigned long>(pc), name != nullptr ? name : "??",
         static_cast<unsigned long>(value), static_cast<unsigned long>(size));
}

int on_frame(void*, uintptr_t pc, const char* filename, int lineno, const char* function) {
  object_lookup lookup{pc, 0, "??"};
  dl_iterate_phdr(find_object, &lookup);
  printf("frame\t0x%lx\t0x%lx\t%s\t%s\t%d\t%s\n", static_cast<unsigned long>(pc),
         static_cast<unsigned long>(lookup.bias), lookup.name,
         filename != nullptr && *filename != '\0' ? filename : "??", lineno, function != nullptr ? function : "??");
  if (syminfo) stackwalk_syminfo(state, pc, on_symbol, on_error, nullptr);
  ++frames;
  return frames == stop_frame ? stop_value : 0;
}

}  // namespace

extern "C" STACKWALK_PROBE_FN int f3(void) {
  return stackwalk_full(state, skip, on_frame, on_error, nullptr);  // call:walk
}

#ifndef STACKWALK_PROBE_SEPARATE_F2
#include "diagnostics/backtrace/stackwalk-probe-f2.cc"
#else
extern "C" int f2(void);
#endif

extern "C" STACKWALK_PROBE_FN int f1(void) {
  return f2() - 1;  // call:f2
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--exe") == 0 && i + 1 < argc) {
      executable = argv[++i];
    } else if (strcmp(argv[i], "--skip") == 0 && i + 1 < argc) {
      skip = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--stop-at") == 0 && i + 2 < argc) {
      stop_frame = atoi(argv[++i]);
      stop_value = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--threaded") == 0) {
      threaded = 1;
    } else if (strcmp(argv[i], "--syminfo") == 0) {
      syminfo = true;
    } else {
      fprintf(stderr,
              "usage: stackwalk-probe [--exe FILE] [--skip N] [--stop-at FRAME VALUE] [--threaded] [--syminfo]\n");
      return 2;
    }
  }
  state = stackwalk_create_state(executable, threaded, on_error, nullptr);
  if (state == nullptr) return 1;
  int result = f1() + 1;  // call:f1
  // f1 adds nothing and f2 adds one: what is printed is the walk's result.
  printf("result %d\n", result - 1);
  return 0;
}
