#include "platform/log.h"

#include <syslog.h>

#include <string>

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
  std::string text(line);
  syslog(LOG_INFO, "%s", text.c_str());
}

void SetLogSink(LogSink* sink) {
  gSink = sink;
}

LogSink* CurrentLogSink() {
  return gSink;
}

void LogEvent(std::string_view line) {
  if (gSink) gSink->Write(line);
}

}  // namespace vl
