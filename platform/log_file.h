// The sysop log as a file of the sysop's (`log = /var/log/vouchline.log`):
// one line per event, appended.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace vl {

// Each line is one write on a descriptor opened for it alone (O_APPEND,
// never through a link, the file created 0640 when missing), so logrotate's
// rename needs no signal and lines of doors on other lines never mix. The
// writes happen on a thread of their own: a full disk or a stalled NFS
// server drops lines and counts them, as the system log's sender does, and
// never holds the door.
class FileLogSink : public LogSink {
 public:
  // `endWait`: how long the end may wait for lines still on their way.
  FileLogSink(std::string ident, std::string path, double endWait = 1.0);
  ~FileLogSink() override;
  FileLogSink(const FileLogSink&) = delete;
  FileLogSink& operator=(const FileLogSink&) = delete;
  void Write(LogLevel level, std::string_view line) override;
  // Waits (at most endWait) for the lines on their way; then what kept any
  // from the file, or "".
  std::string Trouble() override;
  // Lines that never reached the file, in all.
  long lost() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  double endWait_;
  bool waited_ = false;
};

// "2025-01-15 14:03:22 vouchln[812] warning: line\n"; a line break inside
// the line becomes '?', so one event stays one line.
std::string LogFileLine(LogLevel level, std::string_view ident, long pid, long unixTime,
                        std::string_view line);

// Appends `text` to `path` in one write as FileLogSink does; 0 or the errno.
int AppendLogLine(const std::string& path, std::string_view text);

}  // namespace vl
