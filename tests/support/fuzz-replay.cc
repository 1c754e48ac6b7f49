// Replays a fuzzing corpus through a fuzz target's entry point, so the cases
// that once found faults keep running in the ordinary suite.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> paths;
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "fuzz-replay: cannot find %s\n", argv[i]);
      return 1;
    }
    if (S_ISDIR(st.st_mode)) {
      DIR* d = opendir(argv[i]);
      // A directory that cannot be opened yields no paths, as the condition is then null at once.
      // Names that begin with a dot are skipped, "." and ".." among them.
      while (struct dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') paths.push_back(std::string(argv[i]) + "/" + e->d_name);
      if (d) closedir(d);
    } else {
      paths.push_back(argv[i]);
    }
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      // The extra parentheses around the first iterator keep this line from being parsed as a
      // function declaration.
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
  }
  // Replaying nothing counts as failure, so a corpus directory that is empty by mistake does not
  // pass for a good run.
  if (files == 0) {
    fprintf(stderr, "fuzz-replay: empty corpus\n");
    return 1;
  }
  printf("replayed %d inputs\n", files);
  return 0;
}
