// The chain of stages of one call: every edge from a stage and its outcome
// to the stage that follows, in one table. A stage never calls the next, so
// going back to the opening question builds up no nesting.
#pragma once

#include <string_view>

#include "door/callback/outcome.h"

namespace vl {

enum class Stage {
  kAskToContinue,
  kEnterPhoneNumber,
  kScreenNumber,
  kEnterCallbackPassword,
  kDialBack,
  kCheckCallbackPassword,
  kUpgradeAccount,
  kFinalHangUp,
  kEndDoor,
};

// How the sysop log names a stage ("carrier lost during ...").
constexpr std::string_view StageName(Stage stage) {
  switch (stage) {
    case Stage::kAskToContinue:
      return "the opening question";
    case Stage::kEnterPhoneNumber:
      return "phone number entry";
    case Stage::kScreenNumber:
      return "number screening";
    case Stage::kEnterCallbackPassword:
      return "callback password entry";
    case Stage::kDialBack:
      return "the dial-back";
    case Stage::kCheckCallbackPassword:
      return "the password check";
    case Stage::kUpgradeAccount:
      return "the account upgrade";
    case Stage::kFinalHangUp:
      return "the final hang-up";
    case Stage::kEndDoor:
      break;
  }
  return "the end";
}

struct Edge {
  Stage from;
  Outcome outcome;
  Stage to;
};

inline constexpr Edge kChain[] = {
    {Stage::kAskToContinue, Outcome::kYes, Stage::kEnterPhoneNumber},
    {Stage::kAskToContinue, Outcome::kNo, Stage::kEndDoor},
    {Stage::kEnterPhoneNumber, Outcome::kNumberEntered, Stage::kScreenNumber},
    {Stage::kScreenNumber, Outcome::kAccepted, Stage::kEnterCallbackPassword},
    {Stage::kScreenNumber, Outcome::kLongDistance, Stage::kAskToContinue},
    {Stage::kScreenNumber, Outcome::kAlreadyVerified, Stage::kAskToContinue},
    {Stage::kScreenNumber, Outcome::kRefused, Stage::kEndDoor},
    {Stage::kEnterCallbackPassword, Outcome::kPasswordChosen, Stage::kDialBack},
    {Stage::kDialBack, Outcome::kNo, Stage::kAskToContinue},
    {Stage::kDialBack, Outcome::kConnected, Stage::kCheckCallbackPassword},
    {Stage::kDialBack, Outcome::kGaveUp, Stage::kEndDoor},
    {Stage::kCheckCallbackPassword, Outcome::kPasswordMatched, Stage::kUpgradeAccount},
    {Stage::kCheckCallbackPassword, Outcome::kThreeMisses, Stage::kFinalHangUp},
    {Stage::kUpgradeAccount, Outcome::kDone, Stage::kEndDoor},
    {Stage::kFinalHangUp, Outcome::kDone, Stage::kEndDoor},
};

// The stage after `from` ended with `outcome`; an outcome the table does not
// know for that stage ends the door.
constexpr Stage NextStage(Stage from, Outcome outcome) {
  for (const Edge& e : kChain)
    if (e.from == from && e.outcome == outcome) return e.to;
  return Stage::kEndDoor;
}

}  // namespace vl
