// The simulation's random source: splitmix64, the same numbers from a seed on
// every platform and standard library (std::uniform_*_distribution is not),
// so that a failing seed replays exactly wherever it failed.
//
// Threading: one per scenario, used by the thread that builds it.
#pragma once

#include <cstdint>

namespace velmoravad::simulation {

class SimulationRandom {
 public:
  explicit SimulationRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t mixed = (state_ += 0x9E3779B97F4A7C15ull);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    return mixed ^ (mixed >> 31);
  }
  // An integer from `low` to `high`, both included.
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // A real number from `low` up to `high`.
  double Real(double low, double high) {
    return low + (high - low) * static_cast<double>(Next() >> 11) / 9007199254740992.0;
  }
  bool Chance(double probability) { return Real(0, 1) < probability; }

 private:
  std::uint64_t state_;
};

}  // namespace velmoravad::simulation
