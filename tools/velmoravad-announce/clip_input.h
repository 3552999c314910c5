// One input, opened and checked before anything is sent: a file, or "-" for
// standard input. Files, standard input and named pipes take one road: the
// decoder chain (WAV reader first) over a ByteSource, a pipe's bytes kept while
// the chain looks at them; then conversion, gain and rounding to 16 bits, so a
// 16-bit 48 kHz WAV with no gain arrives byte for byte. A loudness target or
// --check measure each clip first, then open it again from its start.
//
// Threading and lifetime: used by one thread; move-only, owning its source,
// decoder and converter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/byte_sources.h"
#include "velmoravad-announce/loudness.h"

namespace velmoravad {

struct ClipOptions {
  bool raw = false;                    // --raw
  double gainDb = 0;                   // --gain
  std::optional<double> loudnessLufs;  // --loudness
  bool measure = false;                // --check: measure every clip
};

inline constexpr wchar_t kStandardInputArgument[] = L"-";

// A float sample, full scale at 1, times `gain`, as a 16-bit sample: rounded
// to the nearest, and beyond full scale clipped.
std::int16_t RoundedSample(float sample, float gain);

class ClipInput {
 public:
  // Opens `argument` ("-": standard input), or `source`, the file at `path`
  // (empty for a pipe), and checks that it can play; `name` is set either way.
  ClipError Open(const std::wstring& argument, const ClipOptions& options, ClipDecoders& decoders);
  ClipError Open(std::unique_ptr<ByteSource> source, std::wstring path, const ClipOptions& options,
                 ClipDecoders& decoders);

  // Writes up to `count` announcement frames (4 bytes each) to `frameBytes`;
  // `got` is their number, 0 once the clip has ended.
  ClipError Read(std::uint8_t* frameBytes, std::size_t count, std::size_t& got);

  std::string name;  // for messages, UTF-8: the path as given, or "standard input"
  AudioFormat format;
  std::optional<Loudness> loudness;     // where measured
  std::optional<std::uint64_t> frames;  // the length at 48000 Hz, where known beforehand
  std::string note;  // a line to show before it plays (a loudness held by the peak)

 private:
  // The first decoder of the chain that takes the clip; `streams` tells
  // whether it is the WAV reader, which reads straight through.
  ClipError OpenDecoder(const ClipOptions& options, ClipDecoders& decoders, bool& streams);
  // Measures the clip, and sets the gain that brings it to the loudness asked.
  ClipError Measure(const ClipOptions& options, double& gainDb);

  std::unique_ptr<ByteSource> source_;
  KeptByteSource* kept_ = nullptr;  // source_, for a pipe
  std::wstring path_;
  std::unique_ptr<ClipDecoder> decoder_;
  std::unique_ptr<ClipConverter> converter_;
  float gain_ = 1;
  std::vector<float> stereo_;  // one read's samples before rounding
};

}  // namespace velmoravad
