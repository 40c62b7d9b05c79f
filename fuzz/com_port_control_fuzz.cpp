// A server's bytes through the Com Port Control client, whole and in pieces:
// both must come to the same data, answers, modem state and replies, and
// nothing may grow past its bounds however the server talks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/serial/com_port_control.h"

namespace {

using vl::rfc2217::Client;
using vl::rfc2217::Command;

constexpr size_t kRoom = 512;

// What the client made of it all, as one text.
std::string Outcome(Client& c) {
  std::string s;
  while (c.Waiting() > 0) s += static_cast<char>(c.Take());
  s += '|';
  s.append(reinterpret_cast<const char*>(c.Output().data()), c.Output().size());
  s += '|' + std::to_string(c.modemState().value_or(-1)) + '|' + c.broken() + '|' +
       std::to_string(c.overrun()) + '|' + std::to_string(static_cast<int>(c.comPort())) + '|' +
       c.signature();
  for (size_t i = 0; i < vl::rfc2217::kCommands; ++i) {
    const vl::rfc2217::Answer& a = c.answer(static_cast<Command>(i));
    s += '|' + std::to_string(a.count) + ',' + std::to_string(a.value) + ',' +
         std::to_string(a.wellFormed);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes say where the pieces end; a purge is asked first so
  // that its answer has something to drop.
  const unsigned cuts = data[0] | (data[1] << 8);
  std::span<const uint8_t> bytes(data + 2, size - 2);
  Client whole(kRoom), split(kRoom);
  for (Client* c : {&whole, &split}) {
    c->Start();
    c->Ask(Command::kPurgeData, vl::rfc2217::kPurgeReceived);
  }
  whole.Receive(bytes);
  size_t from = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (((cuts >> (i % 16)) & 1) == 0) continue;
    split.Receive(bytes.subspan(from, i + 1 - from));
    from = i + 1;
  }
  split.Receive(bytes.subspan(from));
  if (whole.Waiting() > kRoom || whole.Output().size() > 64 * 1024 + 64) __builtin_trap();
  if (Outcome(whole) != Outcome(split)) __builtin_trap();
  return 0;
}
