#include "common/frame_source.h"

#include <cstring>

namespace velmoravad {
namespace {

// The channel count is a compile-time constant for the common counts, so that
// each frame is a few moves.
template <std::size_t kChannels>
void CopyFramesOf(const std::int16_t* source, std::size_t frames, std::int16_t* destination,
                  std::size_t stride) {
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::memcpy(destination + frame * stride, source + frame * kChannels,
                kChannels * sizeof(std::int16_t));
  }
}

}  // namespace

std::size_t FrameChannels(const SourceList& sources) {
  std::size_t channels = 0;
  for (const FrameSource* source : sources) channels += source->Channels();
  return channels;
}

void CopyFrames(const std::int16_t* source, std::size_t frames, std::size_t channels,
                std::int16_t* destination, std::size_t stride) {
  switch (channels) {
    case 1:
      return CopyFramesOf<1>(source, frames, destination, stride);
    case 2:
      return CopyFramesOf<2>(source, frames, destination, stride);
    case 4:
      return CopyFramesOf<4>(source, frames, destination, stride);
    case 6:
      return CopyFramesOf<6>(source, frames, destination, stride);
    case 8:
      return CopyFramesOf<8>(source, frames, destination, stride);
    default:
      for (std::size_t frame = 0; frame < frames; ++frame) {
        std::memcpy(destination + frame * stride, source + frame * channels,
                    channels * sizeof(std::int16_t));
      }
  }
}

}  // namespace velmoravad
