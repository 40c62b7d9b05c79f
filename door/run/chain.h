// The chain of stages of one call, as the door runs it: one row for each
// stage with its whole contract (its name, its function, whether the
// carrier watch runs while it does, and an edge for each outcome its
// function can return, to the stage that follows). A stage never calls the
// next, so going back to the opening question builds up no nesting.
//
// A new stage: its function (returning OneOf<...> its outcomes), its
// enumerator below and its row. A new outcome: in the stage's return type,
// and an edge on its row; the checks at the end refuse a row that misses
// one.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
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
  kHangUpAndDialBack,
  kGreetCallee,
  kCheckCallbackPassword,
  kUpgradeAccount,
  kFinalHangUp,
  kEndDoor,
};

// Where every call starts.
inline constexpr Stage kFirstStage = Stage::kAskToContinue;

// Whether the carrier watch runs while a stage does: off only while the
// modem is hung up and dialled, when the carrier is meant to drop.
enum class Watch { kOn, kOff };

// An edge: a stage's outcome, the stage it leads to, and what it says of
// how the call stands for its last log line (nothing: as it was).
struct Edge {
  Outcome outcome;
  Stage to;
  std::optional<Ending> ending = std::nullopt;
};

// A row's edges, a handful at most.
class Edges {
 public:
  constexpr Edges(std::initializer_list<Edge> edges) {
    for (const Edge& e : edges) {
      if (count_ == at_.size()) throw "a stage with more edges than a row holds";
      at_[count_++] = e;
    }
  }
  constexpr const Edge* begin() const { return at_.data(); }
  constexpr const Edge* end() const { return at_.data() + count_; }

 private:
  std::array<Edge, 8> at_{};
  size_t count_ = 0;
};

struct StageRow {
  Stage stage;
  std::string_view name;         // how the sysop log names it ("carrier lost during ...")
  Outcome (*run)(Session&);      // the stage's function, its result as a plain outcome
  std::span<const Outcome> can;  // what that function can return (its OneOf)
  Watch watch;
  Edges next;
};

namespace chain_detail {
template <auto Stage>
Outcome Run(Session& s) {
  return Stage(s).outcome();
}
template <auto Stage>
inline constexpr auto kCan = decltype(Stage(std::declval<Session&>()))::kDeclared;
}  // namespace chain_detail

// The row of the stage function `Run`: what it can return comes from its
// type.
template <auto Run>
constexpr StageRow Row(Stage stage, std::string_view name, Watch watch, Edges next) {
  return {stage, name, chain_detail::Run<Run>, chain_detail::kCan<Run>, watch, next};
}

namespace stage_table {
using O = Outcome;
using S = Stage;

inline constexpr StageRow kStages[] = {
    Row<AskToContinue>(S::kAskToContinue, "the opening question", Watch::kOn,
                       {{O::kYes, S::kEnterPhoneNumber}, {O::kNo, S::kEndDoor}}),
    Row<EnterPhoneNumber>(S::kEnterPhoneNumber, "phone number entry", Watch::kOn,
                          {{O::kNumberEntered, S::kScreenNumber}}),
    // LONG, DUPE and a callback limit lead back to the opening question.
    Row<ScreenNumber>(S::kScreenNumber, "number screening", Watch::kOn,
                      {{O::kAccepted, S::kEnterCallbackPassword, Ending::kAnsweredNo},
                       {O::kLongDistance, S::kAskToContinue, Ending::kLongDistance},
                       {O::kAlreadyVerified, S::kAskToContinue, Ending::kAlreadyVerified},
                       {O::kRefused, S::kEndDoor, Ending::kRefused},
                       {O::kLimitReached, S::kAskToContinue, Ending::kLimitReached}}),
    Row<EnterCallbackPassword>(S::kEnterCallbackPassword, "callback password entry", Watch::kOn,
                               {{O::kPasswordChosen, S::kDialBack}}),
    // The disconnect question's "no", and a callback limit reached there
    // by another node first, lead back to the opening question.
    Row<DialBack>(S::kDialBack, "the dial-back", Watch::kOn,
                  {{O::kNo, S::kAskToContinue},
                   {O::kLimitReached, S::kAskToContinue, Ending::kLimitReached},
                   {O::kHangUp, S::kHangUpAndDialBack},
                   {O::kLocalSession, S::kGreetCallee}}),
    Row<HangUpAndDialBack>(
        S::kHangUpAndDialBack, "the dial-back", Watch::kOff,
        {{O::kConnected, S::kGreetCallee}, {O::kGaveUp, S::kEndDoor, Ending::kGaveUpDialling}}),
    Row<GreetCallee>(S::kGreetCallee, "the dial-back", Watch::kOn,
                     {{O::kGreeted, S::kCheckCallbackPassword}}),
    Row<CheckCallbackPassword>(S::kCheckCallbackPassword, "the password check", Watch::kOn,
                               {{O::kPasswordMatched, S::kUpgradeAccount},
                                {O::kThreeMisses, S::kFinalHangUp, Ending::kThreeWrongPasswords}}),
    Row<UpgradeAccount>(S::kUpgradeAccount, "the account upgrade", Watch::kOn,
                        {{O::kDone, S::kEndDoor, Ending::kVerified}}),
    Row<FinalHangUp>(S::kFinalHangUp, "the final hang-up", Watch::kOn, {{O::kDone, S::kEndDoor}}),
};
}  // namespace stage_table
using stage_table::kStages;

namespace chain_check {

constexpr int Rows(Stage stage) {
  int n = 0;
  for (const StageRow& row : kStages) n += row.stage == stage;
  return n;
}

// Every stage but the end has exactly one row, with a name; the end has none.
constexpr bool EveryStageHasItsRow() {
  for (int i = 0; i < static_cast<int>(Stage::kEndDoor); ++i)
    if (Rows(static_cast<Stage>(i)) != 1) return false;
  for (const StageRow& row : kStages)
    if (row.name.empty()) return false;
  return Rows(Stage::kEndDoor) == 0;
}

constexpr int EdgesFor(const StageRow& row, Outcome outcome) {
  int n = 0;
  for (const Edge& e : row.next) n += e.outcome == outcome;
  return n;
}

// Each outcome a stage can return has exactly one edge; no edge names an
// outcome the stage cannot return.
constexpr bool EveryOutcomeHasItsEdge() {
  for (const StageRow& row : kStages) {
    for (Outcome o : row.can)
      if (EdgesFor(row, o) != 1) return false;
    for (const Edge& e : row.next) {
      bool can = false;
      for (Outcome o : row.can) can = can || o == e.outcome;
      if (!can) return false;
    }
  }
  return true;
}

// Every edge leads to a stage that has a row, or to the end.
constexpr bool EveryEdgeLeadsToAStage() {
  for (const StageRow& row : kStages)
    for (const Edge& e : row.next)
      if (e.to != Stage::kEndDoor && Rows(e.to) != 1) return false;
  return true;
}

}  // namespace chain_check

static_assert(chain_check::EveryStageHasItsRow(), "a stage without its one row in kStages");
static_assert(chain_check::EveryOutcomeHasItsEdge(),
              "a stage's row lacks an edge for an outcome it can return, or has one for an "
              "outcome it cannot");
static_assert(chain_check::EveryEdgeLeadsToAStage(), "an edge leads to a stage without a row");

// The row of a stage that has one.
constexpr const StageRow& RowOf(Stage stage) {
  for (const StageRow& row : kStages)
    if (row.stage == stage) return row;
  throw "the end has no row";
}

// How the sysop log names a stage.
constexpr std::string_view StageName(Stage stage) {
  return stage == Stage::kEndDoor ? "the end" : RowOf(stage).name;
}

// The edge `from` takes on `outcome`; every outcome a stage can return has one.
constexpr const Edge& EdgeOf(Stage from, Outcome outcome) {
  for (const Edge& e : RowOf(from).next)
    if (e.outcome == outcome) return e;
  throw "an outcome the stage cannot return";
}

}  // namespace vl
