// Outputs that are not regular files: a FIFO, a symbolic link to a file, one
// to a FIFO and (as root) a node with the null device's numbers, each named as the output
// of failing and succeeding runs of the drivers, the linker and the package
// builder. After every run the node is what it was: a failed run removes
// nothing of it and leaves the file a link leads to as it was; a run that
// succeeds writes into the node in place, and through the link into its file
// (which keeps its permissions) or its FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

enum class Node_kind { fifo, link, link_to_fifo, null_device };

const char* const planted = "planted\n";

// Takes what is written into a FIFO while a run goes on, so that a writer
// never waits for a reader. Held open for writing too, the FIFO never
// blocks an open of it, whether or not the run ever writes.
class Fifo_drain {
 public:
  explicit Fifo_drain(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
    thread_ = std::thread([this] { pump(); });
  }
  ~Fifo_drain() { finish(); }
  // What came through, once the run has ended.
  std::string finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return bytes_;
  }

 private:
  void pump() {
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ >= 0 && poll(&p, 1, 20) > 0) {
        ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got > 0) {
          bytes_.append(buffer, static_cast<size_t>(got));
          continue;
        }
      }
      // The run has ended and the FIFO holds nothing more.
      if (done_) return;
    }
  }

  int fd_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  std::thread thread_;
};

// One run: the program, its arguments with "OUT" for the node, whether it
// succeeds, and how the output it writes begins.
struct Output_run {
  const char* program;
  std::vector<std::string> args;
  bool succeeds;
  std::string begins;
};

const std::string elf =
    "\x7f"
    "ELF";

const std::vector<Output_run>& runs() {
  static const std::vector<Output_run> table = {
      // A fatal error and #error end the preprocessing; the C adapter
      // removed its output on both.
      {"orx", {"-E", "fatal.c", "-o", "OUT"}, false, ""},
      {"prepx", {"perr.c", "-o", "OUT"}, false, ""},
      {"orx", {"-E", "hello.c", "-o", "OUT"}, true, "# 1 \"hello.c\""},
      {"prepx", {"hello.c", "-o", "OUT"}, true, "# 1 \"hello.c\""},
      {"orx", {"-c", "hello.c", "-o", "OUT"}, true, elf},
      {"orx", {"-c", "fatal.c", "-o", "OUT"}, false, ""},
      // The compiler proper writes the assembler text; the driver deletes
      // -o when the compilation fails.
      {"orx", {"-S", "hello.c", "-o", "OUT"}, true, "\t.text"},
      {"orx", {"-S", "fatal.c", "-o", "OUT"}, false, ""},
      {"orx++", {"-E", "hello.cc", "-o", "OUT"}, true, "# 1 \"hello.cc\""},
      {"orx++", {"-E", "fatal.cc", "-o", "OUT"}, false, ""},
      {"orx++", {"-S", "hello.cc", "-o", "OUT"}, true, "\t.text"},
      // DWARF 5 assembler text is read back to add its checksums: a node
      // gives nothing back (a FIFO blocked the read for ever).
      {"orx", {"-gdwarf-5", "-S", "hello.c", "-o", "OUT"}, true, "\t.text"},
      {"orx++", {"-gdwarf-5", "-S", "hello.cc", "-o", "OUT"}, true, "\t.text"},
      {"orx", {"-save-temps", "-c", "hello.c", "-o", "OUT"}, true, elf},
      // The assembler removes its output when it fails.
      {"orx", {"-c", "ok.s", "-o", "OUT"}, true, elf},
      {"orx", {"-c", "bad.s", "-o", "OUT"}, false, ""},
      // clang's compiler proper writes a precompiled header beside its
      // name and renames it over, and removes the name when it fails.
      {"orx", {"-x", "c-header", "pre.h", "-o", "OUT"}, true, "CPCH"},
      {"orx", {"-x", "c-header", "perr.c", "-o", "OUT"}, false, ""},
      {"orx", {"-M", "-MF", "OUT", "hello.c"}, true, "hello.o: hello.c"},
      {"orx", {"-M", "-MF", "OUT", "fatal.c"}, false, ""},
      {"quarry", {"hello.o", "-e", "main", "-o", "OUT"}, true, elf},
      {"quarry", {"undef.o", "-e", "main", "-o", "OUT"}, false, ""},
      {"satchel", {"split.dwo", "-o", "OUT"}, true, elf},
      {"satchel", {"hello.c", "-o", "OUT"}, false, ""},
  };
  return table;
}

class OutputNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("hello.c", "int main(void) { return 0; }\n");
    dir.write("hello.cc", "int main() { return 0; }\n");
    dir.write("fatal.c", "#include <nothere.h>\n");
    dir.write("fatal.cc", "#include <nothere.h>\n");
    dir.write("perr.c", "#error stop\n");
    dir.write("pre.h", "#define PRE 1\n");
    dir.write("ok.s", "\t.text\nf:\n\tret\n");
    dir.write("bad.s", "\tnot_an_instruction\n");
    // The linker's and the packager's inputs come from clang itself, so
    // that their rows run where the drivers' cannot (under an emulator).
    test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int main(void) { return 0; }\n",
                                  "hello");
    test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                  "int f(void);\nint main(void) { return f(); }\n", "undef");
    test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int main(void) { return 0; }\n",
                                  "split", {"-g", "-gsplit-dwarf"});
  }

  // Makes the node "out" of KIND; false (with the reason in *WHY) when
  // this host cannot have one.
  bool make(Node_kind kind, std::string* why) {
    const std::string out = dir.file("out");
    unlink(out.c_str());
    switch (kind) {
      case Node_kind::fifo:
        return mkfifo(out.c_str(), 0600) == 0 || (*why = strerror(errno), false);
      case Node_kind::link:
        dir.write("target", planted);
        chmod(dir.file("target").c_str(), 0644);
        return symlink("target", out.c_str()) == 0 || (*why = strerror(errno), false);
      case Node_kind::link_to_fifo:
        unlink(dir.file("pipe").c_str());
        if (mkfifo(dir.file("pipe").c_str(), 0600) != 0) return *why = strerror(errno), false;
        return symlink("pipe", out.c_str()) == 0 || (*why = strerror(errno), false);
      case Node_kind::null_device:
        if (geteuid() != 0) {
          *why = "not running as root, so no device node can be made";
          return false;
        }
        if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          *why = std::string("mknod: ") + strerror(errno);
          return false;
        }
        // A file system mounted without devices has the node but opens
        // none of them.
        if (int fd = open(out.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
          close(fd);
          return true;
        }
        *why = std::string("the node does not open here: ") + strerror(errno);
        unlink(out.c_str());
        return false;
    }
    return false;
  }

  // Every run of the table with the node of KIND as its output.
  void check_every_run(Node_kind kind) {
    for (const Output_run& run : runs()) {
      std::vector<std::string> args = run.args;
      for (std::string& a : args)
        if (a == "OUT") a = "out";
      std::string what = std::string(run.program);
      for (const std::string& a : args) what += " " + a;
      SCOPED_TRACE(what);
      const std::string program = run.program;
      if (program != "quarry" && program != "satchel" && !test_support::emulator_command().empty()) {
        std::cout << "SKIPPED " << what << ": the driver starts its compilers, which run here only under "
                  << test_support::emulator_command()[0] << "\n";
        continue;
      }
      std::string why;
      if (!make(kind, &why)) {
        std::cout << "SKIPPED " << what << ": " << why << "\n";
        continue;
      }
      Fifo_drain* drain = kind == Node_kind::fifo           ? new Fifo_drain(dir.file("out"))
                          : kind == Node_kind::link_to_fifo ? new Fifo_drain(dir.file("pipe"))
                                                            : nullptr;
      Command_result r = test_support::run_in(dir, run.program, args);
      std::string piped = drain ? drain->finish() : "";
      delete drain;
      EXPECT_EQ(r.status == 0, run.succeeds) << r.err;

      struct stat st;
      if (lstat(dir.file("out").c_str(), &st) != 0) {
        ADD_FAILURE() << "the node is gone";
        continue;
      }
      switch (kind) {
        case Node_kind::fifo:
          EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
          if (run.succeeds) EXPECT_EQ(piped.substr(0, run.begins.size()), run.begins);
          break;
        case Node_kind::link: {
          if (!S_ISLNK(st.st_mode)) {
            ADD_FAILURE() << "the link was replaced";
            continue;
          }
          char text[64] = {};
          EXPECT_EQ(readlink(dir.file("out").c_str(), text, sizeof text - 1), 6);
          EXPECT_STREQ(text, "target");
          if (lstat(dir.file("target").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ADD_FAILURE() << "the link's file is gone";
            continue;
          }
          // Readable by all as before (a linked program adds the execute bits).
          EXPECT_EQ(st.st_mode & 0044, 0044u) << "the link's file lost its permissions";
          const std::string bytes = test_support::read_file(dir.file("target"));
          if (run.succeeds)
            EXPECT_EQ(bytes.substr(0, run.begins.size()), run.begins) << "the output did not go through the link";
          else
            EXPECT_EQ(bytes, planted) << "a failed run changed the link's file";
          break;
        }
        case Node_kind::link_to_fifo:
          EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
          if (lstat(dir.file("pipe").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            ADD_FAILURE() << "the link's FIFO was replaced";
            continue;
          }
          if (run.succeeds) EXPECT_EQ(piped.substr(0, run.begins.size()), run.begins);
          break;
        case Node_kind::null_device:
          EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
          EXPECT_EQ(st.st_rdev, makedev(1, 3));
          break;
      }
    }
  }

  Temp_dir dir;
};

TEST_F(OutputNodes, Fifo) { check_every_run(Node_kind::fifo); }

TEST_F(OutputNodes, SymbolicLinkToAFile) { check_every_run(Node_kind::link); }

TEST_F(OutputNodes, SymbolicLinkToAFifo) { check_every_run(Node_kind::link_to_fifo); }

TEST_F(OutputNodes, NullDeviceNode) { check_every_run(Node_kind::null_device); }

}  // namespace
