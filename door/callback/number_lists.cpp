#include "door/callback/number_lists.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace vl {

namespace {

constexpr size_t kReadSize = 64 * 1024;

// Reads `path` front to back through one fixed buffer, handing each chunk to
// `feed` until it returns true; returns whether it did.
template <typename Feed>
bool ScanFile(const std::string& path, Feed feed) {
  File f(path, OpenMode::kRead);
  std::vector<uint8_t> buf(kReadSize);
  bool stopped = false;
  for (;;) {
    size_t n = f.Read(buf);
    if (n == 0) break;
    if (feed(std::string_view(reinterpret_cast<const char*>(buf.data()), n))) {
      stopped = true;
      break;
    }
  }
  f.Close();
  return stopped;
}

// A list of items tested against one number; `stopAtMatch` false reads on to
// the end of the file.
bool ScanItems(const std::string& path, std::string_view localNumber, bool exchangeRule,
               bool stopAtMatch) {
  ListMatcher matcher(localNumber, exchangeRule);
  bool matched = false;
  bool stopped = ScanFile(path, [&](std::string_view in) {
    while (matcher.Feed(in)) {
      matched = true;
      if (stopAtMatch) return true;
    }
    return false;
  });
  return stopped || matcher.Finish() || matched;
}

}  // namespace

bool GoodListAllows(const std::string& path, std::string_view localNumber) {
  // Every item is read, as the door always did, even after a match.
  return ScanItems(path, localNumber, true, false);
}

bool BadListRefuses(const std::string& path, std::string_view localNumber) {
  return ScanItems(path, localNumber, false, true);
}

bool AlreadyVerified(const std::string& path, std::string_view localNumber) {
  VerifyReader reader(localNumber);
  return ScanFile(path, [&](std::string_view in) { return reader.Feed(in); }) || reader.Finish();
}

}  // namespace vl
