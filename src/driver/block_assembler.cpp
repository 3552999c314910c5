#include "driver/block_assembler.h"

#include <algorithm>

#include "common/output_format.h"

namespace velmoravad {

void AssembleBlock(const SourceList& sources, std::size_t frameChannels, std::int16_t* block) {
  std::int16_t* channelsOf = block;  // the first channel of the next source, in frame 0
  for (FrameSource* source : sources) {
    const std::size_t channels = source->Channels();
    const std::size_t taken = source->TakeFrames(channelsOf, kFramesPerTick, frameChannels);
    for (std::size_t frame = taken; frame < kFramesPerTick; ++frame) {
      std::fill_n(channelsOf + frame * frameChannels, channels, std::int16_t{0});
    }
    channelsOf += channels;
  }
}

}  // namespace velmoravad
