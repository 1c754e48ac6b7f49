// The middle frame of stackwalk-probe. It is its own file so that a variant
// of the probe can build it into a shared object or for another DWARF
// version; the inlining variant includes it into the probe's own file.
#ifndef STACKWALK_PROBE_FN
#define STACKWALK_PROBE_FN __attribute__((noinline))
#endif

extern "C" int f3(void);

extern "C" STACKWALK_PROBE_FN int f2(void) {
  return f3() + 1;  // call:f3
}
