// The reader of the stream on simulated time: the pipe between the program and
// the reader holds a few blocks, and the reader takes them as its plan says
// (as fast as they come, not at all for a while, one per tick of its own clock,
// or several at once), until it closes the stream. A write waits, in simulated
// time, while the pipe is full; once the reader has closed, writes come back
// short. Every block is handed to `check` as the write begins, which ends the
// run by returning false.
//
// Threading: the loop's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "common/fake_clock.h"
#include "driver/standard_output.h"
#include "simulation/scenario.h"

namespace velmoravad::simulation {

class SimulatedReader final : public StandardOutput {
 public:
  using Check = std::function<bool(const std::int16_t* block, std::size_t samples)>;

  SimulatedReader(testing::FakeClock& clock, const ReaderPlan& plan, std::size_t blockBytes,
                  Check check);

  int SetBinaryMode() override { return 0; }
  void SetUnbuffered() override {}
  std::size_t Write(const std::int16_t* samples, std::size_t count) override;

  // When the last write came back.
  SimulatedTime LastReturn() const { return lastReturn_; }

 private:
  SimulatedTime Now() const;
  void AdvanceTo(SimulatedTime time);
  // When the reader is ready to take its next block, as its plan has it.
  SimulatedTime ReadyForNext();

  testing::FakeClock& clock_;
  const ReaderPlan& plan_;
  std::size_t pipeBlocks_;
  Check check_;
  std::deque<SimulatedTime> unread_;  // when each block in the pipe was written
  std::size_t phase_ = 0;
  SimulatedTime phaseStart_{};
  std::int64_t readsInPhase_ = 0;
  SimulatedTime lastRead_{};
  SimulatedTime lastReturn_{};
};

}  // namespace velmoravad::simulation
