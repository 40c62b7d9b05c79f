// vouchset's full-screen menu: shows the DoorConfig, edits it one item at a
// time and saves it on a confirmed exit. Talks only to a Console and a Clock,
// so tests drive it headless with scripted keys and a virtual clock.
#pragma once

#include <string>
#include <string_view>

#include "common/door_config.h"
#include "platform/clock.h"
#include "platform/console/console.h"

namespace vl {

class Editor {
 public:
  enum class End {
    kQuit,        // space at the menu
    kNotSaved,    // "N" to the save question
    kSaved,       // "Y": the file took the record
    kSaveFailed,  // "Y", but the file could not be written (saveError says why)
    kSignal,      // an end signal came while waiting for a key
  };

  // How long an empty key poll waits, and how fast the save's mark turns.
  static constexpr double kPollWait = 0.05;
  static constexpr double kTurnStep = 0.05;

  Editor(Console& console, Clock& clock);
  Editor(const Editor&) = delete;

  // Loads VOUCHLN.CFG, draws the menu and works the keys until an end. The
  // screen is left as last drawn.
  End Run();

  const DoorConfig& config() const { return config_; }
  int current() const { return current_; }
  // After kSaveFailed: the file and the system's reason.
  const std::string& saveError() const { return saveError_; }

 private:
  struct Stopped {};

  std::string WaitKey();
  void DrawFrame();
  void DrawBox(int left, int top, int right, int bottom, int fg, int bg);
  void DrawMenu();
  void DrawItem(int item);
  void HighlightItem(int item);
  // Item 9's row: its line while mail is on, blank while off, untouched for
  // any other byte.
  void DrawSendMailRow(bool fullMenu);
  void BlankSendMailRow();
  // Values come from the file or the keyboard, so they go on as glyphs: a
  // control byte among them must not move the cursor or clear the screen.
  void PutText(std::string_view bytes);
  void WriteItemLine(int item, bool fullMenu = false);
  void Move(int step);
  // Enter on any item but Exit.
  void Enter();
  std::string ReadField(std::string_view prompt);
  End SaveQuestion();
  // False when the file did not take the record.
  bool Save();

  Console& console_;
  Clock& clock_;
  Screen& screen_;
  DoorConfig config_;
  int current_ = 0;
  std::string saveError_;
};

}  // namespace vl
