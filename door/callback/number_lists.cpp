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

// The first byte of [p, end) that ends an unquoted item (',' CR) or that only
// the general reading handles inside one (LF, NUL); end when there is none.
inline const char* FindItemStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)));
    int hits = _mm_movemask_epi8(hit);
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p < end && *p != ',' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

// Lists are judged 64 bytes at a time through masks, bit i for byte i.
constexpr int kBlock = 64;

#if defined(__SSE2__)
inline uint64_t Bits(__m128i m, int k) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
}
inline __m128i Is(__m128i v, char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}
#endif

// The common shape: items of no blanks, LFs or NULs, each ended by a comma
// or CR, with an LF allowed right after that. `candidate` marks the bytes
// that could start an item matching by either rule: the number's first
// character or "?" followed by its second or "?". Reads one byte past the
// block.
struct PlainClasses {
  uint64_t sep;  // ',' CR
  uint64_t lf;
  uint64_t odd;  // bytes up to '"' other than CR: TAB LF ' ' '"' NUL ...
  uint64_t candidate;
};

inline PlainClasses ClassifyPlain(const char* p, char first, char second) {
  PlainClasses c{};
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8('"');
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    __m128i cr = Is(v, '\r');
    c.sep |= Bits(_mm_or_si128(Is(v, ','), cr), k);
    c.lf |= Bits(Is(v, '\n'), k);
    c.odd |= Bits(_mm_andnot_si128(cr, _mm_cmpeq_epi8(_mm_min_epu8(v, low), v)), k);
    c.candidate |= Bits(_mm_and_si128(_mm_or_si128(Is(v, first), Is(v, '?')),
                                      _mm_or_si128(Is(next, second), Is(next, '?'))),
                        k);
  }
#else
  for (int i = 0; i < kBlock; ++i) {
    const uint8_t b = static_cast<uint8_t>(p[i]);
    const uint64_t bit = uint64_t{1} << i;
    if (b == ',' || b == '\r') c.sep |= bit;
    if (b == '\n') c.lf |= bit;
    if (b <= '"' && b != '\r') c.odd |= bit;
    if ((p[i] == first || p[i] == '?') && (p[i + 1] == second || p[i + 1] == '?'))
      c.candidate |= bit;
  }
#endif
  return c;
}

// Any other shape short of quotes and LFs or NULs inside items.
struct BlankClasses {
  uint64_t sep;    // ',' CR
  uint64_t blank;  // skipped before an item: ' ' TAB LF
  uint64_t space;
  uint64_t dirty;  // LF NUL: dropped inside an item
};

inline BlankClasses ClassifyBlanks(const char* p) {
  BlankClasses c{};
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i sp = Is(v, ' ');
    __m128i lf = Is(v, '\n');
    c.sep |= Bits(_mm_or_si128(Is(v, ','), Is(v, '\r')), k);
    c.blank |= Bits(_mm_or_si128(_mm_or_si128(sp, lf), Is(v, '\t')), k);
    c.space |= Bits(sp, k);
    c.dirty |= Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(v, _mm_setzero_si128())), k);
  }
#else
  for (int i = 0; i < kBlock; ++i) {
    const char b = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (b == ',' || b == '\r') c.sep |= bit;
    if (b == ' ' || b == '\t' || b == '\n') c.blank |= bit;
    if (b == ' ') c.space |= bit;
    if (b == '\n' || b == '\0') c.dirty |= bit;
  }
#endif
  return c;
}

// Items judged where they lie, a block at a time from an item's start (or
// the blanks before it), until `match(text)` is true. `number` has seven
// characters. Leaves `at` after the matching item, or at the start of the
// first item left to the general reading: a quoted one, one with an LF or
// NUL inside, one that does not end within the block.
template <typename Match>
bool PlainItems(const char*& at, const char* end, std::string_view number, Match match) {
  // A local cursor, kept in a register.
  const char* p = at;
  bool hit = false;
  bool general = false;
  while (!hit && !general && end - p > kBlock) {
    const PlainClasses c = ClassifyPlain(p, number[0], number[1]);
    if (c.sep == 0) break;
    const int lastSep = 63 - std::countl_zero(c.sep);
    // Bits 0 to lastSep: the items that end in this block.
    const uint64_t whole = lastSep == 63 ? ~uint64_t{0} : (uint64_t{2} << lastSep) - 1;
    // Right after a separator, or the block's start: an LF is skipped there.
    const uint64_t after = (c.sep << 1) | 1;
    if ((c.odd & ~(c.lf & after) & whole) == 0) {
      // Only items starting with a candidate can match; they hold no blank.
      const uint64_t starts = (after & ~c.lf) | ((after & c.lf) << 1);
      int start = lastSep + 1;
      for (uint64_t cand = c.candidate & starts & whole; cand != 0; cand &= cand - 1) {
        const int s = std::countr_zero(cand);
        const int e = s + std::countr_zero(c.sep >> s);
        if (match(std::string_view(p + s, static_cast<size_t>(e - s)))) {
          start = e + 1;
          hit = true;
          break;
        }
      }
      p += start;
      continue;
    }
    // Blanks around items, or something only the general reading takes.
    const BlankClasses b = ClassifyBlanks(p);
    int start = 0;
    for (uint64_t ends = b.sep; ends != 0; ends &= ends - 1) {
      const int e = std::countr_zero(ends);
      // A separator is no blank, so this stops at e at the latest.
      const int s = start + std::countr_zero(~b.blank >> start);
      if (s < e) {
        const uint64_t inside = (uint64_t{1} << e) - (uint64_t{1} << s);
        if (p[s] == '"' || (b.dirty & inside) != 0) {
          general = true;
          break;
        }
        // p[s] is no space: trailing spaces are all the trim can take.
        const int last = 63 - std::countl_zero(~b.space & inside);
        if (match(std::string_view(p + s, static_cast<size_t>(last + 1 - s)))) {
          start = e + 1;
          hit = true;
          break;
        }
      }
      start = e + 1;
    }
    p += start;
  }
  at = p;
  return hit;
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
  // The cheap test first: it fails for nearly every item.
  return item == localNumber.substr(0, 3) && TrimSpaces(item).size() == 3;
}

// Item syntax, as BASIC's INPUT # read it. Blanks, tabs and LFs before an
// item are skipped (so the LF of a CR LF needs no state of its own). A quoted
// item is taken byte for byte up to the closing quote; whatever follows that
// quote up to the next comma or CR is ignored. An unterminated quote runs to
// the end of the file and still counts as an item.
bool ItemReader::Next(std::string_view& in, ListItem& out) {
  // Nearly every item is plain text ended by a comma or CR within the chunk:
  // it is taken where it lies. Quotes, empty items, LFs and NULs inside an
  // item and items cut by the chunk's end go the general way.
  if (state_ == State::kBetween) {
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
    if (p < end && *p != '"' && *p != ',' && *p != '\r') {
      const char* stop = FindItemStop(p, end);
      if (stop < end && (*stop == ',' || *stop == '\r')) {
        // *p is no space, so the trim stops before it.
        const char* e = stop;
        while (e[-1] == ' ') --e;
        size_t len = static_cast<size_t>(e - p);
        out.tooLong = len > kMaxItem;
        out.text = out.tooLong ? std::string_view() : std::string_view(p, len);
        emitted_ = true;
        in.remove_prefix(static_cast<size_t>(stop + 1 - in.data()));
        return true;
      }
    }
    in.remove_prefix(static_cast<size_t>(p - in.data()));
  }
  return NextGeneral(in, out);
}

bool ItemReader::NextGeneral(std::string_view& in, ListItem& out) {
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

bool ListMatcher::Matches(std::string_view item) const {
  // By length first: most items fail there.
  if (item.size() == 7) return MatchesPattern(item, number_);
  return item.size() == 3 && exchangeRule_ && MatchesExchange(item, number_);
}

bool ListMatcher::Feed(std::string_view& in) {
  auto match = [this](std::string_view text) { return Matches(text); };
  for (;;) {
    if (reader_.AtItemStart() && number_.size() == 7) {
      const char* p = in.data();
      bool hit = PlainItems(p, p + in.size(), number_, match);
      in.remove_prefix(static_cast<size_t>(p - in.data()));
      if (hit) return true;
    }
    if (!reader_.Next(in, item_)) return false;
    if (!item_.tooLong && Matches(item_.text)) return true;
  }
}

bool ListMatcher::Finish() {
  return reader_.Finish(item_) && !item_.tooLong && Matches(item_.text);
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
  // Whole lines: the line ends of each 64 bytes as a bit mask, the LF of a
  // CR LF taken out.
  bool numberLine = numberLine_;
  const char first = number_[0];
  for (const char* block = lineStart; block < end; block += kBlock) {
    uint64_t cr = 0;
    uint64_t lf = 0;
    const int len = static_cast<int>(std::min<ptrdiff_t>(kBlock, end - block));
#if defined(__SSE2__)
    if (len == kBlock) {
      for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        cr |= Bits(Is(v, '\r'), k);
        lf |= Bits(Is(v, '\n'), k);
      }
    } else
#endif
    {
      for (int k = 0; k < len; ++k) {
        cr |= static_cast<uint64_t>(block[k] == '\r') << k;
        lf |= static_cast<uint64_t>(block[k] == '\n') << k;
      }
    }
    // block > bytes.data(): the chunk's first line end was taken above.
    const uint64_t crBefore = (cr << 1) | static_cast<uint64_t>(block[-1] == '\r');
    for (uint64_t ends = cr | (lf & ~crBefore); ends != 0; ends &= ends - 1) {
      const char* at = block + std::countr_zero(ends);
      // Most number lines differ in their first character.
      if (numberLine &&
          (lineStart == at || *lineStart == first || *lineStart == ' ' || *lineStart == '\t') &&
          IsNumber(lineStart, at))
        return true;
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

namespace {

// A list of items tested against one number; `stopAtMatch` false reads on to
// the end of the file.
bool ScanItems(const std::string& path, std::string_view localNumber, bool exchangeRule,
               bool stopAtMatch) {
  ListMatcher matcher(localNumber, exchangeRule);
  bool matched = false;
  bool stopped = ScanFile(path, [&](std::string_view in) {
    while (matcher.Feed(in)) {
      matched = true;
      if (stopAtMatch) return true;
    }
    return false;
  });
  return stopped || matcher.Finish() || matched;
}

}  // namespace

bool GoodListAllows(const std::string& path, std::string_view localNumber) {
  // Every item is read, as the door always did, even after a match.
  return ScanItems(path, localNumber, true, false);
}

bool BadListRefuses(const std::string& path, std::string_view localNumber) {
  return ScanItems(path, localNumber, false, true);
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
