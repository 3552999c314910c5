// Pure tones for the conversion tests: a decoder that makes them at any rate
// and layout, and a least-squares fit that finds a tone's level in what came
// out, with the residual beside it.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "velmoravad-announce/clip_decoder.h"

namespace velmoravad::testing {

struct Tone {
  double frequency = 0;  // Hz; 0 for silence
  double amplitude = 0;  // full scale at 1
};

// A decoder of `frames` frames at `rate`, channel c a sine of tones[c] from
// phase 0; it hands out at most 1000 frames a read.
class ToneDecoder final : public ClipDecoder {
 public:
  ToneDecoder(std::uint32_t rate, std::vector<Speaker> speakers, std::vector<Tone> tones,
              std::uint64_t frames)
      : format_{"test", "tones", rate, std::move(speakers), frames},
        tones_(std::move(tones)),
        frames_(frames) {}

  const AudioFormat& Format() const override { return format_; }
  std::string Read(float* samples, std::size_t frames, std::size_t& got) override {
    got = static_cast<std::size_t>(std::min<std::uint64_t>({frames, 1000, frames_ - made_}));
    for (std::size_t frame = 0; frame < got; ++frame, ++made_) {
      for (std::size_t channel = 0; channel < tones_.size(); ++channel) {
        *samples++ =
            static_cast<float>(tones_[channel].amplitude *
                               std::sin(2 * std::numbers::pi * tones_[channel].frequency *
                                        static_cast<double>(made_) / format_.framesPerSecond));
      }
    }
    return {};
  }

 private:
  AudioFormat format_;
  std::vector<Tone> tones_;
  std::uint64_t frames_;
  std::uint64_t made_ = 0;
};

struct Fit {
  double levelDb = -HUGE_VAL;     // the tone's amplitude, dB of full scale
  double phase = 0;               // radians at sample 0 of the channel, as a sine's
  double residualDb = -HUGE_VAL;  // RMS of what is left beside it, dB of the tone's RMS
};

// One channel of interleaved frames.
template <class Sample>
std::vector<double> Channel(const std::vector<Sample>& frames, std::size_t channel,
                            std::size_t channels, double scale = 1) {
  std::vector<double> samples;
  for (std::size_t at = channel; at < frames.size(); at += channels) {
    samples.push_back(static_cast<double>(frames[at]) * scale);
  }
  return samples;
}

// The sine at `frequency` (Hz, at 48000 Hz) that best fits `samples` from
// `first` on, over `count` samples, by least squares.
inline Fit FitTone(const std::vector<double>& samples, std::size_t first, std::size_t count,
                   double frequency) {
  double ss = 0, sc = 0, cc = 0, sy = 0, cy = 0;
  const auto angle = [frequency](std::size_t n) {
    return 2 * std::numbers::pi * frequency * static_cast<double>(n) / 48000;
  };
  for (std::size_t n = first; n < first + count; ++n) {
    const double s = std::sin(angle(n)), c = std::cos(angle(n)), y = samples[n];
    ss += s * s, sc += s * c, cc += c * c, sy += s * y, cy += c * y;
  }
  const double determinant = ss * cc - sc * sc;
  const double a = (sy * cc - cy * sc) / determinant, b = (cy * ss - sy * sc) / determinant;
  double residual = 0;
  for (std::size_t n = first; n < first + count; ++n) {
    const double error = samples[n] - a * std::sin(angle(n)) - b * std::cos(angle(n));
    residual += error * error;
  }
  const double amplitude = std::hypot(a, b);
  return Fit{20 * std::log10(amplitude), std::atan2(b, a),
             10 * std::log10(residual / static_cast<double>(count) / (amplitude * amplitude / 2))};
}

}  // namespace velmoravad::testing
