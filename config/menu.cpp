#include "config/menu.h"

#include <cassert>

#include "common/numeric.h"

namespace vl {

namespace {

// Leading blank for a number that is not negative, as the console prints it.
std::string SignedNumber(int value) {
  return (value < 0 ? "" : " ") + PlainNumber(value);
}

}  // namespace

uint8_t& ChoiceByte(DoorConfig& config, int item) {
  assert(kMenu[item].kind == ItemKind::kChoice);
  return config.*kMenu[item].field->byte;
}

std::string ItemValue(const DoorConfig& config, int item) {
  const MenuItem& m = kMenu[item];
  switch (m.kind) {
    case ItemKind::kText: {
      const std::string text = FieldText(m.field->view(config));
      return m.text == TextStyle::kRecipient ? TrimSpaces(text) : TrimTrailingSpaces(text);
    }
    case ItemKind::kNumber:
      return SignedNumber(config.*m.field->number);
    case ItemKind::kChoice:
      return std::string(ChoiceWord(m.field->at, config.*m.field->byte));
    case ItemKind::kExit:
      break;
  }
  return "";
}

std::string ItemLine(const DoorConfig& config, int item, bool fullMenu) {
  const MenuItem& m = kMenu[item];
  std::string_view label =
      fullMenu && item == kFileListFormatItem ? kFileListFormatMenuLabel : m.label;
  std::string line = FitText(label, kLabelWidth);
  switch (m.kind) {
    case ItemKind::kExit:
      break;
    case ItemKind::kNumber:
      line += ">" + ItemValue(config, item);
      break;
    default:
      line += "> " + ItemValue(config, item);
  }
  return line;
}

void StoreTyped(DoorConfig& config, int item, std::string_view typed) {
  const MenuItem& m = kMenu[item];
  if (m.kind == ItemKind::kText) {
    SetFieldText(m.field->bytes(config),
                 m.text == TextStyle::kRecipient ? UpperAZ(typed) : std::string(typed));
  } else if (m.kind == ItemKind::kNumber) {
    if (auto value = RoundToInt16(NumericValue(typed))) config.*m.field->number = *value;
  }
}

void NextChoice(DoorConfig& config, int item) {
  uint8_t& byte = ChoiceByte(config, item);
  const size_t next = byte + 1u;
  byte = next >= ChoiceCount(kMenu[item].field->at) ? 0 : static_cast<uint8_t>(next);
}

}  // namespace vl
