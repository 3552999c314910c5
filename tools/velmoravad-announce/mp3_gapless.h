// Gapless MP3 where the decoder does not make it so (Media Foundation keeps the
// encoder's delay and padding): the figures of the file's LAME header, in its
// first MPEG frame, and the trim of decoded frames by them. A decoder gives
// every frame but that first one, 529 samples late: the delay and those 529 go
// at the start, the padding less them at the end. Platform-free.
//
// Threading and lifetime: a trim is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmoravad-announce/byte_sources.h"

namespace velmoravad {

struct Mp3Gapless {
  std::uint64_t decodedFrames = 0;  // what a decoder gives, untrimmed
  std::uint64_t startFrames = 0;    // to trim at the start
  std::uint64_t endFrames = 0;      // to trim at the end
};

// The figures of the MP3 that `source` holds, if it has a LAME header: in its
// first MPEG frame, after an ID3v2 tag if there is one.
std::optional<Mp3Gapless> ReadMp3Gapless(ByteSource& source);

// Whether a decoder that says the clip is `reportedFrames` long trims it
// itself: that length is nearer the trimmed one than the untrimmed one.
bool DecoderTrims(const Mp3Gapless& gapless, std::uint64_t reportedFrames);

// Drops the first `start` frames of a clip decoded in blocks, and all after
// the `length` that follow them.
class EdgeTrim {
 public:
  EdgeTrim(std::uint64_t start, std::uint64_t length, std::size_t channels)
      : startSamples_(start * channels), lengthSamples_(length * channels) {}

  // `block` (interleaved) as it plays.
  void Apply(std::vector<float>& block);

 private:
  std::uint64_t startSamples_;   // still to drop
  std::uint64_t lengthSamples_;  // still to let through
};

}  // namespace velmoravad
