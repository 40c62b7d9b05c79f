// The sysop log as a file: one whole line per event appended, the file
// reopened for each (so a rotation needs no signal), never through a link,
// and a file that does not take lines (a full disk, a stalled server) costs
// the door nothing: the lines are dropped and counted.
#include "platform/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/log_listener.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The line without its date, time and PID, which the test checks apart.
std::string Body(const std::string& line) {
  const std::string head = "vouchln[" + std::to_string(getpid()) + "] ";
  size_t at = line.find(head);
  return at == 20 ? line.substr(at + head.size()) : "bad head: " + line;
}

TEST(LogFile, EachLineHasDateTimePidAndLevel) {
  const char* oldTz = getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const struct Case {
    LogLevel level;
    long time;
    const char* line;
    const char* expected;
  } cases[] = {
      {LogLevel::kInfo, 0, "call ended: verified, 95 seconds",
       "1970-01-01 00:00:00 vouchln[812] info: call ended: verified, 95 seconds\n"},
      {LogLevel::kWarning, 1736950002, "door directory is writable by other users",
       "2025-01-15 14:06:42 vouchln[812] warning: door directory is writable by other users\n"},
      {LogLevel::kError, 951782400, "failure 53 (file not found): USER.SL2",
       "2000-02-29 00:00:00 vouchln[812] error: failure 53 (file not found): USER.SL2\n"},
      // One event stays one line, whatever it carries.
      {LogLevel::kInfo, 0, "a\nforged\r line",
       "1970-01-01 00:00:00 vouchln[812] info: a?forged? line\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogFileLine(c.level, "vouchln", 812, c.time, c.line), c.expected);
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LogFile, LinesAreAppendedAndARotationNeedsNoSignal) {
  TempDir dir;
  const std::string path = dir / "vouchline.log";
  dir.Write("vouchline.log", "the line before\n");
  mode_t old = umask(022);
  {
    FileLogSink log("vouchln", path);
    log.Write(LogLevel::kInfo, "call: user 2");
    log.Write(LogLevel::kWarning, "a warning");
    EXPECT_EQ(log.Trouble(), "");
    // logrotate's move: the next line makes a new file, 0640.
    std::filesystem::rename(path, path + ".1");
    log.Write(LogLevel::kError, "failure 53");
    EXPECT_EQ(log.Trouble(), "");
    EXPECT_EQ(log.lost(), 0);
  }
  umask(old);
  std::vector<std::string> rotated = Lines(dir.Read("vouchline.log.1"));
  ASSERT_EQ(rotated.size(), 3u);
  EXPECT_EQ(rotated[0], "the line before");
  EXPECT_EQ(Body(rotated[1]), "info: call: user 2");
  EXPECT_EQ(Body(rotated[2]), "warning: a warning");
  std::vector<std::string> fresh = Lines(dir.Read("vouchline.log"));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(Body(fresh[0]), "error: failure 53");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(LogFile, DoorsOnTwoLinesNeverMixTheirLines) {
  TempDir dir;
  const std::string path = dir / "vouchline.log";
  auto door = [&](char mark) {
    FileLogSink log("vouchln", path);
    for (int i = 0; i < 200; ++i)
      log.Write(LogLevel::kInfo, std::string(300, mark) + std::to_string(i));
    EXPECT_EQ(log.Trouble(), "");
  };
  std::thread a(door, 'a'), b(door, 'b');
  a.join();
  b.join();
  std::vector<std::string> lines = Lines(dir.Read("vouchline.log"));
  ASSERT_EQ(lines.size(), 400u);
  std::set<std::string> seen;
  for (const std::string& l : lines) {
    std::string body = Body(l);
    ASSERT_EQ(body.rfind("info: ", 0), 0u) << l;
    body.erase(0, 6);
    ASSERT_GE(body.size(), 301u) << l;
    EXPECT_EQ(body.find_first_not_of(body[0]), 300u) << l;
    seen.insert(body);
  }
  EXPECT_EQ(seen.size(), 400u);
}

TEST(LogFile, WhatTheFileDoesNotTakeIsCountedAndTold) {
  TempDir dir;
  dir.Write("elsewhere", "");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link.log");
  std::filesystem::create_directory(dir / "dir.log");
  const struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      // Never through a link: another user's file is not the door's to write.
      {dir / "link.log", "Too many levels of symbolic links"},
      {"/dev/full", "No space left on device"},
      {dir / "dir.log", "Is a directory"},
      {dir / "missing/vouchline.log", "No such file or directory"},
  };
  for (const Case& c : cases) {
    FileLogSink log("vouchln", c.path);
    log.Write(LogLevel::kInfo, "one");
    log.Write(LogLevel::kInfo, "two");
    EXPECT_EQ(log.Trouble(), "2 lines of the sysop log not written to " + c.path + ": " + c.why);
    EXPECT_EQ(log.lost(), 2) << c.path;
  }
  EXPECT_EQ(dir.Read("elsewhere"), "");
}

// A FIFO nobody reads stands for a file server that has stopped answering:
// the open does not return until a reader comes.
TEST(LogFile, AStalledFileNeverHoldsTheDoor) {
  TempDir dir;
  const std::string path = dir / "stalled.log";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int kLines = 1000;
  FileLogSink log("vouchln", path, 0.0);
  for (int i = 0; i < kLines; ++i) log.Write(LogLevel::kInfo, "line " + std::to_string(i));
  const long dropped = log.lost();
  EXPECT_GT(dropped, 0);
  // Told at the end without waiting for the server.
  EXPECT_EQ(log.Trouble(), "1000 lines of the sysop log not written to " + path +
                               ": the file did not take them in time");

  // The server answers again: what was queued lands in order, then the
  // count of what was not, before the next line.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string got;
  auto readUntil = [&](const std::function<bool()>& done) {
    return test::Eventually([&] {
      char buf[65536];
      for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
      return done();
    });
  };
  // What was queued when the stall began, then the count and the lines let
  // in since, in their order.
  const std::string note = " lines of this log dropped: the log file was not taking them";
  long told = 0;
  long taken = 0;
  auto tally = [&] {
    told = taken = 0;
    int last = -1;
    for (const std::string& l : Lines(got)) {
      std::string body = Body(l);
      if (body.rfind("info: line ", 0) == 0) {
        int n = std::stoi(body.substr(11));
        EXPECT_GT(n, last) << l;
        last = n;
        ++taken;
      } else if (body.rfind("warning: ", 0) == 0 && body.find(note) != std::string::npos) {
        told += std::stol(body.substr(9));
      }
    }
  };
  ASSERT_TRUE(readUntil([&] {
    tally();
    return taken + dropped == kLines;
  })) << got;
  log.Write(LogLevel::kInfo, "after");
  ASSERT_TRUE(readUntil([&] { return got.find("info: after\n") != std::string::npos; })) << got;
  close(reader);
  tally();
  EXPECT_EQ(told, dropped) << got;
  EXPECT_EQ(taken + dropped, kLines);
  EXPECT_EQ(Body(Lines(got).back()), "info: after");
}

TEST(SyslogSink, NoLogDaemonIsToldOnceAtTheEnd) {
  TempDir dir;
  {
    SyslogSink log("vouchln", dir / "log");
    log.Write(LogLevel::kInfo, "one");
    log.Write(LogLevel::kError, "two");
    EXPECT_EQ(log.Trouble(), "the sysop log had nowhere to go: nothing takes lines at " +
                                 dir / "log" +
                                 " (2 lines lost); install a syslog daemon, or set log = "
                                 "/var/log/vouchline.log in /etc/vouchline.conf");
  }
  test::LogListener daemon(dir / "log");
  ASSERT_TRUE(daemon.bound());
  SyslogSink log("vouchln", dir / "log");
  log.Write(LogLevel::kInfo, "one");
  EXPECT_EQ(log.Trouble(), "");
  EXPECT_EQ(daemon.Drain().size(), 1u);
}

}  // namespace
}  // namespace vl
