/*
 * Plays the stream's reader against the loop's FakeClock: each Write first hands the block to
 * `check`, then, while the pipe holds `pipeBlocks_` unread blocks, moves the clock to when the
 * reader takes the oldest one, as ReadyForNext reads the current phase of the plan. The write then
 * queues its own time in `unread_` and charges `writeCost`.
 */
#include "simulation/simulated_reader.h"

#include <algorithm>

namespace velmoravad::simulation {
namespace {

constexpr double kTickMicroseconds = 10000;

// The time of `reads` ticks of a reader's clock that runs `ppm` fast.
SimulatedTime ReaderTicks(std::int64_t reads, double ppm) {
  // A reader's clock running fast ticks sooner: 100 reads at +100 ppm take 1,000,000 / 1.0001,
  // about 999,900 us.
  return SimulatedTime(
      static_cast<std::int64_t>(static_cast<double>(reads) * kTickMicroseconds / (1 + ppm * 1e-6)));
}

}  // namespace

SimulatedReader::SimulatedReader(testing::FakeClock& clock, const ReaderPlan& plan,
                                 std::size_t blockBytes, Check check)
    : clock_(clock),
      plan_(plan),
      pipeBlocks_(std::max<std::size_t>(1, plan.pipeBytes / blockBytes)),
      check_(std::move(check)) {}

SimulatedTime SimulatedReader::Now() const {
  return std::chrono::duration_cast<SimulatedTime>(clock_.Elapsed());
}

void SimulatedReader::AdvanceTo(SimulatedTime time) {
  // Never moves time backward; a time already past leaves the clock as it is.
  if (time > Now()) clock_.Advance(time - Now());
}

SimulatedTime SimulatedReader::ReadyForNext() {
  for (;;) {
    const ReaderPhase& phase = plan_.phases[phase_];
    SimulatedTime ready{};
    switch (phase.kind) {
      case ReaderPhase::Kind::kFast:
        ready = std::max(phaseStart_, lastRead_);
        break;
      case ReaderPhase::Kind::kStall:
        ready = phase.until;
        break;
      case ReaderPhase::Kind::kPaced:
        ready = phaseStart_ + ReaderTicks(readsInPhase_, phase.ppm);
        break;
      case ReaderPhase::Kind::kBursts:
        ready = phaseStart_ +
                ReaderTicks(readsInPhase_ / phase.blocksPerRead * phase.blocksPerRead, phase.ppm);
        break;
    }
    // A phase whose next read would come at or after its end gives way to the next phase, which
    // starts counting its reads from zero; a stall therefore always passes on unless it is the
    // last phase.
    if (phase_ + 1 == plan_.phases.size() || ready < phase.until) return ready;
    phaseStart_ = phase.until;
    ++phase_;
    readsInPhase_ = 0;
  }
}

std::size_t SimulatedReader::Write(const std::int16_t* samples, std::size_t count) {
  // A short write ends the run, whether the reader has closed or `check` has found a fault.
  if (Now() >= plan_.closesAt || !check_(samples, count)) return count / 2;
  while (unread_.size() >= pipeBlocks_) {
    // The reader cannot take a block before it was written, even when it is ready earlier.
    const SimulatedTime readAt = std::max(ReadyForNext(), unread_.front());
    if (readAt >= plan_.closesAt) {
      AdvanceTo(plan_.closesAt);  // the reader closes while the write waits
      return count / 2;
    }
    AdvanceTo(readAt);
    unread_.pop_front();
    ++readsInPhase_;
    lastRead_ = readAt;
  }
  unread_.push_back(Now());
  clock_.Advance(plan_.writeCost);
  lastReturn_ = Now();
  return count;
}

}  // namespace velmoravad::simulation
