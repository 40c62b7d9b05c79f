// How a stage of the call ended. Each stage's return type names the
// outcomes it can have (OneOf), so returning another does not compile; the
// stage's row in the run's table has an edge for each, and the compiler
// checks that too.
#pragma once

#include <array>
#include <span>

namespace vl {

enum class Outcome {
  kYes,  // the opening question
  kNo,   // the opening or the disconnect question
  kNumberEntered,
  kAccepted,  // screening
  kLongDistance,
  kAlreadyVerified,
  kRefused,
  kLimitReached,  // screening, or the dial-back when another node came first
  kPasswordChosen,
  kHangUp,        // the disconnect question: yes, with a modem to hang up
  kLocalSession,  // the same, with no line: nothing to dial
  kConnected,     // dial-back
  kGaveUp,
  kGreeted,
  kPasswordMatched,  // the check after the callback
  kThreeMisses,
  kDone,
};

// A stage's result: one of the outcomes `Declared`, checked where the code
// compiles (`return Outcome::kNo;` in a stage that cannot say no is an error).
template <Outcome... Declared>
class OneOf {
 public:
  consteval OneOf(Outcome outcome) : outcome_(outcome) {
    if (((outcome != Declared) && ...)) throw "an outcome the stage does not declare";
  }
  constexpr Outcome outcome() const { return outcome_; }
  static constexpr std::array<Outcome, sizeof...(Declared)> kDeclared = {Declared...};

 private:
  Outcome outcome_;
};

}  // namespace vl
