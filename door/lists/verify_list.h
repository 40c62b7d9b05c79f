// VERIFY.SL2: the two-line records of verified numbers, read and appended.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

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

// Appends the two-line record in one write, creating the file if missing;
// a failed or short write leaves the file as it was before. Appenders take
// turns (an flock from the length to the end of the write or cut-back),
// running `wait` between tries; readers never wait.
void AppendVerified(const std::string& path, std::string_view localNumber,
                    std::string_view callerName, const std::function<void()>& wait);

}  // namespace vl
