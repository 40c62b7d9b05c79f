// Everything under a directory as a map from relative path to its kind,
// mode and bytes, so a test can tell that a run changed nothing at all.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vl::test {

inline std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    std::string entry = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      entry += std::string(std::istreambuf_iterator<char>(in), {});
    } else if (S_ISLNK(st.st_mode)) {
      entry += std::filesystem::read_symlink(e.path(), ec).string();
    }
    tree[std::filesystem::relative(e.path(), root, ec).string()] = entry;
  }
  return tree;
}

}  // namespace vl::test
