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

HRESULT FlushStartup(EndpointList& endpoints, Clock& clock) {
  const ULONGLONG flushDeadline = clock.TickCount64() + kStartupFlushMilliseconds;
  while (clock.TickCount64() < flushDeadline) {
    const MonotonicClock::time_point passBegun = clock.Now();
    for (CaptureEndpoint& endpoint : endpoints) {
      const HRESULT result = endpoint.DrainCapturePackets(passBegun);
      if (Failed(result)) return result;
      endpoint.DiscardQueuedAudio();
    }
    clock.Wait(kFlushPauseMilliseconds);
  }
  return S_OK;
}

AggregationLoop::AggregationLoop(EndpointList& endpoints, FrameSource* announcements,
                                 std::size_t frameChannels, Clock& clock, StandardOutput& output)
    : endpoints_(endpoints),
      announcements_(announcements),
      frameChannels_(frameChannels),
      clock_(clock),
      output_(output),
      block_(frameChannels * kFramesPerTick) {}

HRESULT AggregationLoop::Run() {
  TickSchedule schedule(clock_.Now());
  for (;;) {
    const MonotonicClock::time_point deadline = schedule.Advance();
    WaitUntil(clock_, deadline);
    const MonotonicClock::time_point tickBegun = clock_.Now();
    for (CaptureEndpoint& endpoint : endpoints_) {
      const HRESULT result = endpoint.DrainCapturePackets(tickBegun);
      if (Failed(result)) return result;
    }
    AssembleBlock(endpoints_, announcements_, frameChannels_, block_.data());
    if (output_.Write(block_.data(), block_.size()) != block_.size()) return S_OK;
  }
}

}  // namespace velmoravad
