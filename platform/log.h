// The sysop log: one line per event of a call. The programs send it to
// syslog(3); tests install a recording sink. Events only, never a secret.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// How much a line asks of the sysop: kError for a failure that ended the
// door, kWarning for something the sysop should fix or look at.
enum class LogLevel { kInfo, kWarning, kError };

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view line) = 0;
  // A sink that keeps levels overrides this; the rest take the line alone.
  virtual void WriteAt(LogLevel level, std::string_view line) {
    (void)level;
    Write(line);
  }
};

// syslog(3) with ident `ident`, facility user.
class SyslogSink : public LogSink {
 public:
  explicit SyslogSink(const char* ident);
  ~SyslogSink() override;
  void Write(std::string_view line) override;
  void WriteAt(LogLevel level, std::string_view line) override;
};

// syslog(3)'s priority for a level.
int SyslogPriority(LogLevel level);

// Keeps every line and its level, for tests.
class RecordingSink : public LogSink {
 public:
  void Write(std::string_view line) override { WriteAt(LogLevel::kInfo, line); }
  void WriteAt(LogLevel level, std::string_view line) override {
    lines.emplace_back(line);
    levels.push_back(level);
  }
  std::vector<std::string> lines;
  std::vector<LogLevel> levels;
};

// The process's sink; none set means events go nowhere. Not owned.
void SetLogSink(LogSink* sink);
LogSink* CurrentLogSink();
// One event line to the current sink.
void LogEvent(std::string_view line, LogLevel level = LogLevel::kInfo);

// A text from outside (a host file, a process's name) made fit for a log
// line: CP437 as UTF-8, control codes as '?', in double quotes (a quote or
// backslash in it escaped).
std::string Quoted(std::string_view text);

// "ident: line" on stderr, for a door with no screen to show a failure on;
// nothing when stderr is the device open on `lineFd`, the caller's line.
// Whether descriptors `a` and `b` are open on the same character device.
bool IsSameDevice(int a, int b);

// "ident: line" on stderr, for the sysop at the terminal that started the
// door; nothing when stderr is the device open on `lineFd`, the caller's line.
void WriteDiagnostic(std::string_view ident, std::string_view line, int lineFd);

}  // namespace vl
