#include "driver/block_assembler.h"

#include <algorithm>

#include "common/output_format.h"

namespace velmoravad {
namespace {

// Gives `source`'s frames (none from a missing source) to its `channels`
// channels of the block, which begin at `channelsOf` in frame 0, and zeros
// after them; returns where the next source's channels begin.
std::int16_t* FillChannels(FrameSource* source, std::size_t channels, std::int16_t* channelsOf,
                           std::size_t frameChannels) {
  const std::size_t taken =
      source != nullptr ? source->TakeFrames(channelsOf, kFramesPerTick, frameChannels) : 0;
  for (std::size_t frame = taken; frame < kFramesPerTick; ++frame) {
    std::fill_n(channelsOf + frame * frameChannels, channels, std::int16_t{0});
  }
  return channelsOf + channels;
}

}  // namespace

void AssembleBlock(EndpointList& endpoints, FrameSource* announcements, std::size_t frameChannels,
                   std::int16_t* block) {
  std::int16_t* channelsOf = block;  // the first channel of the next source, in frame 0
  for (CaptureEndpoint& endpoint : endpoints) {
    channelsOf = FillChannels(&endpoint, endpoint.Channels(), channelsOf, frameChannels);
  }
  FillChannels(announcements, kAnnouncementChannels, channelsOf, frameChannels);
}

}  // namespace velmoravad
