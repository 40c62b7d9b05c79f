#include "door/lists/verify_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

#include "door/lists/scan_kernels.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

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
  const char* q = scan::FindEither(p, end, '\r', '\n');
  Carry(p, q);
  if (q == end) return false;
  if (EndLine()) return true;
  const char* lineStart = q + 1;
  if (*q == '\r' && lineStart < end && *lineStart == '\n') ++lineStart;
  // Whole lines: the line ends of each 64 bytes as a bit mask, the LF of a
  // CR LF taken out.
  bool numberLine = numberLine_;
  const char first = number_[0];
  for (const char* block = lineStart; block < end; block += scan::kBlock) {
    const int len = static_cast<int>(std::min<ptrdiff_t>(scan::kBlock, end - block));
    const scan::LineEnds m = scan::ClassifyLineEnds(block, len);
    const uint64_t cr = m.cr;
    const uint64_t lf = m.lf;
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

void AppendVerified(const std::string& path, std::string_view localNumber,
                    std::string_view callerName, const std::function<void()>& wait) {
  // A FIFO or device here would hold the open for ever: refused (75), by
  // a read open, which does not wait for a FIFO's other end either.
  std::optional<File> r;
  if (FileExists(path)) r.emplace(path, OpenMode::kRead, FileKind::kRegular);
  File f(path, OpenMode::kAppend, FileKind::kRegular);
  // Another door's record between our length and a cut-back would be cut
  // off with ours.
  f.LockExclusive(wait);
  const int64_t before = f.Size();
  std::string record;
  // A file whose last line has no line end (edited by hand) would swallow
  // the number into that line and turn every later record inside out.
  if (before > 0) {
    if (!r) r.emplace(path, OpenMode::kRead, FileKind::kRegular);
    uint8_t last = 0;
    r->ReadAt(before - 1, std::span<uint8_t>(&last, 1));
    if (last != '\r' && last != '\n') record = "\r\n";
  }
  if (r) r->Close();
  record += localNumber;
  record += "\r\n  ^-----";
  // A line end inside the name would make it two lines and shift every
  // record after it.
  for (char c : callerName) record += (c == '\r' || c == '\n') ? ' ' : c;
  record += "\r\n";
  try {
    f.Append(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
  } catch (const Failure&) {
    // Part of a record (a full disk) would pair every later number with the
    // wrong name: cut it off, then report the failure that made it.
    try {
      f.Truncate(before);
    } catch (const Failure&) {
      // The append's own failure is the one to report.
    }
    throw;
  }
  f.Close();
}

}  // namespace vl
