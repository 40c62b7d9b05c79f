#include "platform/serial/com_port_control.h"

#include <string.h>

#include <algorithm>

namespace vl::rfc2217 {

namespace {

using namespace telnet;

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;

// Replies queued past this are a server that never reads what it asks for.
constexpr size_t kMaxOutput = 64 * 1024;

bool WantedHere(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// The server's own COM-PORT-OPTION would have us take its commands: no.
bool WantedThere(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void PutEscaped(std::string& out, uint8_t b) {
  out += static_cast<char>(b);
  if (b == kIac) out += static_cast<char>(kIac);
}

// An answer's value length, by command: the baud rate is four bytes in
// network order, the signature any text, every other one byte.
bool Fits(rfc2217::Command c, size_t length) {
  if (c == rfc2217::Command::kSignature) return true;
  if (c == rfc2217::Command::kSetBaudRate) return length == 4;
  return length == 1;
}

}  // namespace

Client::Client(size_t inputRoom) : room_(inputRoom) {}

Client::~Client() {
  DropInput();
}

void Client::Start() {
  us_[kComPort] = us_[kBinary] = us_[kSuppressGoAhead] = Q::kWantYes;
  him_[kBinary] = him_[kSuppressGoAhead] = Q::kWantYes;
  for (uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) Reply(kWill, option);
  for (uint8_t option : {kBinary, kSuppressGoAhead}) Reply(kDo, option);
}

void Client::Receive(std::span<const uint8_t> bytes) {
  if (broken_.empty()) parser_.Feed(bytes, *this);
}

uint32_t Client::Ask(rfc2217::Command command, std::span<const uint8_t> value) {
  const auto code = static_cast<uint8_t>(command);
  out_ += static_cast<char>(kIac);
  out_ += static_cast<char>(kSb);
  out_ += static_cast<char>(kComPort);
  out_ += static_cast<char>(code);
  for (uint8_t b : value) PutEscaped(out_, b);
  out_ += static_cast<char>(kIac);
  out_ += static_cast<char>(kSe);
  if (command == rfc2217::Command::kPurgeData) ++purges_;
  return answers_[code].count;
}

uint32_t Client::Ask(rfc2217::Command command, uint8_t value) {
  return Ask(command, std::span(&value, 1));
}

uint32_t Client::AskBaudRate(uint32_t bps) {
  const uint8_t value[4] = {static_cast<uint8_t>(bps >> 24), static_cast<uint8_t>(bps >> 16),
                            static_cast<uint8_t>(bps >> 8), static_cast<uint8_t>(bps)};
  return Ask(rfc2217::Command::kSetBaudRate, value);
}

void Client::SendData(std::span<const uint8_t> data) {
  const bool binary = binaryToServer();
  for (size_t i = 0; i < data.size(); ++i) {
    PutEscaped(out_, data[i]);
    if (!binary && data[i] == kCarriageReturn && (i + 1 == data.size() || data[i + 1] != kLineFeed))
      out_ += '\0';
  }
}

std::span<const uint8_t> Client::Output() const {
  return {reinterpret_cast<const uint8_t*>(out_.data()), out_.size()};
}

void Client::Sent(size_t n) {
  out_.erase(0, n);
}

Agreement Client::comPort() const {
  switch (us_[kComPort]) {
    case Q::kYes:
      return Agreement::kYes;
    case Q::kNo:
      return Agreement::kNo;
    case Q::kWantYes:
      break;
  }
  return Agreement::kAsked;
}

bool Client::Settled() const {
  return us_[kComPort] != Q::kWantYes && us_[kBinary] != Q::kWantYes &&
         him_[kBinary] != Q::kWantYes;
}

bool Client::binaryToServer() const {
  return us_[kBinary] == Q::kYes;
}

bool Client::binaryFromServer() const {
  return him_[kBinary] == Q::kYes;
}

bool Client::suppressGoAhead() const {
  return us_[kSuppressGoAhead] == Q::kYes && him_[kSuppressGoAhead] == Q::kYes;
}

const Answer& Client::answer(rfc2217::Command command) const {
  return answers_[static_cast<uint8_t>(command)];
}

uint8_t Client::Take() {
  if (count_ == 0) return 0;
  uint8_t b = room_[head_];
  room_[head_] = 0;
  head_ = (head_ + 1) % room_.size();
  --count_;
  return b;
}

void Client::DropInput() {
  if (!room_.empty()) explicit_bzero(room_.data(), room_.size());
  head_ = count_ = 0;
}

void Client::Data(std::span<const uint8_t> run) {
  // Once broken nothing more is taken, however the bytes were cut.
  if (!broken_.empty()) return;
  for (uint8_t b : run) {
    if (count_ == room_.size()) {
      ++overrun_;
      continue;
    }
    room_[(head_ + count_) % room_.size()] = b;
    ++count_;
  }
}

// NOP, GA and the rest carry nothing the line needs.
void Client::Other(uint8_t) {}

void Client::Option(uint8_t verb, uint8_t option) {
  if (!broken_.empty()) return;
  const bool his = verb == kWill || verb == kWont;
  const bool on = verb == kWill || verb == kDo;
  Q& q = his ? him_[option] : us_[option];
  const bool wanted = his ? WantedThere(option) : WantedHere(option);
  // Only a change of state is answered, so two ends never loop (RFC 854).
  switch (q) {
    case Q::kNo:
      if (!on) return;
      if (wanted) {
        q = Q::kYes;
        Reply(his ? kDo : kWill, option);
      } else {
        if (std::find(refused_.begin(), refused_.end(), option) == refused_.end())
          refused_.push_back(option);
        Reply(his ? kDont : kWont, option);
      }
      break;
    case Q::kYes:
      if (on) return;
      q = Q::kNo;
      Reply(his ? kDont : kWont, option);
      if (!his && option == kComPort) Break("the server turned the Com Port Control Option off");
      break;
    case Q::kWantYes:
      q = on ? Q::kYes : Q::kNo;
      break;
  }
  if (option == kBinary) parser_.SetBinary(binaryFromServer());
}

void Client::Sub(uint8_t option, std::span<const uint8_t> payload) {
  if (!broken_.empty()) return;
  if (option != kComPort || payload.empty() || payload[0] < kAnswer ||
      payload[0] >= kAnswer + kCommands)
    return;
  const auto command = static_cast<rfc2217::Command>(payload[0] - kAnswer);
  std::span<const uint8_t> value = payload.subspan(1);
  if (command == rfc2217::Command::kNotifyModemState) {
    if (value.size() != 1) return;
    modemState_ = value[0];
    ++notifications_;
    return;
  }
  if (command == rfc2217::Command::kNotifyLineState) return;
  Answer& a = answers_[static_cast<uint8_t>(command)];
  ++a.count;
  a.wellFormed = Fits(command, value.size());
  a.value = 0;
  if (a.wellFormed && command != rfc2217::Command::kSignature)
    for (uint8_t b : value) a.value = a.value << 8 | b;
  if (command == rfc2217::Command::kSignature) signature_.assign(value.begin(), value.end());
  // Whatever came before the answer to a purge was received before it.
  if (command == rfc2217::Command::kPurgeData && purges_ > 0) {
    --purges_;
    DropInput();
  }
}

void Client::Broken(telnet::Fault fault) {
  Break(fault == telnet::Fault::kSubTooLong
            ? "a sub-negotiation of more than " + std::to_string(Parser::kMaxSub) +
                  " bytes, or one without end"
            : "more than " + std::to_string(Parser::kMaxCommands) +
                  " Telnet commands with no data between them");
}

void Client::Reply(uint8_t verb, uint8_t option) {
  if (out_.size() > kMaxOutput) {
    Break("the server does not read the answers to its own negotiation");
    return;
  }
  out_ += static_cast<char>(kIac);
  out_ += static_cast<char>(verb);
  out_ += static_cast<char>(option);
}

void Client::Break(std::string why) {
  if (broken_.empty()) broken_ = std::move(why);
}

std::string ModemStateText(uint8_t state) {
  auto onOff = [&](uint8_t bit) { return (state & bit) ? "on" : "off"; };
  return std::string("DCD ") + onOff(modem::kDcd) + ", DSR " + onOff(modem::kDsr) + ", CTS " +
         onOff(modem::kCts) + ", RI " + onOff(modem::kRi);
}

std::string OptionName(uint8_t option) {
  switch (option) {
    case kBinary:
      return "BINARY";
    case kEcho:
      return "ECHO";
    case kSuppressGoAhead:
      return "SUPPRESS-GO-AHEAD";
    case kComPort:
      return "COM-PORT-OPTION";
    default:
      return "option " + std::to_string(option);
  }
}

}  // namespace vl::rfc2217
