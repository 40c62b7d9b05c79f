#include "platform/log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/console/cp437.h"
#include "platform/retry.h"
#include "platform/settings.h"

namespace vl {

namespace {
LogSink* gSink = nullptr;
}  // namespace

SyslogSink::SyslogSink(std::string ident, std::string socketPath)
    : ident_(std::move(ident)), path_(std::move(socketPath)) {
  Connect();
}

SyslogSink::~SyslogSink() {
  if (fd_ >= 0) close(fd_);
}

bool SyslogSink::Connect() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (Retry([&] { return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr); }) == 0)
    return true;
  close(std::exchange(fd_, -1));
  return false;
}

bool SyslogSink::Send(LogLevel level, std::string_view line) {
  std::string datagram = SyslogDatagram(level, ident_, getpid(), time(nullptr), line);
  // A daemon restarted since the last line has a new socket: one new try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !Connect()) {
      ++unheard_;
      return false;
    }
    ssize_t n = Retry(
        [&] { return send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
    if (n >= 0) return true;
    if (errno != ECONNREFUSED && errno != ENOTCONN && errno != ECONNRESET) return false;
    close(std::exchange(fd_, -1));
  }
  ++unheard_;
  return false;
}

std::string SyslogSink::Trouble() {
  if (unheard_ == 0) return {};
  const std::string file =
      CurrentSettings().file().empty() ? kSettingsFile : CurrentSettings().file();
  return "the sysop log had nowhere to go: nothing takes lines at " + path_ + " (" +
         std::to_string(unheard_) + (unheard_ == 1 ? " line" : " lines") +
         " lost); install a syslog daemon, or set log = /var/log/vouchline.log in " + file;
}

void SyslogSink::Write(LogLevel level, std::string_view line) {
  if (dropped_ > 0) {
    std::string note = std::to_string(dropped_) + (dropped_ == 1 ? " line" : " lines") +
                       " of this log dropped: the system log was not taking them";
    if (!Send(LogLevel::kWarning, note)) {
      ++dropped_;
      return;
    }
    dropped_ = 0;
  }
  if (!Send(level, line)) ++dropped_;
}

std::string SyslogDatagram(LogLevel level, std::string_view ident, long pid, long unixTime,
                           std::string_view line) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(unixTime);
  tm local{};
  localtime_r(&t, &local);
  char head[64];
  std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d ", LOG_USER | SyslogPriority(level),
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
  std::string out = head;
  out += ident;
  out += "[" + std::to_string(pid) + "]: ";
  out += line;
  return out;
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
  if (gSink) gSink->Write(level, line);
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

std::string QuotedIfNeeded(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) return Quoted(text);
  }
  return std::string(text);
}

bool IsSameDevice(int a, int b) {
  struct stat sa {
  }, sb{};
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

void WriteDiagnostic(std::string_view ident, std::string_view line) {
  std::string text = std::string(ident) + ": " + std::string(line) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = Retry([&] { return write(STDERR_FILENO, text.data() + done, text.size() - done); });
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace vl
