#include "door/terminal/output.h"

#include <string>

namespace vl {

int LocalColorOf(Pen pen) {
  int base = (pen.fg >= 30 && pen.fg <= 37) ? kAnsiToPc[static_cast<size_t>(pen.fg - 30)] : 7;
  return base + (pen.bright == 1 ? 8 : 0);
}

namespace {

std::string Sgr(Pen pen) {
  return "\x1b[" + std::to_string(pen.bright) + ";" + std::to_string(pen.fg) + "m";
}

void SendPiece(Session& s, std::string_view text, Pen pen, bool endLine) {
  std::string copy(text);
  if (s.call().ansiMode && pen.fg >= 30 && pen.fg <= 37) s.LocalColor(LocalColorOf(pen), 0);
  if (endLine) {
    s.LocalLine(copy);
  } else {
    s.LocalWrite(copy);
  }
  // An empty text still sends one blank.
  if (copy.empty()) copy = " ";
  if (s.call().ansiMode && pen.fg != 0) copy = Sgr(pen) + copy;
  if (endLine) copy += "\r\n";
  s.Send(copy);
}

}  // namespace

void SendLine(Session& s, std::string_view text, Pen pen) {
  SendPiece(s, text, pen, true);
}

void SendText(Session& s, std::string_view text, Pen pen) {
  SendPiece(s, text, pen, false);
}

void UsePen(Session& s, Pen pen) {
  if (!s.call().ansiMode) return;
  s.LocalColor(LocalColorOf(pen), 0);
  s.Send(Sgr(pen));
}

void BlankLines(Session& s, int n) {
  for (int i = 0; i < n; ++i) SendLine(s, " ");
}

void EraseBack(Session& s, int n) {
  const auto width = static_cast<size_t>(n);
  s.Send(std::string(width, '\b') + std::string(width, ' ') + std::string(width, '\b'));
  s.LocalEdit([n](Screen& screen) {
    int row = screen.Row();
    int col = screen.Col();
    screen.MoveTo(row, col - n);
    for (int i = 0; i < n; ++i) screen.PutGlyph(' ');
    screen.MoveTo(row, col - n);
  });
}

void ClearScreens(Session& s) {
  SendLine(s, s.call().ansiMode ? "\x1b[2J" : "\x0c");
  s.LocalClear();
}

}  // namespace vl
