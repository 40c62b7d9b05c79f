// The sysop log: one line per event of a call. The programs send it to
// syslog(3); tests install a recording sink. Events only, never a secret.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view line) = 0;
};

// syslog(3) with ident `ident`, facility user.
class SyslogSink : public LogSink {
 public:
  explicit SyslogSink(const char* ident);
  ~SyslogSink() override;
  void Write(std::string_view line) override;
};

// Keeps every line, for tests.
class RecordingSink : public LogSink {
 public:
  void Write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The process's sink; none set means events go nowhere. Not owned.
void SetLogSink(LogSink* sink);
LogSink* CurrentLogSink();
// One event line to the current sink.
void LogEvent(std::string_view line);

// "ident: line" on stderr, for a door with no screen to show a failure on;
// nothing when stderr is the device open on `lineFd`, the caller's line.
void WriteDiagnostic(std::string_view ident, std::string_view line, int lineFd);

}  // namespace vl
