#include "velmoravad-announce/channel_matrix.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>
#include <utility>

namespace velmoravad {
namespace {

constexpr float kMinus3Db = 0.70710678f;

// WAVE's default layouts by channel count, up to 8.
constexpr std::array<DWORD, 9> kDefaultMasks = {
    0,
    KSAUDIO_SPEAKER_MONO,
    KSAUDIO_SPEAKER_STEREO,
    KSAUDIO_SPEAKER_STEREO | SPEAKER_FRONT_CENTER,
    KSAUDIO_SPEAKER_QUAD,
    KSAUDIO_SPEAKER_QUAD | SPEAKER_FRONT_CENTER,
    KSAUDIO_SPEAKER_5POINT1,
    KSAUDIO_SPEAKER_5POINT1_SURROUND | SPEAKER_BACK_CENTER,
    KSAUDIO_SPEAKER_7POINT1_SURROUND};

constexpr DWORD kLeft = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_LEFT_OF_CENTER;
constexpr DWORD kRight = SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_RIGHT_OF_CENTER;
constexpr DWORD kLeftSurround =
    SPEAKER_BACK_LEFT | SPEAKER_SIDE_LEFT | SPEAKER_TOP_FRONT_LEFT | SPEAKER_TOP_BACK_LEFT;
constexpr DWORD kRightSurround =
    SPEAKER_BACK_RIGHT | SPEAKER_SIDE_RIGHT | SPEAKER_TOP_FRONT_RIGHT | SPEAKER_TOP_BACK_RIGHT;

// The weights of one speaker's channel in the left and right outputs: the
// centres, and a place not known, go to both sides.
std::pair<float, float> Weights(Speaker speaker) {
  if ((speaker & kLeft) != 0) return {1.0f, 0.0f};
  if ((speaker & kRight) != 0) return {0.0f, 1.0f};
  if ((speaker & kLeftSurround) != 0) return {kMinus3Db, 0.0f};
  if ((speaker & kRightSurround) != 0) return {0.0f, kMinus3Db};
  if (speaker == SPEAKER_LOW_FREQUENCY) return {0.0f, 0.0f};
  return {kMinus3Db, kMinus3Db};
}

}  // namespace

std::vector<Speaker> SpeakersOfMask(DWORD mask, std::size_t channels) {
  if (mask == 0 && channels < kDefaultMasks.size()) mask = kDefaultMasks[channels];
  std::vector<Speaker> speakers;
  for (DWORD bit = 1; bit != 0 && speakers.size() < channels; bit <<= 1) {
    if ((mask & bit) != 0) speakers.push_back(bit);
  }
  speakers.resize(channels, 0);
  return speakers;
}

ChannelMatrix::ChannelMatrix(const std::vector<Speaker>& speakers)
    : left_(speakers.size()), right_(speakers.size()) {
  if (speakers.size() == 1 || speakers.size() == 2) {
    // Mono to both sides, stereo as it is.
    left_[0] = 1.0f;
    right_.back() = 1.0f;
    return;
  }
  for (std::size_t channel = 0; channel < speakers.size(); ++channel) {
    std::tie(left_[channel], right_[channel]) = Weights(speakers[channel]);
  }
  // Every input at full scale with the same sign is the loudest a side can get.
  const float loudest = std::max({1.0f, std::accumulate(left_.begin(), left_.end(), 0.0f),
                                  std::accumulate(right_.begin(), right_.end(), 0.0f)});
  for (std::size_t channel = 0; channel < speakers.size(); ++channel) {
    left_[channel] /= loudest;
    right_[channel] /= loudest;
  }
}

void ChannelMatrix::Mix(const float* input, std::size_t frames, float* stereo) const {
  const std::size_t channels = left_.size();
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
