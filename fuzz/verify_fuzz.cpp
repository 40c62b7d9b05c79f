// VERIFY.SL2 bytes through the record scanner, whole and cut into pieces,
// against the plain reading of the record rules the unit tests use; then
// the same bytes as a file through AlreadyVerified. Any difference traps.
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

#include "door/lists/number_lists.h"
#include "fuzz/input_file.h"
#include "tests/support/list_reference.h"

namespace {

bool Scan(std::string_view in, size_t piece, const std::string& number) {
  vl::VerifyReader reader(number);
  for (size_t at = 0; at < in.size(); at += piece)
    if (reader.Feed(in.substr(at, piece))) return true;
  return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::fuzz::ListInput in;
  if (!vl::fuzz::SplitListInput(data, size, in)) return 0;
  const size_t piece = in.piece;
  const std::string& number = in.number;
  const std::string_view file = in.list;

  const bool expected = vl::test::ReferenceVerified(file, number);
  if (Scan(file, file.size() + 1, number) != expected) __builtin_trap();
  if (Scan(file, piece, number) != expected) __builtin_trap();
  if (vl::AlreadyVerified(vl::fuzz::WriteInputFile(file), number) != expected) __builtin_trap();
  return 0;
}
