#include "door/session/terminal.h"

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

}  // namespace

void Terminal::Piece(std::string_view text, Pen pen, bool endLine) {
  std::string copy(text);
  if (call_.ansiMode && pen.fg >= 30 && pen.fg <= 37) sinks_.LocalColor(LocalColorOf(pen), 0);
  if (endLine) {
    sinks_.LocalLine(copy);
  } else {
    sinks_.LocalWrite(copy);
  }
  // An empty text still sends one blank.
  if (copy.empty()) copy = " ";
  if (call_.ansiMode && pen.fg != 0) copy = Sgr(pen) + copy;
  if (endLine) copy += "\r\n";
  sinks_.Send(copy);
}

void Terminal::SendLine(std::string_view text, Pen pen) {
  Piece(text, pen, true);
}

void Terminal::SendText(std::string_view text, Pen pen) {
  Piece(text, pen, false);
}

void Terminal::UsePen(Pen pen) {
  if (!call_.ansiMode) return;
  sinks_.LocalColor(LocalColorOf(pen), 0);
  sinks_.Send(Sgr(pen));
}

void Terminal::BlankLines(int n) {
  for (int i = 0; i < n; ++i) SendLine(" ");
}

void Terminal::EraseBack(int n) {
  const auto width = static_cast<size_t>(n);
  sinks_.Send(std::string(width, '\b') + std::string(width, ' ') + std::string(width, '\b'));
  sinks_.LocalEdit([n](Screen& screen) {
    int row = screen.Row();
    int col = screen.Col();
    screen.MoveTo(row, col - n);
    for (int i = 0; i < n; ++i) screen.PutGlyph(' ');
    screen.MoveTo(row, col - n);
  });
}

void Terminal::ClearScreens() {
  SendLine(call_.ansiMode ? "\x1b[2J" : "\x0c");
  sinks_.LocalClear();
}

}  // namespace vl
