/* A program without a C library: it writes with the write system call and
   leaves with exit, so a static link of this one object is the whole
   program. */
static long syscall3(long n, long a, long b, long c) {
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x8 __asm__("x8") = n;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
  return x0;
}

static const char *const lines[] = {"hello from a program linked by quarry\n",
                                    "its strings, pointers and calls were relocated\n"};

static unsigned long length(const char *s) {
  unsigned long n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void _start(void) {
  for (unsigned i = 0; i < sizeof lines / sizeof lines[0]; ++i)
    syscall3(64, 1, (long)lines[i], (long)length(lines[i]));
  syscall3(93, 0, 0, 0);
  for (;;) {
  }
}
