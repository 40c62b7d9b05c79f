// GOODNUM.SL2, BADNUM.SL2 and VERIFY.SL2: read once, front to back, through a
// fixed buffer, so a list of any length costs the same memory.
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

// VERIFY.SL2: odd lines are numbers, even lines names. Fed in chunks; whole
// lines are judged where they lie, and only a number line cut by a chunk end
// is carried over, as a few counters, so no line is ever held.
class VerifyReader {
 public:
  explicit VerifyReader(std::string_view localNumber) : number_(localNumber) {}
  // True as soon as a number line equal to the number has ended.
  bool Feed(std::string_view bytes);
  // End of file: a last number line without a line end still counts.
  bool Finish() const;

 private:
  // kSkip: a name line, or a number line that can no longer match.
  enum class State { kLead, kBody, kSkip };
  // Whole line [b, e) without its line end: spaces and tabs before it and
  // spaces after it ignored.
  bool IsNumber(const char* b, const char* e) const;
  // Bytes of the line in progress (no line ends among them).
  void Carry(const char* b, const char* e);
  // The line in progress has ended; true when it was the number.
  bool EndLine();

  std::string number_;
  bool numberLine_ = true;
  State state_ = State::kLead;
  size_t pos_ = 0;     // characters of the number matched so far
  size_t spaces_ = 0;  // spaces after them, dropped if the line ends now
  bool afterCr_ = false;
};

// True when some item of GOODNUM.SL2 matches by either rule (the whole file
// is read). Call only when the file exists.
bool GoodListAllows(const std::string& path, std::string_view localNumber);
// True at the first BADNUM.SL2 item matching by the pattern rule.
bool BadListRefuses(const std::string& path, std::string_view localNumber);
// True at the first VERIFY.SL2 record whose number line equals the number.
bool AlreadyVerified(const std::string& path, std::string_view localNumber);
// Appends the two-line record in one write, creating the file if missing.
void AppendVerified(const std::string& path, std::string_view localNumber,
                    std::string_view callerName);

}  // namespace vl
