#include "platform/console/keyboard.h"

#include <string_view>

#include "platform/console/cp437.h"
#include "platform/secrets.h"

namespace vl {

namespace {

constexpr char kEsc = '\x1b';
// Longer than any key a terminal sends; anything longer is noise.
constexpr size_t kMaxPending = 32;
// More than a PC's keyboard buffer ever held; later keys are lost as there.
constexpr size_t kMaxKeys = 1024;

struct Parsed {
  size_t used = 0;  // 0: incomplete, more bytes are needed
  std::string key;  // empty: the bytes are dropped
};

bool IsParam(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

std::string ByteKey(uint8_t b) {
  if (b == 0x7F) return "\b";            // the terminal's backspace is the PC's
  if (b == 0x00) return ExtendedKey(3);  // Ctrl-@ came as 0 and scan code 3
  return std::string(1, static_cast<char>(b));
}

// Cursor and function keys that the normal (CSI) and application (SS3) forms
// share: arrows, Home/End and F1-F4.
std::string LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return ExtendedKey(scan_code::kUp);
    case 'B':
      return ExtendedKey(scan_code::kDown);
    case 'C':
      return ExtendedKey(scan_code::kRight);
    case 'D':
      return ExtendedKey(scan_code::kLeft);
    case 'H':
      return ExtendedKey(scan_code::kHome);
    case 'F':
      return ExtendedKey(scan_code::kEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return ExtendedKey(static_cast<uint8_t>(scan_code::kF1 + (final - 'P')));
    default:
      return "";
  }
}

// ESC [ n ~ (vt220 style, as xterm, the Linux console and rxvt send them).
std::string TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return ExtendedKey(scan_code::kHome);
    case 2:
      return ExtendedKey(scan_code::kIns);
    case 3:
      return ExtendedKey(scan_code::kDel);
    case 4:
    case 8:
      return ExtendedKey(scan_code::kEnd);
    case 5:
      return ExtendedKey(scan_code::kPgUp);
    case 6:
      return ExtendedKey(scan_code::kPgDn);
    case 23:
      return ExtendedKey(scan_code::kF11);
    case 24:
      return ExtendedKey(scan_code::kF12);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return ExtendedKey(static_cast<uint8_t>(scan_code::kF1 + (n - 11)));
  if (n >= 17 && n <= 21) return ExtendedKey(static_cast<uint8_t>(scan_code::kF1 + 5 + (n - 17)));
  return "";
}

// The first parameter of a CSI body (digits up to ';'); modifiers after it
// are ignored, so Ctrl-Up is Up.
int FirstParam(std::string_view body) {
  int n = 0;
  for (char c : body) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 999) return -1;
  }
  return n;
}

Parsed ParseCsi(std::string_view p, bool timedOut) {
  const Parsed incomplete = timedOut ? Parsed{1, std::string(1, kEsc)} : Parsed{};
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (p.size() > 2 && p[2] == '[') {
    if (p.size() < 4) return incomplete;
    if (p[3] >= 'A' && p[3] <= 'E')
      return {4, ExtendedKey(static_cast<uint8_t>(scan_code::kF1 + (p[3] - 'A')))};
    return {4, ""};
  }
  size_t i = 2;
  while (i < p.size() && IsParam(static_cast<uint8_t>(p[i]))) ++i;
  while (i < p.size() && IsIntermediate(static_cast<uint8_t>(p[i]))) ++i;
  if (i == p.size()) return incomplete;
  auto final = static_cast<uint8_t>(p[i]);
  // A control byte inside breaks the sequence; the byte itself is kept.
  if (!IsFinal(final)) return {i, ""};
  std::string_view body = p.substr(2, i - 2);
  std::string key = final == '~' ? TildeKey(FirstParam(body)) : LetterKey(final);
  return {i + 1, key};
}

Parsed ParseSs3(std::string_view p, bool timedOut) {
  size_t i = 2;
  // Some terminals put a modifier between: ESC O 5 A.
  while (i < p.size() && IsParam(static_cast<uint8_t>(p[i]))) ++i;
  if (i == p.size()) return timedOut ? Parsed{1, std::string(1, kEsc)} : Parsed{};
  auto final = static_cast<uint8_t>(p[i]);
  if (!IsFinal(final)) return {i, ""};
  if (final == 'M') return {i + 1, "\r"};  // keypad Enter
  // Keypad in application mode: j..y are * + , - . / 0..9, so a keypad 8
  // or 2 arrives as the digit, as with NUM LOCK on.
  if (final >= 'j' && final <= 'y') return {i + 1, std::string(1, static_cast<char>(final - 0x40))};
  if (final == 'X') return {i + 1, "="};
  return {i + 1, LetterKey(final)};
}

Parsed ParseUtf8(std::string_view p, bool timedOut) {
  Utf8Step step = DecodeUtf8(p);
  switch (step.kind) {
    case Utf8Step::Kind::kIncomplete:
      return timedOut ? Parsed{step.length, ""} : Parsed{};
    case Utf8Step::Kind::kInvalid:
      return {step.length, ""};
    case Utf8Step::Kind::kCodePoint:
      break;
  }
  auto byte = UnicodeToCp437(step.cp);
  if (!byte) return {step.length, ""};
  return {step.length, std::string(1, static_cast<char>(*byte))};
}

Parsed ParseOne(std::string_view p, bool timedOut) {
  auto b0 = static_cast<uint8_t>(p[0]);
  if (b0 != 0x1B) return b0 < 0x80 ? Parsed{1, ByteKey(b0)} : ParseUtf8(p, timedOut);
  if (p.size() == 1) return timedOut ? Parsed{1, std::string(1, kEsc)} : Parsed{};
  if (p[1] == '[') return ParseCsi(p, timedOut);
  if (p[1] == 'O') return ParseSs3(p, timedOut);
  // ESC and something else (ESC ESC, Alt-x): the ESC is a key of its own
  // and the next byte starts afresh.
  return {1, std::string(1, kEsc)};
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, double now) {
  // A sequence left waiting past the delay was a lone ESC after all.
  if (!pending_.empty() && now >= Deadline()) Decode(now, true);
  pending_ += static_cast<char>(byte);
  pendingSince_ = now;
  Decode(now, false);
}

std::string KeyDecoder::Next(double now) {
  if (keys_.empty() && !pending_.empty() && now >= Deadline()) Decode(now, true);
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  // A password's keys pass through here: no copy stays in the queue's room.
  Wipe(keys_.front());
  keys_.pop_front();
  return key;
}

double KeyDecoder::Deadline() const {
  return pending_.empty() ? -1.0 : pendingSince_ + kEscapeDelay;
}

void KeyDecoder::Decode(double, bool timedOut) {
  while (!pending_.empty()) {
    Parsed r = ParseOne(pending_, timedOut);
    if (r.used == 0) {
      if (pending_.size() > kMaxPending) pending_.clear();
      return;
    }
    if (!r.key.empty() && keys_.size() < kMaxKeys) keys_.push_back(std::move(r.key));
    Wipe(r.key);
    // An erase would leave the bytes it moved up behind the new end.
    std::string rest(pending_, r.used);
    Wipe(pending_);
    pending_ += rest;
    Wipe(rest);
  }
}

}  // namespace vl
