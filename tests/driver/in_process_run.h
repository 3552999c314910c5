// Runs the program in this process, with temporary files standing in for its
// text streams and a simulated platform for the rest.
#pragma once

#include "announcement/fake_pipe_system.h"
#include "capture/fake_audio_system.h"
#include "common/allocation_counter.h"
#include "common/captured_streams.h"
#include "common/fake_clock.h"
#include "driver/aggregate_run.h"
#include "driver/fake_multimedia_class_scheduler.h"
#include "driver/fake_standard_output.h"

#include <optional>
#include <string>
#include <vector>

namespace velmoravad::testing {

// The simulated platform of a run: the audio system and the scheduler, time
// that passes only when the run waits, a standard output that records the
// blocks, and pipe calls whose writers the test adds (none by default: the
// announcement channels stay silent).
struct FakePlatform {
  FakeAudioSystem audioSystem;
  FakeMultimediaClassScheduler scheduler;
  FakeClock clock;
  FakeStandardOutput output{clock};
  FakePipeSystem& pipes = NewFakePipeSystem();

  RunPlatform Get() { return {audioSystem, scheduler, clock, output, pipes, pipes.clock}; }
};

// Allocations of the run alone to count, and the one among them to fail.
struct AllocationCounting {
  std::optional<std::size_t> failAt;
  std::size_t* counted = nullptr;
};

inline RunResult RunInProcess(const std::vector<std::wstring>& arguments,
                              const RunPlatform& platform, AllocationCounting counting = {}) {
  return WithCapturedStreams([&](const StandardStreams& streams) {
    if (!counting.failAt && counting.counted == nullptr) {
      return RunAggregate(arguments, streams, platform);
    }
    AllocationCounter counter(counting.failAt);
    const int status = RunAggregate(arguments, streams, platform);
    if (counting.counted != nullptr) *counting.counted = counter.Count();
    return status;
  });
}

}  // namespace velmoravad::testing
