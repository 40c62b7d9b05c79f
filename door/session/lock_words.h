// The port lock's report in words: the sysop log's lines (which
// `--check-port` shows as well), and the failure a refusal ends the door
// with. The lock itself only reports.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/port_lock.h"

namespace vl {

struct LockLine {
  std::string text;
  LogLevel level;
};

// One line per finding, in the order met.
std::vector<LockLine> LockLines(const PortLockReport& r);

// `f`, as the port threw it on a refusal, with the refusal's words for its
// subject (its number and errno kept).
Failure LockFailure(const PortLockReport& r, const Failure& f);

// "PID 4711 "minicom"": anyone may name a process, so the name is quoted
// as every outside text is; "another process" for an unknown one.
std::string HolderText(const LockHolder& h);

}  // namespace vl
