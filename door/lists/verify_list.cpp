#include "door/lists/verify_list.h"

#include <algorithm>
#include <array>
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
// it, also across two chunks. One pass over the chunk: the line carried in,
// the whole lines by masks (their block step named `lines`), the line
// carried out; kept whole, as the list scan's hot loop, so nothing stands
// between the steps.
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
  // Whole lines, 64 bytes at a time through bit masks and no loop over the
  // lines: a prefix XOR over the line ends tells the number lines from the
  // name lines, and only a number line that begins with the number's first
  // character (or a blank or TAB) is compared at all.
  bool numberLine = numberLine_;
  const char first = number_.empty() ? ' ' : number_[0];
  const char* lastEnd = nullptr;
  // One block's lines; true when its number line is the number.
  auto lines = [&](const char* block, int len, const scan::LineEnds& m) {
    const uint64_t inBlock = len == scan::kBlock ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
    // block > bytes.data(): the chunk's first line end was taken above.
    const char before = block[-1];
    const uint64_t crBefore = (m.cr << 1) | static_cast<uint64_t>(before == '\r');
    const uint64_t ends = m.cr | (m.lf & ~crBefore);
    // A line begins after a CR or LF, but not at the LF of a CR LF.
    const uint64_t afterEnd =
        ((m.cr | m.lf) << 1) | static_cast<uint64_t>(before == '\r' || before == '\n');
    const uint64_t starts = afterEnd & ~(m.lf & crBefore) & inBlock;
    // Lines begun at each byte before it, counted odd or even.
    const uint64_t odd = scan::PrefixXor(ends) ^ ends;
    uint64_t numberStarts = starts & (numberLine ? ~odd : odd);
    // An empty number line matches only an empty number.
    numberStarts &= number_.empty() ? ~uint64_t{0} : m.lead;
    for (; numberStarts != 0; numberStarts &= numberStarts - 1) {
      const char* at = block + std::countr_zero(numberStarts);
      const char* lineEnd = scan::FindEither(at, end, '\r', '\n');
      // A line that runs past the chunk is carried over below.
      if (lineEnd != end && IsNumber(at, lineEnd)) return true;
    }
    if (ends != 0) {
      numberLine ^= (std::popcount(ends) & 1) != 0;
      lastEnd = block + (63 - std::countl_zero(ends));
    }
    return false;
  };
  constexpr int kBatch = 64;
  std::array<scan::LineEnds, kBatch> masks;
  for (const char* block = lineStart; block < end;) {
    const int whole = static_cast<int>(std::min<ptrdiff_t>(kBatch, (end - block) / scan::kBlock));
    if (whole == 0) {
      const int len = static_cast<int>(end - block);
      if (lines(block, len, scan::ClassifyLineEnds(block, len, first))) return true;
      break;
    }
    scan::ClassifyLineEndsMany(block, whole, first, masks.data());
    for (int i = 0; i < whole; ++i, block += scan::kBlock)
      if (lines(block, scan::kBlock, masks[static_cast<size_t>(i)])) return true;
  }
  if (lastEnd != nullptr) {
    lineStart = lastEnd + 1;
    if (*lastEnd == '\r' && lineStart < end && *lineStart == '\n') ++lineStart;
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
  if (FileExists(path)) r.emplace(path, OpenMode::kRead);
  File f(path, OpenMode::kAppend);
  // Another door's record between our length and a cut-back would be cut
  // off with ours.
  f.LockExclusive(wait);
  const int64_t before = f.Size();
  std::string record;
  // A file whose last line has no line end (edited by hand) would swallow
  // the number into that line and turn every later record inside out.
  if (before > 0) {
    if (!r) r.emplace(path, OpenMode::kRead);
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
