// The streaming half of a run: starting the capture streams, the startup flush,
// and the aggregation loop that writes one block of 480 frames to standard
// output every 10 ms until a write comes up short.
//
// The flush and the loop go over the run's sources, one list in channel order
// (frame_source.h): each source drains and gives its frames by its own rules.
// Everything here runs on the main thread, which owns the endpoints, their
// queues and the output block; the only other thread is the announcement
// source's, met only inside its TakeFrames. The loop is paced by its own clock
// and never waits on a capture event.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/endpoint_discovery.h"
#include "common/clock.h"
#include "common/frame_source.h"
#include "driver/standard_output.h"

namespace velmoravad {

// The length of the startup flush, by the millisecond tick counter.
inline constexpr ULONGLONG kStartupFlushMilliseconds = 2500;

// Starts every stream, with its queue's storage, in list order; the first
// failure is returned at once (E_OUTOFMEMORY when memory is out).
HRESULT StartCaptureStreams(EndpointList& endpoints);

// The endpoints as the run's sources, in list order, with room for the
// announcement source after them. Throws std::bad_alloc when memory is out.
SourceList CaptureSources(EndpointList& endpoints);

// Drains every source and throws the audio away, pass after pass with a 1 ms
// wait of `clock` between passes, until 2500 ms of its tick counter have
// passed; every queue is empty afterwards. The waits are the ticks' own
// high-resolution ones, so the last pass comes within about a millisecond of
// the end and the first block holds next to nothing from before it. Returns
// the first failing drain's HRESULT.
HRESULT FlushStartup(const SourceList& sources, Clock& clock);

class AggregationLoop {
 public:
  // Allocates the output block, of every source's channels; throws
  // std::bad_alloc when memory is out.
  AggregationLoop(const SourceList& sources, Clock& clock, StandardOutput& output);

  // Ticks on an absolute 10 ms schedule from one reading of the clock: waits for
  // the deadline, drains every source once, assembles the block and writes it
  // in one write. Returns S_OK once a write comes up short, or the HRESULT of
  // a drain that failed (its block is dropped unwritten).
  HRESULT Run();

 private:
  const SourceList& sources_;
  std::size_t frameChannels_;
  Clock& clock_;
  StandardOutput& output_;
  std::vector<std::int16_t> block_;  // kFramesPerTick frames, reused by every tick
};

}  // namespace velmoravad
