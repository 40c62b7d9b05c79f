#include "config/menu.h"

#include <cassert>

#include "common/numeric.h"
#include "common/text.h"
#include "platform/case_fold.h"

namespace vl {

namespace {

// One switch for the const and the mutable access.
template <typename Config>
auto& ChoiceField(Config& config, int item) {
  switch (item) {
    case kFileListFormatItem:
      return config.fileListFormat;
    case kMailDispositionItem:
      return config.mailDisposition;
    case kSubboardDispositionItem:
      return config.subboardDisposition;
    default:
      assert(item == kGenerateSysopMailItem);
      return config.generateSysopMail;
  }
}

// Leading blank for a number that is not negative, as the console prints it.
std::string SignedNumber(int value) {
  return (value < 0 ? "" : " ") + PlainNumber(value);
}

}  // namespace

uint8_t& ChoiceByte(DoorConfig& config, int item) {
  return ChoiceField(config, item);
}

std::string ItemValue(const DoorConfig& config, int item) {
  switch (item) {
    case kAreaCodeItem:
      return TrimTrailingSpaces(FieldText(config.localAreaCode));
    case kDialAttemptsItem:
      return SignedNumber(config.dialAttempts);
    case kSecondsPerDialItem:
      return SignedNumber(config.secondsPerDial);
    case kDialCommandItem:
      return TrimTrailingSpaces(FieldText(config.dialCommand));
    case kSendMailToItem:
      return TrimSpaces(FieldText(config.sendMailTo));
    case kExitItem:
      return "";
    default: {
      const MenuItem& m = kMenu[item];
      int value = ChoiceField(config, item);
      return value <= m.highest ? std::string(m.names[value]) : "";
    }
  }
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
  switch (item) {
    case kAreaCodeItem:
      SetFieldText(config.localAreaCode, typed);
      break;
    case kDialCommandItem:
      SetFieldText(config.dialCommand, typed);
      break;
    case kSendMailToItem:
      SetFieldText(config.sendMailTo, UpperAZ(typed));
      break;
    case kDialAttemptsItem:
    case kSecondsPerDialItem: {
      auto value = RoundToInt16(NumericValue(typed));
      if (!value) break;
      (item == kDialAttemptsItem ? config.dialAttempts : config.secondsPerDial) = *value;
      break;
    }
    default:
      break;
  }
}

void NextChoice(DoorConfig& config, int item) {
  uint8_t& byte = ChoiceByte(config, item);
  int next = byte + 1;
  byte = next > kMenu[item].highest ? 0 : static_cast<uint8_t>(next);
}

}  // namespace vl
