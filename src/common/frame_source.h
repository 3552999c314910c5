// A source of the output block's frames: a capture endpoint or the
// announcement source. Each tick of the aggregation loop takes a source's
// frames for its own channels of the block in one call, and fills what the
// source did not give with silence.
//
// Threading and lifetime: TakeFrames is called from the aggregation loop's
// thread only; a source outlives the loop that takes from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmoravad {

class FrameSource {
 public:
  // Moves up to `frames` of the source's oldest whole frames out: frame i's
  // samples go to destination[i * stride] onward, one per channel of the
  // source. Returns how many frames it moved.
  virtual std::size_t TakeFrames(std::int16_t* destination, std::size_t frames,
                                 std::size_t stride) = 0;

 protected:
  ~FrameSource() = default;
};

// Copies `frames` frames of `channels` samples from `source`, packed, to
// `destination`, whose frames are `stride` samples apart.
void CopyFrames(const std::int16_t* source, std::size_t frames, std::size_t channels,
                std::int16_t* destination, std::size_t stride);

}  // namespace velmoravad
