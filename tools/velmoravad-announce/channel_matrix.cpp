#include "velmoravad-announce/channel_matrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace velmoravad {
namespace {

constexpr float kMinus3Db = 0.70710678f;

using enum Speaker;

// WAVE's default layouts by channel count, 3 to 8.
const std::array<std::uint32_t, 9> kDefaultMasks = {0,    0x4,  0x3,   0x7,  0x33,
                                                    0x37, 0x3F, 0x70F, 0x63F};

// The weights of one speaker's channel in the left and right outputs.
std::pair<float, float> Weights(Speaker speaker) {
  switch (speaker) {
    case kFrontLeft:
    case kFrontLeftOfCentre:
      return {1.0f, 0.0f};
    case kFrontRight:
    case kFrontRightOfCentre:
      return {0.0f, 1.0f};
    case kBackLeft:
    case kSideLeft:
    case kTopFrontLeft:
    case kTopBackLeft:
      return {kMinus3Db, 0.0f};
    case kBackRight:
    case kSideRight:
    case kTopFrontRight:
    case kTopBackRight:
      return {0.0f, kMinus3Db};
    case kLowFrequency:
      return {0.0f, 0.0f};
    default:  // the centres, and a place not known
      return {kMinus3Db, kMinus3Db};
  }
}

}  // namespace

std::vector<Speaker> SpeakersOfMask(std::uint32_t mask, std::size_t channels) {
  if (mask == 0 && channels < kDefaultMasks.size()) mask = kDefaultMasks[channels];
  std::vector<Speaker> speakers;
  for (std::uint32_t bit = 1; bit != 0 && speakers.size() < channels; bit <<= 1) {
    if ((mask & bit) != 0) speakers.push_back(static_cast<Speaker>(bit));
  }
  speakers.resize(channels, kUnknown);
  return speakers;
}

std::vector<Speaker> SpeakersInVorbisOrder(std::size_t channels) {
  static const std::array<std::vector<Speaker>, 9> kOrders = {{
      {},
      {kFrontCentre},
      {kFrontLeft, kFrontRight},
      {kFrontLeft, kFrontCentre, kFrontRight},
      {kFrontLeft, kFrontRight, kBackLeft, kBackRight},
      {kFrontLeft, kFrontCentre, kFrontRight, kBackLeft, kBackRight},
      {kFrontLeft, kFrontCentre, kFrontRight, kBackLeft, kBackRight, kLowFrequency},
      {kFrontLeft, kFrontCentre, kFrontRight, kSideLeft, kSideRight, kBackCentre, kLowFrequency},
      {kFrontLeft, kFrontCentre, kFrontRight, kSideLeft, kSideRight, kBackLeft, kBackRight,
       kLowFrequency},
  }};
  if (channels < kOrders.size()) return kOrders[channels];
  return std::vector<Speaker>(channels, kUnknown);
}

ChannelMatrix::ChannelMatrix(const std::vector<Speaker>& speakers)
    : left_(speakers.size()), right_(speakers.size()) {
  if (speakers.size() == 1) {
    left_[0] = right_[0] = 1.0f;
    return;
  }
  if (speakers.size() == 2) {
    left_[0] = right_[1] = 1.0f;
    return;
  }
  for (std::size_t channel = 0; channel < speakers.size(); ++channel) {
    std::tie(left_[channel], right_[channel]) = Weights(speakers[channel]);
  }
  // Every input at full scale with the same sign is the loudest a side can get.
  float loudest = 1.0f;
  for (const std::vector<float>* side : {&left_, &right_}) {
    float sum = 0.0f;
    for (const float weight : *side) sum += weight;
    loudest = std::max(loudest, sum);
  }
  for (std::size_t channel = 0; channel < speakers.size(); ++channel) {
    left_[channel] /= loudest;
    right_[channel] /= loudest;
  }
}

void ChannelMatrix::Mix(const float* input, std::size_t frames, float* stereo) const {
  const std::size_t channels = left_.size();
  if (channels == 2) {
    std::copy_n(input, frames * 2, stereo);
    return;
  }
  for (std::size_t frame = 0; frame < frames; ++frame, input += channels, stereo += 2) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      left += input[channel] * left_[channel];
      right += input[channel] * right_[channel];
    }
    stereo[0] = left;
    stereo[1] = right;
  }
}

}  // namespace velmoravad
