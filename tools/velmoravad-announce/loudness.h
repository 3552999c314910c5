// A clip's loudness as it will play: the integrated loudness (EBU R128, by
// libebur128) and true peak of its converted stereo, measured before anything is
// sent; and the gain that brings it to a target, held so that its true peak
// stays at or below -1 dBTP. A clip too short for one 400 ms gating block (a
// chime) is measured over all of it, ungated, as the same clip looped would be.
//
// Threading and lifetime: used by one thread; the meter is freed once.
#pragma once

#include <cstdint>

#include "velmoravad-announce/clip_converter.h"

namespace velmoravad {

// The highest true peak a loudness gain lets a clip reach, in dBTP, and the
// shortest clip that is gated, at 48000 Hz: one 400 ms block.
inline constexpr double kTruePeakLimitDb = -1.0;
inline constexpr std::uint64_t kGatingBlockFrames = 19200;

struct Loudness {
  double integratedLufs = 0;  // -infinity for a clip of silence
  double truePeakDb = 0;      // dBTP; -infinity for a clip of silence
  std::uint64_t frames = 0;   // at 48000 Hz; fewer than kGatingBlockFrames: measured ungated
};

// Measures `clip` to its end, or says why decoding or measuring failed.
ClipError MeasureLoudness(ClipConverter& clip, Loudness& loudness);

struct LoudnessGain {
  double gainDb = 0;
  double playedLufs = 0;
  bool limited = false;  // the true peak held it below the target
};

// The gain that brings `measured` to `targetLufs`, or as near as the true-peak
// limit allows; none for a clip of silence. As a factor, GainFactor.
LoudnessGain GainForLoudness(const Loudness& measured, double targetLufs);
float GainFactor(double gainDb);

}  // namespace velmoravad
