#include "platform/serial/telnet.h"

namespace vl::telnet {

namespace {
constexpr uint8_t kCarriageReturn = 13;
const uint8_t kEscapedIac[1] = {kIac};
}  // namespace

bool Parser::Counted(Sink& sink) {
  if (++commands_ <= kMaxCommands) return true;
  state_ = State::kBroken;
  sink.Broken(Fault::kFlood);
  return false;
}

void Parser::AfterIac(uint8_t b, Sink& sink) {
  state_ = State::kData;
  if (b == kIac) {
    commands_ = 0;
    sink.Data(kEscapedIac);
  } else if (b >= kWill) {
    verb_ = b;
    state_ = State::kVerb;
  } else if (b == kSb) {
    state_ = State::kSubOption;
  } else if (Counted(sink)) {
    sink.Other(b);
  }
}

void Parser::Feed(std::span<const uint8_t> bytes, Sink& sink) {
  size_t run = 0;  // where the pending run of data starts
  auto flush = [&](size_t end) {
    if (end > run) {
      commands_ = 0;
      sink.Data(bytes.subspan(run, end - run));
    }
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::kBroken:
        return;
      case State::kCr:
        state_ = State::kData;
        if (b == 0) {
          flush(i);
          run = i + 1;
          break;
        }
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          flush(i);
          state_ = State::kCommand;
        } else if (b == kCarriageReturn && !binary_) {
          state_ = State::kCr;
        }
        break;
      case State::kCommand:
        AfterIac(b, sink);
        run = i + 1;
        break;
      case State::kVerb:
        state_ = State::kData;
        if (Counted(sink)) sink.Option(verb_, b);
        run = i + 1;
        break;
      case State::kSubOption:
        subOption_ = b;
        subLength_ = 0;
        state_ = State::kSub;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
          break;
        }
        [[fallthrough]];
      case State::kSubIac:
        if (state_ == State::kSubIac && b != kIac) {
          if (b == kSe) {
            state_ = State::kData;
            if (Counted(sink)) sink.Sub(subOption_, std::span(sub_.data(), subLength_));
            run = i + 1;
            break;
          }
          // IAC and a command inside a sub-negotiation cuts it short: the
          // piece is dropped and the command taken as it stands.
          AfterIac(b, sink);
          run = i + 1;
          break;
        }
        if (subLength_ == kMaxSub) {
          state_ = State::kBroken;
          sink.Broken(Fault::kSubTooLong);
          return;
        }
        sub_[subLength_++] = b;
        state_ = State::kSub;
        break;
    }
  }
  if (state_ == State::kData || state_ == State::kCr) flush(bytes.size());
}

}  // namespace vl::telnet
