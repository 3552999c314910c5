/*
 * Yields one clip as 4-byte announcement frames. One kind passes on the WAV reader's bytes as they
 * are, with its Windows error put in words; the other takes a converter's floats, applies the gain
 * and rounds them to 16-bit little-endian samples.
 */
#include "velmoravad-announce/clip_frames.h"

#include <algorithm>
#include <cmath>

#include "velmoravad-announce/error_text.h"

namespace velmoravad {

std::string PcmClipFrames::Read(std::uint8_t* frameBytes, std::size_t frames, std::size_t& got) {
  const DWORD error = reader_->Read(frameBytes, frames, got);
  return error == ERROR_SUCCESS ? std::string() : DescribeWindowsError(error);
}

std::int16_t RoundedSample(float sample, float gain) {
  const float scaled = sample * gain * 32768.0f;
  // Compared before the conversion, which is undefined beyond the range (and
  // for NaN, which goes to silence).
  if (!(scaled > -32768.0f)) return scaled < 0.0f ? -32768 : 0;
  // For example, 1.0 at gain 1 scales to 32768, which clips to 32767, while -1.0 gives exactly
  // -32768 through the check above.
  if (!(scaled < 32767.0f)) return 32767;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

std::string ConvertedClipFrames::Read(std::uint8_t* frameBytes, std::size_t frames,
                                      std::size_t& got) {
  // Two floats per frame; the vector keeps its capacity, so a later read reallocates only when it
  // asks for more frames.
  stereo_.resize(frames * 2);
  if (std::string failure = converter_->Read(stereo_.data(), frames, got); !failure.empty()) {
    return failure;
  }
  for (std::size_t sample = 0; sample < got * 2; ++sample) {
    const auto bits = static_cast<std::uint16_t>(RoundedSample(stereo_[sample], gain_));
    frameBytes[sample * 2] = static_cast<std::uint8_t>(bits & 0xFF);
    frameBytes[sample * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return {};
}

}  // namespace velmoravad
