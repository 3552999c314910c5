/*
 * Fills one output block source by source, placing each source's channels at its own column offset
 * inside every frame and zeroing the frames it could not supply.
 */
#include "driver/block_assembler.h"

#include "common/output_format.h"

namespace velmoravad {

void AssembleBlock(const SourceList& sources, std::size_t frameChannels, std::int16_t* block) {
  std::int16_t* channelsOf = block;  // the first channel of the next source, in frame 0
  for (FrameSource* source : sources) {
    const std::size_t channels = source->Channels();
    // For a stereo source after a 4-channel one, channelsOf is block + 4: TakeFrames writes up to
    // 480 frames with a stride of frameChannels, and ClearFrames zeroes those two columns in the
    // remaining 480 − taken frames.
    const std::size_t taken = source->TakeFrames(channelsOf, kFramesPerTick, frameChannels);
    ClearFrames(channelsOf + taken * frameChannels, kFramesPerTick - taken, channels,
                frameChannels);
    channelsOf += channels;
  }
}

}  // namespace velmoravad
