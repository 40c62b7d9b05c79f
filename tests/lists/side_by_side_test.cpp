#include "door/lists/side_by_side.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using test::TempDir;

// What one list's reading comes to. kEndless reads until it is told to stop,
// as a long list does once its result is no longer wanted.
enum class Read { kPasses, kDecides, kFails, kEndless };

constexpr std::array<const char*, 3> kNames = {"GOODNUM.SL2", "BADNUM.SL2", "VERIFY.SL2"};

// Each list's own failure number, so the one thrown names its list.
int FailureOf(size_t i) {
  return failure::kDeviceIo + static_cast<int>(i);
}

struct Lists {
  TempDir dir{true};
  std::atomic<int> started{0};
  std::vector<ListTest> tests;

  explicit Lists(const std::vector<Read>& reads) {
    for (size_t i = 0; i < reads.size(); ++i) {
      dir.Write(kNames[i], "5551234\r\n");
      tests.push_back({kNames[i], [this, read = reads[i], i](const Tick& tick) {
                         ++started;
                         if (read == Read::kEndless)
                           for (;;) tick();
                         tick();
                         if (read == Read::kFails) throw Failure(FailureOf(i));
                         return read == Read::kDecides;
                       }});
    }
  }
};

// What reading the lists one after another gives: the first that does not
// pass decides, by its result or its failure.
struct Expected {
  int at = -1;
  int failure = 0;
};
Expected OneAfterAnother(const std::vector<Read>& reads) {
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i] == Read::kDecides) return {static_cast<int>(i), 0};
    if (reads[i] == Read::kFails) return {static_cast<int>(i), FailureOf(i)};
  }
  return {};
}

// Every mix of results for two and three lists, and each again with the
// lists past the deciding one never ending: only the order decides, a later
// failure never shows, and the readers no longer wanted are stopped.
TEST(SideBySide, TheOrderAloneDecides) {
  std::vector<std::vector<Read>> mixes;
  for (size_t n : {2u, 3u}) {
    size_t count = 1;
    for (size_t i = 0; i < n; ++i) count *= 3;
    for (size_t code = 0; code < count; ++code) {
      std::vector<Read> reads;
      for (size_t i = 0, c = code; i < n; ++i, c /= 3) reads.push_back(static_cast<Read>(c % 3));
      mixes.push_back(reads);
      const Expected e = OneAfterAnother(reads);
      if (e.at >= 0 && static_cast<size_t>(e.at) + 1 < n) {
        for (size_t i = static_cast<size_t>(e.at) + 1; i < n; ++i) reads[i] = Read::kEndless;
        mixes.push_back(reads);
      }
    }
  }
  for (const std::vector<Read>& reads : mixes) {
    std::string what;
    for (Read r : reads) what += "PDFE"[static_cast<int>(r)];
    SCOPED_TRACE(what);
    const Expected e = OneAfterAnother(reads);
    Lists lists(reads);
    int befores = 0;
    int failure = 0;
    std::optional<int> at;
    try {
      at = FirstDecidingSideBySide(lists.tests, [&] { ++befores; }, {});
    } catch (const Failure& f) {
      failure = f.number();
    }
    EXPECT_EQ(failure, e.failure);
    if (e.failure == 0) {
      ASSERT_TRUE(at.has_value());
      EXPECT_EQ(*at, e.at);
    }
    // `before` runs for each list the order reaches, as its step did.
    const int reached = e.at < 0 ? static_cast<int>(reads.size()) : e.at + 1;
    EXPECT_EQ(befores, reached);
    EXPECT_EQ(lists.started, static_cast<int>(reads.size()));
  }
}

// A FIFO, a device, a directory or a missing list: none is read here, so
// the caller reads them one after another with its step boundary.
TEST(SideBySide, OnlyRegularFilesAreRead) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"missing", [](const std::string& p) { std::remove(p.c_str()); }},
      {"a FIFO",
       [](const std::string& p) {
         std::remove(p.c_str());
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       }},
      {"a directory",
       [](const std::string& p) {
         std::remove(p.c_str());
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
       }},
      {"a device",
       [](const std::string& p) {
         std::remove(p.c_str());
         ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    for (size_t which = 0; which < kNames.size(); ++which) {
      SCOPED_TRACE(std::string(c.what) + " " + kNames[which]);
      Lists lists({Read::kPasses, Read::kPasses, Read::kPasses});
      c.make(lists.dir / kNames[which]);
      int befores = 0;
      EXPECT_EQ(FirstDecidingSideBySide(lists.tests, [&] { ++befores; }, {}), std::nullopt);
      EXPECT_EQ(lists.started, 0);
      EXPECT_EQ(befores, 0);
    }
  }
}

// While a list is still being read the step boundary keeps running on the
// waiting thread; once it throws (a lost carrier, an end signal), the readers
// are stopped and its failure is the one that goes on.
TEST(SideBySide, TheStepBoundaryRunsWhileTheListsAreRead) {
  Lists lists({Read::kEndless, Read::kPasses});
  std::atomic<bool> release{false};
  lists.tests[0].decides = [&](const Tick& tick) {
    while (!release) tick();
    return true;
  };
  // Released from the third tick on: a reader not scheduled before the
  // fourth must still find it, so more ticks may come, never fewer.
  int ticks = 0;
  EXPECT_EQ(FirstDecidingSideBySide(lists.tests, {},
                                    [&] {
                                      if (++ticks >= 3) release = true;
                                    }),
            0);
  EXPECT_GE(ticks, 3);

  Lists endless({Read::kEndless, Read::kEndless, Read::kEndless});
  ticks = 0;
  try {
    FirstDecidingSideBySide(endless.tests, {}, [&] {
      if (++ticks == 2) throw Failure(failure::kPermissionDenied);
    });
    ADD_FAILURE() << "the step boundary's failure was lost";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kPermissionDenied);
  }
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(endless.started, 3);
}

}  // namespace
}  // namespace vl
