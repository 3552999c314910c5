// Decoding a clip into floats at its own rate and channels, behind one small
// interface: the project's WAV reader first, then the platform's (FFmpeg on
// Linux, Media Foundation on Windows); the formats a clip may have.
//
// Threading and lifetime: a decoder is used by one thread and reads a source
// that outlives it; the platform's decoders outlive every decoder they open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmoravad-announce/byte_sources.h"
#include "velmoravad-announce/channel_matrix.h"

namespace velmoravad {

// What a decoder found in a clip, as the decoder names it.
struct AudioFormat {
  std::string container;  // "WAV", "MP2/3 (MPEG audio layer 2/3)", ...; empty where not known
  std::string codec;      // "PCM 16-bit", "MP3 (MPEG audio layer 3)", ...
  std::uint32_t framesPerSecond = 0;
  std::vector<Speaker> speakers;        // one for each channel
  std::optional<std::uint64_t> frames;  // the length, where the clip says it beforehand
};

// The most channels and the range of rates a clip may have.
inline constexpr std::size_t kMostChannels = 32;
inline constexpr std::uint32_t kLowestRate = 1000;
inline constexpr std::uint32_t kHighestRate = 768000;

// Why a clip of `format` cannot play (no channel or too many, a rate out of
// range): every decoder asks as soon as it knows the format.
ClipError CheckFormat(const AudioFormat& format);

class ClipDecoder {
 public:
  virtual ~ClipDecoder() = default;
  virtual const AudioFormat& Format() const = 0;
  // The clip's next frames into `block` (replacing what it held), interleaved
  // floats with full scale at 1; `block` is left empty once the clip has ended.
  virtual ClipError Next(std::vector<float>& block) = 0;
};

// A clip's bytes, for the platform's decoder.
struct EncodedClip {
  ByteSource& source;                    // at its start; it can seek
  std::wstring path;                     // the file; empty for a pipe
  std::span<const std::uint8_t> memory;  // a pipe's every byte; empty for a file
};

// The platform's decoders, or a test's.
class ClipDecoders {
 public:
  virtual ~ClipDecoders() = default;
  // A decoder at the start of `clip`, or why the platform cannot decode it.
  virtual ClipError Open(const EncodedClip& clip, std::unique_ptr<ClipDecoder>& decoder) = 0;
};

// FFmpeg's (ffmpeg_decoder.cpp), or Media Foundation's (media_foundation_decoder.cpp).
std::unique_ptr<ClipDecoders> MakePlatformDecoders();

// Samples as decoders get them: little-endian PCM of 8 to 32 bits, float or double.
enum class SampleKind { kUnsigned8, kSigned16, kSigned24, kSigned32, kFloat32, kFloat64 };
std::size_t BytesPerSample(SampleKind kind);
// `count` samples of `kind` from `bytes` into `floats`, one every `stride`.
void ToFloats(const std::uint8_t* bytes, SampleKind kind, std::size_t count, float* floats,
              std::size_t stride = 1);

}  // namespace velmoravad
