#include "velmoravad-announce/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/output_format.h"

namespace velmoravad {
namespace {

// Frames measured at a time.
constexpr std::size_t kBlockFrames = 4800;

struct MeterFree {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterFree>;

double TruePeakDb(ebur128_state* meter) {
  double peak = 0;
  for (unsigned channel = 0; channel < kAnnouncementChannels; ++channel) {
    double channelPeak = 0;
    if (ebur128_true_peak(meter, channel, &channelPeak) == EBUR128_SUCCESS) {
      peak = std::max(peak, channelPeak);
    }
  }
  return 20 * std::log10(peak);
}

}  // namespace

std::optional<Loudness> MeasureLoudness(ClipConverter& clip, std::string& failure) {
  Meter meter(ebur128_init(kAnnouncementChannels, kFramesPerSecond,
                           EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  if (!meter) {
    failure = "libebur128 could not start";
    return std::nullopt;
  }
  std::vector<float> stereo(kBlockFrames * kAnnouncementChannels);
  Loudness loudness;
  for (std::size_t got = 1; got > 0;) {
    failure = clip.Read(stereo.data(), kBlockFrames, got);
    if (!failure.empty()) return std::nullopt;
    if (got > 0 && ebur128_add_frames_float(meter.get(), stereo.data(), got) != EBUR128_SUCCESS) {
      failure = "libebur128 could not measure it";
      return std::nullopt;
    }
    loudness.frames += got;
  }
  if (ebur128_loudness_global(meter.get(), &loudness.integratedLufs) != EBUR128_SUCCESS) {
    loudness.integratedLufs = -HUGE_VAL;
  }
  loudness.truePeakDb = TruePeakDb(meter.get());
  return loudness;
}

LoudnessGain GainForLoudness(const Loudness& measured, double targetLufs) {
  if (!std::isfinite(measured.integratedLufs) || !std::isfinite(measured.truePeakDb)) {
    return LoudnessGain{0, measured.integratedLufs, false};
  }
  const double wanted = targetLufs - measured.integratedLufs;
  const double allowed = kTruePeakLimitDb - measured.truePeakDb;
  const double gain = std::min(wanted, allowed);
  return LoudnessGain{gain, measured.integratedLufs + gain, allowed < wanted};
}

float GainFactor(double gainDb) { return static_cast<float>(std::pow(10.0, gainDb / 20)); }

}  // namespace velmoravad
