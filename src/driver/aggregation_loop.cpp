/*
 * Starts the capture streams, builds the run's source list, and runs the startup flush and the
 * ticking aggregation loop over that same list in channel order. Both the flush and the loop read
 * the clock once per pass and drain every source with that one time point. The flush then throws
 * the queued audio away, while the loop hands it to AssembleBlock and writes the whole block at
 * once.
 */
#include "driver/aggregation_loop.h"

#include "base/hresult.h"
#include "driver/block_assembler.h"

namespace velmoravad {
namespace {

constexpr DWORD kFlushPauseMilliseconds = 1;

}  // namespace

HRESULT StartCaptureStreams(EndpointList& endpoints) {
  for (CaptureEndpoint& endpoint : endpoints) {
    const HRESULT result = endpoint.StartStream();
    if (Failed(result)) return result;
  }
  return S_OK;
}

SourceList CaptureSources(EndpointList& endpoints) {
  SourceList sources;
  // The extra slot is for the announcement source, so its later push_back cannot reallocate.
  sources.reserve(endpoints.size() + 1);
  for (CaptureEndpoint& endpoint : endpoints) sources.push_back(&endpoint);
  return sources;
}

HRESULT FlushStartup(const SourceList& sources, Clock& clock) {
  // With the tick counter at 1000 the deadline is 3500; passes continue until a check reads 3500
  // or more, so the last pass begins before the deadline.
  const ULONGLONG flushDeadline = clock.TickCount64() + kStartupFlushMilliseconds;
  while (clock.TickCount64() < flushDeadline) {
    const MonotonicClock::time_point passBegun = clock.Now();
    for (FrameSource* source : sources) {
      const HRESULT result = source->Drain(passBegun);
      if (Failed(result)) return result;
      source->DiscardQueuedAudio();
    }
    clock.Wait(kFlushPauseMilliseconds);
  }
  return S_OK;
}

AggregationLoop::AggregationLoop(const SourceList& sources, Clock& clock, StandardOutput& output)
    : sources_(sources),
      frameChannels_(FrameChannels(sources)),
      clock_(clock),
      output_(output),
      block_(frameChannels_ * kFramesPerTick) {}

HRESULT AggregationLoop::Run() {
  TickSchedule schedule(clock_.Now());
  for (;;) {
    // Each deadline is taken from the absolute schedule, so a late tick does not push the ones
    // after it back.
    const MonotonicClock::time_point deadline = schedule.Advance();
    WaitUntil(clock_, deadline);
    const MonotonicClock::time_point tickBegun = clock_.Now();
    for (FrameSource* source : sources_) {
      const HRESULT result = source->Drain(tickBegun);
      if (Failed(result)) return result;
    }
    AssembleBlock(sources_, frameChannels_, block_.data());
    // A short write ends the loop with S_OK; after a full write the block is reused for the next
    // tick.
    if (output_.Write(block_.data(), block_.size()) != block_.size()) return S_OK;
  }
}

}  // namespace velmoravad
