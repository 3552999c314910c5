/*
 * Builds a Scenario from one seed by drawing every random choice in a fixed order: the run's
 * length and wake lateness first, then each endpoint, the reader and the writer, each helper
 * taking the run's length as the span its times fall in. Because the draws share one
 * SimulationRandom, reordering or adding a draw changes every later choice and so every scenario a
 * known seed makes. Describe turns the result back into text for a failing seed's report, in
 * milliseconds.
 */
#include "simulation/scenario.h"

#include <algorithm>
#include <sstream>

#include "simulation/simulation_random.h"

namespace velmoravad::simulation {
namespace {

using std::chrono::milliseconds;

// The bounds are in milliseconds and the result in microseconds: (50, 3000) draws between 50,000
// and 3,000,000 us.
SimulatedTime Milliseconds(SimulationRandom& random, std::int64_t low, std::int64_t high) {
  return SimulatedTime(random.Between(low * 1000, high * 1000));
}

EndpointPlan MakeEndpoint(SimulationRandom& random, SimulatedTime length) {
  EndpointPlan endpoint;
  endpoint.channels = static_cast<std::uint16_t>(random.Between(1, 8));
  // An exclusive stream's 100 ms buffer; a shared stream's period, mostly 10 ms,
  // sometimes another (PipeWire's quanta, a 44.1 kHz device's 10 ms).
  const bool exclusive = random.Chance(0.5);
  // 480 is listed three times, weighting the draw toward a 10 ms period as the comment above says.
  const std::uint32_t periods[] = {480, 480, 480, 256, 441, 512, 1024};
  endpoint.packetFrames = exclusive ? 4800 : periods[random.Between(0, 6)];
  endpoint.driftPpm = random.Real(-300, 300);
  endpoint.jitter = random.Chance(0.4) ? Milliseconds(random, 0, 2) : Milliseconds(random, 0, 15);
  // An exclusive stream holds one or two of its 4800-frame buffers; a shared one holds 2 to 300
  // periods, so a long reader stall may or may not lose audio there.
  endpoint.bufferFrames =
      exclusive ? 4800 * static_cast<std::uint32_t>(random.Between(1, 2))
                : endpoint.packetFrames * static_cast<std::uint32_t>(random.Between(2, 300));
  endpoint.silentChance = random.Chance(0.3) ? random.Real(0, 0.3) : 0;
  // Half the endpoints start early, within 200 ms; the rest anywhere in the run, possibly so late
  // they never deliver.
  SimulatedTime start = random.Chance(0.5) ? Milliseconds(random, 0, 200)
                                           : SimulatedTime(random.Between(0, length.count()));
  // Runs never overlap: each lasts at least 50 ms and the next starts 50 to 3000 ms after it ends,
  // so a run can end past `length`.
  while (start < length) {
    const SimulatedTime end = start + SimulatedTime(random.Between(50'000, length.count()));
    endpoint.runs.push_back({start, end});
    start = end + Milliseconds(random, 50, 3000);
  }
  // Only a few endpoints (a 5% chance) go away, at any time in the run.
  if (random.Chance(0.05)) endpoint.goneAt = SimulatedTime(random.Between(0, length.count()));
  return endpoint;
}

ReaderPhase MakeReaderPhase(SimulationRandom& random, SimulatedTime begins, bool afterStall) {
  ReaderPhase phase;
  // After a stall, mostly a reader that catches up.
  const double kind = afterStall && random.Chance(0.6) ? 0 : random.Real(0, 1);
  if (kind < 0.35) {
    phase.kind = ReaderPhase::Kind::kFast;
    phase.until = begins + Milliseconds(random, 10, 4000);
  } else if (kind < 0.6) {
    phase.kind = ReaderPhase::Kind::kStall;
    phase.until = begins + Milliseconds(random, 10, 2000);
  } else if (kind < 0.85) {
    phase.kind = ReaderPhase::Kind::kPaced;
    phase.until = begins + Milliseconds(random, 100, 8000);
  } else {
    phase.kind = ReaderPhase::Kind::kBursts;
    phase.until = begins + Milliseconds(random, 100, 8000);
    phase.blocksPerRead = static_cast<int>(random.Between(2, 8));
  }
  // Drawn for every kind; Describe shows it only for paced and bursts.
  phase.ppm = random.Real(-300, 300);
  return phase;
}

ReaderPlan MakeReader(SimulationRandom& random, SimulatedTime length) {
  ReaderPlan reader;
  SimulatedTime begins{};
  const int phases = static_cast<int>(random.Between(1, 4));
  for (int phase = 0; phase < phases; ++phase) {
    // Each phase begins where the one before ended, so the phases' `until` times only grow.
    const bool afterStall = phase > 0 && reader.phases.back().kind == ReaderPhase::Kind::kStall;
    reader.phases.push_back(MakeReaderPhase(random, begins, afterStall));
    begins = reader.phases.back().until;
  }
  // 65536 is listed twice, weighting the pipe size toward it.
  const std::size_t pipes[] = {4096, 65536, 65536, 1048576};
  reader.pipeBytes = pipes[random.Between(0, 3)];
  reader.writeCost = SimulatedTime(random.Between(5, 200));
  // The reader always closes exactly at the run's length, which Simulate also uses as the run's
  // end.
  reader.closesAt = length;
  return reader;
}

std::vector<WriterConnection> MakeWriter(SimulationRandom& random, SimulatedTime length) {
  std::vector<WriterConnection> connections;
  // About 40% of scenarios have no writer at all.
  if (!random.Chance(0.6)) return connections;
  SimulatedTime connectAt = SimulatedTime(random.Between(0, length.count()));
  // At most three connections, one after another; each lasts at least 10 ms and may outlast the
  // run, and the next connects up to a second after the last leaves.
  while (connectAt < length && connections.size() < 3) {
    WriterConnection connection;
    connection.connectAt = connectAt;
    connection.leaveAt = connectAt + SimulatedTime(random.Between(10'000, length.count()));
    // Half the writers keep near the output's rate (0.9x to 1.1x); the rest run anywhere from 0.3x
    // to 3x.
    connection.pace = random.Chance(0.5) ? random.Real(0.9, 1.1) : random.Real(0.3, 3);
    connection.chunkInterval = Milliseconds(random, 5, 60);
    connections.push_back(connection);
    connectAt = connection.leaveAt + Milliseconds(random, 0, 1000);
  }
  return connections;
}

const char* KindName(ReaderPhase::Kind kind) {
  switch (kind) {
    case ReaderPhase::Kind::kFast:
      return "fast";
    case ReaderPhase::Kind::kStall:
      return "stall";
    case ReaderPhase::Kind::kPaced:
      return "paced";
    case ReaderPhase::Kind::kBursts:
      return "bursts";
  }
  // Reached only for a value outside the four kinds.
  return "?";
}

// Microseconds to fractional milliseconds for the report: 1500 becomes 1.5.
double Ms(SimulatedTime time) { return static_cast<double>(time.count()) / 1000; }

}  // namespace

Scenario MakeScenario(std::uint64_t seed) {
  SimulationRandom random(seed);
  Scenario scenario;
  scenario.seed = seed;
  const SimulatedTime length =
      random.Chance(0.75) ? Milliseconds(random, 300, 4000) : Milliseconds(random, 4000, 15000);
  // Half the scenarios wake up to 1.5 ms late, the rest up to 6 ms.
  scenario.wakeLateness =
      random.Chance(0.5) ? SimulatedTime(random.Between(0, 1500)) : Milliseconds(random, 0, 6);
  const int endpoints = static_cast<int>(random.Between(1, 4));
  for (int endpoint = 0; endpoint < endpoints; ++endpoint) {
    scenario.endpoints.push_back(MakeEndpoint(random, length));
  }
  scenario.reader = MakeReader(random, length);
  scenario.writer = MakeWriter(random, length);
  return scenario;
}

std::string Describe(const Scenario& scenario) {
  std::ostringstream text;
  text << "seed " << scenario.seed << ": " << Ms(scenario.reader.closesAt) << " ms, waits up to "
       << Ms(scenario.wakeLateness) << " ms late\n";
  for (std::size_t index = 0; index < scenario.endpoints.size(); ++index) {
    const EndpointPlan& endpoint = scenario.endpoints[index];
    text << "  endpoint " << index << ": " << endpoint.channels << " ch, packets of "
         << endpoint.packetFrames << ", drift " << endpoint.driftPpm << " ppm, jitter "
         << Ms(endpoint.jitter) << " ms, holds " << endpoint.bufferFrames << " frames, silent "
         << endpoint.silentChance << ", runs";
    // Runs are printed half-open, as they deliver from start up to end.
    for (const EndpointPlan::Run& run : endpoint.runs) {
      text << " [" << Ms(run.start) << ", " << Ms(run.end) << ")";
    }
    if (endpoint.goneAt) text << ", gone at " << Ms(*endpoint.goneAt);
    text << "\n";
  }
  text << "  reader: pipe " << scenario.reader.pipeBytes << " bytes, writes cost "
       << Ms(scenario.reader.writeCost) << " ms;";
  for (const ReaderPhase& phase : scenario.reader.phases) {
    text << " " << KindName(phase.kind) << " to " << Ms(phase.until);
    if (phase.kind == ReaderPhase::Kind::kPaced || phase.kind == ReaderPhase::Kind::kBursts) {
      text << " (" << phase.ppm << " ppm";
      if (phase.kind == ReaderPhase::Kind::kBursts)
        text << ", " << phase.blocksPerRead << " a read";
      text << ")";
    }
    text << ";";
  }
  text << "\n";
  for (const WriterConnection& connection : scenario.writer) {
    text << "  writer: " << Ms(connection.connectAt) << " to " << Ms(connection.leaveAt)
         << " ms at " << connection.pace << "x, a chunk every " << Ms(connection.chunkInterval)
         << " ms\n";
  }
  return text.str();
}

}  // namespace velmoravad::simulation
