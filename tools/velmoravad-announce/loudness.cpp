/*
 * Measures a converted clip's loudness with libebur128 and turns the result into a gain.
 * MeasureLoudness reads the clip through ClipConverter in blocks of 4800 stereo frames and feeds
 * them to one meter. It then asks the meter for integrated loudness and for each channel's true
 * peak. GainForLoudness takes the smaller of the gain to the target and the headroom to the
 * true-peak limit; GainFactor turns decibels into a linear factor.
 */
#include "velmoravad-announce/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/output_format.h"
#include "velmoravad-announce/library_handle.h"

namespace velmoravad {
namespace {

// Frames measured at a time.
constexpr std::size_t kBlockFrames = 4800;

using Meter = LibraryHandle<ebur128_state, ebur128_destroy>;

double TruePeakDb(ebur128_state* meter) {
  double peak = 0;
  for (unsigned channel = 0; channel < kAnnouncementChannels; ++channel) {
    // A channel whose query fails counts as a peak of 0. If every peak is 0, log10 gives -infinity
    // dBTP.
    double channelPeak = 0;
    if (ebur128_true_peak(meter, channel, &channelPeak) == EBUR128_SUCCESS) {
      peak = std::max(peak, channelPeak);
    }
  }
  return 20 * std::log10(peak);
}

// The integrated loudness; for a clip shorter than a gating block, the
// loudness of all of it.
double IntegratedLufs(ebur128_state* meter, std::uint64_t frames) {
  double lufs = -HUGE_VAL;
  // For example, 4800 frames at kFramesPerSecond of 48000 gives 100 ms; the division rounds down.
  const auto milliseconds = static_cast<unsigned long>(frames * 1000 / kFramesPerSecond);
  // A clip of 19200 frames or more is gated; a shorter one is measured over its whole length. One
  // under 1 ms gets no measurement and so -infinity.
  const int result = frames >= kGatingBlockFrames ? ebur128_loudness_global(meter, &lufs)
                     : milliseconds > 0 ? ebur128_loudness_window(meter, milliseconds, &lufs)
                                        : EBUR128_ERROR_INVALID_MODE;
  // Any failure reads as -infinity, which GainForLoudness treats as silence.
  return result == EBUR128_SUCCESS ? lufs : -HUGE_VAL;
}

}  // namespace

ClipError MeasureLoudness(ClipConverter& clip, Loudness& loudness) {
  const Meter meter(ebur128_init(kAnnouncementChannels, kFramesPerSecond,
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  if (!meter) return {"libebur128 could not start", ""};
  std::vector<float> stereo(kBlockFrames * kAnnouncementChannels);
  loudness = Loudness{};
  // got starts at 1 only to enter the loop, which ends when Read returns 0 frames.
  for (std::size_t got = 1; got > 0;) {
    if (ClipError error = clip.Read(stereo.data(), kBlockFrames, got)) return error;
    if (got > 0 && ebur128_add_frames_float(meter.get(), stereo.data(), got) != EBUR128_SUCCESS) {
      return {"libebur128 could not measure it", ""};
    }
    loudness.frames += got;
  }
  loudness.integratedLufs = IntegratedLufs(meter.get(), loudness.frames);
  loudness.truePeakDb = TruePeakDb(meter.get());
  return NoError();
}

LoudnessGain GainForLoudness(const Loudness& measured, double targetLufs) {
  // For silence the gain is 0 and not limited, and playedLufs stays -infinity.
  if (!std::isfinite(measured.integratedLufs) || !std::isfinite(measured.truePeakDb)) {
    return LoudnessGain{0, measured.integratedLufs, false};
  }
  const double wanted = targetLufs - measured.integratedLufs;
  const double allowed = kTruePeakLimitDb - measured.truePeakDb;
  // For example, with a target of -23, a measure of -30 LUFS and a peak of -5 dBTP: wanted is 7
  // and allowed is 4, so the gain is 4, it plays at -26 and is limited.
  const double gain = std::min(wanted, allowed);
  return LoudnessGain{gain, measured.integratedLufs + gain, allowed < wanted};
}

// For example, 6 dB gives about 1.995 and -20 dB gives 0.1.
float GainFactor(double gainDb) { return static_cast<float>(std::pow(10.0, gainDb / 20)); }

}  // namespace velmoravad
