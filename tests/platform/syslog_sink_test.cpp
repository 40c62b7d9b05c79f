// The sysop log's own sender: the lines as syslog(3) would have sent them,
// never a wait on a log daemon that has stalled or gone, and the lines it
// had to drop counted into the next one that gets through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/support/log_listener.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

// The line of a datagram from this process at `pri`, "" when the head is
// not the syslog one.
std::string Body(const std::string& datagram, int pri) {
  static const std::regex head(
      R"(<(\d+)>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d vouchln\[(\d+)\]: )");
  std::smatch m;
  if (!std::regex_search(datagram, m, head, std::regex_constants::match_continuous)) return "";
  if (std::stoi(m[1]) != pri || std::stol(m[2]) != getpid()) return "";
  return m.suffix();
}

TEST(SyslogSink, TheDatagramIsTheOneSyslogSends) {
  const char* oldTz = getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    LogLevel level;
    long time;
    const char* expected;
  };
  const Case cases[] = {
      {LogLevel::kInfo, 0, "<14>Jan  1 00:00:00 vouchln[42]: a line"},
      {LogLevel::kWarning, 1000000000, "<12>Sep  9 01:46:40 vouchln[42]: a line"},
      {LogLevel::kError, 1766300000, "<11>Dec 21 06:53:20 vouchln[42]: a line"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SyslogDatagram(c.level, "vouchln", 42, c.time, "a line"), c.expected);
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A daemon that has stopped reading: its queue fills, and every later line
// returns at once, dropped. Once it reads again, the next line says how many
// were lost, then comes itself.
TEST(SyslogSink, AStalledLogNeverHoldsTheWriterAndTheDropsAreCounted) {
  test::TempDir dir;
  const std::string path = dir.path() + "/log";
  test::LogListener daemon(path);
  ASSERT_TRUE(daemon.bound());
  SyslogSink sink("vouchln", path);
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) sink.Write(LogLevel::kInfo, "line " + std::to_string(i));
  const std::vector<std::string> taken = daemon.Drain();
  ASSERT_GT(taken.size(), 0u);
  ASSERT_LT(taken.size(), static_cast<size_t>(kLines)) << "the queue never filled";
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(Body(taken[i], 14), "line " + std::to_string(i)) << taken[i];
  const long lost = kLines - static_cast<long>(taken.size());
  EXPECT_EQ(sink.dropped(), lost);

  sink.Write(LogLevel::kError, "after");
  const std::vector<std::string> next = daemon.Drain();
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(
      Body(next[0], 12),
      std::to_string(lost) + " lines of this log dropped: the system log was not taking them");
  EXPECT_EQ(Body(next[1], 11), "after");
  EXPECT_EQ(sink.dropped(), 0);
}

// No daemon at all, then one started: the sink finds the new socket.
TEST(SyslogSink, ALogDaemonStartedLaterGetsTheCountAndTheLine) {
  test::TempDir dir;
  const std::string path = dir.path() + "/log";
  SyslogSink sink("vouchln", path);
  sink.Write(LogLevel::kInfo, "lost");
  EXPECT_EQ(sink.dropped(), 1);
  test::LogListener daemon(path);
  ASSERT_TRUE(daemon.bound());
  sink.Write(LogLevel::kInfo, "kept");
  const std::vector<std::string> got = daemon.Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Body(got[0], 12), "1 line of this log dropped: the system log was not taking them");
  EXPECT_EQ(Body(got[1], 14), "kept");
}

}  // namespace
}  // namespace vl
