// Pure tones for the conversion tests: a decoder that makes them at any rate
// and layout, and a least-squares fit that finds a tone's level in what came
// out, with the residual beside it.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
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
// phase 0; it hands out at most 1000 frames a block. A chime: each tone decays
// by `decay` (per second) and starts again every `period` frames. A clip that
// breaks: decoding fails once `failAt` frames have gone out.
class ToneDecoder final : public ClipDecoder {
 public:
  ToneDecoder(std::uint32_t rate, std::vector<Speaker> speakers, std::vector<Tone> tones,
              std::uint64_t frames)
      : format_{"test", "tones", rate, std::move(speakers), frames},
        tones_(std::move(tones)),
        frames_(frames) {}

  const AudioFormat& Format() const override { return format_; }
  ClipError Next(std::vector<float>& block) override {
    if (made_ >= failAt) return {"decoding it failed", "test"};
    const auto count = std::min<std::uint64_t>({1000, frames_ - made_, failAt - made_});
    block.clear();
    for (std::uint64_t frame = 0; frame < count; ++frame, ++made_) {
      const double t =
          static_cast<double>(period > 0 ? made_ % period : made_) / format_.framesPerSecond;
      for (const Tone& tone : tones_) {
        block.push_back(static_cast<float>(tone.amplitude * std::exp(-decay * t) *
                                           std::sin(2 * std::numbers::pi * tone.frequency * t)));
      }
    }
    return NoError();
  }

  std::uint64_t period = 0;  // frames; 0: no repeat
  double decay = 0;
  std::uint64_t failAt = UINT64_MAX;

 private:
  AudioFormat format_;
  std::vector<Tone> tones_;
  std::uint64_t frames_;
  std::uint64_t made_ = 0;
};

// The platform's decoders for a test: for a clip the WAV reader does not take,
// a new decoder that `make` makes, each time one is opened.
class MadeDecoders final : public ClipDecoders {
 public:
  explicit MadeDecoders(std::function<std::unique_ptr<ClipDecoder>()> make)
      : make_(std::move(make)) {}
  ClipError Open(const EncodedClip&, std::unique_ptr<ClipDecoder>& decoder) override {
    decoder = make_();
    return NoError();
  }

 private:
  std::function<std::unique_ptr<ClipDecoder>()> make_;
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
