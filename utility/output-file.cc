// The output file that replaces its name only once whole: the name
// followed through its links, the file built beside it and renamed over
// it, or built in an unnamed temporary file and copied into a node that
// must stay; and the test whether two names are one file.
#include "utility/output-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int follow_output_links(const char* name, std::string* path) {
  // As many links as the system itself follows in one lookup.
  constexpr int most_links = 40;
  *path = name;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == most_links) return ELOOP;
    std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t length = readlink(path->c_str(), text.data(), text.size());
    if (length < 0) return errno;
    text.resize(static_cast<size_t>(length));
    // A relative link counts from the directory that holds it.
    const size_t slash = path->rfind('/');
    *path = text[0] == '/' || slash == std::string::npos ? text : path->substr(0, slash + 1) + text;
  }
}

Output_file::~Output_file() { discard(); }

int Output_file::open(const char* name) {
  discard();
  if (int error = follow_output_links(name, &target_)) return error;
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  // A rename would leave the file's other names with the old bytes.
  in_place_ = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1);
  if (in_place_) {
    // Written at offsets out of order, the output is built where it can
    // be: a device or a FIFO takes it in one stream at the end.
    stream_ = tmpfile();
    return stream_ == nullptr ? errno : 0;
  }
  std::string temporary = target_ + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  // The output keeps the permissions of the file it replaces, or gets
  // those a newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~mask;
  if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
    int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return error;
  }
  temporary_ = temporary;
  return 0;
}

void Output_file::discard() {
  if (stream_ != nullptr) fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

int Output_file::commit() {
  FILE* from = stream_;
  stream_ = nullptr;
  if (from == nullptr) return EBADF;
  if (!in_place_) {
    int error = fclose(from) != 0 ? errno : 0;
    if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  // The node is opened as it is: no creation, no truncation of what a
  // device holds; a regular file takes the output's bytes alone.
  // The opened node itself is asked what it is, so nothing can swap it
  // between the question and the truncation.
  int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  int error = fd < 0 ? errno : 0;
  struct stat st;
  if (error == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) error = errno;
  if (error == 0 && (fflush(from) != 0 || fseeko(from, 0, SEEK_SET) != 0)) error = errno;
  unsigned char buffer[65536];
  while (error == 0) {
    size_t got = fread(buffer, 1, sizeof buffer, from);
    if (got == 0) {
      if (ferror(from)) error = EIO;
      break;
    }
    for (size_t done = 0; done < got && error == 0;) {
      ssize_t written = write(fd, buffer + done, got - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0)
        error = written < 0 ? errno : EIO;
      else
        done += static_cast<size_t>(written);
    }
  }
  fclose(from);
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  return error;
}
