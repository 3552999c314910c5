/*
 * Checks a decoder's format against the channel and rate limits. It also turns little-endian
 * integer or float sample bytes into floats with full scale at 1, one every `stride`, so that one
 * channel can be written into an interleaved block.
 */
#include "velmoravad-announce/clip_decoder.h"

#include <cstring>

namespace velmoravad {

ClipError CheckFormat(const AudioFormat& format) {
  const std::size_t channels = format.speakers.size();
  if (channels == 0 || channels > kMostChannels) {
    return {std::to_string(channels) + " channels; a clip may have 1 to " +
                std::to_string(kMostChannels),
            ""};
  }
  if (format.framesPerSecond < kLowestRate || format.framesPerSecond > kHighestRate) {
    return {"a rate of " + std::to_string(format.framesPerSecond) + " Hz; a clip may have " +
                std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz",
            ""};
  }
  return NoError();
}

std::size_t BytesPerSample(SampleKind kind) {
  // Indexed by SampleKind's value, so these sizes must follow the enum's order.
  constexpr std::size_t kBytes[] = {1, 2, 3, 4, 4, 8};
  return kBytes[static_cast<int>(kind)];
}

void ToFloats(const std::uint8_t* bytes, SampleKind kind, std::size_t count, float* floats,
              std::size_t stride) {
  const std::size_t size = BytesPerSample(kind);
  for (std::size_t index = 0; index < count; ++index, bytes += size, floats += stride) {
    if (kind == SampleKind::kFloat32) {
      std::memcpy(floats, bytes, sizeof(float));
    } else if (kind == SampleKind::kFloat64) {
      double value = 0;
      std::memcpy(&value, bytes, sizeof(value));
      *floats = static_cast<float>(value);
    } else {
      std::uint32_t bits = 0;
      // Little-endian bytes go into the low bits: a 16-bit sample 00 80 gives 0x8000, which is
      // shifted to 0x80000000, read as -2147483648 and divided to give -1.0.
      for (std::size_t byte = 0; byte < size; ++byte)
        bits |= std::uint32_t{bytes[byte]} << (8 * byte);
      // To the top, so that the sign is the top bit's; 8-bit samples are unsigned.
      bits <<= 32 - 8 * size;
      // Unsigned 8-bit silence, 0x80, shifts to 0x80000000; flipping the top bit makes it 0, and
      // so 0.0.
      if (kind == SampleKind::kUnsigned8) bits ^= 0x80000000u;
      *floats = static_cast<float>(static_cast<std::int32_t>(bits) / 2147483648.0);
    }
  }
}

}  // namespace velmoravad
