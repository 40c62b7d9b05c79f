#include "door/terminal/input.h"

#include "door/terminal/output.h"
#include "platform/case_fold.h"
#include "platform/secrets.h"

namespace vl {

std::string GetKey(Session& s) {
  return s.PollKey();
}

std::string WaitKey(Session& s) {
  for (;;) {
    std::string key = GetKey(s);
    if (!key.empty()) return key;
    s.Idle();
  }
}

std::string InputLine(Session& s, int limit) {
  // Only passwords are read as lines. Room for the longest line up front, so
  // no growth leaves a copy of the first characters in freed memory.
  std::string line;
  line.reserve(static_cast<size_t>(limit < 0 ? 0 : limit) + 8);
  WipeOnThrow wipeLine(line);
  if (s.ansiMode == 1) {
    s.LocalColor(15, 0);
    s.Send("\x1b[1;37m");
  }
  for (;;) {
    std::string key = WaitKey(s);
    WipeOnExit wipeKey(key);
    if (key == "\r") break;
    bool backspace = key == "\b";
    // The test comes before the add, so the line can reach limit + 1.
    if (!backspace && line.size() > static_cast<size_t>(limit < 0 ? 0 : limit)) continue;
    if (backspace) {
      if (line.empty()) continue;
      line.pop_back();
      s.Send("\b \b");
      s.LocalEdit([](Screen& screen) {
        screen.MoveTo(screen.Row(), screen.Col() - 1);
        screen.PutGlyph(' ');
        screen.MoveTo(screen.Row(), screen.Col() - 1);
      });
      continue;
    }
    line += key;
    for (size_t i = 0; i < key.size(); ++i) SendText(s, std::string(1, kMaskChar), 0, 0);
  }
  SendLine(s, " ", 0, 0);
  return line;
}

void PressSpace(Session& s) {
  SendText(s, "Please press ", 34, 1);
  SendText(s, "[SPACE]", 31, 0);
  while (WaitKey(s) != " ") {
  }
  s.Send(std::string(22, '\b') + std::string(20, ' '));
  s.LocalEdit([](Screen& screen) {
    int row = screen.Row();
    int col = screen.Col();
    screen.MoveTo(row, col - 20);
    screen.WriteLine(std::string(24, ' '));
    screen.MoveTo(row, col);
  });
}

int AskYesNo(Session& s, int defaultYes) {
  SendText(s, "[", 31, 0);
  if (defaultYes == 1) {
    SendText(s, "Y", 31, 1);
    SendText(s, "/n", 31, 0);
  } else {
    SendText(s, "y/", 31, 0);
    SendText(s, "N", 31, 1);
  }
  SendText(s, "] ", 31, 0);
  int answer = -1;
  while (answer < 0) {
    std::string key = UpperAZ(WaitKey(s));
    if (key == "\r") {
      answer = defaultYes == 0 ? 0 : 1;
    } else if (key == "Y") {
      answer = 1;
    } else if (key == "N") {
      answer = 0;
    }
  }
  SendLine(s, answer ? "Yes" : "No", 37, 1);
  return answer;
}

}  // namespace vl
