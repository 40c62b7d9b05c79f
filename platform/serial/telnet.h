// Telnet (RFC 854, 855) as a byte-fed parser: bytes in, events out, no
// I/O. Its state lasts from one Feed to the next, so a command or a
// sub-negotiation split across reads parses as if it came whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vl::telnet {

inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kGoAhead = 249;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

enum class Fault {
  kSubTooLong,  // a sub-negotiation past the bound, or one that never ends
  kFlood,       // commands past the bound with no data between them
};

class Sink {
 public:
  virtual ~Sink() = default;
  // A run of data bytes, IAC IAC undone; it points into the bytes fed and
  // lasts only for the call.
  virtual void Data(std::span<const uint8_t> run) = 0;
  // A command of its own (NOP, GA, ...): IAC and one byte.
  virtual void Other(uint8_t command) = 0;
  // WILL, WONT, DO or DONT and the option.
  virtual void Option(uint8_t verb, uint8_t option) = 0;
  // IAC SB option payload IAC SE, IAC IAC in the payload undone.
  virtual void Sub(uint8_t option, std::span<const uint8_t> payload) = 0;
  // The stream broke a bound; nothing more is parsed after it.
  virtual void Broken(Fault fault) = 0;
};

class Parser {
 public:
  // A payload longer than kMaxSub bytes, or more than kMaxCommands commands
  // in a row with no data byte between them, breaks the stream: a server
  // may talk without end, but never into memory or time without bound.
  static constexpr size_t kMaxSub = 256;
  static constexpr size_t kMaxCommands = 4096;

  void Feed(std::span<const uint8_t> bytes, Sink& sink);
  // Whether the far end sends in BINARY; until it does, a CR it sends is
  // followed by NUL or LF, and the NUL stands for nothing (RFC 854).
  void SetBinary(bool binary) { binary_ = binary; }
  bool broken() const { return state_ == State::kBroken; }

 private:
  enum class State { kData, kCr, kCommand, kVerb, kSubOption, kSub, kSubIac, kBroken };
  bool Counted(Sink& sink);
  void AfterIac(uint8_t b, Sink& sink);
  State state_ = State::kData;
  bool binary_ = false;
  uint8_t verb_ = 0;
  uint8_t subOption_ = 0;
  size_t commands_ = 0;
  size_t subLength_ = 0;
  std::array<uint8_t, kMaxSub> sub_{};
};

}  // namespace vl::telnet
