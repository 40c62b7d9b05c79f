// What the port's UUCP locks and the mail lock share: where the UUCP locks
// live, and how a lock file's text names the process holding it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Where UUCP locks live: /run/lock on a current system, /var/lock on an
// older one (where it is not a link to the first).
std::vector<std::string> DefaultLockDirs();
// The first of `dirs` that is a directory; empty when none is.
std::string FirstLockDir(const std::vector<std::string>& dirs);

// The process a lock file names (pid 0: none) and the program named after
// its PID, if any.
struct LockHolder {
  int pid = 0;
  std::string program;
};

// A lock file's text read for its holder: the decimal PID after leading
// blanks (minicom's "%10d minicom root", the door's "4711 SLMAIL"), the
// words after it up to the line's end as the program; or the oldest form,
// a 4-byte binary int that is no text.
LockHolder ParseLockText(std::string_view text);

}  // namespace vl
