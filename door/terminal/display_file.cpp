#include "door/terminal/display_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/byte_words.h"
#include "platform/console/ansi.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stream_read.h"

namespace vl {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr size_t kReadSize = 65536;

// The most one send holds. A send holds as many whole or partial lines as
// fit, so a long file takes few writes and an endless line cannot grow the
// door; the bytes on the line are the same.
constexpr size_t kSendPiece = 65536;

// The local screen takes its share of a chunk while the line is full, in
// slices short enough (about 10 us) that a far end reading as fast as the
// machine allows never runs dry behind one.
constexpr size_t kTypeSlice = 4096;

// The bytes Feed must look at: CR, LF and ^Z.
constexpr bool Looked(char c) {
  return c == '\r' || c == '\n' || c == static_cast<char>(kEndOfFile);
}

// Whether any of the eight bytes of `w` is one Feed looks at.
constexpr bool HoldsLooked(uint64_t w) {
  using words::Equal;
  return (Equal(w, '\r') | Equal(w, '\n') | Equal(w, kEndOfFile)) != 0;
}

// The end of the stretch from `p` that goes to the caller unchanged: up to a
// lone CR or LF, a CR whose LF may be in the next read, or ^Z. A megabyte
// passes here, so eight bytes are judged at a time.
const char* AsItIs(const char* p, const char* end) {
  for (;;) {
    while (end - p >= 8 && !HoldsLooked(words::Load(p))) p += 8;
    while (p < end && !Looked(*p)) ++p;
    if (end - p < 2 || p[0] != '\r' || p[1] != '\n') return p;
    p += 2;
  }
}

// Turns the file's bytes into what the caller gets: CR LF, a lone CR and a
// lone LF all end a line and go as CR LF; ^Z ends the file, as BASIC's line
// input read it, so a SAUCE record never reaches the caller. A last line
// without its end still gets CR LF.
class CallerStream {
 public:
  // `spare`: work done while a send waits for room on the line.
  CallerStream(Session& s, std::function<bool()> spare) : s_(s), spare_(std::move(spare)) {}

  // Returns false once ^Z has been seen.
  bool Feed(std::span<const uint8_t> bytes) {
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const char* const end = p + bytes.size();
    while (p < end) {
      if (afterCr_) {
        afterCr_ = false;
        if (*p == '\n') {
          ++p;
          continue;
        }
      }
      // A stretch that goes as it is, in one copy: plain bytes and whole
      // CR LF pairs. Its only LFs close such pairs.
      const char* stop = AsItIs(p, end);
      if (stop > p) {
        PutRun(p, stop);
        open_ = stop[-1] != '\n';
        p = stop;
        if (p == end) break;
      }
      if (*p == kEndOfFile) return false;
      afterCr_ = *p == '\r';
      ++p;
      PutLineEnd();
      open_ = false;
    }
    return true;
  }

  // What is held goes out now: a FIFO's reader may wait long for more.
  void Flush() {
    if (piece_.empty()) return;
    s_.terminal().Send(piece_, spare_);
    piece_.clear();
  }

  // At the file's end as far as is known: what is held goes out now if it
  // ends a line, so the caller need not wait for the local screen's share.
  void FlushAtLineEnd() {
    if (!open_) Flush();
  }

  void Finish() {
    if (open_) {
      PutLineEnd();
      open_ = false;
    }
    Flush();
  }

 private:
  void PutLineEnd() {
    static constexpr char kCrLf[] = "\r\n";
    PutRun(kCrLf, kCrLf + 2);
  }

  // Into the piece, sending each piece as soon as it is full.
  void PutRun(const char* b, const char* e) {
    while (b < e) {
      const size_t n = std::min<size_t>(static_cast<size_t>(e - b), kSendPiece - piece_.size());
      piece_.append(b, n);
      b += n;
      if (piece_.size() == kSendPiece) Flush();
    }
  }

  Session& s_;
  std::function<bool()> spare_;
  std::string piece_;
  bool afterCr_ = false;
  bool open_ = false;  // bytes of a line whose end has not come yet
};

// The file is read once: each chunk goes to the caller (unless local) and
// onto the local screen model as TYPE showed it, through the ANSI driver's
// own colour. The chunk's pieces go first; the model takes the chunk in
// slices while a send waits for the line, and the rest once the chunk is
// sent, so a far end that reads as fast as the machine allows is not kept
// waiting behind it. The screen is drawn only once the door waits again, so
// the caller still has the whole file before the sysop sees it.
// The file may never end, so the step boundary runs between reads, sends
// and slices, with the door's colour and wrap in place: the carrier watch
// notes and restores the door's, not the driver's.
void Show(Session& s, Screen& screen, const std::string& name) {
  const bool remote = !s.call().localMode;
  TypeState& kept = s.terminal().typeState();
  const uint8_t doorAttr = screen.Attr();
  const bool doorWrap = screen.Wrap();
  TypeWriter type(screen);
  // False once TYPE has met ^Z.
  auto typeLocally = [&](std::string_view bytes) {
    screen.SetAttr(kept.attr);
    screen.SetWrap(kept.wrap);
    bool more = type.Feed(bytes);
    kept.attr = screen.Attr();
    kept.wrap = screen.Wrap();
    screen.SetAttr(doorAttr);
    screen.SetWrap(doorWrap);
    return more;
  };
  const Tick step = [&s] { s.Step(); };
  auto show = [&] {
    StreamFile f(name, step);
    // The chunk's bytes not yet typed, while TYPE has not met ^Z.
    std::string_view untyped;
    bool typing = true;
    auto typeSlice = [&] {
      if (!typing || untyped.empty()) return false;
      const size_t n = std::min(kTypeSlice, untyped.size());
      typing = typeLocally(untyped.substr(0, n));
      untyped.remove_prefix(n);
      return true;
    };
    CallerStream caller(s, typeSlice);
    // A small file's buffer is no larger than the file (and the end's read).
    const size_t readSize = f.regular() ? std::min(kReadSize, f.size() + 1) : kReadSize;
    size_t taken = 0;
    ReadChunks(f, readSize, step, [&](std::string_view chunk) {
      untyped = chunk;
      taken += chunk.size();
      bool more = !remote || caller.Feed(std::span(reinterpret_cast<const uint8_t*>(chunk.data()),
                                                   chunk.size()));
      if (remote && !f.regular()) caller.Flush();
      if (remote && f.regular() && taken >= f.size()) caller.FlushAtLineEnd();
      // What the line's waits left of it.
      while (typeSlice()) {
      }
      untyped = {};  // the buffer is the next read's
      return !typing || !more;
    });
    if (remote) {
      f.Close();
      caller.Finish();
    }
  };
  if (remote) {
    show();
    return;
  }
  try {
    show();
  } catch (const Failure&) {
    // The command interpreter's own words; the session goes on.
    screen.Write("File not found - " + name + "\r\n");
  }
}

}  // namespace

void ShowFile(Session& s, std::string_view baseName) {
  const std::string name = DisplayFileName(baseName, s.call().ansiMode);
  // A local session's missing file is the command interpreter's complaint,
  // not a failure.
  s.terminal().LocalEdit([&](Screen& screen) { Show(s, screen, name); });
}

}  // namespace vl
