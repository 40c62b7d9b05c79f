#include "platform/log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/console/cp437.h"
#include "platform/retry.h"

namespace vl {

namespace {
LogSink* gSink = nullptr;
}  // namespace

SyslogSink::SyslogSink(const char* ident) {
  openlog(ident, LOG_PID, LOG_USER);
}

SyslogSink::~SyslogSink() {
  closelog();
}

void SyslogSink::Write(std::string_view line) {
  WriteAt(LogLevel::kInfo, line);
}

void SyslogSink::WriteAt(LogLevel level, std::string_view line) {
  std::string text(line);
  syslog(SyslogPriority(level), "%s", text.c_str());
}

int SyslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return LOG_ERR;
    case LogLevel::kWarning:
      return LOG_WARNING;
    case LogLevel::kInfo:
      break;
  }
  return LOG_INFO;
}

void SetLogSink(LogSink* sink) {
  gSink = sink;
}

LogSink* CurrentLogSink() {
  return gSink;
}

void LogEvent(std::string_view line, LogLevel level) {
  if (gSink) gSink->WriteAt(level, line);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x80) {
      out += c;
    } else {
      out += Utf8(Cp437ToUnicode(b));
    }
  }
  return out + "\"";
}

bool IsSameDevice(int a, int b) {
  struct stat sa {
  }, sb{};
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

void WriteDiagnostic(std::string_view ident, std::string_view line, int lineFd) {
  if (IsSameDevice(STDERR_FILENO, lineFd)) return;
  std::string text = std::string(ident) + ": " + std::string(line) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = Retry([&] { return write(STDERR_FILENO, text.data() + done, text.size() - done); });
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace vl
