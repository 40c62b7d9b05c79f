// The client's half of the Telnet Com Port Control Option (RFC 2217) as a
// state machine that does no I/O: bytes from the server go in, bytes for it
// come out, and in between it keeps the option negotiation, the server's
// answers, the modem state it notifies and the data received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/telnet.h"

namespace vl::rfc2217 {

// Client to server; the server answers each with the code plus kAnswer.
enum class Command : uint8_t {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr uint8_t kAnswer = 100;
inline constexpr size_t kCommands = 13;

inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopBitsOne = 1;

// SET-CONTROL values.
namespace control {
inline constexpr uint8_t kFlowNone = 1;
inline constexpr uint8_t kFlowHardware = 3;
inline constexpr uint8_t kDtrAsk = 7;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;
}  // namespace control

// The modem state bits, as a 16550's modem status register has them.
namespace modem {
inline constexpr uint8_t kDcd = 0x80;
inline constexpr uint8_t kRi = 0x40;
inline constexpr uint8_t kDsr = 0x20;
inline constexpr uint8_t kCts = 0x10;
inline constexpr uint8_t kDeltaDcd = 0x08;
inline constexpr uint8_t kDeltaCts = 0x01;
}  // namespace modem

// PURGE-DATA: what the server has received from the modem and not sent on.
inline constexpr uint8_t kPurgeReceived = 1;

enum class Agreement { kAsked, kYes, kNo };

// The last answer to one command.
struct Answer {
  uint32_t count = 0;  // answers so far
  uint32_t value = 0;  // the value in use, as the server says
  bool wellFormed = true;
};

class Client : private telnet::Sink {
 public:
  // `inputRoom`: the received bytes kept unread; past it they are dropped,
  // as a UART overruns, while the commands among them are still read.
  explicit Client(size_t inputRoom = 64 * 1024);
  ~Client() override;

  // Queues the opening offers: WILL COM-PORT-OPTION, BINARY and
  // SUPPRESS-GO-AHEAD both ways.
  void Start();
  void Receive(std::span<const uint8_t> bytes);

  // Queues a command; returns the count of its answers so far, so that a
  // wait can tell the answer to this one.
  uint32_t Ask(Command command, std::span<const uint8_t> value);
  uint32_t Ask(Command command, uint8_t value);
  uint32_t AskBaudRate(uint32_t bps);
  // Queues data: IAC doubled, and a bare CR followed by NUL while the server
  // does not take BINARY.
  void SendData(std::span<const uint8_t> data);

  // Bytes queued for the server; Sent(n) when the first n have gone.
  std::span<const uint8_t> Output() const;
  void Sent(size_t n);

  // The option negotiation.
  Agreement comPort() const;
  // Every offer of ours answered (COM-PORT-OPTION and BINARY both ways).
  bool Settled() const;
  bool binaryToServer() const;
  bool binaryFromServer() const;
  bool suppressGoAhead() const;
  // Options the server offered or asked for that were refused, in order.
  const std::vector<uint8_t>& refused() const { return refused_; }

  const Answer& answer(Command command) const;
  // The signature the server answered with.
  const std::string& signature() const { return signature_; }
  // The modem state last notified; none before the first notification.
  std::optional<uint8_t> modemState() const { return modemState_; }
  uint32_t notifications() const { return notifications_; }
  // Why the stream can no longer be trusted; empty while it can.
  const std::string& broken() const { return broken_; }

  // Received data.
  size_t Waiting() const { return count_; }
  // The oldest unread byte; its room is cleared, as a password's bytes
  // pass through here.
  uint8_t Take();
  // Every unread byte dropped, the room cleared.
  void DropInput();
  // Bytes dropped for want of room.
  size_t overrun() const { return overrun_; }

 private:
  enum class Q : uint8_t { kNo, kYes, kWantYes };
  void Data(std::span<const uint8_t> run) override;
  void Other(uint8_t command) override;
  void Option(uint8_t verb, uint8_t option) override;
  void Sub(uint8_t option, std::span<const uint8_t> payload) override;
  void Broken(telnet::Fault fault) override;
  void Reply(uint8_t verb, uint8_t option);
  void Break(std::string why);

  telnet::Parser parser_;
  std::string out_;
  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  std::vector<uint8_t> refused_;
  std::array<Answer, kCommands> answers_{};
  std::string signature_;
  std::optional<uint8_t> modemState_;
  uint32_t notifications_ = 0;
  uint32_t purges_ = 0;  // purges asked and not yet answered
  std::string broken_;
  std::vector<uint8_t> room_;
  size_t head_ = 0;
  size_t count_ = 0;
  size_t overrun_ = 0;
};

// What a modem state says, for the sysop: "DCD on, DSR on, CTS off, RI off".
std::string ModemStateText(uint8_t state);
// An option's name ("ECHO", "option 24").
std::string OptionName(uint8_t option);

}  // namespace vl::rfc2217
