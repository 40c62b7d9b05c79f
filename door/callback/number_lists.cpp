#include "door/callback/number_lists.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/files.h"

namespace vl {

namespace {

constexpr size_t kReadSize = 64 * 1024;

// The first byte that is `a` or `b` in [p, end), eight bytes at a time:
// name lines are most of VERIFY.SL2 and are skipped unread, as is the rest of
// an item too long to match.
const char* FindEither(const char* p, const char* end, char a, char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t wa = kOnes * static_cast<uint8_t>(a);
  const uint64_t wb = kOnes * static_cast<uint8_t>(b);
  // High bit set exactly in the zero bytes of v (no borrow between bytes).
  auto zeros = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t hit = zeros(w ^ wa) | zeros(w ^ wb);
    if (hit != 0) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(hit)
                                                           : std::countl_zero(hit);
      return p + bit / 8;
    }
    p += 8;
  }
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

// Reads `path` front to back through one fixed buffer, handing each chunk to
// `feed` until it returns true; returns whether it did.
template <typename Feed>
bool ScanFile(const std::string& path, Feed feed) {
  File f(path, OpenMode::kRead);
  std::vector<uint8_t> buf(kReadSize);
  bool stopped = false;
  for (;;) {
    size_t n = f.Read(buf);
    if (n == 0) break;
    if (feed(std::string_view(reinterpret_cast<const char*>(buf.data()), n))) {
      stopped = true;
      break;
    }
  }
  f.Close();
  return stopped;
}

// Items of a list file; `stop(item)` true ends the scan.
template <typename Stop>
bool ScanItems(const std::string& path, Stop stop) {
  ItemReader reader;
  ListItem item;
  bool stopped = ScanFile(path, [&](std::string_view in) {
    while (reader.Next(in, item))
      if (stop(item)) return true;
    return false;
  });
  return stopped || (reader.Finish(item) && stop(item));
}

}  // namespace

bool MatchesPattern(std::string_view item, std::string_view localNumber) {
  // The working pattern is the number with "?" put where the item has one;
  // the item matches when it equals that pattern whole.
  if (localNumber.size() != 7 || item.size() != localNumber.size()) return false;
  for (size_t i = 0; i < item.size(); ++i)
    if (item[i] != '?' && item[i] != localNumber[i]) return false;
  return true;
}

bool MatchesExchange(std::string_view item, std::string_view localNumber) {
  return TrimSpaces(item).size() == 3 && item == localNumber.substr(0, 3);
}

// Item syntax, as BASIC's INPUT # read it. Blanks, tabs and LFs before an
// item are skipped (so the LF of a CR LF needs no state of its own). A quoted
// item is taken byte for byte up to the closing quote; whatever follows that
// quote up to the next comma or CR is ignored. An unterminated quote runs to
// the end of the file and still counts as an item.
bool ItemReader::Next(std::string_view& in, ListItem& out) {
  if (emitted_) {
    text_.clear();
    spaces_ = 0;
    tooLong_ = false;
    emitted_ = false;
  }
  size_t i = 0;
  bool done = false;
  for (; i < in.size() && !done; ++i) {
    if (tooLong_) {
      // Nothing more can change the outcome: on to the item's end.
      const char* from = in.data() + i;
      const char* end = in.data() + in.size();
      const char* at = state_ == State::kQuoted ? FindEither(from, end, '"', '"')
                                                : FindEither(from, end, ',', '\r');
      i = static_cast<size_t>(at - in.data());
      if (i == in.size()) break;
    }
    char c = in[i];
    switch (state_) {
      case State::kBetween:
        if (c == ' ' || c == '\t' || c == '\n') break;
        if (c == '"') {
          state_ = State::kQuoted;
        } else if (c == ',' || c == '\r') {
          done = true;  // an empty item
        } else {
          state_ = State::kUnquoted;
          if (c != '\0') Add(c);
        }
        break;
      case State::kUnquoted:
        if (c == ',' || c == '\r') {
          state_ = State::kBetween;
          done = true;
        } else if (c == ' ') {
          ++spaces_;  // kept only if more of the item follows
        } else if (c != '\n' && c != '\0') {
          Add(c);
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kAfterQuote;
          done = true;
        } else {
          Add(c);
        }
        break;
      case State::kAfterQuote:
        if (c == ',' || c == '\r') state_ = State::kBetween;
        break;
    }
  }
  in.remove_prefix(i);
  if (done) Emit(out);
  return done;
}

bool ItemReader::Finish(ListItem& out) {
  if (state_ != State::kUnquoted && state_ != State::kQuoted) return false;
  state_ = State::kBetween;
  Emit(out);
  return true;
}

void ItemReader::Add(char c) {
  if (state_ == State::kQuoted) {
    if (text_.size() < kMaxItem) {
      text_ += c;
    } else {
      tooLong_ = true;
    }
    return;
  }
  if (spaces_ > kMaxItem - text_.size()) {
    tooLong_ = true;
  } else {
    text_.append(spaces_, ' ');
    if (text_.size() < kMaxItem) {
      text_ += c;
    } else {
      tooLong_ = true;
    }
  }
  spaces_ = 0;
}

void ItemReader::Emit(ListItem& out) {
  out.text = text_;
  out.tooLong = tooLong_;
  emitted_ = true;
}

// Line ends: CR LF as the door writes them, and a lone CR or a lone LF as an
// editor on either system may leave them.
bool VerifyReader::Feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    if (afterCr_) {
      afterCr_ = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    if (state_ == State::kSkip) {
      p = FindEither(p, end, '\r', '\n');
      if (p == end) break;
    }
    char c = *p++;
    if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      if (EndLine()) return true;
      continue;
    }
    if (state_ == State::kLead) {
      if (c == ' ' || c == '\t') continue;
      state_ = State::kBody;
    }
    Body(c);
  }
  return false;
}

bool VerifyReader::Finish() const {
  return numberLine_ && state_ != State::kSkip && pos_ == number_.size();
}

bool VerifyReader::EndLine() {
  // Spaces still pending are the ones after the number: ignored.
  bool match = numberLine_ && state_ != State::kSkip && pos_ == number_.size();
  numberLine_ = !numberLine_;
  state_ = numberLine_ ? State::kLead : State::kSkip;
  pos_ = 0;
  spaces_ = 0;
  return match;
}

void VerifyReader::Body(char c) {
  if (c == ' ') {
    ++spaces_;
    return;
  }
  // Spaces followed by more text are part of the line.
  for (; spaces_ > 0; --spaces_, ++pos_) {
    if (pos_ >= number_.size() || number_[pos_] != ' ') {
      state_ = State::kSkip;
      return;
    }
  }
  if (pos_ < number_.size() && number_[pos_] == c) {
    ++pos_;
  } else {
    state_ = State::kSkip;
  }
}

bool GoodListAllows(const std::string& path, std::string_view localNumber) {
  // Every item is read, as the door always did, even after a match.
  bool allowed = false;
  ScanItems(path, [&](const ListItem& item) {
    if (!item.tooLong &&
        (MatchesPattern(item.text, localNumber) || MatchesExchange(item.text, localNumber)))
      allowed = true;
    return false;
  });
  return allowed;
}

bool BadListRefuses(const std::string& path, std::string_view localNumber) {
  return ScanItems(path, [&](const ListItem& item) {
    return !item.tooLong && MatchesPattern(item.text, localNumber);
  });
}

bool AlreadyVerified(const std::string& path, std::string_view localNumber) {
  VerifyReader reader(localNumber);
  return ScanFile(path, [&](std::string_view in) { return reader.Feed(in); }) || reader.Finish();
}

void AppendVerified(const std::string& path, std::string_view localNumber,
                    std::string_view callerName) {
  std::string record;
  // A file whose last line has no line end (edited by hand) would swallow
  // the number into that line and turn every later record inside out.
  if (FileExists(path)) {
    File f(path, OpenMode::kRead);
    int64_t size = f.Size();
    if (size > 0) {
      uint8_t last = 0;
      f.ReadAt(size - 1, std::span<uint8_t>(&last, 1));
      if (last != '\r' && last != '\n') record = "\r\n";
    }
    f.Close();
  }
  record += localNumber;
  record += "\r\n  ^-----";
  // A line end inside the name would make it two lines and shift every
  // record after it.
  for (char c : callerName) record += (c == '\r' || c == '\n') ? ' ' : c;
  record += "\r\n";
  File f(path, OpenMode::kAppend);
  f.Append(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
  f.Close();
}

}  // namespace vl
