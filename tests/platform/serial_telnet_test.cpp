// The Telnet parser on byte tables: each input's events as text, whole and
// split at every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/telnet.h"

namespace vl {
namespace {

using telnet::Parser;

// The events as one line each; runs of data joined, as split input must
// give the same text as whole input.
class Recorder : public telnet::Sink {
 public:
  void Data(std::span<const uint8_t> run) override {
    if (events.empty() || events.back().rfind("data ", 0) != 0) events.push_back("data ");
    events.back().append(run.begin(), run.end());
  }
  void Other(uint8_t command) override { events.push_back("cmd " + std::to_string(command)); }
  void Option(uint8_t verb, uint8_t option) override {
    const char* names[] = {"WILL", "WONT", "DO", "DONT"};
    events.push_back(std::string(names[verb - telnet::kWill]) + " " + std::to_string(option));
  }
  void Sub(uint8_t option, std::span<const uint8_t> payload) override {
    std::string e = "SB " + std::to_string(option) + ":";
    for (uint8_t b : payload) e += " " + std::to_string(b);
    events.push_back(e);
  }
  void Broken(telnet::Fault fault) override {
    events.push_back(fault == telnet::Fault::kFlood ? "broken flood" : "broken sub");
  }
  std::vector<std::string> events;
};

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> Parse(const std::string& input, bool binary, size_t piece = 0) {
  Parser p;
  p.SetBinary(binary);
  Recorder r;
  if (piece == 0) {
    p.Feed(Bytes(input), r);
  } else {
    for (size_t i = 0; i < input.size(); i += piece) p.Feed(Bytes(input.substr(i, piece)), r);
  }
  return r.events;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

struct Case {
  const char* name;
  std::string input;
  bool binary;
  std::vector<std::string> events;
};

const std::string k256(256, 'x');

const Case kCases[] = {
    {"PlainData", "hello", true, {"data hello"}},
    {"IacIacIsOneDataByte",
     "a" + B({IAC, IAC}) + "b",
     true,
     {"data a\xff"
      "b"}},
    {"Options",
     B({IAC, WILL, 1, IAC, WONT, 3, IAC, DO, 44, IAC, DONT, 0}),
     true,
     {"WILL 1", "WONT 3", "DO 44", "DONT 0"}},
    {"CommandsOfTheirOwn",
     "a" + B({IAC, 241}) + "b" + B({IAC, 249}),
     true,
     {"data a", "cmd 241", "data b", "cmd 249"}},
    {"SubNegotiation", B({IAC, SB, 44, 107, 152, IAC, SE}), true, {"SB 44: 107 152"}},
    {"SubNegotiationIacDoubled",
     B({IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, SE}),
     true,
     {"SB 44: 101 0 0 255"}},
    {"EmptySubNegotiation", B({IAC, SB, 44, IAC, SE}), true, {"SB 44:"}},
    {"SubNegotiationCutShortByACommand",
     B({IAC, SB, 44, 7, IAC, WILL, 1}) + "z",
     true,
     {"WILL 1", "data z"}},
    {"DataBetweenEverything",
     "a" + B({IAC, SB, 44, 1, IAC, SE}) + "b" + B({IAC, DO, 3}) + "c",
     true,
     {"data a", "SB 44: 1", "data b", "DO 3", "data c"}},
    {"NvtCrNulIsCr", "a\r" + B({0}) + "b\r\n", false, {"data a\rb\r\n"}},
    {"NvtCrCrNul", "\r\r" + B({0}), false, {"data \r\r"}},
    {"BinaryKeepsCrNul", "a\r" + B({0}), true, {"data a\r" + B({0})}},
    {"NulAloneIsData", B({0}) + "x", false, {"data " + B({0}) + "x"}},
    {"SubOfTheBoundsLength",
     B({IAC, SB, 44}) + k256 + B({IAC, SE}),
     true,
     {"SB 44:" +
      [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += " 120";
        return s;
      }()}},
    {"SubPastTheBound",
     B({IAC, SB, 44}) + k256 + "y" + B({IAC, SE}) + "after",
     true,
     {"broken sub"}},
    {"SubWithoutEnd", B({IAC, SB, 44, 1}) + std::string(1000, 'q'), true, {"broken sub"}},
};

class TelnetTable : public testing::TestWithParam<Case> {};

TEST_P(TelnetTable, EventsWholeAndSplitAtEveryByte) {
  const Case& c = GetParam();
  EXPECT_EQ(Parse(c.input, c.binary), c.events);
  EXPECT_EQ(Parse(c.input, c.binary, 1), c.events) << "fed a byte at a time";
  for (size_t cut = 1; cut < c.input.size(); ++cut) {
    Parser p;
    p.SetBinary(c.binary);
    Recorder r;
    p.Feed(Bytes(c.input.substr(0, cut)), r);
    p.Feed(Bytes(c.input.substr(cut)), r);
    ASSERT_EQ(r.events, c.events) << "cut after byte " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TelnetTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

std::string Nops(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += B({IAC, 241});
  return s;
}

TEST(Telnet, CommandsWithoutDataAreBounded) {
  std::vector<std::string> events = Parse(Nops(Parser::kMaxCommands + 1) + "late", true);
  ASSERT_EQ(events.size(), Parser::kMaxCommands + 1);
  EXPECT_EQ(events.back(), "broken flood");
}

TEST(Telnet, DataBetweenCommandsStartsTheCountAgain) {
  const std::string input = Nops(Parser::kMaxCommands) + "x" + Nops(Parser::kMaxCommands);
  std::vector<std::string> events = Parse(input, true, 7);
  ASSERT_EQ(events.size(), 2 * Parser::kMaxCommands + 1);
  EXPECT_EQ(events[Parser::kMaxCommands], "data x");
  EXPECT_EQ(events.back(), "cmd 241");
}

TEST(Telnet, AnEscapedIacCountsAsData) {
  std::string input;
  for (size_t i = 0; i < Parser::kMaxCommands; ++i) input += B({IAC, 241, IAC, IAC});
  EXPECT_EQ(Parse(input, true).back(), "data \xff");
}

TEST(Telnet, NothingIsParsedOnceBroken) {
  Parser p;
  Recorder r;
  p.Feed(Bytes(B({IAC, SB, 44}) + std::string(300, 'z')), r);
  p.Feed(Bytes(B({IAC, WILL, 1}) + "data"), r);
  EXPECT_TRUE(p.broken());
  EXPECT_EQ(r.events, std::vector<std::string>{"broken sub"});
}

}  // namespace
}  // namespace vl
