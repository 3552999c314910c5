#include "simulation/simulation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>

#include "announcement/announcement_source.h"
#include "capture/fake_audio_system.h"
#include "capture/fake_com_object.h"
#include "common/fake_clock.h"
#include "driver/aggregation_loop.h"
#include "simulation/simulated_reader.h"
#include "simulation/simulation_random.h"
#include "simulation/stepped_pipe_system.h"
#include "simulation/stream_oracle.h"

namespace velmoravad::simulation {
namespace {

using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::FakeClock;
using testing::FakeEndpointScript;

constexpr double kBytesPerMicrosecond = 0.192;  // the announcement pipe's rate: 192000 bytes/s
// A steady device: its packets hold whole blocks (10 ms or 100 ms) and land
// within this of their grid, and its clock drifts less than kSteadyDrift
// (microseconds) over a run. (Packets of other lengths end where a block does
// only now and then: the margin's tick keeps them from a break without jitter,
// but leaves them less than a tick of it to take.)
constexpr SimulatedTime kSteadyJitter{1500};
constexpr double kSteadyDrift = 2000;
// A steady loop: it waits no more than this past a deadline, and its reader
// takes each block as it comes or at its own steady pace, or stalls and then
// takes blocks as they come, so that the loop catches up at once.
constexpr SimulatedTime kSteadyWakeLateness{1000};

// Where a steady loop's endpoints may run dry in the middle of their audio: a
// reader's stall and its catch-up, the tick after, and a packet more where the
// stall lost audio.
struct StallWindow {
  SimulatedTime begins;
  SimulatedTime ends;
};

// How long `frames` of audio last.
SimulatedTime FramesLast(std::uint32_t frames) {
  return SimulatedTime(static_cast<std::int64_t>(frames) * 1000000 / kFramesPerSecond);
}

// The stall windows of a steady loop; none when the loop is not steady.
std::optional<std::vector<StallWindow>> SteadyLoop(const Scenario& scenario,
                                                   std::size_t blockBytes) {
  if (scenario.wakeLateness > kSteadyWakeLateness) return std::nullopt;
  const std::vector<ReaderPhase>& phases = scenario.reader.phases;
  const auto pipeBlocks = static_cast<std::int64_t>(scenario.reader.pipeBytes / blockBytes);
  std::vector<StallWindow> windows;
  SimulatedTime begins{};
  for (std::size_t phase = 0; phase < phases.size(); begins = phases[phase++].until) {
    switch (phases[phase].kind) {
      case ReaderPhase::Kind::kFast:
      case ReaderPhase::Kind::kPaced:
        continue;
      case ReaderPhase::Kind::kBursts:
        return std::nullopt;
      case ReaderPhase::Kind::kStall:
        if (phase + 1 < phases.size() && phases[phase + 1].kind != ReaderPhase::Kind::kFast) {
          return std::nullopt;
        }
        // The catch-up: every tick due, each taking a write's time.
        const SimulatedTime stalled = phases[phase].until - begins;
        const std::int64_t due = stalled.count() / 10000 + pipeBlocks + 2;
        // A stall longer than what an audio system holds loses audio there: what
        // it kept may then run out up to a packet after the catch-up.
        SimulatedTime lossTail{};
        for (const EndpointPlan& plan : scenario.endpoints) {
          if (FramesLast(plan.bufferFrames) < stalled) {
            lossTail = std::max(lossTail, FramesLast(plan.packetFrames) + plan.jitter);
          }
        }
        windows.push_back({begins, phases[phase].until + scenario.reader.writeCost * due +
                                       SimulatedTime(30000) + lossTail});
    }
  }
  return windows;
}

// One endpoint's device: its packets land in the simulated audio system as the
// plan says, and what the audio system holds is mirrored for the oracle.
class SimulatedDevice {
 public:
  SimulatedDevice(const EndpointPlan& plan, std::size_t index, FakeEndpointScript& script)
      : plan_(plan), index_(index), script_(script) {}

  // Schedules every packet of the plan, up to `end`.
  void Schedule(FakeClock& clock, SimulationRandom& random, SimulatedTime end) {
    std::int64_t first = 0;
    for (const EndpointPlan::Run& run : plan_.runs) {
      const double drift =
          std::abs(plan_.driftPpm) * 1e-6 * static_cast<double>((run.end - run.start).count());
      // Packets of whole blocks: a block then needs no frame of a packet that
      // lands after the block's own tick would have.
      const bool wholeBlocks = plan_.packetFrames % kFramesPerTick == 0;
      runs_.push_back({first, first - 1,
                       wholeBlocks && plan_.jitter <= kSteadyJitter && drift <= kSteadyDrift});
      const double period = plan_.packetFrames * 1e6 / 48000 / (1 + plan_.driftPpm * 1e-6);
      SimulatedTime landed = run.start;
      for (std::int64_t packet = 1;; ++packet) {
        const SimulatedTime due =
            run.start +
            SimulatedTime(static_cast<std::int64_t>(period * static_cast<double>(packet)));
        if (due >= run.end || due >= end) break;
        const SimulatedTime jitter(random.Between(-plan_.jitter.count(), plan_.jitter.count()));
        landed = std::max(landed, due + jitter);
        const bool silent = random.Chance(plan_.silentChance);
        clock.At(landed, [this, first, silent] { Land(first, silent); });
        first += plan_.packetFrames;
        runs_.back().last = first - 1;
      }
    }
    if (plan_.goneAt) {
      clock.At(*plan_.goneAt, [this] {
        script_.failures[FakeCall::kGetNextPacketSize] = AUDCLNT_E_DEVICE_INVALIDATED;
      });
    }
  }

  // Whether running dry after giving frame `place` broke a steady run of audio
  // (see kSteadyJitter) with more of it to come.
  bool BrokeSteadyRun(std::int64_t place) const {
    for (const RunPlaces& run : runs_) {
      if (place >= run.first && place < run.last) return run.steady;
    }
    return false;
  }

  // What the loop's drain took since the last block: everything held, as every
  // drain takes every waiting packet.
  bool HandOver(StreamOracle& oracle) {
    for (const Held& packet : held_) {
      oracle.Arrived(index_, packet.first, plan_.packetFrames, packet.silent);
    }
    held_.clear();
    return script_.packets.empty();
  }

 private:
  struct Held {
    std::int64_t first;
    bool silent;
  };
  struct RunPlaces {
    std::int64_t first;  // places of the run's frames
    std::int64_t last;
    bool steady;
  };

  void Land(std::int64_t first, bool silent) {
    // Beyond what the audio system holds unread, its oldest audio is lost.
    while (!held_.empty() && (held_.size() + 1) * plan_.packetFrames > plan_.bufferFrames) {
      held_.pop_front();
      script_.packets.pop_front();
    }
    if (silent) {
      script_.QueueSilentPacket(plan_.packetFrames);
    } else {
      std::vector<std::int16_t> samples(std::size_t{plan_.packetFrames} * plan_.channels);
      for (std::uint32_t frame = 0; frame < plan_.packetFrames; ++frame) {
        PatternFrame(index_, first + frame, plan_.channels, &samples[frame * plan_.channels]);
      }
      script_.QueuePacket(std::move(samples));
    }
    held_.push_back({first, silent});
  }

  const EndpointPlan& plan_;
  std::size_t index_;
  FakeEndpointScript& script_;
  std::deque<Held> held_;  // in the audio system, not yet drained
  std::vector<RunPlaces> runs_;
};

// The writer on the announcement pipe: its stream of frames, sent in chunks
// through the stepped pipe, each connection starting on a whole frame.
class SimulatedWriter {
 public:
  SimulatedWriter(std::size_t index, SteppedPipeSystem& pipes, AnnouncementSource& source,
                  StreamOracle& oracle)
      : index_(index), pipes_(pipes), source_(source), oracle_(oracle) {}

  void Schedule(FakeClock& clock, SimulationRandom& random,
                const std::vector<WriterConnection>& connections, SimulatedTime end) {
    for (const WriterConnection& connection : connections) {
      if (connection.connectAt >= end) break;
      clock.At(connection.connectAt, [this] {
        pipes_.Connect(source_);
        sent_ = 0;
      });
      for (SimulatedTime at = connection.connectAt + connection.chunkInterval;
           at < connection.leaveAt && at < end; at += connection.chunkInterval) {
        const auto size = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(connection.pace * kBytesPerMicrosecond *
                                         static_cast<double>(connection.chunkInterval.count())) +
                   random.Between(-3, 3));
        clock.At(at, [this, size] { Send(static_cast<std::size_t>(size)); });
      }
      clock.At(std::min(connection.leaveAt, end), [this] { Leave(); });
    }
  }

 private:
  // Bytes `sent_`.. of this connection: frame places from `firstFrame_` on.
  void Send(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::int16_t frame[kAnnouncementChannels];
    for (std::size_t byte = 0; byte < size; ++byte) {
      const std::size_t at = sent_ + byte;
      if (byte == 0 || at % 4 == 0) {
        PatternFrame(index_, firstFrame_ + static_cast<std::int64_t>(at / 4), kAnnouncementChannels,
                     frame);
      }
      const auto sample = static_cast<std::uint16_t>(frame[at % 4 / 2]);
      bytes[byte] = static_cast<std::uint8_t>(at % 2 == 0 ? sample & 0xFF : sample >> 8);
    }
    pipes_.Send(bytes);
    const std::size_t whole = sent_ / 4;
    sent_ += size;
    oracle_.Arrived(index_, firstFrame_ + static_cast<std::int64_t>(whole), sent_ / 4 - whole,
                    false);
  }
  // A frame left unfinished is never queued; the next connection starts anew.
  void Leave() {
    pipes_.Leave();
    firstFrame_ += static_cast<std::int64_t>((sent_ + 3) / 4);
    sent_ = 0;
  }

  std::size_t index_;
  SteppedPipeSystem& pipes_;
  AnnouncementSource& source_;
  StreamOracle& oracle_;
  std::int64_t firstFrame_ = 0;
  std::size_t sent_ = 0;  // bytes of the current connection
};

SimulatedTime Elapsed(FakeClock& clock) {
  return std::chrono::duration_cast<SimulatedTime>(clock.Elapsed());
}

}  // namespace

Verdict Simulate(const Scenario& scenario) {
  SimulationRandom random(scenario.seed ^ 0x5EED5EED5EED5EEDull);
  FakeAudioSystem system;
  system.recordCalls = false;
  FakeClock clock;
  clock.lateness = [&random, &scenario] {
    return MonotonicClock::duration(
        SimulatedTime(random.Between(0, scenario.wakeLateness.count())));
  };

  EndpointList endpoints;
  std::vector<StreamOracle::Source> layout;
  std::vector<std::unique_ptr<SimulatedDevice>> devices;
  for (std::size_t index = 0; index < scenario.endpoints.size(); ++index) {
    const EndpointPlan& plan = scenario.endpoints[index];
    FakeEndpointScript& script = system.AddEndpoint(
        L"Endpoint " + std::to_wstring(index), L"endpoint" + std::to_wstring(index), plan.channels);
    devices.push_back(std::make_unique<SimulatedDevice>(plan, index, script));
    endpoints.emplace_back(static_cast<std::int32_t>(index + 1), script.friendlyName, script.id,
                           ComPtr<IMMDevice>::Adopt(testing::MakeFakeDevice(system, script)));
    const CaptureRole role =
        plan.packetFrames == 4800 ? CaptureRole::kApplicationEndpoint : CaptureRole::kLiveInput;
    if (Failed(endpoints.back().OpenCaptureStream(system, role)))
      return {"the endpoint did not open"};
    layout.push_back({plan.channels, true});
  }
  if (Failed(StartCaptureStreams(endpoints))) return {"a stream did not start"};
  SourceList sources = CaptureSources(endpoints);
  SteppedPipeSystem pipes;
  FakeClock pipeClock;
  AnnouncementSource announcements(pipes, pipeClock);
  sources.push_back(&announcements);
  layout.push_back({static_cast<std::uint16_t>(kAnnouncementChannels), false});
  // The startup flush leaves every queue empty.
  for (FrameSource* source : sources) {
    source->Drain(clock.Now());
    source->DiscardQueuedAudio();
  }

  StreamOracle oracle(layout);
  const SimulatedTime end = scenario.reader.closesAt;
  for (auto& device : devices) device->Schedule(clock, random, end);
  SimulatedWriter writer(sources.size() - 1, pipes, announcements, oracle);
  writer.Schedule(clock, random, scenario.writer, end);

  // When the first device goes away: no block is written from then on.
  SimulatedTime gone = SimulatedTime::max();
  for (const EndpointPlan& plan : scenario.endpoints) {
    if (plan.goneAt) gone = std::min(gone, *plan.goneAt);
  }
  const std::size_t blockBytes = FrameChannels(sources) * kFramesPerTick * kBytesPerSample;
  const std::optional<std::vector<StallWindow>> steadyLoop = SteadyLoop(scenario, blockBytes);
  Verdict verdict;
  std::optional<SimulatedReader> reader;
  const auto check = [&](const std::int16_t* block, std::size_t samples) {
    const SimulatedTime begun = Elapsed(clock);
    const SimulatedTime deadline =
        SimulatedTime(10000) * static_cast<std::int64_t>(oracle.Blocks() + 1);
    const SimulatedTime latest =
        std::max(deadline + SimulatedTime(1000) + scenario.wakeLateness, reader->LastReturn());
    if (begun < deadline || begun > latest || begun >= gone) {
      verdict.fault = "the output: block " + std::to_string(oracle.Blocks() + 1) + " written at " +
                      std::to_string(begun.count()) + " us, due at " +
                      std::to_string(deadline.count()) + " us";
      return false;
    }
    for (auto& device : devices) {
      if (!device->HandOver(oracle)) {
        verdict.fault = "a drain left packets waiting";
        return false;
      }
    }
    if (!oracle.CheckBlock(block, samples, begun)) return false;
    // The start margin's purpose: a steady device under a steady loop never
    // runs dry in the middle of its audio, but where a stall lost it (no click
    // while a queue fills, nor after a stall that lost audio).
    const bool inStall =
        steadyLoop &&
        std::any_of(steadyLoop->begin(), steadyLoop->end(), [begun](const StallWindow& window) {
          return begun >= window.begins && begun < window.ends;
        });
    for (std::size_t index = 0; index < devices.size() && steadyLoop && !inStall; ++index) {
      if (oracle.RanDry(index) && devices[index]->BrokeSteadyRun(oracle.LastGiven(index))) {
        verdict.fault = "the start margin: endpoint " + std::to_string(index) +
                        " ran dry after frame " + std::to_string(oracle.LastGiven(index)) +
                        " in the middle of a steady run, in block " +
                        std::to_string(oracle.Blocks());
        return false;
      }
    }
    return true;
  };
  reader.emplace(clock, scenario.reader, blockBytes, check);
  AggregationLoop loop(sources, clock, *reader);
  const HRESULT result = loop.Run();
  pipes.Leave();

  verdict.blocks = oracle.Blocks();
  if (verdict.fault.empty()) verdict.fault = oracle.Fault();
  if (!verdict.fault.empty()) return verdict;
  // The run ends when the reader closes, or with the first tick that begins
  // after a device went away, whose drain fails.
  const SimulatedTime ended = Elapsed(clock);
  const bool readerClosed = result == S_OK && ended >= end;
  const bool deviceWent = result == AUDCLNT_E_DEVICE_INVALIDATED && ended >= gone;
  if (!readerClosed && !deviceWent) {
    verdict.fault = "the end: the loop returned " + std::to_string(result) + " at " +
                    std::to_string(ended.count()) + " us";
  }
  return verdict;
}

}  // namespace velmoravad::simulation
