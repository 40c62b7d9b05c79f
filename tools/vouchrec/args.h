// vouchrec's command line: a command's words and its --FIELD VALUE options,
// and the two errors that pick the exit code.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/vouchrec/fields.h"

namespace vl::rec {

// Bad command line or value: exit 2. A file that cannot be used: exit 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options a command takes; any other --word is unknown to it.
struct CommandOptions {
  std::span<const Field> fields;  // --FIELD VALUE for the fields of this table
  const char* kind = nullptr;     // "host", "user" or "cfg": the table's name
  bool recordSize = false;        // --record-size N
  bool force = false;             // --force
  bool plain = false;             // --plain
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  bool force = false;
  bool plain = false;
};

Args Parse(std::string_view command, const CommandOptions& takes,
           const std::vector<std::string>& words);

void NeedPositional(const Args& a, size_t lo, size_t hi, const char* synopsis);
int64_t ParseUserNumber(const std::string& text);

}  // namespace vl::rec
