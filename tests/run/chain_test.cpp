// The stage chain the door runs, walked by its own table: the roads of a
// call and what each says of its ending, and every stage reached from the
// opening question and leading on to the end.
#include "door/run/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vl {
namespace {

using S = Stage;
using O = Outcome;

// The stages entered from the opening question by `outcomes`, and the
// ending the edges taken leave.
struct Walked {
  std::vector<Stage> stages;
  Ending ending = Ending::kAnsweredNo;
};

Walked Walk(const std::vector<Outcome>& outcomes) {
  Walked w;
  Stage at = kFirstStage;
  for (Outcome o : outcomes) {
    const Edge& e = EdgeOf(at, o);
    if (e.ending) w.ending = *e.ending;
    at = e.to;
    w.stages.push_back(at);
  }
  return w;
}

TEST(StageChain, WalksTheRoadsOfACall) {
  struct Road {
    const char* what;
    std::vector<Outcome> outcomes;
    std::vector<Stage> stages;  // entered after the opening question
    Ending ending;
  };
  const Road roads[] = {
      {"verified",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kHangUp, O::kConnected,
        O::kGreeted, O::kPasswordMatched, O::kDone},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kHangUpAndDialBack, S::kGreetCallee, S::kCheckCallbackPassword, S::kUpgradeAccount,
        S::kEndDoor},
       Ending::kVerified},
      {"a local session is greeted without a dial",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kLocalSession},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kGreetCallee},
       Ending::kAnsweredNo},
      {"long distance, then no",
       {O::kYes, O::kNumberEntered, O::kLongDistance, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kAskToContinue, S::kEndDoor},
       Ending::kLongDistance},
      {"already verified, then no",
       {O::kYes, O::kNumberEntered, O::kAlreadyVerified, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kAskToContinue, S::kEndDoor},
       Ending::kAlreadyVerified},
      // An accepted number clears what an earlier round said.
      {"long distance, then accepted, then no at the disconnect question",
       {O::kYes, O::kNumberEntered, O::kLongDistance, O::kYes, O::kNumberEntered, O::kAccepted,
        O::kPasswordChosen, O::kNo, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kAskToContinue, S::kEnterPhoneNumber,
        S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack, S::kAskToContinue, S::kEndDoor},
       Ending::kAnsweredNo},
      {"a callback limit at screening, then no",
       {O::kYes, O::kNumberEntered, O::kLimitReached, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kAskToContinue, S::kEndDoor},
       Ending::kLimitReached},
      {"a callback limit another node reached first, then no",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kLimitReached, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kAskToContinue, S::kEndDoor},
       Ending::kLimitReached},
      {"refused",
       {O::kYes, O::kNumberEntered, O::kRefused},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEndDoor},
       Ending::kRefused},
      {"every attempt failed",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kHangUp, O::kGaveUp},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kHangUpAndDialBack, S::kEndDoor},
       Ending::kGaveUpDialling},
      {"three misses",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kHangUp, O::kConnected,
        O::kGreeted, O::kThreeMisses, O::kDone},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kHangUpAndDialBack, S::kGreetCallee, S::kCheckCallbackPassword, S::kFinalHangUp,
        S::kEndDoor},
       Ending::kThreeWrongPasswords},
      {"no at once", {O::kNo}, {S::kEndDoor}, Ending::kAnsweredNo},
  };
  for (const Road& r : roads) {
    SCOPED_TRACE(r.what);
    const Walked w = Walk(r.outcomes);
    EXPECT_EQ(w.stages, r.stages);
    EXPECT_EQ(w.ending, r.ending);
  }
}

// A row no edge leads to would be a stage the door can never run; a stage
// from which the end cannot be reached, one a call could never leave.
TEST(StageChain, EveryStageIsReachedAndLeadsOnToTheEnd) {
  std::vector<Stage> reached = {kFirstStage};
  for (size_t i = 0; i < reached.size(); ++i) {
    if (reached[i] == S::kEndDoor) continue;
    for (const Edge& e : RowOf(reached[i]).next)
      if (std::find(reached.begin(), reached.end(), e.to) == reached.end()) reached.push_back(e.to);
  }
  for (const StageRow& row : kStages)
    EXPECT_NE(std::find(reached.begin(), reached.end(), row.stage), reached.end()) << row.name;
  EXPECT_NE(std::find(reached.begin(), reached.end(), S::kEndDoor), reached.end());

  for (const StageRow& row : kStages) {
    std::vector<Stage> ahead = {row.stage};
    for (size_t i = 0; i < ahead.size() && ahead[i] != S::kEndDoor; ++i)
      for (const Edge& e : RowOf(ahead[i]).next)
        if (std::find(ahead.begin(), ahead.end(), e.to) == ahead.end()) ahead.push_back(e.to);
    EXPECT_NE(std::find(ahead.begin(), ahead.end(), S::kEndDoor), ahead.end()) << row.name;
  }
}

// The carrier watch is off while the modem is hung up and dialled, and only
// then: a caller who hangs up at any other stage is a carrier loss.
TEST(StageChain, TheWatchIsOffOnlyWhileTheModemIsDialled) {
  for (const StageRow& row : kStages)
    EXPECT_EQ(row.watch == Watch::kOff, row.stage == S::kHangUpAndDialBack) << row.name;
}

}  // namespace
}  // namespace vl
