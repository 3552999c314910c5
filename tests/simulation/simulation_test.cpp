// The simulation of streaming runs: a seeded random scenario for each seed,
// every invariant of the stream checked on every block (stream_oracle.h).
//
//   simulation_test [--seeds=N] [--first-seed=S]   N seeds from S on (2000 from 1)
//   simulation_test --seed=S                        one seed, with its scenario
//
// A failing seed prints its fault, its scenario and the command that replays it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "simulation/scenario.h"
#include "simulation/simulation.h"

namespace velmoravad::simulation {
namespace {

std::uint64_t firstSeed = 1;
std::uint64_t seedCount = 2000;
bool oneSeed = false;
std::string program = "simulation_test";

// The value of `--name=value` in `argument`, or null.
const char* Option(const char* argument, const char* name) {
  const std::size_t length = std::strlen(name);
  return std::strncmp(argument, name, length) == 0 && argument[length] == '='
             ? argument + length + 1
             : nullptr;
}

TEST(Simulation, EverySeedKeepsEveryInvariant) {
  constexpr int kFailuresShown = 3;
  int failures = 0;
  std::uint64_t blocks = 0;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t seed = firstSeed; seed < firstSeed + seedCount; ++seed) {
    const Scenario scenario = MakeScenario(seed);
    if (oneSeed) std::cout << Describe(scenario);
    const Verdict verdict = Simulate(scenario);
    blocks += verdict.blocks;
    if (verdict.fault.empty()) continue;
    ADD_FAILURE() << "seed " << seed << ": " << verdict.fault << "\n"
                  << Describe(scenario) << "replay: " << program << " --seed=" << seed;
    if (++failures == kFailuresShown) break;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::cout << seedCount << " seeds from " << firstSeed << ": " << blocks << " blocks in "
            << took.count() << " s\n";
}

}  // namespace
}  // namespace velmoravad::simulation

int main(int argc, char** argv) {
  using namespace velmoravad::simulation;
  ::testing::InitGoogleTest(&argc, argv);
  program = argv[0];
  for (int index = 1; index < argc; ++index) {
    if (const char* value = Option(argv[index], "--seeds")) {
      seedCount = std::strtoull(value, nullptr, 10);
    } else if (const char* first = Option(argv[index], "--first-seed")) {
      firstSeed = std::strtoull(first, nullptr, 10);
    } else if (const char* seed = Option(argv[index], "--seed")) {
      firstSeed = std::strtoull(seed, nullptr, 10);
      seedCount = 1;
      oneSeed = true;
    } else {
      std::cerr << "usage: " << program << " [--seeds=N] [--first-seed=S] | --seed=S\n";
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
