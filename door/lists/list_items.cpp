#include "door/lists/list_items.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "door/lists/scan_kernels.h"

namespace vl {

namespace {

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
  while (!hit && !general && end - p > scan::kBlock) {
    const scan::PlainClasses c = scan::ClassifyPlain(p, number[0], number[1]);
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
    const scan::BlankClasses b = scan::ClassifyBlanks(p);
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

bool AllowsSomeNumber(std::string_view item) {
  // The number the item would let through if any: its digits where it has
  // them, 0 elsewhere.
  std::string number(7, '0');
  for (size_t i = 0; i < item.size() && i < number.size(); ++i)
    if (item[i] >= '0' && item[i] <= '9') number[i] = item[i];
  if (number.compare(0, 3, "911") == 0) return false;
  return MatchesPattern(item, number) || MatchesExchange(item, number);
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
      const char* stop = scan::FindItemStop(p, end);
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
        stop = scan::FindEither(p, end, ',', '\r');
        if (!tooLong_) TakeUnquoted(p, stop);
        break;
      case State::kQuoted:
        if (const void* q = std::memchr(p, '"', static_cast<size_t>(end - p)))
          stop = static_cast<const char*>(q);
        if (!tooLong_) TakeQuoted(p, stop);
        break;
      case State::kAfterQuote:
        stop = scan::FindEither(p, end, ',', '\r');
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

}  // namespace vl
