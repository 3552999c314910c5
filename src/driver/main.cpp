// The aggregator's part of the process entry (base/program_entry.h): hands the
// arguments, the standard streams and the platform's clock, standard output
// and pipe calls to the run.
#include "base/program_entry.h"

#include <cstdio>

#include "driver/aggregate_run.h"

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  PlatformClock clock;
  PlatformStandardOutput output(stdout);
  // The announcement source's thread serves the pipe until the process ends,
  // after this has returned, so its pipe calls are never destroyed.
  static PipeSystem& pipes = *new PlatformPipeSystem;
  return RunAggregate(arguments, {stdout, stderr}, {clock, output, pipes});
}
