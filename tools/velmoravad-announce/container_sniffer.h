// What a clip's first bytes say it is: the container, and for some the codec
// inside. The decoders name what they read with it, and a clip they cannot read
// is refused for the reason its container gives ("AAC/M4A cannot be decoded on
// Linux"). Platform-free; pure functions, for any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoravad {

enum class Container {
  kEmpty,
  kUnknown,
  kWav,        // RIFF/WAVE
  kRf64,       // RF64/WAVE
  kWave64,     // Sony Wave64
  kAiff,       // FORM/AIFF or AIFC
  kCaf,        // Apple Core Audio Format
  kAu,         // Sun .snd
  kFlac,       // native FLAC
  kOgg,        // Ogg: Vorbis, Opus or FLAC
  kMp4,        // MPEG-4 (.m4a, .mp4): AAC or ALAC
  kAdts,       // raw AAC
  kMpegAudio,  // MP3 (or MP1, MP2), with or without an ID3 tag
};

struct Sniffed {
  Container container = Container::kUnknown;
  std::string name;   // "WAV", "Ogg", "MP4", ...; empty when unknown
  std::string codec;  // "Vorbis", "MP3", "AAC", ...; empty where the head does not say
};

// How many bytes of a clip's head Sniff looks at, at most.
inline constexpr std::size_t kSniffedBytes = 64 * 1024;

// What the first `size` bytes of a clip say.
Sniffed Sniff(const std::uint8_t* bytes, std::size_t size);

// The name Sniff gives `container`.
std::string ContainerName(Container container);

// Why a decoder refused a clip of `container`, where the platform has no
// reason of its own: "not an audio file", or "a damaged or unsupported WAV file".
std::string RefusalReason(Container container);

}  // namespace velmoravad
