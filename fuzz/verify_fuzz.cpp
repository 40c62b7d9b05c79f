// VERIFY.SL2 bytes through the record scanner, whole and cut into pieces,
// against a plain reading of the record rules; then the same bytes as a
// file through AlreadyVerified. Any difference traps.
//
// Input: byte 0 picks the piece size, bytes 1-7 the seven local digits, the
// rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/callback/number_lists.h"
#include "fuzz/input_file.h"

namespace {

// Lines end at CR LF, a lone CR or a lone LF; odd lines are numbers, with
// spaces and tabs before and spaces after them ignored.
bool Reference(std::string_view in, const std::string& number) {
  bool numberLine = true;
  size_t i = 0;
  while (i < in.size()) {
    size_t end = in.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(i, end - i);
    if (numberLine) {
      size_t first = line.find_first_not_of(" \t");
      line.remove_prefix(first == std::string_view::npos ? line.size() : first);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      if (line == number) return true;
    }
    numberLine = !numberLine;
    i = end;
    if (i < in.size() && in[i] == '\r') ++i;
    if (i < in.size() && in[i] == '\n' && (i == end || in[i - 1] == '\r')) ++i;
  }
  return false;
}

bool Scan(std::string_view in, size_t piece, const std::string& number) {
  vl::VerifyReader reader(number);
  for (size_t at = 0; at < in.size(); at += piece)
    if (reader.Feed(in.substr(at, piece))) return true;
  return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const size_t piece = data[0] % 32 + 1;
  std::string number;
  for (size_t i = 1; i <= 7; ++i)  // digits as they are, any other byte folded into one
    number += data[i] >= '0' && data[i] <= '9' ? static_cast<char>(data[i])
                                               : static_cast<char>('0' + data[i] % 10);
  std::string_view file(reinterpret_cast<const char*>(data) + 8, size - 8);

  const bool expected = Reference(file, number);
  if (Scan(file, file.size() + 1, number) != expected) __builtin_trap();
  if (Scan(file, piece, number) != expected) __builtin_trap();
  if (vl::AlreadyVerified(vl::fuzz::WriteInputFile(file), number) != expected) __builtin_trap();
  return 0;
}
