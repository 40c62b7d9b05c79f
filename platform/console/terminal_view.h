// Shows a Screen on the real terminal: the difference between the last frame
// drawn and the screen becomes one string of standard escape sequences,
// written at once. Draws on the normal screen so the last frame stays
// readable after the program ends.
#pragma once

#include <optional>
#include <string>

#include "platform/console/screen.h"

namespace vl {

struct TermCaps {
  int colors = 16;  // 0 (none), 8, 16, 256 or 16777216
  bool utf8 = true;
  int rows = 25;
  int cols = 80;
};

// From TERM and COLORTERM, the locale's codeset and terminfo's colour count
// (0 none, -1 no entry).
TermCaps CapsFromValues(const char* term, const char* colorterm, const char* codeset,
                        int tinfoColors);

// Whether a locale's codeset (nl_langinfo(CODESET)) lets the screen be drawn
// in UTF-8.
bool Utf8Codeset(const char* codeset);

// The codeset of the character type the environment's locale names
// (LC_ALL, LC_CTYPE, LANG), as setlocale(LC_CTYPE, "") would make it; the
// program's own locale stays "C".
std::string LocaleCodeset();
// Whether that codeset draws UTF-8 (Utf8Codeset), loading the locale only
// where its name leaves it open.
bool LocaleDrawsUtf8();

// Escape sequences that turn `before` into `after` on a terminal with `caps`;
// with no `before` the whole screen is drawn. Ends with the cursor placed at
// the screen's cursor.
std::string RenderDiff(const std::optional<Screen>& before, const Screen& after,
                       const TermCaps& caps);

class TerminalView {
 public:
  // `fd` is the terminal; does nothing when it is not one.
  explicit TerminalView(int fd);
  ~TerminalView();
  bool active() const { return active_; }
  // Draws what changed since the last call.
  void Present(const Screen& screen);
  // A resize: query the size again and redraw everything on the next Present.
  void Invalidate();
  // Leaves the terminal as found, the last frame kept on it and the cursor
  // below the output.
  void Restore();

 private:
  // The terminal's entry and size, read at the first drawing: the door's
  // start (and the caller's first bytes) need not wait for terminfo.
  void ReadCaps();

  int fd_;
  bool active_ = false;
  bool restored_ = false;
  bool capsRead_ = false;
  TermCaps caps_;
  std::optional<Screen> last_;
  int lastRow_ = 1;
  int lastCol_ = 1;
};

}  // namespace vl
