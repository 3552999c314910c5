// The channels of a clip mixed down to the announcement's two: mono to both at
// full weight, stereo as it is, and more channels by the usual matrix: front
// left and right at full weight, centre and surrounds at -3 dB (the centre, a
// back centre and a channel of no known place to both sides), low frequency
// dropped, all scaled so that no output sample can pass full scale where no
// input sample does. Platform-free.
//
// Threading and lifetime: a matrix is built once per clip and only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoravad {

// Where a channel plays, as WAVEFORMATEXTENSIBLE's speaker bits name them.
enum class Speaker : std::uint32_t {
  kUnknown = 0,
  kFrontLeft = 0x1,
  kFrontRight = 0x2,
  kFrontCentre = 0x4,
  kLowFrequency = 0x8,
  kBackLeft = 0x10,
  kBackRight = 0x20,
  kFrontLeftOfCentre = 0x40,
  kFrontRightOfCentre = 0x80,
  kBackCentre = 0x100,
  kSideLeft = 0x200,
  kSideRight = 0x400,
  kTopCentre = 0x800,
  kTopFrontLeft = 0x1000,
  kTopFrontCentre = 0x2000,
  kTopFrontRight = 0x4000,
  kTopBackLeft = 0x8000,
  kTopBackCentre = 0x10000,
  kTopBackRight = 0x20000,
};

// The speakers of `channels` channels in a channel mask's order: one channel
// for each bit set, lowest first; channels beyond the mask's bits, and all of
// them for a mask of 0 (none said), are the usual layout for their count
// (WAVE's defaults: 3 is L R C, 4 is L R BL BR, 5 adds C, 6 is 5.1, 7 is 6.1, 8
// is 7.1) or, beyond 8, unknown.
std::vector<Speaker> SpeakersOfMask(std::uint32_t mask, std::size_t channels);

// The same in the order Vorbis and Opus give their channels (up to 8).
std::vector<Speaker> SpeakersInVorbisOrder(std::size_t channels);

class ChannelMatrix {
 public:
  // For a clip whose channels play at `speakers`, one for each channel.
  explicit ChannelMatrix(const std::vector<Speaker>& speakers);

  std::size_t InputChannels() const { return left_.size(); }
  // Mixes `frames` frames of interleaved input into `stereo` (2 per frame).
  void Mix(const float* input, std::size_t frames, float* stereo) const;

  // The weights of input channel `channel` in the left and right outputs.
  float LeftWeight(std::size_t channel) const { return left_[channel]; }
  float RightWeight(std::size_t channel) const { return right_[channel]; }

 private:
  std::vector<float> left_;
  std::vector<float> right_;
};

}  // namespace velmoravad
