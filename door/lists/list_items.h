// GOODNUM.SL2 and BADNUM.SL2: the items as BASIC's INPUT # read them, and
// the rules an item matches the caller's number by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// Pattern rule: exactly seven characters, each "?" or the digit of
// `localNumber` at that position.
bool MatchesPattern(std::string_view item, std::string_view localNumber);
// Exchange rule (good list only): three characters, spaces at the ends not
// counted, equal as read to the first three digits.
bool MatchesExchange(std::string_view item, std::string_view localNumber);

// Whether some caller's number passes the good list by this item (as read),
// by either rule. Exchange 911 passes no list: it is refused before them.
bool AllowsSomeNumber(std::string_view item);

// One item of GOODNUM.SL2 or BADNUM.SL2 as read.
struct ListItem {
  // Valid until the reader's next call, and while the chunk it came from is.
  std::string_view text;
  bool tooLong = false;  // longer than ItemReader::kMaxItem: matches no rule
};

// The items of a list, fed in chunks of any size; an item may cross chunk
// boundaries. Memory stays bounded however long a line is.
class ItemReader {
 public:
  // Far beyond the seven characters any rule can match.
  static constexpr size_t kMaxItem = 4096;

  ItemReader() { text_.reserve(kMaxItem); }
  // Consumes `in` up to the end of the next item and returns true with it in
  // `out`; false once `in` is used up (the item in progress is kept).
  bool Next(std::string_view& in, ListItem& out);
  // End of file: true with the item in progress, if any.
  bool Finish(ListItem& out);
  // No item in progress: the next byte starts one, or blanks before one.
  bool AtItemStart() const { return state_ == State::kBetween; }

 private:
  enum class State { kBetween, kUnquoted, kQuoted, kAfterQuote };
  bool NextGeneral(std::string_view& in, ListItem& out);
  // Bytes of the item in progress, up to its end or the chunk's.
  void TakeUnquoted(const char* b, const char* e);
  void TakeQuoted(const char* b, const char* e);
  void Emit(ListItem& out);

  State state_ = State::kBetween;
  std::string text_;
  size_t spaces_ = 0;  // spaces not yet known to be inside the item
  bool tooLong_ = false;
  bool emitted_ = false;
};

// The items of a list tested against one number by the pattern rule and,
// for the good list, the exchange rule. Fed in chunks like ItemReader; plain
// items are judged in place, many at a time.
class ListMatcher {
 public:
  ListMatcher(std::string_view localNumber, bool exchangeRule)
      : number_(localNumber), exchangeRule_(exchangeRule) {}
  // Consumes `in` up to the end of the next matching item and returns true;
  // false once `in` is used up.
  bool Feed(std::string_view& in);
  // End of file: true when the item in progress matches.
  bool Finish();

 private:
  bool Matches(std::string_view item) const;

  std::string number_;
  bool exchangeRule_;
  ItemReader reader_;
  ListItem item_;
};

}  // namespace vl
