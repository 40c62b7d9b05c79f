// The sysop log: one line per event of a call. The programs send it to the
// system log's socket; tests install a recording sink. Events only, never a
// secret.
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
  // One line at its level; a sink that keeps no levels ignores it.
  virtual void Write(LogLevel level, std::string_view line) = 0;
  // A descriptor the sink writes to, which a process that closes all others
  // must keep; -1 when none.
  virtual int KeepFd() const { return -1; }
  // Said once on stderr at the end: what kept lines from where they were
  // to go ("" when nothing did).
  virtual std::string Trouble() { return {}; }
};

// The system log as syslog(3) feeds it (facility user, `ident[pid]: line`
// in the BSD format on the datagram socket `socketPath`), but never waiting:
// a line the socket does not take at once (a log daemon that has stalled,
// or none) is dropped and counted, and the count goes first in the next
// line that gets through.
class SyslogSink : public LogSink {
 public:
  explicit SyslogSink(std::string ident, std::string socketPath = "/dev/log");
  ~SyslogSink() override;
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;
  void Write(LogLevel level, std::string_view line) override;
  int KeepFd() const override { return fd_; }
  // Lines lost while nothing took datagrams at the socket at all (no log
  // daemon), and the fix.
  std::string Trouble() override;
  // Lines dropped since the last one that got through.
  long dropped() const { return dropped_; }

 private:
  bool Send(LogLevel level, std::string_view line);
  bool Connect();
  std::string ident_;
  std::string path_;
  int fd_ = -1;
  long dropped_ = 0;
  long unheard_ = 0;  // lost with nobody at the socket
};

// syslog(3)'s priority for a level.
int SyslogPriority(LogLevel level);
// The datagram for a line: "<PRI>Mmm dd hh:mm:ss ident[pid]: line".
std::string SyslogDatagram(LogLevel level, std::string_view ident, long pid, long unixTime,
                           std::string_view line);

// Keeps every line and its level, for tests.
class RecordingSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view line) override {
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
// A name or path from outside (the host's UserDir, the command tail) as it
// is when it is plain printable ASCII, quoted as above when it holds
// anything else: a control code in it never reaches a terminal or starts a
// line of its own.
std::string QuotedIfNeeded(std::string_view text);

// Whether descriptors `a` and `b` are open on the same character device.
bool IsSameDevice(int a, int b);

// "ident: line" on stderr, for the sysop at the terminal that started the
// program. The door leaves out a line whose stderr is the caller's line
// before it gets here (Session::IsTheLine).
void WriteDiagnostic(std::string_view ident, std::string_view line);

}  // namespace vl
