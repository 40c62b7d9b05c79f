// The editor's ten menu items as data: row, label, kind, prompt, and the
// DoorConfig field each one shows and changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/door_config.h"
#include "common/text.h"
#include "platform/case_fold.h"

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

// A text field of the record as an item shows and stores it.
struct TextField {
  std::string (*get)(const DoorConfig&);
  void (*set)(DoorConfig&, std::string_view typed);
};

template <auto Member>
inline constexpr TextField kTextField = {
    [](const DoorConfig& c) { return TrimTrailingSpaces(FieldText(c.*Member)); },
    [](DoorConfig& c, std::string_view typed) { SetFieldText(c.*Member, typed); }};

// The mail recipient: shown without blanks at either end, stored in upper
// case.
inline constexpr TextField kRecipientField = {
    [](const DoorConfig& c) { return TrimSpaces(FieldText(c.sendMailTo)); },
    [](DoorConfig& c, std::string_view typed) { SetFieldText(c.sendMailTo, UpperAZ(typed)); }};

struct MenuItem {
  int row = 0;
  std::string_view label{};
  ItemKind kind = ItemKind::kExit;
  std::string_view prompt{};                // line-editor items
  int highest = 0;                          // choice items: the last value before wrapping to 0
  std::array<std::string_view, 3> names{};  // choice items: shown value texts
  // The field the item shows and changes, the one of its kind.
  TextField text{};
  int16_t DoorConfig::*number = nullptr;
  uint8_t DoorConfig::*choice = nullptr;
};

inline constexpr std::array<MenuItem, kItemCount> kMenu = {{
    {.row = 6,
     .label = "Area Code:",
     .kind = ItemKind::kText,
     .prompt = "Your Area Code:",
     .text = kTextField<&DoorConfig::localAreaCode>},
    {.row = 7,
     .label = "Number of Dial Retries",
     .kind = ItemKind::kNumber,
     .prompt = "Number of times to attempt validation:",
     .number = &DoorConfig::dialAttempts},
    {.row = 8,
     .label = "Seconds per Dial Attempt",
     .kind = ItemKind::kNumber,
     .prompt = "Number of seconds to wait for connect:",
     .number = &DoorConfig::secondsPerDial},
    {.row = 9,
     .label = "Dialing Command",
     .kind = ItemKind::kText,
     .prompt = "Dialing Prefix:",
     .text = kTextField<&DoorConfig::dialCommand>},
    {.row = 11,
     .label = "File Prompt Default",
     .kind = ItemKind::kChoice,
     .highest = 2,
     .names = {"Prompt", "Short", "Long"},
     .choice = &DoorConfig::fileListFormat},
    {.row = 12,
     .label = "Mail Disposition Default",
     .kind = ItemKind::kChoice,
     .highest = 1,
     .names = {"On", "Off"},
     .choice = &DoorConfig::mailDisposition},
    {.row = 13,
     .label = "Subboard Disposition Default",
     .kind = ItemKind::kChoice,
     .highest = 1,
     .names = {"On", "Off"},
     .choice = &DoorConfig::subboardDisposition},
    {.row = 14,
     .label = "Generate Sysop Mail?",
     .kind = ItemKind::kChoice,
     .highest = 1,
     .names = {"Off", "On"},
     .choice = &DoorConfig::generateSysopMail},
    {.row = 15,
     .label = "   Send Mail to:",
     .kind = ItemKind::kText,
     .prompt = "Send SysOp mail to:",
     .text = kRecipientField},
    {.row = 18, .label = "Exit", .kind = ItemKind::kExit},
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
