// StreamFile: regular files, FIFOs and devices read without ever blocking,
// the tick running at every read and every wait.
#include "platform/stream_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/failure.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

struct Stop {};

// Counts its runs; throws Stop at run `stopAt` (0: never).
struct CountingTick {
  int runs = 0;
  int stopAt = 0;
  Tick tick() {
    return [this] {
      if (++runs == stopAt) throw Stop{};
    };
  }
};

std::string ReadOnce(StreamFile& f, const Tick& tick, size_t size = 4) {
  std::array<uint8_t, 65536> buf{};
  size_t n = f.Read(std::span<uint8_t>(buf.data(), size), tick);
  return std::string(reinterpret_cast<const char*>(buf.data()), n);
}

TEST(StreamFile, RegularFileChunkByChunkWithATickEach) {
  test::TempDir dir(true);
  dir.Write("list.sl2", "abcdef");
  CountingTick t;
  StreamFile f("LIST.SL2");  // case-blind, as File
  EXPECT_TRUE(f.regular());
  EXPECT_EQ(f.size(), 6u);
  EXPECT_EQ(ReadOnce(f, t.tick()), "abcd");
  EXPECT_EQ(ReadOnce(f, t.tick()), "ef");
  EXPECT_EQ(ReadOnce(f, t.tick()), "");
  EXPECT_EQ(t.runs, 3);
  f.Close();
}

TEST(StreamFile, MissingFileIsFailure53) {
  test::TempDir dir(true);
  try {
    StreamFile f("NONE.SL2");
    ADD_FAILURE() << "opened";
  } catch (const Failure& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

TEST(StreamFile, FifoWithoutDataIsWaitedForInSlicesThatTick) {
  // No writer at all, and a writer that holds it open without writing: the
  // open returns at once and every slice runs the tick, which ends it.
  test::TempDir dir;
  const std::string fifo = dir / "FIFO";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "held open" : "no writer");
    StreamFile f(fifo);
    int w = writer ? open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(writer, w >= 0);
    CountingTick t{0, 3};
    EXPECT_THROW(ReadOnce(f, t.tick()), Stop);
    EXPECT_EQ(t.runs, 3);
    if (w >= 0) close(w);
  }
}

TEST(StreamFile, FifoGivesWhatItsWriterSendsAndEndsWhenItGoes) {
  test::TempDir dir;
  const std::string fifo = dir / "FIFO";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  StreamFile f(fifo);
  EXPECT_FALSE(f.regular());
  EXPECT_EQ(f.size(), 0u);
  int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(w, 0);
  ASSERT_EQ(write(w, "555", 3), 3);
  CountingTick t;
  EXPECT_EQ(ReadOnce(f, t.tick()), "555");
  close(w);
  EXPECT_EQ(ReadOnce(f, t.tick()), "");
}

TEST(StreamFile, DevZeroNeverEndsButTicksAtEveryChunk) {
  StreamFile f("/dev/zero");
  CountingTick t{0, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadOnce(f, t.tick(), 65536), std::string(65536, '\0'));
  EXPECT_THROW(ReadOnce(f, t.tick(), 65536), Stop);
}

}  // namespace
}  // namespace vl
