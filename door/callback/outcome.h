// How a stage of the call ended. The run's table of edges turns a stage and
// its outcome into the stage that follows.
#pragma once

namespace vl {

enum class Outcome {
  kYes,  // the opening or the disconnect question
  kNo,
  kNumberEntered,
  kAccepted,  // screening
  kLongDistance,
  kAlreadyVerified,
  kRefused,
  kLimitReached,  // screening, or the dial-back when another node came first
  kPasswordChosen,
  kConnected,  // dial-back
  kGaveUp,
  kPasswordMatched,  // the check after the callback
  kThreeMisses,
  kDone,
};

}  // namespace vl
