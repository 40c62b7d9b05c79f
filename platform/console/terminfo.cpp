#include "platform/console/terminfo.h"

// Last: its capability macros must not reach any other header.
#include <term.h>

namespace vl {

int TerminfoColors(int fd) {
  int err = 0;
  // With an error pointer, setupterm reports a missing entry instead of
  // printing and exiting. 0 is OK (term.h alone does not name it).
  if (setupterm(nullptr, fd, &err) != 0) return -1;
  int n = tigetnum("colors");
  del_curterm(cur_term);
  // Absent from a found entry: the terminal has no colours at all.
  return n > 0 ? n : 0;
}

}  // namespace vl
