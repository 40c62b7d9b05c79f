// GOODNUM.SL2 / BADNUM.SL2 bytes through the item reader, whole and cut into
// pieces, against the plain reading of the item rules the unit tests use;
// then the same bytes as a file through GoodListAllows and BadListRefuses.
// Any difference traps.
//
// Input: byte 0 picks the piece size, bytes 1-7 the seven local digits, the
// rest is the list file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door/lists/number_lists.h"
#include "fuzz/input_file.h"
#include "tests/support/list_reference.h"

namespace {

using vl::test::RefItem;

std::vector<RefItem> Read(std::string_view in, size_t piece) {
  std::vector<RefItem> items;
  vl::ItemReader reader;
  vl::ListItem got;
  auto take = [&] {
    if (got.text.size() > vl::ItemReader::kMaxItem) __builtin_trap();
    // A long item's text is whatever fitted; only the flag is compared.
    items.push_back({got.tooLong ? std::string() : std::string(got.text), got.tooLong});
  };
  for (size_t at = 0; at < in.size(); at += piece) {
    std::string_view chunk = in.substr(at, piece);
    while (reader.Next(chunk, got)) take();
    if (!chunk.empty()) __builtin_trap();  // false only once the chunk is used up
  }
  if (reader.Finish(got)) take();
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::fuzz::ListInput in;
  if (!vl::fuzz::SplitListInput(data, size, in)) return 0;
  const size_t piece = in.piece;
  const std::string& number = in.number;
  const std::string_view list = in.list;

  const std::vector<RefItem> expected = vl::test::ReferenceItems(list);
  if (Read(list, list.size() + 1) != expected || Read(list, piece) != expected) __builtin_trap();

  bool good = false, bad = false;
  for (const RefItem& item : expected) {
    if (item.tooLong) continue;
    const bool pattern = vl::test::ReferencePattern(item.text, number);
    const bool exchange = vl::test::ReferenceExchange(item.text, number);
    if (pattern) good = bad = true;
    if (exchange) good = true;
    if (vl::MatchesPattern(item.text, number) != pattern) __builtin_trap();
    if (vl::MatchesExchange(item.text, number) != exchange) __builtin_trap();
  }

  const std::string& path = vl::fuzz::WriteInputFile(list);
  if (vl::GoodListAllows(path, number) != good) __builtin_trap();
  if (vl::BadListRefuses(path, number) != bad) __builtin_trap();
  return 0;
}
