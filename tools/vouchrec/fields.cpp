#include "tools/vouchrec/fields.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "door/host/host_config.h"
#include "door/host/records.h"
#include "door/host/user_file.h"
#include "platform/console/cp437.h"

namespace vl::rec {

namespace {

// Offsets inside the 13-byte account profile.
constexpr size_t kProfileBytes = 0, kAccessLevel = 4, kAccessLevel2 = 6, kUlDlRatio = 8,
                 kTimeLimit = 9, kProfileExtra = 11;

using H = HostConfig;
using U = UserRecord;

constexpr Field kHost[] = {
    {"UserDir", H::kUserDir, H::kUserDirWidth, Kind::kHostString,
     "directory of USER.SL2, ends in a separator"},
    {"UserNumber", H::kUserNumber, 4, Kind::kInt32, "the caller's record in USER.SL2"},
    {"RemoteFlag", H::kRemoteFlag, 1, Kind::kByte, "0 makes the session local"},
    {"RateCode", H::kRateCode, 1, Kind::kByte, "connection speed code 0-9"},
    {"AnsiFlag", H::kAnsiFlag, 1, Kind::kByte, "nonzero: ANSI caller"},
    {"SessionTimeLimit", H::kSessionTimeLimit, 2, Kind::kInt16, "minutes; set by the upgrade"},
    {"ComPort", H::kComPort, 1, Kind::kByte, "COM n = /dev/ttyS<n-1>; 0 = no port"},
    {"HandshakeFlag", H::kHandshakeFlag, 1, Kind::kByte, "1 = RTS/CTS"},
    {"LockedRateCode", H::kLockedRateCode, 1, Kind::kByte, "7/8/9 lock 9600/19200/38400"},
    {"MinutesLeft", H::kMinutesLeft, 1, Kind::kByte, "minutes left in this call"},
    {"UpgradeExpiryDays", H::kUpgradeExpiryDays, 2, Kind::kInt16,
     "0 never expires, <0 keeps the date"},
    {"UpgradeProfileBytes", H::kUpgradeProfile + kProfileBytes, 4, Kind::kRawBytes,
     "copied as they are"},
    {"UpgradeAccessLevel", H::kUpgradeProfile + kAccessLevel, 2, Kind::kInt16,
     "access level given"},
    {"UpgradeAccessLevel2", H::kUpgradeProfile + kAccessLevel2, 2, Kind::kInt16,
     "second access level given"},
    {"UpgradeUlDlRatio", H::kUpgradeProfile + kUlDlRatio, 1, Kind::kByte, "ratio 1:n given"},
    {"UpgradeTimeLimit", H::kUpgradeProfile + kTimeLimit, 2, Kind::kInt16, "minutes given"},
    {"UpgradeProfileExtra", H::kUpgradeProfile + kProfileExtra, 2, Kind::kInt16,
     "copied, not shown"},
};

constexpr Field kUser[] = {
    {"UserName", U::kUserName, U::kUserNameWidth, Kind::kHostString, "at most 25 characters"},
    {"SubboardDisposition", U::kSubboardDisposition, 1, Kind::kByte, "door default 0 On, 1 Off"},
    {"MailDisposition", U::kMailDisposition, 1, Kind::kByte, "door default 0 On, 1 Off"},
    {"ProfileBytes", U::kProfile + kProfileBytes, 4, Kind::kRawBytes, "copied as they are"},
    {"AccessLevel", U::kProfile + kAccessLevel, 2, Kind::kInt16, "first access level"},
    {"AccessLevel2", U::kProfile + kAccessLevel2, 2, Kind::kInt16, "second access level"},
    {"UlDlRatio", U::kProfile + kUlDlRatio, 1, Kind::kByte, "shown as 1:n"},
    {"TimeLimit", U::kProfile + kTimeLimit, 2, Kind::kInt16, "minutes"},
    {"ProfileExtra", U::kProfile + kProfileExtra, 2, Kind::kInt16, "copied, not shown"},
    {"ExpiryYear", U::kExpiryYear, 1, Kind::kByte, "two digits; 100 = 2000"},
    {"ExpiryMonth", U::kExpiryMonth, 1, Kind::kByte, "1-12"},
    {"ExpiryDay", U::kExpiryDay, 1, Kind::kByte, "all three 0: no expiry"},
    {"FileListFormat", U::kFileListFormat, 1, Kind::kByte, "door default 0/1/2"},
};

// VOUCHLN.CFG is the bare 79-byte record; these are its offsets on disk.
constexpr Field kDoor[] = {
    {"Reserved1", 0, 20, Kind::kText, "not read by the door"},
    {"SecondsPerDial", 20, 2, Kind::kInt16, "wait for a carrier per dial"},
    {"DialAttempts", 22, 2, Kind::kInt16, "dials before giving up; <=0 none"},
    {"FileListFormat", 24, 1, Kind::kChoice, "given to a verified caller", "Prompt,Short,Long"},
    {"SubboardDisposition", 25, 1, Kind::kChoice, "given to a verified caller", "On,Off"},
    {"MailDisposition", 26, 1, Kind::kChoice, "given to a verified caller", "On,Off"},
    {"DialCommand", 27, 20, Kind::kText, "sent before the number"},
    {"Reserved2", 47, 8, Kind::kRawBytes, "not read by the door"},
    {"LocalAreaCode", 55, 3, Kind::kText, "the board's own area code"},
    {"GenerateSysopMail", 58, 1, Kind::kChoice, "mail each verification", "Off,On"},
    {"SendMailTo", 59, 20, Kind::kText, "recipient of the sysop mails"},
};
static_assert(sizeof kDoor / sizeof kDoor[0] == 11);

std::string Fold(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::vector<std::string> Words(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t comma = list.find(',');
    out.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Range(int64_t lo, int64_t hi) {
  return std::to_string(lo) + ".." + std::to_string(hi);
}

std::optional<std::string> SetInteger(const Field& f, std::span<uint8_t> rec,
                                      std::string_view value, int64_t lo, int64_t hi) {
  auto n = ParseInteger(value, lo, hi);
  if (!n) return "'" + std::string(value) + "' is not a whole number in " + Range(lo, hi);
  if (f.kind == Kind::kInt16) {
    PutI16(rec, f.offset, static_cast<int16_t>(*n));
  } else if (f.kind == Kind::kInt32) {
    PutI32(rec, f.offset, static_cast<int32_t>(*n));
  } else {
    rec[f.offset] = static_cast<uint8_t>(*n);
  }
  return std::nullopt;
}

}  // namespace

std::span<const Field> HostFields() {
  return kHost;
}
std::span<const Field> UserFields() {
  return kUser;
}
std::span<const Field> DoorFields() {
  return kDoor;
}

const Field* FindField(std::span<const Field> table, std::string_view name) {
  std::string want = Fold(name);
  for (const Field& f : table)
    if (Fold(f.name) == want) return &f;
  return nullptr;
}

std::optional<int64_t> ParseInteger(std::string_view text, int64_t lo, int64_t hi) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Far beyond every field; stops before the accumulator could overflow.
    if (value > (int64_t{1} << 40)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::string ShowValue(const Field& f, std::span<const uint8_t> rec) {
  switch (f.kind) {
    case Kind::kByte:
      return std::to_string(rec[f.offset]);
    case Kind::kInt16:
      return std::to_string(GetI16(rec, f.offset));
    case Kind::kInt32:
      return std::to_string(GetI32(rec, f.offset));
    case Kind::kHostString:
      return "\"" + Cp437ToUtf8(PascalToString(rec.subspan(f.offset, f.width))) + "\"";
    case Kind::kRawBytes: {
      std::string out;
      for (size_t i = 0; i < f.width; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", rec[f.offset + i]);
        if (i) out += ' ';
        out += hex;
      }
      return out;
    }
    case Kind::kText: {
      std::string text(rec.begin() + static_cast<std::ptrdiff_t>(f.offset),
                       rec.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width));
      text.erase(text.find_last_not_of(' ') + 1);
      return "\"" + Cp437ToUtf8(text) + "\"";
    }
    case Kind::kChoice: {
      uint8_t v = rec[f.offset];
      auto words = Words(f.choices);
      return std::to_string(v) + " (" + (v < words.size() ? words[v] : "no such choice") + ")";
    }
  }
  return {};
}

std::optional<std::string> SetValue(const Field& f, std::span<uint8_t> rec,
                                    std::string_view value) {
  switch (f.kind) {
    case Kind::kByte:
      return SetInteger(f, rec, value, 0, 255);
    case Kind::kInt16:
      return SetInteger(f, rec, value, INT16_MIN, INT16_MAX);
    case Kind::kInt32:
      return SetInteger(f, rec, value, INT32_MIN, INT32_MAX);
    case Kind::kHostString:
    case Kind::kText: {
      auto text = Utf8ToCp437(value);
      if (!text) return "'" + std::string(value) + "' has characters code page 437 lacks";
      size_t room = f.kind == Kind::kHostString ? f.width - 1 : f.width;
      if (text->size() > room)
        return std::string(f.name) + " holds at most " + std::to_string(room) + " characters";
      if (f.kind == Kind::kHostString) {
        StringToPascal(rec.subspan(f.offset, f.width), *text);
      } else {
        for (size_t i = 0; i < f.width; ++i)
          rec[f.offset + i] = i < text->size() ? static_cast<uint8_t>((*text)[i]) : ' ';
      }
      return std::nullopt;
    }
    case Kind::kRawBytes: {
      std::vector<uint8_t> bytes;
      int high = -1;
      for (char c : value) {
        if (c == ' ' || c == ':') continue;
        int d = HexDigit(c);
        if (d < 0) return "'" + std::string(value) + "' is not hex";
        if (high < 0) {
          high = d;
        } else {
          bytes.push_back(static_cast<uint8_t>(high * 16 + d));
          high = -1;
        }
      }
      if (high >= 0 || bytes.size() != f.width) {
        std::string example = "00";
        for (size_t i = 1; i < f.width; ++i) example += " 00";
        return std::string(f.name) + " takes " + std::to_string(f.width) +
               " bytes in hex, such as " + example;
      }
      for (size_t i = 0; i < f.width; ++i) rec[f.offset + i] = bytes[i];
      return std::nullopt;
    }
    case Kind::kChoice: {
      auto words = Words(f.choices);
      for (size_t i = 0; i < words.size(); ++i) {
        if (Fold(words[i]) == Fold(value)) {
          rec[f.offset] = static_cast<uint8_t>(i);
          return std::nullopt;
        }
      }
      if (ParseInteger(value, 0, 255)) return SetInteger(f, rec, value, 0, 255);
      return "'" + std::string(value) + "' is none of " + std::string(f.choices) + " nor 0..255";
    }
  }
  return "unknown field kind";
}

}  // namespace vl::rec
