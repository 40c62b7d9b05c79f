// VOUCHLN.HIS bytes and a limit's text through the limits' readers: any
// bytes decode without reading outside them, every record kept encodes back
// to exactly the bytes it came from, and the torn tail is all that is left
// over; a limit that parses prints as a text that parses the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/limits/history.h"
#include "platform/limit_setting.h"

namespace {

void CheckHistory(std::span<const uint8_t> data) {
  const vl::HistoryContents c = vl::DecodeHistory(data);
  const size_t whole = data.size() / vl::kHistoryRecordSize;
  if (c.wholeBytes != static_cast<int64_t>(whole * vl::kHistoryRecordSize)) __builtin_trap();
  if (c.tornBytes != static_cast<int64_t>(data.size() % vl::kHistoryRecordSize)) __builtin_trap();
  if (c.records.size() + c.unsound + c.repeated != whole) __builtin_trap();
  // Each record kept is one of the file's records, byte for byte.
  size_t at = 0;
  for (const vl::HistoryRecord& r : c.records) {
    const vl::HistoryBytes b = vl::EncodeRecord(r);
    bool found = false;
    for (; at < whole && !found; ++at)
      found = std::equal(b.begin(), b.end(), data.begin() + at * vl::kHistoryRecordSize);
    if (!found) __builtin_trap();
    if (r.number.size() != 7) __builtin_trap();
  }
  vl::LimitSettings limits{vl::ParseLimit("3 per 24h"), vl::ParseLimit("5 per 7d")};
  (void)vl::LimitsReached(limits, c.records, {"5551234", 2, "JOHN DOE"}, 787492800);
}

void CheckLimit(std::string_view text) {
  std::string why;
  std::optional<vl::Limit> l = vl::ParseLimit(text, &why);
  if (!l) {
    if (why.empty()) __builtin_trap();
    return;
  }
  if (l->count < 1 || l->count > vl::kMaxLimitCount) __builtin_trap();
  if (l->seconds < 60 || l->seconds > vl::kMaxLimitSeconds) __builtin_trap();
  std::optional<vl::Limit> again = vl::ParseLimit(l->Text());
  if (!again || !(*again == *l)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckHistory(std::span(data, size));
  CheckLimit(std::string_view(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
  return 0;
}
