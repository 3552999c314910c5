// One streaming run on simulated time, played from a scenario: the real
// aggregation loop with real capture records over the simulated audio system,
// whose endpoints deliver packets as the scenario's devices would, the real
// announcement source fed by a writer through a pipe in lock-step, and a
// simulated reader. Every block is checked by the stream oracle as it is
// written, and the run's end against what ended it.
//
// Threading: runs on the calling thread (and, while a writer is connected, the
// connection's thread, in lock-step with it). Each run is independent.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "simulation/scenario.h"

namespace velmoravad::simulation {

struct Verdict {
  std::string fault;  // empty when every invariant held
  std::size_t blocks = 0;
};

Verdict Simulate(const Scenario& scenario);

}  // namespace velmoravad::simulation
