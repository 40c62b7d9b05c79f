#include "door/callback/number_lists.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text.h"
#include "platform/files.h"

namespace vl {

namespace {

constexpr size_t kReadSize = 64 * 1024;

// The first byte that is `a` or `b` in [p, end), many bytes at a time:
// name lines are most of VERIFY.SL2 and are skipped unread, as is the rest of
// an item too long to match.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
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
  const char* p = in.data();
  const char* const end = p + in.size();
  bool done = false;
  while (p < end && !done) {
    const char* stop = end;
    switch (state_) {
      case State::kBetween: {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\n') {
          ++p;
        } else if (c == '"') {
          ++p;
          state_ = State::kQuoted;
        } else if (c == ',' || c == '\r') {
          ++p;
          done = true;  // an empty item
        } else {
          state_ = State::kUnquoted;
        }
        continue;
      }
      case State::kUnquoted:
        stop = FindEither(p, end, ',', '\r');
        if (!tooLong_) TakeUnquoted(p, stop);
        break;
      case State::kQuoted:
        if (const void* q = std::memchr(p, '"', static_cast<size_t>(end - p)))
          stop = static_cast<const char*>(q);
        if (!tooLong_) TakeQuoted(p, stop);
        break;
      case State::kAfterQuote:
        stop = FindEither(p, end, ',', '\r');
        break;
    }
    p = stop;
    if (p == end) break;
    // The separator or closing quote.
    ++p;
    done = state_ != State::kAfterQuote;
    state_ = state_ == State::kQuoted ? State::kAfterQuote : State::kBetween;
  }
  in.remove_prefix(static_cast<size_t>(p - in.data()));
  if (done) Emit(out);
  return done;
}

bool ItemReader::Finish(ListItem& out) {
  if (state_ != State::kUnquoted && state_ != State::kQuoted) return false;
  state_ = State::kBetween;
  Emit(out);
  return true;
}

// LFs and NULs are dropped; spaces count only once more of the item follows.
void ItemReader::TakeUnquoted(const char* b, const char* e) {
  while (b < e) {
    const char* run = b;
    while (b < e && *b != ' ' && *b != '\n' && *b != '\0') ++b;
    if (b > run) {
      size_t len = static_cast<size_t>(b - run);
      if (spaces_ > kMaxItem - text_.size() || len > kMaxItem - text_.size() - spaces_) {
        tooLong_ = true;
        return;
      }
      text_.append(spaces_, ' ');
      text_.append(run, len);
      spaces_ = 0;
    }
    if (b < e && *b++ == ' ') ++spaces_;
  }
}

void ItemReader::TakeQuoted(const char* b, const char* e) {
  size_t len = static_cast<size_t>(e - b);
  if (len > kMaxItem - text_.size()) {
    tooLong_ = true;
    return;
  }
  text_.append(b, len);
}

void ItemReader::Emit(ListItem& out) {
  out.text = text_;
  out.tooLong = tooLong_;
  emitted_ = true;
}

// Line ends: CR LF as the door writes them, and a lone CR or a lone LF as an
// editor on either system may leave them. An LF right after a CR belongs to
// it, also across two chunks.
bool VerifyReader::Feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (p == end) return false;
  if (afterCr_) {
    afterCr_ = false;
    if (*p == '\n' && ++p == end) return false;
  }
  // The line in progress, begun in an earlier chunk.
  const char* q = FindEither(p, end, '\r', '\n');
  Carry(p, q);
  if (q == end) return false;
  if (EndLine()) return true;
  const char* lineStart = q + 1;
  if (*q == '\r' && lineStart < end && *lineStart == '\n') ++lineStart;
  // Whole lines: the line ends of each 16 bytes as a bit mask, the LF of a
  // CR LF taken out.
  bool numberLine = numberLine_;
  for (const char* block = lineStart; block < end; block += 16) {
    uint32_t cr = 0;
    uint32_t lf = 0;
    size_t len = std::min<size_t>(16, static_cast<size_t>(end - block));
#if defined(__SSE2__)
    if (len == 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      cr = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
      lf = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    } else
#endif
    {
      for (size_t k = 0; k < len; ++k) {
        cr |= static_cast<uint32_t>(block[k] == '\r') << k;
        lf |= static_cast<uint32_t>(block[k] == '\n') << k;
      }
    }
    // block > bytes.data(): the chunk's first line end was taken above.
    uint32_t crBefore = (cr << 1) | static_cast<uint32_t>(block[-1] == '\r');
    for (uint32_t ends = cr | (lf & ~crBefore); ends != 0; ends &= ends - 1) {
      const char* at = block + std::countr_zero(ends);
      if (numberLine && IsNumber(lineStart, at)) return true;
      numberLine = !numberLine;
      // Only a number line needs its start.
      if (numberLine) {
        lineStart = at + 1;
        if (*at == '\r' && lineStart < end && *lineStart == '\n') ++lineStart;
      }
    }
  }
  numberLine_ = numberLine;
  state_ = numberLine ? State::kLead : State::kSkip;
  pos_ = 0;
  spaces_ = 0;
  // A CR as the chunk's last byte: an LF starting the next belongs to it.
  afterCr_ = end[-1] == '\r';
  if (numberLine && !afterCr_) Carry(lineStart, end);
  return false;
}

bool VerifyReader::Finish() const {
  return numberLine_ && state_ != State::kSkip && pos_ == number_.size();
}

bool VerifyReader::IsNumber(const char* b, const char* e) const {
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && e[-1] == ' ') --e;
  if (static_cast<size_t>(e - b) != number_.size()) return false;
  // A loop, not memcmp: the call would cost more than the few bytes most
  // lines take to differ.
  for (size_t i = 0; i < number_.size(); ++i)
    if (b[i] != number_[i]) return false;
  return true;
}

void VerifyReader::Carry(const char* b, const char* e) {
  const size_t n = number_.size();
  for (; b < e && state_ != State::kSkip; ++b) {
    char c = *b;
    if (state_ == State::kLead) {
      if (c == ' ' || c == '\t') continue;
      state_ = State::kBody;
    }
    if (c == ' ') {
      ++spaces_;
      continue;
    }
    // Spaces followed by more text are part of the line.
    for (; spaces_ > 0 && state_ != State::kSkip; --spaces_, ++pos_)
      if (pos_ >= n || number_[pos_] != ' ') state_ = State::kSkip;
    if (state_ == State::kSkip) break;
    if (pos_ < n && number_[pos_] == c) {
      ++pos_;
    } else {
      state_ = State::kSkip;
    }
  }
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
