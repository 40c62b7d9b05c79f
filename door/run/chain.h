// The chain of stages of one call, as the door runs it: one row for each
// stage (its name and its function) and every edge from a stage and its
// outcome to the stage that follows. A stage never calls the next, so going
// back to the opening question builds up no nesting.
#pragma once

#include <string_view>

#include "door/callback/outcome.h"
#include "door/callback/stages.h"
#include "door/session/session.h"

namespace vl {

// kEndDoor stays last: the checks below count the stages up to it.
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

// Where every call starts.
inline constexpr Stage kFirstStage = Stage::kAskToContinue;

struct StageRow {
  Stage stage;
  std::string_view name;     // how the sysop log names it ("carrier lost during ...")
  Outcome (&run)(Session&);  // a reference: a row cannot leave it out
};

inline constexpr StageRow kStages[] = {
    {Stage::kAskToContinue, "the opening question", AskToContinue},
    {Stage::kEnterPhoneNumber, "phone number entry", EnterPhoneNumber},
    {Stage::kScreenNumber, "number screening", ScreenNumber},
    {Stage::kEnterCallbackPassword, "callback password entry", EnterCallbackPassword},
    {Stage::kDialBack, "the dial-back", DialBack},
    {Stage::kCheckCallbackPassword, "the password check", CheckCallbackPassword},
    {Stage::kUpgradeAccount, "the account upgrade", UpgradeAccount},
    {Stage::kFinalHangUp, "the final hang-up", FinalHangUp},
};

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
    {Stage::kScreenNumber, Outcome::kLimitReached, Stage::kAskToContinue},
    {Stage::kEnterCallbackPassword, Outcome::kPasswordChosen, Stage::kDialBack},
    {Stage::kDialBack, Outcome::kNo, Stage::kAskToContinue},
    {Stage::kDialBack, Outcome::kLimitReached, Stage::kAskToContinue},
    {Stage::kDialBack, Outcome::kConnected, Stage::kCheckCallbackPassword},
    {Stage::kDialBack, Outcome::kGaveUp, Stage::kEndDoor},
    {Stage::kCheckCallbackPassword, Outcome::kPasswordMatched, Stage::kUpgradeAccount},
    {Stage::kCheckCallbackPassword, Outcome::kThreeMisses, Stage::kFinalHangUp},
    {Stage::kUpgradeAccount, Outcome::kDone, Stage::kEndDoor},
    {Stage::kFinalHangUp, Outcome::kDone, Stage::kEndDoor},
};

namespace chain_check {

constexpr int Rows(Stage stage) {
  int n = 0;
  for (const StageRow& row : kStages) n += row.stage == stage;
  return n;
}

// Every stage but the end has exactly one row, with a name (a row names
// its function, never a null one); the end has none.
constexpr bool EveryStageHasItsRow() {
  for (int i = 0; i < static_cast<int>(Stage::kEndDoor); ++i)
    if (Rows(static_cast<Stage>(i)) != 1) return false;
  for (const StageRow& row : kStages)
    if (row.name.empty()) return false;
  return Rows(Stage::kEndDoor) == 0;
}

// Every edge leaves a stage that has a row and leads to one or to the end;
// no stage and outcome has two edges.
constexpr bool EveryEdgeNamesKnownStages() {
  for (const Edge& e : kChain) {
    if (Rows(e.from) != 1) return false;
    if (e.to != Stage::kEndDoor && Rows(e.to) != 1) return false;
    int same = 0;
    for (const Edge& other : kChain) same += other.from == e.from && other.outcome == e.outcome;
    if (same != 1) return false;
  }
  return true;
}

}  // namespace chain_check

static_assert(chain_check::EveryStageHasItsRow(), "a stage without its one row in kStages");
static_assert(chain_check::EveryEdgeNamesKnownStages(), "an edge of kChain names an unknown stage");

// How the sysop log names a stage.
constexpr std::string_view StageName(Stage stage) {
  for (const StageRow& row : kStages)
    if (row.stage == stage) return row.name;
  return "the end";
}

// The stage after `from` ended with `outcome`; an outcome the table does not
// know for that stage ends the door.
constexpr Stage NextStage(Stage from, Outcome outcome) {
  for (const Edge& e : kChain)
    if (e.from == from && e.outcome == outcome) return e.to;
  return Stage::kEndDoor;
}

}  // namespace vl
