// Throughput of the byte-fed parsers on inputs shaped like the real files:
// a colourful display file for the ANSI.SYS interpreter, and number lists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "door/lists/number_lists.h"
#include "platform/console/ansi.h"
#include "platform/console/screen.h"

namespace {

std::string DisplayFile() {
  std::string s;
  for (int i = 0; i < 2000; ++i) {
    s += "\x1b[1;" + std::to_string(30 + i % 8) + "m\xDB\xDB\xB1\xB0 ";
    s += "\x1b[0;" + std::to_string(40 + i % 8) + "mline " + std::to_string(i);
    s += (i % 3 == 0) ? "\x1b[K\r\n" : "\x1b[2C ";
  }
  return s;
}

std::string Lines(int n, bool verify) {
  std::string s;
  char buf[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%07d\r\n", 3000000 + i);
    s += buf;
    if (verify) s += "  ^-----Caller Number " + std::to_string(i) + "\r\n";
  }
  return s;
}

void BM_AnsiInterpreter(benchmark::State& state) {
  const std::string input = DisplayFile();
  vl::Screen screen;
  vl::AnsiInterpreter ansi(screen);
  for (auto _ : state) {
    ansi.Feed(input);
    benchmark::DoNotOptimize(screen.Row());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_AnsiInterpreter);

// A plain text display file as TYPE puts it on the local screen: 78-column
// lines, each a scroll once the screen is full.
void BM_TypeText(benchmark::State& state) {
  std::string line;
  for (int i = 0; i < 78; ++i) line += static_cast<char>('A' + i % 26);
  line += "\r\n";
  std::string input;
  for (int i = 0; i < 1000; ++i) input += line;
  vl::Screen screen;
  vl::TypeWriter type(screen);
  for (auto _ : state) {
    type.Feed(input);
    benchmark::DoNotOptimize(screen.Row());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_TypeText);

// Sysop art as TYPE puts it on the local screen: each line a colour, a run
// of CP437 blocks, a second colour and text, then CR LF (the shape of the
// display file the fast-reader figure sends).
void BM_TypeArt(benchmark::State& state) {
  std::string input;
  for (int i = 0; i < 1000; ++i) {
    input += "\x1b[1;" + std::to_string(31 + i % 7) + "m";
    for (int k = 0; k < 20; ++k) input += static_cast<char>(0xB0 + (i + k) % 48);
    input += "\x1b[0;" + std::to_string(30 + (i + 3) % 8) + "m Line " + std::to_string(10000 + i) +
             " of the sysop art, colour and blocks \r\n";
  }
  vl::Screen screen;
  vl::TypeWriter type(screen);
  for (auto _ : state) {
    type.Feed(input);
    benchmark::DoNotOptimize(screen.Row());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_TypeArt);

void BM_ListItems(benchmark::State& state) {
  const std::string input = Lines(100000, false);
  for (auto _ : state) {
    vl::ItemReader reader;
    vl::ListItem item;
    std::string_view in = input;
    size_t hits = 0;
    while (reader.Next(in, item)) hits += vl::MatchesPattern(item.text, "5551234");
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ListItems);

void BM_VerifyScan(benchmark::State& state) {
  const std::string input = Lines(100000, true);
  for (auto _ : state) {
    vl::VerifyReader reader("5551234");
    benchmark::DoNotOptimize(reader.Feed(input));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_VerifyScan);

}  // namespace

BENCHMARK_MAIN();
