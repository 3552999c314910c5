// A clip's loudness as it will play: the integrated loudness of its converted
// stereo at 48000 Hz (EBU R128 / ITU-R BS.1770, by libebur128) and its true
// peak, measured by one pass over the whole clip before anything is sent; and
// the gain that brings it to a target, limited so that its true peak stays at or
// below -1 dBTP.
//
// Threading and lifetime: used by one thread; the meter's state is freed once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmoravad-announce/clip_converter.h"

namespace velmoravad {

// The highest true peak a loudness gain lets a clip reach, in dBTP.
inline constexpr double kTruePeakLimitDb = -1.0;

struct Loudness {
  double integratedLufs = 0;  // -infinity for a clip of silence
  double truePeakDb = 0;      // dBTP; -infinity for a clip of silence
  std::uint64_t frames = 0;   // at 48000 Hz
};

// Measures `clip` to its end; nothing, with why not in `failure`, when
// decoding or measuring failed.
std::optional<Loudness> MeasureLoudness(ClipConverter& clip, std::string& failure);

struct LoudnessGain {
  double gainDb = 0;
  double playedLufs = 0;  // the loudness it plays at
  bool limited = false;   // the true peak held it below the target
};

// The gain that brings `measured` to `targetLufs`, or as near as the true-peak
// limit allows; none for a clip of silence.
LoudnessGain GainForLoudness(const Loudness& measured, double targetLufs);

// A gain in dB as the factor samples are multiplied by.
float GainFactor(double gainDb);

}  // namespace velmoravad
