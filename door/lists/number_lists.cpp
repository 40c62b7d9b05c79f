#include "door/lists/number_lists.h"

#include "platform/stream_read.h"

namespace vl {

namespace {

constexpr size_t kReadSize = 64 * 1024;

// Reads `path` front to back through one fixed buffer, handing each chunk to
// `feed` until it returns true; returns whether it did. A FIFO or a device
// never holds the door: `tick` runs at every chunk and every wait.
template <typename Feed>
bool ScanFile(const std::string& path, const Tick& tick, Feed feed) {
  StreamFile f(path, tick);
  bool stopped = ReadChunks(f, kReadSize, tick, feed);
  f.Close();
  return stopped;
}

// A list of items tested against one number; `stopAtMatch` false reads on to
// the end of the file.
bool ScanItems(const std::string& path, std::string_view localNumber, bool exchangeRule,
               bool stopAtMatch, const Tick& tick) {
  ListMatcher matcher(localNumber, exchangeRule);
  bool matched = false;
  bool stopped = ScanFile(path, tick, [&](std::string_view in) {
    while (matcher.Feed(in)) {
      matched = true;
      if (stopAtMatch) return true;
    }
    return false;
  });
  return stopped || matcher.Finish() || matched;
}

}  // namespace

bool GoodListAllows(const std::string& path, std::string_view localNumber, const Tick& tick) {
  // Every item is read, as the door always did, even after a match.
  return ScanItems(path, localNumber, true, false, tick);
}

bool BadListRefuses(const std::string& path, std::string_view localNumber, const Tick& tick) {
  return ScanItems(path, localNumber, false, true, tick);
}

bool AlreadyVerified(const std::string& path, std::string_view localNumber, const Tick& tick) {
  VerifyReader reader(localNumber);
  return ScanFile(path, tick, [&](std::string_view in) { return reader.Feed(in); }) ||
         reader.Finish();
}

}  // namespace vl
