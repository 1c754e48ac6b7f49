// Fuzz entry over the linker's readers: each input is a relocatable object,
// an archive or a shared object that quarry links in a child process, the
// way the program runs, through reading, symbol resolution and layout to a
// written output. The input's size picks the link: plain, --gdb-index,
// --emit-relocs, or -r. A damaged input must end in an error message and a
// failure status: a signal, a sanitizer report or an internal error is a
// fault, and ends this process so that libFuzzer keeps the input.
//
// quarry leaves by exit(), holds its state in globals for one link and
// starts threads: each link runs in a child process of its own. The fuzzer
// runs threads of its own (its memory watch among them), and a child forked
// from a threaded process may find a lock (the allocator's, a stream's)
// held by a thread it does not have, and wait on it for ever. So the
// children are forked by a server process that is forked before the fuzzer
// starts any thread and never starts one itself; it runs one link per
// request. The coverage counters are made shared first, so that what each
// child reached still guides the fuzzer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linker/link-main.h"
#include "utility/align.h"

extern "C" {
__attribute__((weak)) extern uint8_t __start___sancov_cntrs[];
__attribute__((weak)) extern uint8_t __stop___sancov_cntrs[];
__attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));
}

namespace {

// The pages hold the counters' redzones: copied byte by byte, out of the
// address checker's sight.
__attribute__((no_sanitize("address"))) void copy_pages(volatile uint8_t* to, const volatile uint8_t* from,
                                                        size_t length) {
  for (size_t i = 0; i < length; ++i) to[i] = from[i];
}

// Replaces the pages of the inline coverage counters by a shared mapping
// with the same contents: a child's counts then reach the parent.
void share_coverage_counters() {
  // Once only: a second mapping would part the counters from the server's.
  static bool done = false;
  if (done) return;
  done = true;
  if (__start___sancov_cntrs == nullptr || +__stop___sancov_cntrs <= +__start___sancov_cntrs) return;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Only pages that hold nothing but counters: a page shared with other
  // globals would let the child write into the parent's state. The few
  // counters on the partial pages at either end stay the child's own.
  uintptr_t begin = trove::align_to(reinterpret_cast<uintptr_t>(__start___sancov_cntrs), page);
  uintptr_t end = reinterpret_cast<uintptr_t>(__stop___sancov_cntrs) & ~(page - 1);
  if (end <= begin) return;
  size_t length = end - begin;
  void* shared = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  copy_pages(static_cast<uint8_t*>(shared), reinterpret_cast<const uint8_t*>(begin), length);
  if (mremap(shared, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(begin)) == MAP_FAILED)
    munmap(shared, length);
}

const char* const scratch_files[] = {"input", "output", "messages"};

std::string& scratch_path() {
  static std::string dir;
  return dir;
}

void remove_scratch_dir() {
  for (const char* name : scratch_files) unlink((scratch_path() + "/" + name).c_str());
  rmdir(scratch_path().c_str());
}

const std::string& scratch_dir() {
  std::string& dir = scratch_path();
  if (dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/link-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    dir = pattern;
    atexit(remove_scratch_dir);
  }
  return dir;
}

// The child's exit() would run the fuzzer's own handlers, which take any
// exit from inside the entry for a fault; this one runs first.
void leave_quietly() {
  fflush(nullptr);
  _exit(0);
}

bool write_all(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) {
      close(fd);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

std::string read_all(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

// Only the linker's own line counts: messages quote names from the input,
// which may hold any text.
bool names_internal_error(const std::string& messages) {
  static const char mark[] = "quarry: internal error in ";
  for (size_t at = 0; at < messages.size();) {
    if (messages.compare(at, sizeof mark - 1, mark) == 0) return true;
    size_t end = messages.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// A sanitizer that stops the child says so by this status, not by a text
// the input could imitate.
constexpr int sanitizer_status = 77;
void sanitizer_died() { _exit(sanitizer_status); }

// One link of the input at INPUT, in a child of the calling process; its
// messages go to MESSAGES. Returns the child's wait status.
int link_in_child(int mode, const std::string& input, const std::string& output, const std::string& messages) {
  std::vector<std::string> args{"quarry", "-o", output, "-e", "0"};
  switch (mode) {
    case 1:
      args.push_back("--gdb-index");
      break;
    case 2:
      args.push_back("--emit-relocs");
      break;
    case 3:
      args.push_back("-r");
      break;
    default:
      break;
  }
  // Archive members are all pulled in: no object of the link asks for them.
  args.insert(args.end(), {"--whole-archive", input});

  pid_t child = fork();
  if (child < 0) abort();
  if (child == 0) {
    int fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
    // A damaged input may ask for an output of any size; past this one the
    // write fails and the link reports it, instead of filling the disk.
    struct rlimit most = {uint64_t{256} << 20, uint64_t{256} << 20};
    setrlimit(RLIMIT_FSIZE, &most);
    signal(SIGXFSZ, SIG_IGN);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    atexit(leave_quietly);
    if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(sanitizer_died);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    quarry::link_main(static_cast<int>(args.size()), argv.data());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return status;
}

bool read_exactly(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_exactly(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The server's ends of its two pipes, as the fuzzer sees them: requests
// (one byte, the kind of link) go out, wait statuses come back. -1 while
// there is no server.
int request_fd = -1;
int reply_fd = -1;

// Forks the server; call before any thread exists. It ends, without running
// anyone's exit handlers, when the fuzzer closes its end of the requests.
void start_link_server() {
  if (request_fd >= 0) return;
  const std::string& dir = scratch_dir();
  int requests[2], replies[2];
  if (pipe(requests) != 0 || pipe(replies) != 0) abort();
  fflush(nullptr);
  pid_t server = fork();
  if (server < 0) abort();
  if (server == 0) {
    close(requests[1]);
    close(replies[0]);
    unsigned char mode;
    while (read_exactly(requests[0], &mode, 1)) {
      int status = link_in_child(mode, dir + "/input", dir + "/output", dir + "/messages");
      if (!write_exactly(replies[1], &status, sizeof status)) break;
    }
    _exit(0);
  }
  close(requests[0]);
  close(replies[1]);
  request_fd = requests[1];
  reply_fd = replies[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  share_coverage_counters();
  start_link_server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without the fuzzer's start-up (the corpus replay), the first case
  // starts the server; that caller has no threads.
  share_coverage_counters();
  start_link_server();
  const std::string& dir = scratch_dir();
  // The reader recognises an archive by its contents, never by its name.
  const std::string messages = dir + "/messages";
  if (!write_all(dir + "/input", data, size)) abort();
  const unsigned char mode = static_cast<unsigned char>(size % 4);
  int status = 0;
  if (!write_exactly(request_fd, &mode, 1) || !read_exactly(reply_fd, &status, sizeof status)) abort();
  std::string text = read_all(messages);
  bool sanitizer = WIFEXITED(status) && WEXITSTATUS(status) == sanitizer_status;
  if (WIFSIGNALED(status) || sanitizer || names_internal_error(text)) {
    fprintf(stderr, "link-fuzz: the link of this input failed badly:\n%s", text.c_str());
    if (WIFSIGNALED(status)) fprintf(stderr, "link-fuzz: signal %d\n", WTERMSIG(status));
    abort();
  }
  return 0;
}
