// The aggregator's part of the process entry (base/program_entry.h): hands the
// arguments, the standard streams and the platform's audio system, scheduler,
// clocks, standard output and pipe calls to the run.
#include "base/program_entry.h"

#include <cstdio>

#include "driver/aggregate_run.h"

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  PlatformAudioSystem audioSystem;
  PlatformMultimediaClassScheduler scheduler;
  PlatformClock clock;
  PlatformStandardOutput output(stdout);
  // The announcement source's thread serves the pipe until the process ends,
  // after this has returned, so its pipe calls and its clock are never destroyed.
  static PipeSystem& pipes = *new PlatformPipeSystem;
  static Clock& pipeClock = *new PlatformClock;
  return RunAggregate(arguments, {stdout, stderr},
                      {audioSystem, scheduler, clock, output, pipes, pipeClock});
}
