// The editor's ten menu items as data: row, label, kind, prompt, and the
// VOUCHLN.CFG field (its row of kDoorConfigFields) each one shows and
// changes.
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

// How a text item shows and stores its field.
enum class TextStyle {
  kTrailingTrimmed,  // shown without trailing blanks, stored as typed
  kRecipient,        // shown without blanks at either end, stored in upper case
};

struct MenuItem {
  int row = 0;
  std::string_view label{};
  ItemKind kind = ItemKind::kExit;
  std::string_view prompt{};  // line-editor items
  // The record's field the item shows and changes; a choice item's values
  // are the field's words, its last one before wrapping to 0.
  const MemberField<DoorConfig>* field = nullptr;
  TextStyle text = TextStyle::kTrailingTrimmed;
};

inline constexpr std::array<MenuItem, kItemCount> kMenu = {{
    {.row = 6,
     .label = "Area Code:",
     .kind = ItemKind::kText,
     .prompt = "Your Area Code:",
     .field = DoorField("LocalAreaCode")},
    {.row = 7,
     .label = "Number of Dial Retries",
     .kind = ItemKind::kNumber,
     .prompt = "Number of times to attempt validation:",
     .field = DoorField("DialAttempts")},
    {.row = 8,
     .label = "Seconds per Dial Attempt",
     .kind = ItemKind::kNumber,
     .prompt = "Number of seconds to wait for connect:",
     .field = DoorField("SecondsPerDial")},
    {.row = 9,
     .label = "Dialing Command",
     .kind = ItemKind::kText,
     .prompt = "Dialing Prefix:",
     .field = DoorField("DialCommand")},
    {.row = 11,
     .label = "File Prompt Default",
     .kind = ItemKind::kChoice,
     .field = DoorField("FileListFormat")},
    {.row = 12,
     .label = "Mail Disposition Default",
     .kind = ItemKind::kChoice,
     .field = DoorField("MailDisposition")},
    {.row = 13,
     .label = "Subboard Disposition Default",
     .kind = ItemKind::kChoice,
     .field = DoorField("SubboardDisposition")},
    {.row = 14,
     .label = "Generate Sysop Mail?",
     .kind = ItemKind::kChoice,
     .field = DoorField("GenerateSysopMail")},
    {.row = 15,
     .label = "   Send Mail to:",
     .kind = ItemKind::kText,
     .prompt = "Send SysOp mail to:",
     .field = DoorField("SendMailTo"),
     .text = TextStyle::kRecipient},
    {.row = 18, .label = "Exit", .kind = ItemKind::kExit},
}};

// Each item is of its field's kind: a number item's field a number, a
// choice item's a choice.
constexpr bool ItemsFitTheirFields() {
  for (const MenuItem& m : kMenu) {
    const bool ok = m.kind == ItemKind::kExit     ? m.field == nullptr
                    : m.kind == ItemKind::kNumber ? m.field && m.field->number
                    : m.kind == ItemKind::kChoice
                        ? m.field && m.field->byte && m.field->at.kind == FieldKind::kChoice
                        : m.field && m.field->bytes && m.field->at.kind == FieldKind::kText;
    if (!ok) return false;
  }
  return true;
}
// GCC's sanitizers put checks on the field pointers that it cannot
// evaluate while compiling; the menu tests run the same check there.
#ifndef __SANITIZE_ADDRESS__
static_assert(ItemsFitTheirFields());
#endif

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
