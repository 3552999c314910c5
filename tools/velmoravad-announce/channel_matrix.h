// A clip's channels mixed to the announcement's two: mono to both at full
// weight, stereo as it is, more by the usual matrix (front left and right at
// full weight, centres, surrounds and unknown places at -3 dB, low frequency
// dropped), scaled so that no output passes full scale where no input does.
//
// Threading and lifetime: a matrix is built once per clip and only read.
#pragma once

#include <windows.h>
// windows.h must come first.
#include <mmreg.h>
#include <ksmedia.h>

#include <cstddef>
#include <vector>

namespace velmoravad {

// Where a channel plays: one of the SDK's speaker bits (SPEAKER_FRONT_LEFT,
// ...), or 0 where that is not known.
using Speaker = DWORD;

// The speakers of `channels` channels in a channel mask's order: one channel
// for each bit set, lowest first; channels beyond the mask's bits, and all of
// them for a mask of 0 (none said), are the usual layout for their count
// (WAVE's defaults, up to 7.1) or, beyond 8, unknown.
std::vector<Speaker> SpeakersOfMask(DWORD mask, std::size_t channels);

class ChannelMatrix {
 public:
  // For a clip whose channels play at `speakers`, one for each channel.
  explicit ChannelMatrix(const std::vector<Speaker>& speakers);

  std::size_t InputChannels() const { return left_.size(); }
  // Mixes `frames` frames of interleaved input into `stereo` (2 per frame).
  void Mix(const float* input, std::size_t frames, float* stereo) const;

 private:
  std::vector<float> left_;  // each input channel's weight in the left output
  std::vector<float> right_;
};

}  // namespace velmoravad
