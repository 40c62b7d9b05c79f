#include "door/terminal/input.h"

#include <optional>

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
  UsePen(s, pen::kBrightWhite);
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
      EraseBack(s, 1);
      continue;
    }
    line += key;
    for (size_t i = 0; i < key.size(); ++i) SendText(s, std::string(1, kMaskChar));
  }
  BlankLines(s, 1);
  return line;
}

void PressSpace(Session& s) {
  SendText(s, "Please press ", pen::kBrightBlue);
  SendText(s, "[SPACE]", pen::kRed);
  while (WaitKey(s) != " ") {
  }
  s.terminal().Send(std::string(22, '\b') + std::string(20, ' '));
  s.terminal().LocalEdit([](Screen& screen) {
    int row = screen.Row();
    int col = screen.Col();
    screen.MoveTo(row, col - 20);
    screen.WriteLine(std::string(24, ' '));
    screen.MoveTo(row, col);
  });
}

bool AskYesNo(Session& s, bool defaultYes) {
  SendText(s, "[", pen::kRed);
  if (defaultYes) {
    SendText(s, "Y", pen::kBrightRed);
    SendText(s, "/n", pen::kRed);
  } else {
    SendText(s, "y/", pen::kRed);
    SendText(s, "N", pen::kBrightRed);
  }
  SendText(s, "] ", pen::kRed);
  std::optional<bool> answer;
  while (!answer) {
    std::string key = UpperAZ(WaitKey(s));
    if (key == "\r") {
      answer = defaultYes;
    } else if (key == "Y") {
      answer = true;
    } else if (key == "N") {
      answer = false;
    }
  }
  SendLine(s, *answer ? "Yes" : "No", pen::kBrightWhite);
  return *answer;
}

}  // namespace vl
