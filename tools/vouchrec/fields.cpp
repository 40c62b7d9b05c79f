#include "tools/vouchrec/fields.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/records.h"
#include "door/host/user_file.h"
#include "platform/console/cp437.h"

namespace vl::rec {

namespace {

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
  return kHostConfigFields;
}
std::span<const Field> UserFields() {
  return kUserRecordFields;
}
std::span<const Field> DoorFields() {
  return kDoorConfigRows;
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

namespace {

// A host string or a space-filled text, in code page 437.
std::optional<std::string> SetText(const Field& f, std::span<uint8_t> rec, std::string_view value) {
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

// Exactly the field's width of bytes in hex; blanks and colons between
// them are ignored.
std::optional<std::string> SetRawBytes(const Field& f, std::span<uint8_t> rec,
                                       std::string_view value) {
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
    return std::string(f.name) + " takes " + std::to_string(f.width) + " bytes in hex, such as " +
           example;
  }
  for (size_t i = 0; i < f.width; ++i) rec[f.offset + i] = bytes[i];
  return std::nullopt;
}

// One of the row's words (case-blind), or any byte value.
std::optional<std::string> SetChoice(const Field& f, std::span<uint8_t> rec,
                                     std::string_view value) {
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

}  // namespace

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
    case Kind::kText:
      return SetText(f, rec, value);
    case Kind::kRawBytes:
      return SetRawBytes(f, rec, value);
    case Kind::kChoice:
      return SetChoice(f, rec, value);
  }
  return "unknown field kind";
}

}  // namespace vl::rec
