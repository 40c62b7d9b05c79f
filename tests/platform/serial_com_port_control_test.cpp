// The Com Port Control client on byte tables: what it sends, what it makes
// of what servers send back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/com_port_control.h"

namespace vl {
namespace {

using rfc2217::Agreement;
using rfc2217::Client;
using rfc2217::Command;

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Taken(Client& c) {
  std::span<const uint8_t> out = c.Output();
  std::string s(out.begin(), out.end());
  c.Sent(out.size());
  return s;
}

void Feed(Client& c, const std::string& bytes) {
  c.Receive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string Read(Client& c) {
  std::string s;
  while (c.Waiting() > 0) s += static_cast<char>(c.Take());
  return s;
}

// ser2net 4.3 and pyserial 3.5 open with these, as recorded on a connection.
const std::string kSer2netOpening =
    B({IAC,  WILL, 3,   IAC, DO, 3,   IAC, WILL, 1,   IAC, DONT, 1,  IAC, DO, 0, IAC,
       WILL, 0,    IAC, DO,  44, IAC, SB,  44,   107, 51,  IAC,  SE, IAC, DO, 3});
const std::string kPyserialOpening =
    B({IAC, WILL, 0,  IAC, WILL, 3,  IAC, DO, 0,   IAC,  WILL, 44,  IAC, DO,
       44,  IAC,  SB, 44,  107,  51, IAC, SE, IAC, WILL, 0,    IAC, DO,  3});

TEST(ComPortControl, OpensWithItsOffers) {
  Client c;
  c.Start();
  EXPECT_EQ(Taken(c), B({IAC, WILL, 44, IAC, WILL, 0, IAC, WILL, 3, IAC, DO, 0, IAC, DO, 3}));
  EXPECT_EQ(c.comPort(), Agreement::kAsked);
  EXPECT_FALSE(c.Settled());
  EXPECT_FALSE(c.modemState().has_value());
}

struct Opening {
  const char* name;
  std::string server;
  std::string replies;  // what the client answers
  std::vector<uint8_t> refused;
};

class ComPortOpening : public testing::TestWithParam<Opening> {};

TEST_P(ComPortOpening, AgreesWhatItOfferedAndRefusesTheRest) {
  const Opening& o = GetParam();
  Client c;
  c.Start();
  Taken(c);
  Feed(c, o.server);
  EXPECT_EQ(Taken(c), o.replies);
  EXPECT_EQ(c.comPort(), Agreement::kYes);
  EXPECT_TRUE(c.Settled());
  EXPECT_TRUE(c.binaryToServer());
  EXPECT_TRUE(c.binaryFromServer());
  EXPECT_TRUE(c.suppressGoAhead());
  EXPECT_EQ(c.refused(), o.refused);
  EXPECT_EQ(c.modemState(), 51);
  EXPECT_EQ(c.broken(), "");
}

const Opening kOpenings[] = {
    // The server's ECHO is refused; its DONT ECHO asks nothing of a client
    // that never offered it.
    {"Ser2net", kSer2netOpening, B({IAC, DONT, 1}), {1}},
    // The server's own COM-PORT-OPTION would have the client take commands.
    {"Pyserial", kPyserialOpening, B({IAC, DONT, 44}), {44}},
    {"OtherOptions",
     B({IAC, DO, 44,  IAC,  DO, 0,   IAC, WILL, 0,   IAC, DO, 3,   IAC, WILL, 3, IAC,
        DO,  24, IAC, WILL, 31, IAC, DO,  1,    IAC, SB,  44, 107, 51,  IAC,  SE}),
     B({IAC, WONT, 24, IAC, DONT, 31, IAC, WONT, 1}),
     {24, 31, 1}},
};

INSTANTIATE_TEST_SUITE_P(Table, ComPortOpening, testing::ValuesIn(kOpenings),
                         [](const testing::TestParamInfo<Opening>& p) { return p.param.name; });

TEST(ComPortControl, AServerThatRefusesTheOption) {
  Client c;
  c.Start();
  Feed(c, B({IAC, DONT, 44, IAC, DO, 0, IAC, WILL, 0}));
  EXPECT_EQ(c.comPort(), Agreement::kNo);
  EXPECT_TRUE(c.Settled());
  EXPECT_EQ(c.broken(), "");
}

TEST(ComPortControl, AServerThatTurnsTheOptionOffLater) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  // What follows in the same read is not taken either, as if it had come
  // in a read of its own.
  Feed(c, B({IAC, DONT, 44}) + "x" + B({IAC, SB, 44, 107, 0x98, IAC, SE, IAC, DO, 24}));
  EXPECT_EQ(Taken(c), B({IAC, WONT, 44}));
  EXPECT_NE(c.broken(), "");
  EXPECT_EQ(c.Waiting(), 0u);
  EXPECT_EQ(c.modemState(), 51);
}

TEST(ComPortControl, ARefusalIsAnsweredOncePerRequest) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  // Asked again, refused again; a request for what is already refused is no
  // change and gets no answer.
  Feed(c, B({IAC, WILL, 1, IAC, WONT, 1, IAC, DONT, 1, IAC, DO, 0}));
  EXPECT_EQ(Taken(c), B({IAC, DONT, 1}));
  EXPECT_EQ(c.refused(), std::vector<uint8_t>{1});
}

TEST(ComPortControl, ServerWithoutBinaryGetsCrNul) {
  Client c;
  c.Start();
  Feed(c, B({IAC, DO, 44, IAC, DONT, 0, IAC, WONT, 0}));
  Taken(c);
  EXPECT_TRUE(c.Settled());
  EXPECT_FALSE(c.binaryToServer());
  const std::string text = "AT\rATI\r\n\xff\r";
  c.SendData({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(Taken(c), "AT\r" + B({0}) + "ATI\r\n\xff\xff\r" + B({0}));
  Feed(c, "OK\r" + B({0}) + "\r\n");
  EXPECT_EQ(Read(c), "OK\r\r\n");
}

TEST(ComPortControl, DataInBinaryBothWays) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  c.SendData({reinterpret_cast<const uint8_t*>(all.data()), all.size()});
  EXPECT_EQ(Taken(c), all.substr(0, 255) + B({IAC, IAC}));
  Feed(c, all.substr(0, 255) + B({IAC, IAC}));
  EXPECT_EQ(Read(c), all);
}

struct Exchange {
  const char* name;
  Command command;
  std::vector<uint8_t> value;
  std::string request;  // the bytes sent
  std::string answer;   // the server's answer
  uint32_t answered;
  bool wellFormed;
};

class ComPortCommands : public testing::TestWithParam<Exchange> {};

TEST_P(ComPortCommands, EachCommandAndItsAnswer) {
  const Exchange& e = GetParam();
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  const uint32_t before =
      e.command == Command::kSetBaudRate
          ? c.AskBaudRate(e.value[0] << 24 | e.value[1] << 16 | e.value[2] << 8 | e.value[3])
          : c.Ask(e.command, e.value);
  EXPECT_EQ(Taken(c), e.request);
  EXPECT_EQ(c.answer(e.command).count, before);
  Feed(c, e.answer);
  EXPECT_EQ(c.answer(e.command).count, before + 1);
  EXPECT_EQ(c.answer(e.command).value, e.answered);
  EXPECT_EQ(c.answer(e.command).wellFormed, e.wellFormed);
}

const Exchange kExchanges[] = {
    {"BaudRate2400",
     Command::kSetBaudRate,
     {0, 0, 9, 96},
     B({IAC, SB, 44, 1, 0, 0, 9, 96, IAC, SE}),
     B({IAC, SB, 44, 101, 0, 0, 9, 96, IAC, SE}),
     2400,
     true},
    {"BaudRateWithIacInIt",
     Command::kSetBaudRate,
     {0, 0, 1, 255},
     B({IAC, SB, 44, 1, 0, 0, 1, 255, 255, IAC, SE}),
     B({IAC, SB, 44, 101, 0, 0, 1, IAC, IAC, IAC, SE}),
     511,
     true},
    {"BaudRateAnsweredOtherwise",
     Command::kSetBaudRate,
     {0, 0, 0x4b, 0},
     B({IAC, SB, 44, 1, 0, 0, 0x4b, 0, IAC, SE}),
     B({IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}),
     9600,
     true},
    {"BaudRateAnswerTooShort",
     Command::kSetBaudRate,
     {0, 0, 9, 96},
     B({IAC, SB, 44, 1, 0, 0, 9, 96, IAC, SE}),
     B({IAC, SB, 44, 101, 9, 96, IAC, SE}),
     0,
     false},
    {"DataSize",
     Command::kSetDataSize,
     {8},
     B({IAC, SB, 44, 2, 8, IAC, SE}),
     B({IAC, SB, 44, 102, 8, IAC, SE}),
     8,
     true},
    {"Parity",
     Command::kSetParity,
     {1},
     B({IAC, SB, 44, 3, 1, IAC, SE}),
     B({IAC, SB, 44, 103, 1, IAC, SE}),
     1,
     true},
    {"StopSize",
     Command::kSetStopSize,
     {1},
     B({IAC, SB, 44, 4, 1, IAC, SE}),
     B({IAC, SB, 44, 104, 1, IAC, SE}),
     1,
     true},
    {"NoFlowControl",
     Command::kSetControl,
     {1},
     B({IAC, SB, 44, 5, 1, IAC, SE}),
     B({IAC, SB, 44, 105, 1, IAC, SE}),
     1,
     true},
    {"HardwareFlowControl",
     Command::kSetControl,
     {3},
     B({IAC, SB, 44, 5, 3, IAC, SE}),
     B({IAC, SB, 44, 105, 3, IAC, SE}),
     3,
     true},
    {"DtrOn",
     Command::kSetControl,
     {8},
     B({IAC, SB, 44, 5, 8, IAC, SE}),
     B({IAC, SB, 44, 105, 8, IAC, SE}),
     8,
     true},
    {"DtrOff",
     Command::kSetControl,
     {9},
     B({IAC, SB, 44, 5, 9, IAC, SE}),
     B({IAC, SB, 44, 105, 9, IAC, SE}),
     9,
     true},
    {"RtsOn",
     Command::kSetControl,
     {11},
     B({IAC, SB, 44, 5, 11, IAC, SE}),
     B({IAC, SB, 44, 105, 11, IAC, SE}),
     11,
     true},
    {"DtrAskedAnswersItsState",
     Command::kSetControl,
     {7},
     B({IAC, SB, 44, 5, 7, IAC, SE}),
     B({IAC, SB, 44, 105, 8, IAC, SE}),
     8,
     true},
    {"ModemStateMask",
     Command::kSetModemStateMask,
     {0x99},
     B({IAC, SB, 44, 11, 0x99, IAC, SE}),
     B({IAC, SB, 44, 111, 0x99, IAC, SE}),
     0x99,
     true},
    {"Purge",
     Command::kPurgeData,
     {1},
     B({IAC, SB, 44, 12, 1, IAC, SE}),
     B({IAC, SB, 44, 112, 1, IAC, SE}),
     1,
     true},
    {"ControlAnswerTooLong",
     Command::kSetControl,
     {8},
     B({IAC, SB, 44, 5, 8, IAC, SE}),
     B({IAC, SB, 44, 105, 8, 8, IAC, SE}),
     0,
     false},
};

INSTANTIATE_TEST_SUITE_P(Table, ComPortCommands, testing::ValuesIn(kExchanges),
                         [](const testing::TestParamInfo<Exchange>& p) { return p.param.name; });

TEST(ComPortControl, AnAnswerSplitAtEveryByte) {
  const std::string answer =
      "ab" + B({IAC, SB, 44, 101, 0, 0, 1, IAC, IAC, IAC, SE, IAC, SB, 44, 107, 0x98, IAC, SE}) +
      "c" + B({IAC, IAC});
  for (size_t cut = 1; cut < answer.size(); ++cut) {
    Client c;
    c.Start();
    Feed(c, kSer2netOpening);
    Feed(c, answer.substr(0, cut));
    Feed(c, answer.substr(cut));
    ASSERT_EQ(c.answer(Command::kSetBaudRate).value, 511u) << cut;
    ASSERT_EQ(c.modemState(), 0x98) << cut;
    ASSERT_EQ(Read(c), "abc\xff") << cut;
  }
}

TEST(ComPortControl, TheModemStateIsTheLastNotified) {
  Client c;
  c.Start();
  Feed(c, B({IAC, DO, 44}));
  EXPECT_FALSE(c.modemState().has_value());
  Feed(c, B({IAC, SB, 44, 107, 0x98, IAC, SE}));
  EXPECT_EQ(c.modemState(), 0x98);
  // DCD gone with CTS on, then DCD gone with nothing else on: the change
  // bit alone carries it.
  Feed(c, B({IAC, SB, 44, 107, 0x18, IAC, SE, IAC, SB, 44, 107, 0x08, IAC, SE}));
  EXPECT_EQ(c.modemState(), 0x08);
  EXPECT_EQ(c.notifications(), 3u);
  // A malformed one is no news.
  Feed(c, B({IAC, SB, 44, 107, IAC, SE, IAC, SB, 44, 107, 0x80, 0x80, IAC, SE}));
  EXPECT_EQ(c.modemState(), 0x08);
  EXPECT_EQ(c.notifications(), 3u);
}

TEST(ComPortControl, APurgeDropsWhatCameBeforeItsAnswer) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Feed(c, "CONNECT 2400\r\n");
  c.Ask(Command::kPurgeData, rfc2217::kPurgeReceived);
  Feed(c, "more" + B({IAC, SB, 44, 112, 1, IAC, SE}) + "y");
  EXPECT_EQ(Read(c), "y");
}

TEST(ComPortControl, AnAnswerToAPurgeNotAskedForDropsNothing) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Feed(c, "keep" + B({IAC, SB, 44, 112, 1, IAC, SE}));
  EXPECT_EQ(Read(c), "keep");
}

TEST(ComPortControl, InputPastItsRoomIsDroppedAndCommandsStillRead) {
  Client c(4);
  c.Start();
  Feed(c, kSer2netOpening);
  Feed(c, "abcdef" + B({IAC, SB, 44, 107, 0x98, IAC, SE}));
  EXPECT_EQ(c.overrun(), 2u);
  EXPECT_EQ(c.modemState(), 0x98);
  EXPECT_EQ(Read(c), "abcd");
  Feed(c, "gh");
  EXPECT_EQ(Read(c), "gh");
}

TEST(ComPortControl, AFloodOfCommandsBreaksTheStream) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += B({IAC, 241});
  Feed(c, flood);
  EXPECT_NE(c.broken().find("Telnet commands"), std::string::npos) << c.broken();
  Feed(c, B({IAC, SB, 44, 107, 0x98, IAC, SE}) + "x");
  EXPECT_EQ(c.modemState(), 51) << "nothing is read once broken";
  EXPECT_EQ(c.Waiting(), 0u);
}

TEST(ComPortControl, ASubNegotiationWithoutEndBreaksTheStream) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Feed(c, B({IAC, SB, 44, 100}) + std::string(10000, 's'));
  EXPECT_NE(c.broken().find("sub-negotiation"), std::string::npos) << c.broken();
}

TEST(ComPortControl, AServerThatNeverReadsItsAnswers) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  // Data between the requests keeps the flood count low; the answers pile up.
  std::string asks;
  for (int i = 0; i < 2000; ++i) asks += "x" + B({IAC, WILL, 24, IAC, DO, 24});
  for (int i = 0; i < 10 && c.broken().empty(); ++i) Feed(c, asks);
  EXPECT_NE(c.broken().find("does not read"), std::string::npos) << c.broken();
  EXPECT_LE(c.Output().size(), 64u * 1024 + 3);
}

TEST(ComPortControl, ASignatureAnswer) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  c.Ask(Command::kSignature, std::span<const uint8_t>());
  EXPECT_EQ(Taken(c), B({IAC, SB, 44, 0, IAC, SE}));
  Feed(c, B({IAC, SB, 44, 100}) + "ser2net" + B({IAC, SE}));
  EXPECT_EQ(c.signature(), "ser2net");
  EXPECT_EQ(c.answer(Command::kSignature).count, 1u);
}

TEST(ComPortControl, ServerRequestsAndOtherOptionsSubNegotiationsAreIgnored) {
  Client c;
  c.Start();
  Feed(c, kSer2netOpening);
  Taken(c);
  // The server asking the client's signature, a line state, a sub-negotiation
  // of another option, codes past the table.
  Feed(c, B({IAC, SB, 44,  0,  IAC, SE,  IAC, SB,  44, 106, 0x60, IAC, SE, IAC, SB,  24, 1,
             IAC, SE, IAC, SB, 44,  113, 1,   IAC, SE, IAC, SB,   44,  5,  9,   IAC, SE}));
  EXPECT_EQ(Taken(c), "");
  EXPECT_EQ(c.answer(Command::kSetControl).count, 0u);
  EXPECT_EQ(c.broken(), "");
}

}  // namespace
}  // namespace vl
