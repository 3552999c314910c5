// Runs the program in this process, with temporary files standing in for its
// text streams and a simulated platform for the rest.
#pragma once

#include "announcement/fake_pipe_system.h"
#include "capture/fake_audio_system.h"
#include "common/allocation_counter.h"
#include "common/fake_clock.h"
#include "driver/aggregate_run.h"
#include "driver/fake_multimedia_class_scheduler.h"
#include "driver/fake_standard_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velmoravad::testing {

struct RunResult {
  int status;
  std::string output;
  std::string error;
};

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

inline std::string ReadAll(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  return text;
}

// Allocations of the run alone to count, and the one among them to fail.
struct AllocationCounting {
  std::optional<std::size_t> failAt;
  std::size_t* counted = nullptr;
};

inline RunResult RunInProcess(const std::vector<std::wstring>& arguments,
                              const RunPlatform& platform, AllocationCounting counting = {}) {
  std::FILE* output = std::tmpfile();
  std::FILE* error = std::tmpfile();
  EXPECT_TRUE(output != nullptr && error != nullptr);
  RunResult result;
  if (counting.failAt || counting.counted != nullptr) {
    AllocationCounter counter(counting.failAt);
    result.status = RunAggregate(arguments, {output, error}, platform);
    if (counting.counted != nullptr) *counting.counted = counter.Count();
  } else {
    result.status = RunAggregate(arguments, {output, error}, platform);
  }
  result.output = ReadAll(output);
  result.error = ReadAll(error);
  std::fclose(output);
  std::fclose(error);
  return result;
}

}  // namespace velmoravad::testing
