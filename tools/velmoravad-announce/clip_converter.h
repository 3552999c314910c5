// A decoded clip as the announcement's stereo at 48000 Hz, in floats: its
// channels mixed to two (channel_matrix.h), its rate converted where it is not
// 48000 Hz (rate_converter.h), and exactly as long as the clip: n frames at
// rate r give n * 48000 / r frames, rounded to the nearest. Clips converted one
// after another therefore join with no gap and no overlap.
//
// Threading and lifetime: used by one thread; the decoder outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmoravad-announce/channel_matrix.h"
#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/rate_converter.h"

namespace velmoravad {

// The most channels and the range of rates a clip may have.
inline constexpr std::size_t kMostChannels = 32;
inline constexpr std::uint32_t kLowestRate = 1000;
inline constexpr std::uint32_t kHighestRate = 768000;

// The length at 48000 Hz of `frames` frames at `framesPerSecond`.
std::uint64_t FramesAt48000(std::uint64_t frames, std::uint32_t framesPerSecond);

class ClipConverter {
 public:
  // A converter of what `decoder` gives, its first block converted; nothing,
  // with why not in `problem`, for a clip of too many channels, a rate beyond
  // the range, or a first block that cannot be decoded.
  static std::unique_ptr<ClipConverter> Create(ClipDecoder& decoder, std::string& problem);

  // Reads up to `frames` stereo frames into `stereo`; `got` is their number, 0
  // once the clip has ended. Returns why decoding failed, in words, or an empty
  // string.
  std::string Read(float* stereo, std::size_t frames, std::size_t& got);

 private:
  ClipConverter(ClipDecoder& decoder, std::unique_ptr<RateConverter> rate);
  // Converts the decoder's next block into ready_, or, at its end, the rest.
  std::string Refill();

  ClipDecoder& decoder_;
  const ChannelMatrix matrix_;
  const std::uint32_t inputRate_;
  std::unique_ptr<RateConverter> rate_;  // none at 48000 Hz
  std::vector<float> decoded_;           // a block as the decoder gives it
  std::vector<float> mixed_;             // the same block in stereo
  std::vector<float> ready_;             // stereo at 48000 Hz, from readyAt_ on not handed out
  std::size_t readyAt_ = 0;              // samples
  std::uint64_t inputFrames_ = 0;        // decoded so far
  std::uint64_t outputFrames_ = 0;       // put in ready_ so far
  bool finished_ = false;                // the whole clip is in ready_
};

}  // namespace velmoravad
