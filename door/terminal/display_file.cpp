#include "door/terminal/display_file.h"

#include <algorithm>
#include <any>
#include <span>
#include <string>

#include "platform/console/ansi.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stream_read.h"

namespace vl {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr size_t kReadSize = 16384;

// The most one send holds. A send holds as many whole or partial lines as
// fit, so a long file takes few writes and an endless line cannot grow the
// door; the bytes on the line are the same.
constexpr size_t kSendPiece = 4096;

// Turns the file's bytes into what the caller gets: CR LF, a lone CR and a
// lone LF all end a line and go as CR LF; ^Z ends the file, as BASIC's line
// input read it, so a SAUCE record never reaches the caller. A last line
// without its end still gets CR LF.
class CallerStream {
 public:
  explicit CallerStream(Session& s) : s_(s) { piece_.reserve(kSendPiece); }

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
      // A run of plain bytes goes as it is.
      const char* stop = p;
      while (stop < end && *stop != '\r' && *stop != '\n' && *stop != kEndOfFile) ++stop;
      if (stop > p) {
        PutRun(p, stop);
        open_ = true;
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
    s_.Send(piece_);
    piece_.clear();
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

  // Into the piece, sending each piece once it is full.
  void PutRun(const char* b, const char* e) {
    while (b < e) {
      if (piece_.size() == kSendPiece) Flush();
      const size_t n = std::min<size_t>(static_cast<size_t>(e - b), kSendPiece - piece_.size());
      piece_.append(b, n);
      b += n;
    }
  }

  Session& s_;
  std::string piece_;
  bool afterCr_ = false;
  bool open_ = false;  // bytes of a line whose end has not come yet
};

// The file is read once: each piece goes to the caller (unless local), then
// onto the local screen model as TYPE showed it, through the ANSI driver's
// own colour. The screen is drawn only once the door waits again, so the
// caller still has the whole file before the sysop sees it. The file may
// never end, so the step boundary runs between reads and sends, with the
// door's colour and wrap in place: the carrier watch notes and restores the
// door's, not the driver's.
void Show(Session& s, Screen& screen, const std::string& name) {
  const bool remote = !s.call().localMode;
  TypeState& kept = TypeStateOf(s);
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
    CallerStream caller(s);
    ReadChunks(f, kReadSize, step, [&](std::string_view chunk) {
      bool more = !remote || caller.Feed(std::span(reinterpret_cast<const uint8_t*>(chunk.data()),
                                                   chunk.size()));
      if (remote && !f.regular()) caller.Flush();
      return !typeLocally(chunk) || !more;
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

TypeState& TypeStateOf(Session& s) {
  std::any& slot = s.localDriverState();
  if (TypeState* kept = std::any_cast<TypeState>(&slot)) return *kept;
  return slot.emplace<TypeState>();
}

void ShowFile(Session& s, std::string_view baseName) {
  std::string name = std::string(baseName) + (s.call().ansiMode == 1 ? ".ANS" : ".TXT");
  // A local session's missing file is the command interpreter's complaint,
  // not a failure.
  s.LocalEdit([&](Screen& screen) { Show(s, screen, name); });
}

}  // namespace vl
