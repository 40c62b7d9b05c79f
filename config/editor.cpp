#include "config/editor.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "common/text.h"
#include "config/config_writer.h"
#include "config/menu.h"
#include "config/progress.h"
#include "platform/case_fold.h"
#include "platform/console/keyboard.h"
#include "platform/failure.h"
#include "platform/signals.h"

namespace vl {

namespace {

// CP437 box drawing.
constexpr char kDoubleTopLeft = '\xC9', kDoubleTopRight = '\xBB', kDoubleBottomLeft = '\xC8',
               kDoubleBottomRight = '\xBC', kDoubleHorizontal = '\xCD', kDoubleVertical = '\xBA';

// 0xE1 is the CP437 sharp s, standing in for a beta.
constexpr std::string_view kTitle =
    " [ Vouchline Configuration v0.09 \xE1"
    "eta ] ";
constexpr std::string_view kHelp = "Use NUMLOCK and Up/Down arrows to select";
constexpr std::string_view kSaveQuestion =
    "    Do you wish to save the configuration information? (Y/N): ";
constexpr std::string_view kWritingLine = "Writing door configuration........";

constexpr int kBoxLeft = 7, kBoxTop = 3, kBoxRight = 74, kBoxBottom = 20;
constexpr int kPromptRow = 23, kPromptCol = 5;
constexpr int kInputEnd = 77;  // the input area reaches column 76
constexpr size_t kFieldLimit = 25;
constexpr int kValueBlankCol = 46, kValueBlankWidth = 27;
constexpr int kMailRowBlankWidth = 62;
constexpr int kProgressRow = 6, kProgressCol = 15;

int ItemForeground(int item) {
  return item == kSendMailToItem ? 11 : 15;
}

std::string Line(char left, char fill, char right, int inner) {
  return left + std::string(static_cast<size_t>(inner), fill) + right;
}

}  // namespace

Editor::Editor(Console& console, Clock& clock)
    : console_(console), clock_(clock), screen_(console.screen()) {}

Editor::End Editor::Run() {
  clock_.WakeOn(console_.InputFd());
  End end = End::kQuit;
  try {
    screen_.Clear();
    // A VOUCHLN.CFG that cannot be read or made (a failure, or no memory)
    // is edited from the defaults: the editor reports nothing.
    try {
      config_ = LoadDoorConfig();
    } catch (const Failure&) {
      config_ = DoorConfig::Defaults();
    } catch (const std::bad_alloc&) {
      config_ = DoorConfig::Defaults();
    }
    DrawFrame();
    current_ = kAreaCodeItem;
    DrawMenu();
    DrawItem(current_);
    HighlightItem(current_);
    for (;;) {
      std::string key = WaitKey();
      // A terminal's arrow keys (its keypad's too, with NUM LOCK off) move
      // as the keypad's 8 and 2 do with it on; DOS left the arrows dead.
      if (key == ExtendedKey(scan_code::kUp)) key = "8";
      if (key == ExtendedKey(scan_code::kDown)) key = "2";
      if (key == "8") {
        Move(-1);
      } else if (key == "2") {
        Move(+1);
      } else if (key == " ") {
        end = End::kQuit;
        break;
      } else if (key == "\x1b" || (key == "\r" && current_ == kExitItem)) {
        end = SaveQuestion();
        break;
      } else if (key == "\r") {
        Enter();
      }
    }
  } catch (const Stopped&) {
    end = End::kSignal;
  } catch (const EndRequested&) {
    // An open of VOUCHLN.CFG held by a lease break met the signal.
    end = End::kSignal;
  }
  console_.Present();
  clock_.StopWakingOn(console_.InputFd());
  return end;
}

std::string Editor::WaitKey() {
  for (;;) {
    // Tested before the poll, so a run of queued keys cannot hold off an end signal.
    if (endSignal) throw Stopped{};
    std::string key = console_.PollKey();
    if (!key.empty()) return key;
    console_.Present();
    clock_.Idle(kPollWait);
  }
}

void Editor::DrawFrame() {
  screen_.SetColor(15, 9);
  screen_.MoveTo(1, 1);
  screen_.WriteLine(Line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, 78));
  screen_.MoveTo(24, 1);
  screen_.Write(Line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, 78));
  for (int row = 2; row <= 23; ++row) {
    screen_.MoveTo(row, 1);
    screen_.Write(Line(kDoubleVertical, ' ', kDoubleVertical, 78));
  }
  screen_.MoveTo(1, 5);
  screen_.Write(kTitle);
  screen_.MoveTo(21, 20);
  screen_.Write(kHelp);
}

void Editor::DrawBox(int left, int top, int right, int bottom, int fg, int bg) {
  int inner = right - left - 1;
  screen_.SetColor(fg, bg);
  screen_.MoveTo(top, left);
  screen_.WriteLine(Line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, inner));
  for (int row = top + 1; row < bottom; ++row) {
    screen_.MoveTo(row, left);
    screen_.WriteLine(Line(kDoubleVertical, ' ', kDoubleVertical, inner));
  }
  screen_.MoveTo(bottom, left);
  screen_.WriteLine(Line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, inner));
}

void Editor::PutText(std::string_view bytes) {
  for (char c : bytes) screen_.PutGlyph(static_cast<uint8_t>(c));
}

void Editor::WriteItemLine(int item, bool fullMenu) {
  screen_.MoveTo(kMenu[item].row, kLabelColumn);
  PutText(ItemLine(config_, item, fullMenu));
}

void Editor::DrawMenu() {
  DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, 15, 0);
  for (int item = 0; item < kItemCount; ++item) {
    if (item == kSendMailToItem) {
      DrawSendMailRow(true);
      continue;
    }
    screen_.SetColor(15, 0);
    WriteItemLine(item, true);
  }
}

void Editor::DrawSendMailRow(bool fullMenu) {
  if (config_.generateSysopMail == 1) {
    screen_.SetColor(11, 0);
    WriteItemLine(kSendMailToItem, fullMenu);
  } else if (config_.generateSysopMail == 0) {
    BlankSendMailRow();
  }
}

void Editor::BlankSendMailRow() {
  screen_.SetColor(0, 0);
  screen_.MoveTo(kMenu[kSendMailToItem].row, kLabelColumn);
  screen_.Write(std::string(kMailRowBlankWidth, ' '));
}

void Editor::DrawItem(int item) {
  screen_.SetColor(ItemForeground(item), 0);
  // The label fills columns 11 to 45. Columns 46 to 72 are cleared first, since a new value
  // shorter than the old one would leave the old tail standing.
  screen_.MoveTo(kMenu[item].row, kValueBlankCol);
  screen_.Write(std::string(kValueBlankWidth, ' '));
  WriteItemLine(item);
  screen_.SetColor(15, 0);
}

// Repaints the text without clearing, so Enter calls DrawItem first to remove a longer old value.
void Editor::HighlightItem(int item) {
  screen_.SetColor(ItemForeground(item), 2);
  WriteItemLine(item);
  if (item == kSendMailToItem) screen_.SetColor(15, 0);
}

void Editor::Move(int step) {
  DrawItem(current_);
  // Adding the count keeps the left side of % from going negative: up from item 0 gives (0 - 1 +
  // 10) % 10 = 9. The extra step past index 8 lands on 7 or 9, so it needs no second wrap.
  current_ = (current_ + step + kItemCount) % kItemCount;
  // Only a plain "off" hides item 9; any other byte leaves it reachable.
  if (current_ == kSendMailToItem && config_.generateSysopMail == 0) current_ += step;
  HighlightItem(current_);
}

void Editor::Enter() {
  const MenuItem& item = kMenu[current_];
  switch (item.kind) {
    case ItemKind::kExit:
      return;
    case ItemKind::kChoice:
      NextChoice(config_, current_);
      break;
    case ItemKind::kText:
    case ItemKind::kNumber: {
      // The row can be selected while the byte is neither 0 nor 1, but it takes input only at 1.
      if (current_ == kSendMailToItem && config_.generateSysopMail != 1) return;
      std::string typed = ReadField(item.prompt);
      // Enter on an empty line keeps the stored value.
      if (!typed.empty()) StoreTyped(config_, current_, typed);
      break;
    }
  }
  DrawItem(current_);
  HighlightItem(current_);
  // The byte just changed is now 0 or 1, so the recipient's row vanishes or appears at once.
  if (current_ == kGenerateSysopMailItem) DrawSendMailRow(false);
}

std::string Editor::ReadField(std::string_view prompt) {
  screen_.SetColor(12, 9);
  screen_.MoveTo(kPromptRow, kPromptCol);
  screen_.Write(prompt);
  screen_.Write(" ");
  int row = screen_.Row();
  int col = screen_.Col();
  screen_.SetColor(15, 0);
  // Blanks the rest of the input area: "Your Area Code:" leaves col at 21, so 56 blanks reach
  // column 76. A prompt must not run past column 77, or the count would go negative and the cast
  // would make it huge.
  screen_.WriteLine(std::string(static_cast<size_t>(kInputEnd - col), ' '));
  screen_.MoveTo(row, col);
  std::string buffer;
  for (;;) {
    std::string key = WaitKey();
    if (key == "\r") break;
    if (key == "\b") {
      if (buffer.empty()) continue;
      // One press takes back one glyph and one byte, which stay in step because PutText draws a
      // glyph per byte.
      int left = screen_.Col() - 1;
      screen_.MoveTo(screen_.Row(), left);
      screen_.PutGlyph(' ');
      screen_.MoveTo(screen_.Row(), left);
      buffer.pop_back();
    } else if (buffer.size() < kFieldLimit) {
      // An extended key goes in whole, so the buffer can end at 26 bytes.
      PutText(key);
      buffer += key;
    }
  }
  screen_.SetColor(15, 9);
  screen_.MoveTo(kPromptRow, 2);
  screen_.WriteLine(std::string(78, ' '));
  return buffer;
}

Editor::End Editor::SaveQuestion() {
  DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, 15, 0);
  screen_.SetColor(14, 9);
  screen_.MoveTo(kPromptRow, kPromptCol);
  screen_.Write(kSaveQuestion);
  for (;;) {
    std::string answer = UpperAZ(WaitKey());
    if (answer == "Y") {
      screen_.SetColor(15, 9);
      screen_.Write("Yes.");
      break;
    }
    if (answer == "N") {
      screen_.SetColor(15, 9);
      screen_.Write("No.");
      return End::kNotSaved;
    }
  }
  return Save() ? End::kSaved : End::kSaveFailed;
}

bool Editor::Save() {
  screen_.SetColor(14, 0);
  screen_.MoveTo(kProgressRow, kProgressCol);
  screen_.Write(kWritingLine);
  screen_.SetColor(12, 0);
  screen_.Write("[ ]");

  int counter = 1;
  auto show = [&] { ShowProgress(screen_, kProgressRow, kProgressCol, counter); };
  ConfigWriter writer;
  show();
  writer.Open();
  ++counter;
  show();
  writer.Write(config_);
  ++counter;
  show();
  writer.Close();
  ++counter;
  show();
  ++counter;
  show();

  // Keys typed meanwhile wait for nobody: without this the pending input
  // would end every Idle at once and the turning would spin.
  clock_.StopWakingOn(console_.InputFd());
  double first = clock_.TimeOfDay();
  double start = std::nearbyint(first);
  double last = first;
  for (;;) {
    double now = clock_.TimeOfDay();
    // A clock that goes back (midnight, a time change) ends the turning too;
    // the DOS loop relied on catching the one reading of exactly 0.
    if (!(now < start + 1 && now > 0) || now < last) break;
    last = now;
    ++counter;
    show();
    console_.Present();
    clock_.Idle(kTurnStep);
  }

  if (const std::optional<Failure>& f = writer.failure()) {
    // DOS said "Completed." all the same and left the sysop to find the old
    // settings in force at the next call.
    const Failure& failed = *f;
    saveError_ =
        (failed.subject().empty() ? std::string(kDoorConfigName) : failed.subject()) + ": " +
        (failed.err() ? std::strerror(failed.err()) : std::string(FailureText(failed.number())));
    screen_.MoveTo(kProgressRow, kProgressCol + 34);
    screen_.SetColor(12, 0);
    screen_.WriteLine(" Failed.");
    screen_.MoveTo(14, 15);
    screen_.WriteLine("Configuration NOT saved:");
    screen_.SetColor(15, 0);
    screen_.MoveTo(15, 15);
    PutText(FitText(saveError_, kBoxRight - 15));
    screen_.MoveTo(25, 1);
    return false;
  }
  counter = kProgressDone;
  show();
  screen_.SetColor(12, screen_.Background());
  screen_.MoveTo(14, 15);
  screen_.WriteLine("Configuration Complete!");
  screen_.MoveTo(25, 1);
  return true;
}

}  // namespace vl
