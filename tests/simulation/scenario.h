// A random scenario of a streaming run, made from a seed: the capture
// endpoints and how their audio system delivers, the reader of the stream, the
// writer on the announcement pipe, and how late the machine wakes. Made once
// before the run and read by the parts that play it (simulation.h); the same
// seed always makes the same scenario.
//
// Times are simulated, from the moment the loop reads its clock for the first
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoravad::simulation {

using SimulatedTime = std::chrono::microseconds;

struct EndpointPlan {
  std::uint16_t channels = 2;
  std::uint32_t packetFrames =
      480;                 // a shared stream's period (480: 10 ms); 4800: an exclusive buffer
  double driftPpm = 0;     // the device's clock against the loop's
  SimulatedTime jitter{};  // a packet lands up to this before or after it is due
  std::uint32_t bufferFrames = 960;  // the audio system holds this much unread; older is lost
  double silentChance = 0;           // a packet is flagged silent
  // The device delivers from `start` to `end`; it pauses in between runs, and
  // each run starts on a clock phase of its own.
  struct Run {
    SimulatedTime start;
    SimulatedTime end;
  };
  std::vector<Run> runs;
  std::optional<SimulatedTime> goneAt;  // the device goes away: every later call fails
};

struct ReaderPhase {
  enum class Kind {
    kFast,    // takes each block as soon as it is there
    kStall,   // takes nothing until the phase ends
    kPaced,   // one block per tick of its own clock, on an absolute schedule
    kBursts,  // `blocksPerRead` blocks at once, as often as its own clock says
  };
  Kind kind = Kind::kFast;
  SimulatedTime until{};  // when the next phase begins (the last one never ends)
  double ppm = 0;         // paced and bursts: the reader's clock against the loop's
  int blocksPerRead = 1;  // bursts
};

struct ReaderPlan {
  std::vector<ReaderPhase> phases;
  std::size_t pipeBytes = 65536;  // what the pipe between program and reader holds
  SimulatedTime writeCost{};      // each write's own time, however soon it is taken
  SimulatedTime closesAt{};       // the reader closes the stream
};

// One writer's connection on the announcement pipe: it sends chunks of bytes
// at `pace` times the output's rate (ahead above 1, lagging below), a chunk
// every `chunkInterval`, and leaves, possibly in the middle of a frame.
struct WriterConnection {
  SimulatedTime connectAt{};
  SimulatedTime leaveAt{};
  double pace = 1;
  SimulatedTime chunkInterval{};
};

struct Scenario {
  std::uint64_t seed = 0;
  std::vector<EndpointPlan> endpoints;
  ReaderPlan reader;
  std::vector<WriterConnection> writer;  // one after another
  SimulatedTime wakeLateness{};          // each wait lasts up to this longer than asked
};

Scenario MakeScenario(std::uint64_t seed);

// The scenario in a few lines, for a failing seed's report.
std::string Describe(const Scenario& scenario);

}  // namespace velmoravad::simulation
