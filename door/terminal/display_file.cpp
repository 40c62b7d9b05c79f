#include "door/terminal/display_file.h"

#include <any>
#include <string>

#include "platform/console/ansi.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/stream_read.h"

namespace vl {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr size_t kReadSize = 8192;

// The most one send holds. A display file may be a FIFO or a device that
// never ends a line, so a longer line goes in pieces of this size; the bytes
// on the line are the same.
constexpr size_t kSendPiece = 4096;

// To the caller line by line, each line and CR LF in one send. CR LF, a lone
// CR and a lone LF all end a line; ^Z ends the file, as BASIC's line input
// read it, so a SAUCE record never reaches the caller.
void SendToCaller(Session& s, const std::string& path) {
  StreamFile f(path);
  const Tick step = [&s] { s.Step(); };
  std::string piece;
  piece.reserve(kSendPiece);
  bool afterCr = false;
  ReadChunks(f, kReadSize, step, [&](std::string_view chunk) {
    for (char c : chunk) {
      uint8_t b = static_cast<uint8_t>(c);
      if (afterCr && b == '\n') {
        afterCr = false;
        continue;
      }
      afterCr = false;
      if (b == kEndOfFile) return true;
      if (b == '\r' || b == '\n') {
        afterCr = b == '\r';
        if (piece.size() + 2 > kSendPiece) {
          s.Send(piece);
          piece.clear();
        }
        piece += "\r\n";
        s.Send(piece);
        piece.clear();
        continue;
      }
      if (piece.size() == kSendPiece) {
        s.Send(piece);
        piece.clear();
      }
      piece += c;
    }
    return false;
  });
  f.Close();
  if (!piece.empty()) {
    if (piece.size() + 2 > kSendPiece) {
      s.Send(piece);
      piece.clear();
    }
    s.Send(piece + "\r\n");
  }
}

// What TYPE showed on the local screen, through the ANSI driver's own colour.
// The file may never end, so the step boundary runs between reads, with the
// door's colour and wrap back in place while it does: the carrier watch
// notes and restores the door's, not the driver's.
void TypeLocally(Session& s, Screen& screen, const std::string& name) {
  TypeState& kept = TypeStateOf(s);
  const uint8_t doorAttr = screen.Attr();
  const bool doorWrap = screen.Wrap();
  screen.SetAttr(kept.attr);
  screen.SetWrap(kept.wrap);
  const Tick step = [&] {
    uint8_t typeAttr = screen.Attr();
    bool typeWrap = screen.Wrap();
    screen.SetAttr(doorAttr);
    screen.SetWrap(doorWrap);
    s.Step();
    screen.SetAttr(typeAttr);
    screen.SetWrap(typeWrap);
  };
  try {
    StreamFile f(name);
    TypeWriter type(screen);
    ReadChunks(f, kReadSize, step, [&](std::string_view chunk) { return !type.Feed(chunk); });
  } catch (const Failure&) {
    // The command interpreter's own words; the session goes on.
    screen.Write("File not found - " + name + "\r\n");
  }
  kept.attr = screen.Attr();
  kept.wrap = screen.Wrap();
  screen.SetAttr(doorAttr);
  screen.SetWrap(doorWrap);
}

}  // namespace

TypeState& TypeStateOf(Session& s) {
  std::any& slot = s.localDriverState();
  if (TypeState* kept = std::any_cast<TypeState>(&slot)) return *kept;
  return slot.emplace<TypeState>();
}

void ShowFile(Session& s, std::string_view baseName) {
  std::string name = std::string(baseName) + (s.call().ansiMode == 1 ? ".ANS" : ".TXT");
  // A local session opens no file: a missing one is the command
  // interpreter's complaint, not a failure.
  if (!s.call().localMode) SendToCaller(s, ResolvePath(name));
  s.LocalEdit([&](Screen& screen) { TypeLocally(s, screen, name); });
}

}  // namespace vl
