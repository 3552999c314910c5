/*
 * RunAggregate parses the command line, opens a COM scope that outlives the run, and hands a new
 * AggregateRun its settings, streams and platform. Execute then takes the steps in order: it
 * enumerates the application endpoints, refuses a live input that matches one, opens and tallies
 * each endpoint, and looks up and opens the live input. After that it either writes the channel
 * layout or streams. Stream switches standard output to binary and unbuffered, starts the
 * captures, flushes, prints the flushed and running lines, adds the announcement source (or
 * silence) last, and runs the loop under a Pro Audio registration. A failing step is reported by
 * its RunStep and ends the run with its exit status.
 */
#include "driver/aggregate_run.h"

#include "announcement/announcement_source.h"
#include "base/hresult.h"
#include "driver/aggregation_loop.h"

namespace velmoravad {

int RunAggregate(const std::vector<std::wstring>& arguments, const StandardStreams& streams,
                 const RunPlatform& platform) {
  // A command line that does not parse gets the usage line and the refusal status before COM is
  // touched.
  std::optional<RunSettings> settings = ParseCommandLine(arguments);
  if (!settings) {
    WriteText(streams.error, kUsageLine);
    return kExitRefused;
  }
  // First, so that it goes last: every record of the run is gone before COM is.
  const ComScope com(platform.audioSystem);
  if (Failed(com.Result())) {
    WriteText(streams.error, StepFailure(RunStep::kComInitialization, com.Result()).Text());
    return kExitFailure;
  }
  AggregateRun run(std::move(*settings), streams, platform);
  return run.Execute();
}

AggregateRun::AggregateRun(RunSettings settings, const StandardStreams& streams,
                           const RunPlatform& platform)
    : settings_(std::move(settings)), streams_(streams), platform_(platform) {}

int AggregateRun::Execute() {
  // This first conflict check compares the id as it was typed; OpenLiveInput checks again with the
  // device's own id, once the device has been found.
  HRESULT result = EnumerateApplicationEndpoints(platform_.audioSystem, endpoints_);
  if (Failed(result)) return ReportFailure(RunStep::kEndpointEnumeration, result);
  if (!settings_.liveInputId.empty() && ContainsEndpointId(endpoints_, settings_.liveInputId)) {
    WriteText(streams_.error, kLiveInputConflictLine);
    return kExitRefused;
  }
  // The out-of-memory case of the opening or of its status lines comes back here as a failed
  // result, reported under kEndpointInitialization like any failed open.
  result = CatchOutOfMemory([this] { return OpenApplicationEndpoints(); });
  if (Failed(result)) return ReportFailure(RunStep::kEndpointInitialization, result);
  if (!settings_.liveInputId.empty()) {
    // A status comes back only when the live input was refused or its failure reported; nullopt
    // means it is open, tallied and appended, and the run goes on.
    if (const std::optional<int> status = OpenLiveInput()) return *status;
  }
  // In list mode the endpoints were opened with CaptureRole::kProbe and nothing is started; the
  // layout goes to standard output and the run ends.
  if (settings_.listOnly) {
    WriteText(streams_.output, ChannelLayoutLine(tallies_).Text());
    return kExitSuccess;
  }
  return Stream();
}

int AggregateRun::Stream() {
  // Binary mode must be set before any PCM is written, so that no byte of a block is translated on
  // the way out.
  if (platform_.output.SetBinaryMode() == -1) {
    return ReportFailure(RunStep::kBinaryMode, HresultFromFailedWin32Call(GetLastError()));
  }
  // Unbuffered, so each block leaves in its own write rather than waiting in a stdio buffer.
  platform_.output.SetUnbuffered();
  SourceList sources;
  // Building the source list and starting the streams share one guard, so either kind of failure
  // is reported as kCaptureStart.
  HRESULT result = CatchOutOfMemory([&] {
    sources = CaptureSources(endpoints_);
    return StartCaptureStreams(endpoints_);
  });
  if (Failed(result)) return ReportFailure(RunStep::kCaptureStart, result);
  // The announcement source is added only after the flush, so the flush drains and discards the
  // capture endpoints alone.
  result = FlushStartup(sources, platform_.clock);
  if (Failed(result)) return ReportFailure(RunStep::kStartupFlush, result);
  WriteText(streams_.error, FlushedLine(kStartupFlushMilliseconds).Text());
  WriteText(streams_.error, RunningLine(tallies_).Text());

  // The pipe exists from here on, never before the running line. Without it
  // (no memory, no thread) its channels are silent, as when no writer comes.
  AnnouncementSource* announcements = StartAnnouncementSource(platform_.pipes, platform_.pipeClock);
  // Lives on this frame until Stream returns, so it outlasts the loop that reads it through the
  // source list.
  SilentSource silentAnnouncements(kAnnouncementChannels);
  sources.push_back(announcements != nullptr ? static_cast<FrameSource*>(announcements)
                                             : &silentAnnouncements);  // room was made for it
  result = CatchOutOfMemory([&] {
    // The loop allocates its block before the registration is made; both are destroyed when the
    // lambda returns, so the Pro Audio registration covers only Run.
    AggregationLoop loop(sources, platform_.clock, platform_.output);
    const ProAudioThread proAudio(platform_.scheduler);
    return loop.Run();
  });
  // Only a failed drain arrives here; a short write returns S_OK and ends with the stopped line
  // and success.
  if (Failed(result)) return ReportFailure(RunStep::kCaptureRead, result);
  WriteText(streams_.error, kStoppedLine);
  return kExitSuccess;
}

// Opens in list order and stops at the first failure, leaving later endpoints unopened; the tally
// can refuse with its own HRESULT, and a status line is written only for an endpoint both opened
// and tallied.
HRESULT AggregateRun::OpenApplicationEndpoints() {
  for (CaptureEndpoint& endpoint : endpoints_) {
    HRESULT result = endpoint.OpenCaptureStream(
        platform_.audioSystem,
        settings_.listOnly ? CaptureRole::kProbe : CaptureRole::kApplicationEndpoint);
    if (!Failed(result)) result = tallies_.AddApplicationEndpoint(endpoint.Channels());
    if (Failed(result)) return result;
    WriteText(streams_.error,
              FormatApplicationEndpointLine(endpoint.Slot(), endpoint.Channels(),
                                            endpoint.FriendlyName(), endpoint.EndpointId()));
  }
  return S_OK;
}

std::optional<int> AggregateRun::OpenLiveInput() {
  CaptureEndpoint liveInput;
  HRESULT result = FindEndpointById(platform_.audioSystem, settings_.liveInputId, liveInput);
  // The id given may name an application endpoint in another spelling (letter
  // case on Windows); the device's own id tells, before anything is opened.
  std::wstring deviceId;
  if (!Failed(result)) result = liveInput.GetDeviceId(deviceId);
  if (Failed(result)) return ReportFailure(RunStep::kLiveInputLookup, result);
  if (ContainsEndpointId(endpoints_, deviceId)) {
    WriteText(streams_.error, kLiveInputConflictLine);
    return kExitRefused;
  }
  result = CatchOutOfMemory([&] { return OpenAndAppendLiveInput(liveInput); });
  if (Failed(result)) return ReportFailure(RunStep::kLiveInputInitialization, result);
  return std::nullopt;
}

HRESULT AggregateRun::OpenAndAppendLiveInput(CaptureEndpoint& liveInput) {
  HRESULT result = liveInput.OpenCaptureStream(
      platform_.audioSystem, settings_.listOnly ? CaptureRole::kProbe : CaptureRole::kLiveInput);
  if (!Failed(result)) result = tallies_.AddLiveInput(liveInput.Channels());
  if (Failed(result)) return result;
  endpoints_.reserve(endpoints_.size() + 1);  // so that the move below cannot fail
  // The formatting may throw; it comes after the reserve and before the append, so a printed line
  // always matches an appended endpoint, and a throw leaves endpoints_ unchanged.
  WriteText(streams_.error, FormatLiveInputLine(liveInput.Channels(), liveInput.FriendlyName(),
                                                liveInput.EndpointId()));
  endpoints_.push_back(std::move(liveInput));
  return S_OK;
}

int AggregateRun::ReportFailure(RunStep step, HRESULT result) {
  WriteText(streams_.error, StepFailure(step, result).Text());
  return kExitFailure;
}

}  // namespace velmoravad
