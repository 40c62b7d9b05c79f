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
  assert(kMenu[item].choice);
  return config.*kMenu[item].choice;
}

std::string ItemValue(const DoorConfig& config, int item) {
  const MenuItem& m = kMenu[item];
  switch (m.kind) {
    case ItemKind::kText:
      return m.text.get(config);
    case ItemKind::kNumber:
      return SignedNumber(config.*m.number);
    case ItemKind::kChoice: {
      int value = config.*m.choice;
      return value <= m.highest ? std::string(m.names[value]) : "";
    }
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
    m.text.set(config, typed);
  } else if (m.kind == ItemKind::kNumber) {
    if (auto value = RoundToInt16(NumericValue(typed))) config.*m.number = *value;
  }
}

void NextChoice(DoorConfig& config, int item) {
  uint8_t& byte = ChoiceByte(config, item);
  int next = byte + 1;
  byte = next > kMenu[item].highest ? 0 : static_cast<uint8_t>(next);
}

}  // namespace vl
