// The preprocessor's end-to-end tests run prepx-probe -E over a source
// written as t.c and compare its text and its messages, with the file's
// path in the messages shortened to "t.c".
#ifndef PREPROCESSOR_PROBE_EXPAND_H
#define PREPROCESSOR_PROBE_EXPAND_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace probe_expand {

struct Output {
  std::string out, err;
};

struct File {
  std::string name, text;
};

// Runs the probe in DIR, where FILES are written beside t.c.
inline Output expand_in(test_support::Temp_dir& dir, const std::string& source, std::vector<std::string> args,
                        const std::vector<File>& files = {}) {
  std::string path = dir.write("t.c", source);
  for (const File& f : files) dir.write(f.name, f.text);
  args.insert(args.begin(), "-E");
  args.insert(args.begin(), test_support::program_path("prepx-probe"));
  args.push_back(path);
  test_support::Command_result r = test_support::run(args);
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
  std::string err;
  for (size_t at = 0; at < r.err.size();) {
    size_t nl = r.err.find('\n', at);
    std::string line = r.err.substr(at, nl - at);
    if (line.compare(0, path.size(), path) == 0) line = "t.c" + line.substr(path.size());
    err += line + "\n";
    at = nl == std::string::npos ? r.err.size() : nl + 1;
  }
  return {r.out, err};
}

inline Output expand(const std::string& source, std::vector<std::string> args = {},
                     const std::vector<File>& files = {}) {
  test_support::Temp_dir dir;
  return expand_in(dir, source, std::move(args), files);
}

}  // namespace probe_expand

#endif
