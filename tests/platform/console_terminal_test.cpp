/*
 * Drives TerminalConsole with a pseudo-terminal, or in one case a pipe, in the place of stdin and
 * stdout. Each test opens an inner scope, swaps descriptors 0 and 1 there, builds the console,
 * acts on it and copies what it saw into outer variables. The console is declared after the swap,
 * so it is destroyed first and its cleanup still reaches the test's own descriptors. The
 * expectations on those variables run once the scope has put the real ones back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "tests/support/console_pty.h"

namespace vl {
namespace {

using test::Pty;
using test::StdioSwap;
using Keys = std::vector<std::string>;

// The sequence that shows the cursor. The tests count on it ending a frame, so ReadUntil can stop
// there.
const std::string kFrameEnd = "\x1b[?25h";

// Polls until `count` keys came or the input stays quiet for a few seconds.
Keys CollectKeys(Console& console, size_t count) {
  Keys keys;
  while (keys.size() < count) {
    std::string k = console.PollKey();
    // Keys the console has already decoded would not wake poll, so take them until PollKey gives
    // an empty string, and only then wait.
    if (!k.empty()) {
      keys.push_back(k);
      continue;
    }
    pollfd p{console.InputFd(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
  }
  return keys;
}

TEST(TerminalConsole, RawWhileOpenAndPutBackByRestore) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  termios before{}, during{}, after{};
  tcgetattr(pty.slave(), &before);
  {
    StdioSwap swap(pty.slave(), pty.slave());
    TerminalConsole console;
    tcgetattr(pty.slave(), &during);
    console.Restore();
    tcgetattr(pty.slave(), &after);
  }
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  // With both at 0 a read returns at once, even with no bytes, so polling for a key cannot block.
  EXPECT_EQ(during.c_cc[VMIN], 0);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(TerminalConsole, DestructorRestores) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  termios after{};
  {
    StdioSwap swap(pty.slave(), pty.slave());
    { TerminalConsole console; }
    // Settings belong to the terminal, not to a descriptor, so the slave still shows what the
    // destructor left.
    tcgetattr(pty.slave(), &after);
  }
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
}

TEST(TerminalConsole, TerminalKeysArriveAsPcKeys) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  Keys keys;
  int fd = -2;
  {
    StdioSwap swap(pty.slave(), pty.slave());
    // The console must be open before anything is typed: a cooked terminal would turn CR into LF
    // as it arrived.
    TerminalConsole console;
    fd = console.InputFd();
    // Ctrl-C and CR are keys, not a signal and a newline.
    pty.Type("\x1b[Aa\r\x7f\x03\xc3\xa9");
    keys = CollectKeys(console, 6);
  }
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(keys, (Keys{ExtendedKey(scan_code::kUp), "a", "\r", "\b", "\x03", "\x82"}));
}

TEST(TerminalConsole, HalfAKeyShortensTheWait) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  double idle = 0, pending = 0;
  std::string key = "unset";
  {
    StdioSwap swap(pty.slave(), pty.slave());
    TerminalConsole console;
    idle = console.KeyWait();
    pty.Type("\x1b");
    pollfd p{0, POLLIN, 0};
    // Wait for the byte to arrive, or PollKey could return empty just because nothing was there
    // yet.
    poll(&p, 1, 5000);
    key = console.PollKey();
    pending = console.KeyWait();
  }
  EXPECT_GT(idle, 1e6);
  EXPECT_EQ(key, "");
  EXPECT_GE(pending, 0.0);
  EXPECT_LE(pending, KeyDecoder::kEscapeDelay);
}

TEST(TerminalConsole, PresentDrawsOnStdout) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  std::string frame;
  {
    StdioSwap swap(pty.slave(), pty.slave());
    TerminalConsole console;
    console.screen().Write("Hello from the door");
    console.Present();
    frame = pty.ReadUntil(kFrameEnd);
  }
  EXPECT_NE(frame.find("Hello from the door"), std::string::npos);
}

TEST(TerminalConsole, ResizeSignalRedraws) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  std::string frame;
  {
    StdioSwap swap(pty.slave(), pty.slave());
    TerminalConsole console;
    console.screen().Write("Hello");
    console.Present();
    // Takes the first frame out of the way, so the next read holds only what the resize caused.
    pty.ReadUntil(kFrameEnd);
    pty.Resize(20, 60);
    // The pseudo-terminal was opened with O_NOCTTY, so resizing it does not signal this process;
    // the test raises the signal itself.
    raise(SIGWINCH);
    console.Present();
    frame = pty.ReadUntil(kFrameEnd);
  }
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(frame.find("Hello"), std::string::npos);
  EXPECT_NE(frame.find("(now 60x20)"), std::string::npos);
}

TEST(TerminalConsole, RestoreLeavesTheShellBelowTheOutput) {
  Pty pty(25, 80, false);
  ASSERT_TRUE(pty.ok());
  std::string tail;
  {
    StdioSwap swap(pty.slave(), pty.slave());
    TerminalConsole console;
    console.screen().Write("one\r\ntwo");
    console.Present();
    pty.ReadUntil(kFrameEnd);
    console.Restore();
    console.Restore();
    tail = pty.ReadUntil("H");
  }
  // Attributes reset, cursor shown, then row 3, column 1: the text filled rows 1 and 2. A repeat
  // from the second Restore would break the exact match.
  EXPECT_EQ(tail, "\x1b[0m\x1b[?25h\x1b[3;1H");
}

TEST(TerminalConsole, PipedKeysRunOutQuietly) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  int devnull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devnull, 0);
  ssize_t n = write(in[1], "ab\x1b[B", 5);
  ASSERT_EQ(n, 5);
  // Without this the pipe would only look empty after its five bytes, not ended.
  close(in[1]);
  Keys keys;
  std::string afterEnd = "unset";
  int fd = -2;
  int readable = -1;
  double wait = 0;
  {
    StdioSwap swap(in[0], devnull);
    TerminalConsole console;
    keys = CollectKeys(console, 3);
    afterEnd = console.PollKey() + console.PollKey();
    fd = console.InputFd();
    // A pipe with no writer left reports a hang-up at once, so a result of 0 means descriptor 0 no
    // longer refers to it.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    readable = poll(&p, 1, 0);  // end of file must not keep waits awake
    wait = console.KeyWait();
  }
  close(in[0]);
  close(devnull);
  EXPECT_EQ(keys, (Keys{"a", "b", ExtendedKey(scan_code::kDown)}));
  EXPECT_EQ(afterEnd, "");
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(readable, 0);
  EXPECT_GT(wait, 1e6);
}

}  // namespace
}  // namespace vl
