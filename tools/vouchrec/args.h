// vouchrec's command line: a command's words and its --FIELD VALUE options,
// and the two errors that pick the exit code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vl::rec {

// Bad command line or value: exit 2. A file that cannot be used: exit 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  bool force = false;
  bool plain = false;
};

// --force and --plain are flags; any other --NAME takes the next word.
Args Parse(const std::vector<std::string>& words);

void NeedPositional(const Args& a, size_t lo, size_t hi, const char* synopsis);
void NoOptions(const Args& a, const char* command);
int64_t ParseUserNumber(const std::string& text);

}  // namespace vl::rec
