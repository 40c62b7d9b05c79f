// GOODNUM.SL2 / BADNUM.SL2 bytes through the item reader, whole and cut into
// pieces, against a plain reading of the item rules; then the same bytes as
// a file through GoodListAllows and BadListRefuses. Any difference traps.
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

#include "door/callback/number_lists.h"
#include "fuzz/input_file.h"

namespace {

struct Item {
  std::string text;
  bool tooLong = false;
  bool operator==(const Item&) const = default;
};

// The rules read straight off, one whole buffer at a time.
std::vector<Item> Reference(std::string_view in) {
  std::vector<Item> items;
  size_t i = 0;
  for (;;) {
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\n')) ++i;
    if (i == in.size()) break;
    std::string text;
    if (in[i] == '"') {
      size_t close = in.find('"', i + 1);
      text = std::string(in.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
      i = close == std::string_view::npos ? in.size() : close + 1;
      // Whatever follows the closing quote up to the next comma or CR.
      while (i < in.size() && in[i] != ',' && in[i] != '\r') ++i;
      if (i < in.size()) ++i;
    } else {
      while (i < in.size() && in[i] != ',' && in[i] != '\r') {
        if (in[i] != '\n' && in[i] != '\0') text += in[i];
        ++i;
      }
      if (i < in.size()) ++i;
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    Item item;
    item.tooLong = text.size() > vl::ItemReader::kMaxItem;
    if (!item.tooLong) item.text = text;
    items.push_back(item);
  }
  return items;
}

std::vector<Item> Read(std::string_view in, size_t piece) {
  std::vector<Item> items;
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

bool Pattern(const std::string& item, const std::string& number) {
  if (item.size() != 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (item[i] != '?' && item[i] != number[i]) return false;
  return true;
}

bool Exchange(const std::string& item, const std::string& number) {
  size_t first = item.find_first_not_of(' ');
  size_t last = item.find_last_not_of(' ');
  size_t trimmed = first == std::string::npos ? 0 : last - first + 1;
  return trimmed == 3 && item == number.substr(0, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const size_t piece = data[0] % 32 + 1;
  std::string number;
  for (size_t i = 1; i <= 7; ++i)  // digits as they are, any other byte folded into one
    number += data[i] >= '0' && data[i] <= '9' ? static_cast<char>(data[i])
                                               : static_cast<char>('0' + data[i] % 10);
  std::string_view list(reinterpret_cast<const char*>(data) + 8, size - 8);

  const std::vector<Item> expected = Reference(list);
  if (Read(list, list.size() + 1) != expected || Read(list, piece) != expected) __builtin_trap();

  bool good = false, bad = false;
  for (const Item& item : expected) {
    if (item.tooLong) continue;
    if (Pattern(item.text, number)) good = bad = true;
    if (Exchange(item.text, number)) good = true;
    if (vl::MatchesPattern(item.text, number) != Pattern(item.text, number)) __builtin_trap();
    if (vl::MatchesExchange(item.text, number) != Exchange(item.text, number)) __builtin_trap();
  }

  const std::string& path = vl::fuzz::WriteInputFile(list);
  if (vl::GoodListAllows(path, number) != good) __builtin_trap();
  if (vl::BadListRefuses(path, number) != bad) __builtin_trap();
  return 0;
}
