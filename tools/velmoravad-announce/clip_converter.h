// A decoded clip as the announcement's stereo at 48000 Hz, in floats: its
// channels mixed to two, its rate converted where it is not 48000 Hz (by
// libsoxr at its high-quality setting, delay-compensated, on both builds), and
// exactly as long as the clip (n frames at rate r give n * 48000 / r, rounded),
// so that clips converted one after another join with no gap and no overlap.
//
// Threading and lifetime: used by one thread; the decoder outlives it; owns its
// resampler.
#pragma once

#include <soxr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/library_handle.h"

namespace velmoravad {

// The length at 48000 Hz of `frames` frames at `framesPerSecond`.
std::uint64_t FramesAt48000(std::uint64_t frames, std::uint32_t framesPerSecond);

class ClipConverter {
 public:
  // A converter of what `decoder` gives, its first block converted, or why not:
  // a format it cannot take, or a first block that cannot be decoded.
  static ClipError Create(ClipDecoder& decoder, std::unique_ptr<ClipConverter>& converter);

  // Reads up to `frames` stereo frames into `stereo`; `got` is their number, 0
  // once the clip has ended.
  ClipError Read(float* stereo, std::size_t frames, std::size_t& got);

 private:
  explicit ClipConverter(ClipDecoder& decoder);
  // Converts the decoder's next block into ready_, or, at its end, the rest.
  ClipError Refill();
  // Appends `frames` stereo frames at 48000 Hz to ready_, or with no input
  // what the resampler still holds.
  ClipError Resample(const float* input, std::size_t frames);

  ClipDecoder& decoder_;
  const ChannelMatrix matrix_;
  const std::uint32_t inputRate_;
  LibraryHandle<soxr, soxr_delete> resampler_;  // none at 48000 Hz
  std::vector<float> decoded_;                  // a block as the decoder gives it
  std::vector<float> mixed_;                    // the same block in stereo
  std::vector<float> ready_;        // stereo at 48000 Hz, from readyAt_ on not handed out
  std::size_t readyAt_ = 0;         // samples
  std::uint64_t inputFrames_ = 0;   // decoded so far
  std::uint64_t outputFrames_ = 0;  // put in ready_ so far
  bool finished_ = false;           // the whole clip is in ready_
};

}  // namespace velmoravad
