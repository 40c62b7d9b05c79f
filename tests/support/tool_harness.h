// Runs the real vouchrec and demo.sh in a scratch directory and reads what
// they print and leave.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace vl::tools_test {

// VL_SOURCE, or the tree the tests were built from.
inline std::string SourceDir() {
  if (const char* src = std::getenv("VL_SOURCE"); src && *src) return src;
  return VL_SOURCE_DIR;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class Scratch {
  test::TempDir dir_;  // before root, which is made from it

 public:
  Scratch() : root(dir_.path() + "/") {}

  // `args` are quoted one by one; the command runs in the scratch directory.
  Result Rec(const std::vector<std::string>& args) const {
    std::string cmd = "cd " + test::Quote(root) + " && " + test::Quote(test::Binary("vouchrec"));
    for (const std::string& a : args) cmd += " " + test::Quote(a);
    return Sh(cmd);
  }
  Result Sh(const std::string& cmd) const {
    Result r;
    std::string errFile = root + ".stderr";
    r.out = test::Shell("(" + cmd + ") 2>" + test::Quote(errFile), &r.status);
    r.err = Read(errFile);
    std::filesystem::remove(errFile);
    return r;
  }

  std::string Path(const std::string& name) const { return root + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string ReadFile(const std::string& name) const { return Read(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string root;  // ends in '/'
};

// The Value column of a show table's row for `field`: the text after the
// field name up to the first run of two blanks.
inline std::string ShownValue(const std::string& table, const std::string& field) {
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    // Rows with an offset have the name second; derived rows have it first.
    bool offsetRow =
        !first.empty() && (std::isdigit(static_cast<unsigned char>(first[0])) || first == "*");
    std::string name = offsetRow ? second : first;
    if (first == "*") {
      std::string third;
      words >> third;
      name = third;
    }
    if (name != field) continue;
    size_t at = line.find(field) + field.size();
    while (at < line.size() && line[at] == ' ') ++at;
    size_t end = line.find("  ", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return "<no row " + field + ">";
}

}  // namespace vl::tools_test
