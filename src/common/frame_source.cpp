/*
 * Totals the channels of a source list and moves frames between a packed block and a strided one,
 * filling or copying each frame with a single call. Both loops go through ForChannelCount, which
 * makes the common channel counts compile-time constants.
 */
#include "common/frame_source.h"

#include <cstring>
#include <type_traits>

namespace velmoravad {
namespace {

// Calls `action` with the channel count: a compile-time constant for the
// common counts, so that each frame is a few moves, else the count itself.
template <typename Action>
void ForChannelCount(std::size_t channels, Action action) {
  // For 1, 2, 4, 6 and 8 channels the count is an integral_constant, so count * sizeof is a
  // constant and each memcpy or memset can become fixed moves; any other count runs the same loop
  // with the runtime value.
  switch (channels) {
    case 1:
      return action(std::integral_constant<std::size_t, 1>{});
    case 2:
      return action(std::integral_constant<std::size_t, 2>{});
    case 4:
      return action(std::integral_constant<std::size_t, 4>{});
    case 6:
      return action(std::integral_constant<std::size_t, 6>{});
    case 8:
      return action(std::integral_constant<std::size_t, 8>{});
    default:
      return action(channels);
  }
}

}  // namespace

std::size_t FrameChannels(const SourceList& sources) {
  std::size_t channels = 0;
  // The sum is a plain size_t, with no check against the frame's channel limit.
  for (const FrameSource* source : sources) channels += source->Channels();
  return channels;
}

void CopyFrames(const std::int16_t* source, std::size_t frames, std::size_t channels,
                std::int16_t* destination, std::size_t stride) {
  ForChannelCount(channels, [&](auto count) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      // The source advances by the channel count and the destination by the stride: with 2
      // channels and stride 10, frame 3 reads source[6..7] and writes destination[30..31].
      std::memcpy(destination + frame * stride, source + frame * count,
                  count * sizeof(std::int16_t));
    }
  });
}

void ClearFrames(std::int16_t* destination, std::size_t frames, std::size_t channels,
                 std::size_t stride) {
  ForChannelCount(channels, [&](auto count) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      // All-zero bytes are the value 0 in every int16 sample, which is silence.
      std::memset(destination + frame * stride, 0, count * sizeof(std::int16_t));
    }
  });
}

}  // namespace velmoravad
