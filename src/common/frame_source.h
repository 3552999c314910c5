// A source of the output block's frames: a capture endpoint, the announcement
// source, or silence standing in for one. The run keeps its sources in one
// list, in the order of their channels in the frame; each tick the loop drains
// every source, then takes each one's frames for its own channels of the block
// in one call and fills what the source did not give with silence. Each source
// keeps its own rules of when its audio may go out (an endpoint's start margin).
//
// Threading and lifetime: the calls come from the aggregation loop's thread
// only; a source outlives the loop that takes from it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/tick_schedule.h"

namespace velmoravad {

class FrameSource {
 public:
  // The channels of every frame the source gives.
  virtual std::uint16_t Channels() const = 0;

  // Takes in what has come for the source since its last drain. `tickBegun` is
  // when the tick that drains began, read by the caller from its clock. A
  // failure ends the run.
  virtual HRESULT Drain(MonotonicClock::time_point tickBegun) = 0;

  // Throws away everything queued, as the startup flush does.
  virtual void DiscardQueuedAudio() = 0;

  // Moves up to `frames` of the source's oldest whole frames out: frame i's
  // samples go to destination[i * stride] onward, one per channel of the
  // source. Returns how many frames it moved.
  virtual std::size_t TakeFrames(std::int16_t* destination, std::size_t frames,
                                 std::size_t stride) = 0;

 protected:
  ~FrameSource() = default;
};

// The run's sources in channel order: the endpoints, then the announcement
// source. Not owned.
using SourceList = std::vector<FrameSource*>;

// The channels of one frame of every source in `sources`.
std::size_t FrameChannels(const SourceList& sources);

// Silence in `channels` channels: what a source the run could not start gives.
class SilentSource final : public FrameSource {
 public:
  explicit SilentSource(std::uint16_t channels) : channels_(channels) {}
  std::uint16_t Channels() const override { return channels_; }
  HRESULT Drain(MonotonicClock::time_point) override { return S_OK; }
  void DiscardQueuedAudio() override {}
  std::size_t TakeFrames(std::int16_t*, std::size_t, std::size_t) override { return 0; }

 private:
  std::uint16_t channels_;
};

// Copies `frames` frames of `channels` samples from `source`, packed, to
// `destination`, whose frames are `stride` samples apart.
void CopyFrames(const std::int16_t* source, std::size_t frames, std::size_t channels,
                std::int16_t* destination, std::size_t stride);

// Writes silence to `frames` frames of `channels` samples at `destination`,
// whose frames are `stride` samples apart.
void ClearFrames(std::int16_t* destination, std::size_t frames, std::size_t channels,
                 std::size_t stride);

}  // namespace velmoravad
