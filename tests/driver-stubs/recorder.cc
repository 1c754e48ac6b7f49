// The recorder: one program installed under the names of every program the
// drivers start (ckern1, as, gatherer, ...), so that the drivers' tests see
// exactly what would have run, quickly and the same way each time.
//
// Each run appends one line to $STUB_LOG: its name and arguments joined by
// blanks, then one line ">NAME=VALUE" per variable the drivers export. It
// writes the -o file ("-": standard output) and the -fdump-final-insns=
// file, drains a piped standard input, and then, when $STUB_ONLY is unset
// or names this program: sleeps $STUB_SLEEP seconds, dies by $STUB_SIGNAL
// (PIPE, SEGV, INT) or exits with $STUB_EXIT; $STUB_BURN spends a
// twentieth of a second of processor time first. $STUB_SPARE_E makes a run
// with -E succeed (a crash that preprocessing does not share), and
// $STUB_VARY makes each run's messages differ (a crash that does not
// reproduce); the dump of a -fcompare-debug-second run grows by a line
// under $STUB_VARY as well.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void write_file(const char* name, const std::string& text) {
  FILE* f = strcmp(name, "-") == 0 ? stdout : fopen(name, "w");
  if (!f) return;
  fputs(text.c_str(), f);
  if (f != stdout) fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = base_name(argv[0]);
  bool has_e = false, second_run = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-E") == 0) has_e = true;
    if (strcmp(argv[i], "-fcompare-debug-second") == 0) second_run = true;
  }
  if (const char* log = getenv("STUB_LOG")) {
    if (FILE* f = fopen(log, "a")) {
      fputs(self, f);
      for (int i = 1; i < argc; ++i) fprintf(f, " %s", argv[i]);
      fputc('\n', f);
      for (const char* name : {"COMPILER_PATH", "LIBRARY_PATH", "GATHERER_ORX", "GATHERER_ORX_OPTIONS"})
        if (const char* value = getenv(name)) fprintf(f, ">%s=%s\n", name, value);
      fclose(f);
    }
  }
  const bool vary = getenv("STUB_VARY") != nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) write_file(argv[++i], std::string("output of ") + self + "\n");
    if (strncmp(argv[i], "-fdump-final-insns=", 19) == 0)
      write_file(argv[i] + 19, std::string("dump\n") + (vary && second_run ? "more\n" : ""));
  }
  struct stat st;
  if (fstat(0, &st) == 0 && S_ISFIFO(st.st_mode)) {
    char buffer[4096];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
  }
  const char* only = getenv("STUB_ONLY");
  if (only && strcmp(only, self) != 0) return 0;
  if (has_e && getenv("STUB_SPARE_E")) {
    puts("int preprocessed;");
    return 0;
  }
  fprintf(stderr, "%s: stub message", self);
  if (vary) fprintf(stderr, " %ld", long(getpid()));
  fputc('\n', stderr);
  if (const char* seconds = getenv("STUB_SLEEP")) sleep(unsigned(atoi(seconds)));
  if (getenv("STUB_BURN")) {
    // Enough processor time for the drivers' -time report to show.
    volatile unsigned long sum = 0;
    for (clock_t start = clock(); clock() - start < CLOCKS_PER_SEC / 20;) sum = sum + 1;
  }
  if (const char* name = getenv("STUB_SIGNAL")) {
    int number = strcmp(name, "PIPE") == 0 ? SIGPIPE : strcmp(name, "SEGV") == 0 ? SIGSEGV : SIGINT;
    signal(number, SIG_DFL);
    raise(number);
  }
  if (const char* status = getenv("STUB_EXIT")) return atoi(status);
  return 0;
}
