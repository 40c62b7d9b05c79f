// The editor's ten menu items as data: row, label, kind, prompt, and the
// DoorConfig field each one shows and changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/door_config.h"

namespace vl {

enum class ItemKind { kText, kNumber, kChoice, kExit };

// Menu order; the values index kMenu.
enum Item : int {
  kAreaCodeItem,
  kDialAttemptsItem,
  kSecondsPerDialItem,
  kDialCommandItem,
  kFileListFormatItem,
  kMailDispositionItem,
  kSubboardDispositionItem,
  kGenerateSysopMailItem,
  kSendMailToItem,
  kExitItem,
};
inline constexpr int kItemCount = 10;

struct MenuItem {
  int row;
  std::string_view label;
  ItemKind kind;
  std::string_view prompt;                // line-editor items
  int highest;                            // choice items: the last value before wrapping to 0
  std::array<std::string_view, 3> names;  // choice items: shown value texts
};

inline constexpr std::array<MenuItem, kItemCount> kMenu = {{
    {6, "Area Code:", ItemKind::kText, "Your Area Code:", 0, {}},
    {7,
     "Number of Dial Retries",
     ItemKind::kNumber,
     "Number of times to attempt validation:",
     0,
     {}},
    {8,
     "Seconds per Dial Attempt",
     ItemKind::kNumber,
     "Number of seconds to wait for connect:",
     0,
     {}},
    {9, "Dialing Command", ItemKind::kText, "Dialing Prefix:", 0, {}},
    {11, "File Prompt Default", ItemKind::kChoice, "", 2, {"Prompt", "Short", "Long"}},
    {12, "Mail Disposition Default", ItemKind::kChoice, "", 1, {"On", "Off"}},
    {13, "Subboard Disposition Default", ItemKind::kChoice, "", 1, {"On", "Off"}},
    {14, "Generate Sysop Mail?", ItemKind::kChoice, "", 1, {"Off", "On"}},
    {15, "   Send Mail to:", ItemKind::kText, "Send SysOp mail to:", 0, {}},
    {18, "Exit", ItemKind::kExit, "", 0, {}},
}};

// Item 5 carries this label only in the full menu drawing; every single-item
// redraw uses the short one above.
inline constexpr std::string_view kFileListFormatMenuLabel = "File Listing Format Default";

inline constexpr int kLabelColumn = 11;
inline constexpr int kLabelWidth = 35;

// The item's line from column 11: label fitted to 35 columns, then "> " and
// the value, or ">" and a signed number whose digits start at column 48.
std::string ItemLine(const DoorConfig& config, int item, bool fullMenu = false);

// What the menu shows behind the separator ("" for Exit and for a choice
// byte outside its range).
std::string ItemValue(const DoorConfig& config, int item);

// Stores a non-empty typed text into a line-editor item's field. A number
// outside -32768..32767 is skipped like any failed step of the editor.
void StoreTyped(DoorConfig& config, int item, std::string_view typed);

// The choice byte of a choice item, and its next value (0 past the highest,
// and 0 for a byte already outside the range).
uint8_t& ChoiceByte(DoorConfig& config, int item);
void NextChoice(DoorConfig& config, int item);

}  // namespace vl
