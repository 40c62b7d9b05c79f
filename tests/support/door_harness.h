// Runs the whole door on the simulated line and the virtual clock.
#pragma once

#include <string>
#include <vector>

#include "door/run/door.h"
#include "tests/support/fake_console.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"

namespace vl::test {

struct DoorHarness {
  explicit DoorHarness(double timeOfDay = 12 * 3600.0, Date date = {12, 15, 1994})
      : clock(timeOfDay, date) {}
  VirtualClock clock;
  FakeConsole console{clock};
  SimLine line{clock};
  Session session{clock, console, line};

  // With no arguments the fixture's host directory is passed.
  int Run(const HostFixture& fx) { return RunDoor(session, {fx.hostDir}); }
  int Run(const std::vector<std::string>& args) { return RunDoor(session, args); }
  Screen& local() { return console.screen(); }
};

}  // namespace vl::test
