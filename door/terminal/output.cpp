#include "door/terminal/output.h"

#include <string>

namespace vl {

int LocalColorOf(int fg, int bright) {
  int base = (fg >= 30 && fg <= 37) ? kAnsiToPc[static_cast<size_t>(fg - 30)] : 7;
  return base + (bright == 1 ? 8 : 0);
}

namespace {

void SendPiece(Session& s, std::string_view text, int fg, int bright, bool endLine) {
  std::string copy(text);
  if (s.ansiMode == 1 && fg >= 30 && fg <= 37) s.LocalColor(LocalColorOf(fg, bright), 0);
  if (endLine) {
    s.LocalLine(copy);
  } else {
    s.LocalWrite(copy);
  }
  // An empty text still sends one blank.
  if (copy.empty()) copy = " ";
  if (s.ansiMode == 1 && fg != 0)
    copy = "\x1b[" + std::to_string(bright) + ";" + std::to_string(fg) + "m" + copy;
  if (endLine) copy += "\r\n";
  s.Send(copy);
}

}  // namespace

void SendLine(Session& s, std::string_view text, int fg, int bright) {
  SendPiece(s, text, fg, bright, true);
}

void SendText(Session& s, std::string_view text, int fg, int bright) {
  SendPiece(s, text, fg, bright, false);
}

void ClearScreens(Session& s) {
  SendLine(s, s.ansiMode == 1 ? "\x1b[2J" : "\x0c", 0, 0);
  s.LocalClear();
}

}  // namespace vl
