// The stage chain the door runs: each stage, each way it can end, and where
// that leads.
#include "door/run/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace vl {
namespace {

using S = Stage;
using O = Outcome;

struct Expected {
  Stage from;
  Outcome outcome;
  Stage to;
};

const Expected kRun[] = {
    // Opening question: yes, phone number entry; no, the end.
    {S::kAskToContinue, O::kYes, S::kEnterPhoneNumber},
    {S::kAskToContinue, O::kNo, S::kEndDoor},
    // Ten digits and ENTER: screening.
    {S::kEnterPhoneNumber, O::kNumberEntered, S::kScreenNumber},
    // LONG and DUPE lead back to the question, a refused number to the end.
    {S::kScreenNumber, O::kLongDistance, S::kAskToContinue},
    {S::kScreenNumber, O::kAlreadyVerified, S::kAskToContinue},
    {S::kScreenNumber, O::kRefused, S::kEndDoor},
    {S::kScreenNumber, O::kAccepted, S::kEnterCallbackPassword},
    // A callback limit reached, at screening or (another node first) at the
    // disconnect question: back to the opening question, as LONG.
    {S::kScreenNumber, O::kLimitReached, S::kAskToContinue},
    {S::kDialBack, O::kLimitReached, S::kAskToContinue},
    // The two entries agree: the disconnect question.
    {S::kEnterCallbackPassword, O::kPasswordChosen, S::kDialBack},
    // "No" to it: back to the opening question.
    {S::kDialBack, O::kNo, S::kAskToContinue},
    {S::kDialBack, O::kConnected, S::kCheckCallbackPassword},
    {S::kDialBack, O::kGaveUp, S::kEndDoor},
    {S::kCheckCallbackPassword, O::kPasswordMatched, S::kUpgradeAccount},
    {S::kCheckCallbackPassword, O::kThreeMisses, S::kFinalHangUp},
    {S::kUpgradeAccount, O::kDone, S::kEndDoor},
    {S::kFinalHangUp, O::kDone, S::kEndDoor},
};

auto Key(Stage from, Outcome outcome, Stage to) {
  return std::make_tuple(static_cast<int>(from), static_cast<int>(outcome), static_cast<int>(to));
}

TEST(StageChain, HoldsExactlyTheEdgesOfACall) {
  std::vector<std::tuple<int, int, int>> table, run;
  for (const Edge& e : kChain) table.push_back(Key(e.from, e.outcome, e.to));
  for (const Expected& e : kRun) run.push_back(Key(e.from, e.outcome, e.to));
  std::sort(table.begin(), table.end());
  std::sort(run.begin(), run.end());
  EXPECT_EQ(table, run);
  for (const Expected& e : kRun)
    EXPECT_EQ(NextStage(e.from, e.outcome), e.to)
        << static_cast<int>(e.from) << " " << static_cast<int>(e.outcome);
}

// The road of a typical call, and the round trips back to the question.
TEST(StageChain, WalksTheRoadsOfACall) {
  struct Road {
    const char* what;
    std::vector<Outcome> outcomes;
    std::vector<Stage> stages;  // entered after the opening question
  };
  const Road roads[] = {
      {"verified",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kConnected,
        O::kPasswordMatched, O::kDone},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kCheckCallbackPassword, S::kUpgradeAccount, S::kEndDoor}},
      {"long distance, then no",
       {O::kYes, O::kNumberEntered, O::kLongDistance, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kAskToContinue, S::kEndDoor}},
      {"three misses",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kConnected,
        O::kThreeMisses, O::kDone},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kCheckCallbackPassword, S::kFinalHangUp, S::kEndDoor}},
      {"no at the disconnect question",
       {O::kYes, O::kNumberEntered, O::kAccepted, O::kPasswordChosen, O::kNo},
       {S::kEnterPhoneNumber, S::kScreenNumber, S::kEnterCallbackPassword, S::kDialBack,
        S::kAskToContinue}},
  };
  for (const Road& r : roads) {
    Stage at = kFirstStage;
    std::vector<Stage> entered;
    for (Outcome o : r.outcomes) {
      at = NextStage(at, o);
      entered.push_back(at);
    }
    EXPECT_EQ(entered, r.stages) << r.what;
  }
}

// A row no edge leads to would be a stage the door can never run.
TEST(StageChain, EveryStageOfTheTableIsReachedFromTheOpeningQuestion) {
  std::vector<Stage> reached = {kFirstStage};
  for (size_t i = 0; i < reached.size(); ++i)
    for (const Edge& e : kChain)
      if (e.from == reached[i] && std::find(reached.begin(), reached.end(), e.to) == reached.end())
        reached.push_back(e.to);
  EXPECT_EQ(kFirstStage, S::kAskToContinue);
  for (const StageRow& row : kStages)
    EXPECT_NE(std::find(reached.begin(), reached.end(), row.stage), reached.end()) << row.name;
  EXPECT_NE(std::find(reached.begin(), reached.end(), S::kEndDoor), reached.end());
}

TEST(StageChain, AnOutcomeAStageCannotHaveEndsTheDoor) {
  EXPECT_EQ(NextStage(S::kEnterPhoneNumber, O::kYes), S::kEndDoor);
  EXPECT_EQ(NextStage(S::kUpgradeAccount, O::kThreeMisses), S::kEndDoor);
}

}  // namespace
}  // namespace vl
