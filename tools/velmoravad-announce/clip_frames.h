// The audio of one clip as the pipe takes it: announcement frames of 4 bytes,
// the first channel's signed 16-bit little-endian sample, then the second's.
// Two kinds: a WAV file of 16-bit PCM at 48000 Hz (or --raw input) played by
// the WAV reader byte for byte, and a decoded clip, converted, with its gain
// applied and each sample rounded to 16 bits, beyond full scale clipped.
//
// Threading and lifetime: used by one thread; what a reader reads outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/clip_reader.h"

namespace velmoravad {

class ClipFrames {
 public:
  virtual ~ClipFrames() = default;
  // Writes up to `frames` frames to `frameBytes`; `got` is their number, 0
  // once the clip has ended. Returns why reading failed, in words, or an empty
  // string.
  virtual std::string Read(std::uint8_t* frameBytes, std::size_t frames, std::size_t& got) = 0;
};

// The WAV reader's frames, as the file holds them.
class PcmClipFrames final : public ClipFrames {
 public:
  explicit PcmClipFrames(std::unique_ptr<ClipReader> reader) : reader_(std::move(reader)) {}
  std::string Read(std::uint8_t* frameBytes, std::size_t frames, std::size_t& got) override;

 private:
  std::unique_ptr<ClipReader> reader_;
};

// A float sample, full scale at 1, times `gain`, as a 16-bit sample: rounded
// to the nearest, and beyond full scale clipped.
std::int16_t RoundedSample(float sample, float gain);

// A converted clip's frames, `gain` (a factor) applied.
class ConvertedClipFrames final : public ClipFrames {
 public:
  ConvertedClipFrames(std::unique_ptr<ClipConverter> converter, float gain)
      : converter_(std::move(converter)), gain_(gain) {}
  std::string Read(std::uint8_t* frameBytes, std::size_t frames, std::size_t& got) override;

 private:
  std::unique_ptr<ClipConverter> converter_;
  const float gain_;
  std::vector<float> stereo_;  // one read's samples before rounding
};

}  // namespace velmoravad
