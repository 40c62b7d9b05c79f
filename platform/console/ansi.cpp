#include "platform/console/ansi.h"

#include <algorithm>

#include "platform/byte_words.h"

namespace vl {

namespace {

constexpr uint8_t kEsc = 0x1B;

// SGR colour n and PC colour differ by swapping bits 0 and 2.
uint8_t PcColor(int sgr) {
  return static_cast<uint8_t>(kAnsiToPc[sgr & 7]);
}

uint8_t ApplySgr(uint8_t attr, int p) {
  if (p >= 30 && p <= 37) return static_cast<uint8_t>((attr & 0xF8) | PcColor(p - 30));
  if (p >= 40 && p <= 47) return static_cast<uint8_t>((attr & 0x8F) | (PcColor(p - 40) << 4));
  switch (p) {
    case 0:
      return 0x07;
    case 1:
      return attr | 0x08;
    case 5:
      return attr | 0x80;
    case 4:  // ANSI.SYS's "underline" on a colour screen: blue
      return static_cast<uint8_t>((attr & 0xF8) | 0x01);
    case 7:  // not a swap: black on light grey, bright and blink kept
      return static_cast<uint8_t>((attr & 0x88) | 0x70);
    case 8:
      return attr & 0x88;
    default:
      return attr;  // only 0 turns bright or blink off
  }
}

}  // namespace

void AnsiInterpreter::Feed(std::string_view bytes) {
  // A display file is mostly text: runs of plain glyphs go to the screen
  // whole, the rest byte by byte.
  auto plain = [](char c) {
    return c != static_cast<char>(kEsc) && c != '\r' && c != '\n' && c != '\b' && c != 0x07;
  };
  // Eight bytes at a time while none of them ends the run.
  auto plainWord = [](uint64_t w) {
    using words::Equal;
    return (Equal(w, kEsc) | Equal(w, '\r') | Equal(w, '\n') | Equal(w, '\b') | Equal(w, 0x07)) ==
           0;
  };
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kText && plain(bytes[i])) {
      size_t j = i + 1;
      while (j + 8 <= bytes.size() && plainWord(words::Load(bytes.data() + j))) j += 8;
      while (j < bytes.size() && plain(bytes[j])) ++j;
      screen_.PutGlyphs(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    Feed(static_cast<uint8_t>(bytes[i++]));
  }
}

void AnsiInterpreter::Feed(uint8_t byte) {
  switch (state_) {
    case State::kText:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else {
        Print(byte);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        params_.fill(0);
        count_ = 0;
      } else {
        // The ESC is dropped; what follows is text, even another ESC.
        state_ = State::kText;
        Print(byte);
      }
      return;
    case State::kCsi:
      if (byte >= '0' && byte <= '9') {
        if (count_ == 0) count_ = 1;
        if (count_ <= kMaxParams) {
          int& p = params_[count_ - 1];
          p = (p * 10 + (byte - '0')) % 256;  // DOS kept each parameter in a byte
        }
      } else if (byte == ';') {
        if (count_ == 0) count_ = 1;
        // Parameters past the cap are parsed and dropped; the count stays bounded.
        count_ = std::min(count_ + 1, kMaxParams + 1);
      } else if (byte != '=' && byte != '?') {
        state_ = State::kText;
        Run(byte);
      }
      return;
  }
}

void AnsiInterpreter::Print(uint8_t byte) {
  if (byte == '\r' || byte == '\n' || byte == '\b' || byte == 0x07) {
    // The screen acts on these exactly as the driver does (and logs them).
    const char c = static_cast<char>(byte);
    screen_.Write(std::string_view(&c, 1));
  } else {
    screen_.PutGlyph(byte);
  }
}

// One switch over the final byte, a case per sequence ANSI.SYS knows: its
// length is the driver's table, not a part to be named.
void AnsiInterpreter::Run(uint8_t final) {
  const int n = std::min(count_, kMaxParams);
  auto param = [&](int i) { return i < n ? params_[i] : 0; };
  auto count = [&](int i) { return std::max(param(i), 1); };
  switch (final) {
    case 'A':
      screen_.MoveTo(std::max(screen_.Row() - count(0), 1), screen_.Col());
      break;
    case 'B':
      screen_.MoveTo(std::min(screen_.Row() + count(0), Screen::kRows), screen_.Col());
      break;
    case 'C':
      screen_.MoveTo(screen_.Row(), std::min(screen_.Col() + count(0), Screen::kCols));
      break;
    case 'D':
      screen_.MoveTo(screen_.Row(), std::max(screen_.Col() - count(0), 1));
      break;
    case 'H':
    case 'f':
      if (count(0) <= Screen::kRows) screen_.MoveTo(count(0), std::min(count(1), Screen::kCols));
      break;
    case 'J':
      screen_.Clear();
      break;
    case 'K':
      screen_.ClearToEndOfLine();
      break;
    case 's':
      savedSet_ = true;
      savedRow_ = screen_.Row();
      savedCol_ = screen_.Col();
      break;
    case 'u':
      if (savedSet_) {
        screen_.MoveTo(savedRow_, savedCol_);
      } else {
        screen_.MoveTo(1, 1);
      }
      break;
    case 'h':
    case 'l':
      // DOS switched video modes for the other values; a display file must
      // not change our screen's size.
      for (int i = 0; i < n; ++i) {
        if (params_[i] == 7) screen_.SetWrap(final == 'h');
      }
      break;
    case 'n':  // a report would type keys for the caller
    case 'p':  // key reassignment would redefine the sysop's keyboard
      break;
    case 'm': {
      uint8_t attr = screen_.Attr();
      if (n == 0) attr = ApplySgr(attr, 0);
      for (int i = 0; i < n; ++i) attr = ApplySgr(attr, params_[i]);
      screen_.SetAttr(attr);
      break;
    }
    default:
      Print(final);  // an unknown final byte is text; its parameters are lost
  }
}

bool TypeWriter::Feed(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (ended_) return false;
    auto b = static_cast<uint8_t>(bytes[i]);
    auto passed = [](uint8_t c) { return c != 0x1A && c != '\t' && c != '\r' && c != '\b'; };
    if (passed(b)) {
      // A run of bytes that TYPE passes on as they are; those from blank up
      // are a column each. DOS's column is a byte counter that knows nothing
      // of escape sequences; 256 keeps its tab stops.
      size_t j = i;
      size_t columns = 0;
      // Eight bytes at a time while none of them ends the run.
      for (; j + 8 <= bytes.size(); j += 8) {
        using words::Equal;
        const uint64_t w = words::Load(bytes.data() + j);
        if (Equal(w, 0x1A) | Equal(w, '\t') | Equal(w, '\r') | Equal(w, '\b')) break;
        columns += static_cast<size_t>(8 - words::ControlBytes(w));
      }
      for (; j < bytes.size() && passed(static_cast<uint8_t>(bytes[j])); ++j)
        columns += static_cast<uint8_t>(bytes[j]) >= 0x20;
      dosColumn_ = static_cast<int>((static_cast<size_t>(dosColumn_) + columns) & 0xFF);
      ansi_.Feed(bytes.substr(i, j - i));
      i = j - 1;
      continue;
    }
    switch (b) {
      case 0x1A:
        ended_ = true;
        return false;
      case '\t':
        do {
          ansi_.Feed(static_cast<uint8_t>(' '));
          dosColumn_ = (dosColumn_ + 1) & 0xFF;
        } while (dosColumn_ % 8 != 0);
        break;
      case '\r':
        dosColumn_ = 0;
        ansi_.Feed(b);
        break;
      case '\b':
        if (dosColumn_ > 0) --dosColumn_;
        ansi_.Feed(b);
        break;
    }
  }
  return !ended_;
}

}  // namespace vl
