// One run of the program: the command line, COM, discovery, opening every
// endpoint with its status line, then the channel layout (--list) or the stream
// (aggregation_loop.h) until the reader closes standard output.
//
// Everything here runs on the main thread. RunAggregate initialises COM in a
// scope made before the run, so the run's records (each stopping its stream)
// are all released before COM goes, on every way out. The announcement source
// a run starts is never destroyed: its thread ends with the process.
#pragma once

#include "announcement/pipe_system.h"
#include "base/com_scope.h"
#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "capture/audio_system.h"
#include "capture/endpoint_discovery.h"
#include "common/clock.h"
#include "common/run_report.h"
#include "driver/command_line.h"
#include "driver/pro_audio_thread.h"
#include "driver/standard_output.h"

#include <optional>
#include <string>
#include <vector>

namespace velmoravad {

// What a run reaches of the platform: the audio system, the scheduler that the
// loop's thread registers with, the clock of the flush and the ticks, standard
// output for the PCM stream, and the pipe calls and the clock of the
// announcement source's thread. The entry hands down the platform's; a test
// hands in simulated ones. `pipes` and `pipeClock` must live until the process
// ends, as the pipe thread does.
struct RunPlatform {
  AudioSystem& audioSystem;
  MultimediaClassScheduler& scheduler;
  Clock& clock;
  StandardOutput& output;
  PipeSystem& pipes;
  Clock& pipeClock;
};

// Runs the program with `arguments` (those after its own name) and returns the
// process's exit status. Text goes to `streams`, the rest to `platform`.
int RunAggregate(const std::vector<std::wstring>& arguments, const StandardStreams& streams,
                 const RunPlatform& platform);

class AggregateRun {
 public:
  // COM is initialised on this thread, and stays so for the run's lifetime.
  AggregateRun(RunSettings settings, const StandardStreams& streams, const RunPlatform& platform);
  AggregateRun(const AggregateRun&) = delete;
  AggregateRun& operator=(const AggregateRun&) = delete;

  // Discovers and opens the endpoints, then lists or streams. Returns the exit
  // status.
  int Execute();

 private:
  // These throw std::bad_alloc when memory runs out; their callers report it.
  HRESULT OpenApplicationEndpoints();
  HRESULT OpenAndAppendLiveInput(CaptureEndpoint& liveInput);
  // Refusals and failures have been reported when this returns a status.
  std::optional<int> OpenLiveInput();
  // Streams until the reader goes; returns the exit status.
  int Stream();

  // "<label> failed: 0x<code>\n" on standard error; returns 1.
  int ReportFailure(RunStep step, HRESULT result);

  RunSettings settings_;
  StandardStreams streams_;
  RunPlatform platform_;
  EndpointList endpoints_;
  ChannelTallies tallies_;
};

}  // namespace velmoravad
