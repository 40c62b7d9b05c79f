#include "tests/support/sim_line.h"

#include <algorithm>

namespace vl::test {

SimLine::SimLine(VirtualClock& clock) : clock_(clock) {}

void SimLine::Log(std::string entry) {
  log.push_back(std::move(entry));
  logTimes.push_back(clock_.Monotonic());
}

namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void SimLine::Open(const LineSettings& line) {
  isOpen = everOpened = true;
  openPort = line.port;
  openSpeed = line.speed;
  openHandshake = line.handshake == Handshake::kHardware ? 2 : 0;
  Log("open " + std::to_string(openPort) + " " + std::to_string(openSpeed) + " " +
      std::to_string(openHandshake));
}

void SimLine::SetSendMode(SendMode mode) {
  watchMode = mode == SendMode::kDropWithoutCarrier ? 1 : 0;
  Log("watch " + std::to_string(watchMode));
}

CallerTerminal* SimLine::onLine() {
  if (link_ == Link::kCaller) return caller_.get();
  if (link_ == Link::kCallee) return callee_.get();
  return nullptr;
}

void SimLine::SendText(std::string_view text) {
  if (onSend) onSend(text);
  if (!cts_) {
    if (watchMode == 1 && !dcd_) return;
    // Wait for CTS as the UART would, in the port's slices with its send
    // tick after each; a test that never raises it fails here.
    if (onCtsHold) onCtsHold();
    double waited = 0;
    while (!cts_ && waited < 3600) {
      // The door's spare work first, as the real port does it.
      if (SpareWork()) {
        SendTick();
        continue;
      }
      clock_.Advance(0.01);
      waited += 0.01;
      if (watchMode == 1 && !dcd_) return;
      SendTick();
    }
    if (!cts_) return;
  }
  double quietFor = sendTimes.empty() ? 1e9 : clock_.Monotonic() - sendTimes.back();
  sent += text;
  sends.emplace_back(text);
  sendTimes.push_back(clock_.Monotonic());
  CallerTerminal* party = onLine();
  if (party == nullptr || text.find("+++") != std::string_view::npos) Log("send " + Escaped(text));
  if (party) party->Receive(text);
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!command_.empty()) ModemCommand(command_);
      command_.clear();
    } else if (command_.size() < 256) {
      command_ += c;
    }
  }
  if (text == "+++") {
    // A lone escape is no part of the next line.
    command_.clear();
    if (quietFor >= guardTime) GuardedEscape();
  }
  CheckExpectations();
}

void SimLine::GuardedEscape() {
  if (carrierIgnoresHangUp || escape == Escape::kNone) return;
  if (link_ != Link::kCaller && link_ != Link::kCallee) return;
  size_t count = sends.size();
  clock_.Schedule(guardTime, [this, count] {
    // Anything sent within the guard time after "+++" makes it data.
    if (sends.size() != count) return;
    commandMode_ = true;
    Log("escape");
  });
}

void SimLine::ModemCommand(const std::string& line) {
  if (commandMode_ && line.rfind("ATH", 0) == 0) {
    commandMode_ = false;
    Log("hangup command");
    long gen = generation_;
    clock_.Schedule(escapedHangUpDelay, [this, gen] {
      if (generation_ == gen) DropLine("ath");
    });
    return;
  }
  if (line.find("+++ATH") != std::string::npos) {
    Log("hangup command");
    if (!carrierIgnoresHangUp && escape == Escape::kAny) DropLine("ath");
    if (carrierAfterHangUpCommand > 0) {
      --carrierAfterHangUpCommand;
      dcd_ = true;
      Log("carrier up");
    }
    return;
  }
  // Commands reach the modem only while it is not connected.
  if (link_ == Link::kCaller || link_ == Link::kCallee) return;
  if (line.rfind("AT", 0) != 0) return;
  size_t d = line.find('D', 2);
  if (d == std::string::npos) return;
  std::string number;
  for (char c : line.substr(d + 1))
    if (c >= '0' && c <= '9') number += c;
  ++dials;
  Log("dial " + number);
  link_ = Link::kRinging;
  long gen = ++generation_;
  auto it = callees_.find(number);
  if (it == callees_.end() || !it->second.answers) return;
  Callee callee = it->second;
  clock_.Schedule(callee.answerAfter, [this, gen, callee] {
    if (generation_ != gen || link_ != Link::kRinging) return;
    callee_ = std::make_unique<CallerTerminal>();
    link_ = Link::kCallee;
    dcd_ = true;
    Log("connect");
    expect_.clear();
    searchFrom_ = 0;
    for (const auto& [text, keys] : callee.script) expect_.push_back({text, keys, 0.1});
    std::string connect = "CONNECT 2400\r\n";
    in_.insert(in_.end(), connect.begin(), connect.end());
    if (callee.hangUpAfter >= 0) HangUp(callee.hangUpAfter);
  });
}

void SimLine::DropLine(const char* why) {
  ++generation_;
  if (link_ != Link::kNone) Log(std::string("line dropped (") + why + ")");
  link_ = Link::kNone;
  dcd_ = false;
}

bool SimLine::DataWaiting() {
  return !in_.empty();
}

uint8_t SimLine::ReadByte() {
  if (in_.empty()) return 0;
  uint8_t b = in_.front();
  in_.pop_front();
  return b;
}

void SimLine::FlushInput() {
  in_.clear();
  Log("flush");
}

void SimLine::SetDtr(bool on) {
  if (dtr == on) return;
  dtr = on;
  Log("dtr " + std::to_string(on));
  if (on || !modemLines) return;
  ++dtrDrops;
  if (carrierIgnoresHangUp || dtrIgnored) return;
  long gen = generation_;
  clock_.Schedule(dtrHangUpDelay, [this, gen] {
    if (generation_ == gen) DropLine("dtr");
  });
}

void SimLine::Close() {
  isOpen = false;
  Log("close");
}

void SimLine::Deliver(std::string_view bytes) {
  in_.insert(in_.end(), bytes.begin(), bytes.end());
}

void SimLine::Type(std::string_view bytes, double delay) {
  std::string b(bytes);
  CallerTerminal* who = onLine();
  clock_.Schedule(delay, [this, b, who] {
    // Keys typed by someone no longer on line go nowhere.
    if (who != nullptr && who == onLine()) Deliver(b);
  });
}

void SimLine::When(std::string text, std::string keys, double delay) {
  expect_.push_back({std::move(text), std::move(keys), delay});
  CheckExpectations();
}

void SimLine::CheckExpectations() {
  CallerTerminal* t = onLine();
  while (t && !expect_.empty()) {
    size_t at = t->raw.find(expect_.front().text, searchFrom_);
    if (at == std::string::npos) return;
    searchFrom_ = at + expect_.front().text.size();
    Expect e = std::move(expect_.front());
    expect_.pop_front();
    if (e.hangUp) {
      HangUp(e.delay);
    } else {
      Type(e.keys, e.delay);
    }
  }
}

void SimLine::HangUpWhen(std::string text, double delay) {
  expect_.push_back({std::move(text), "", delay, true});
  CheckExpectations();
}

void SimLine::HangUp(double delay) {
  CallerTerminal* who = onLine();
  clock_.Schedule(delay, [this, who] {
    if (who != nullptr && who == onLine()) DropLine("far end");
  });
}

}  // namespace vl::test
