// Decoding a clip into samples at its own rate and channels, behind one small
// interface: libsndfile on Linux, Media Foundation's Source Reader on Windows
// (loaded at run time, so that the program starts where it is absent), and the
// project's own WAV reader for 16-bit PCM at 48000 Hz (pcm_decoder.h), which
// needs neither.
//
// Threading and lifetime: a decoder is used by one thread. The entry makes one
// ClipDecoders, which outlives every decoder it opens; each decoder reads a
// source that outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmoravad-announce/byte_source.h"
#include "velmoravad-announce/channel_matrix.h"
#include "velmoravad-announce/container_sniffer.h"

namespace velmoravad {

// What a decoder found in a clip.
struct AudioFormat {
  std::string container;  // "WAV", "MP3", "Ogg", ...
  std::string codec;      // "PCM 24-bit", "MP3", "Vorbis", ...
  std::uint32_t framesPerSecond = 0;
  std::vector<Speaker> speakers;        // one for each channel
  std::optional<std::uint64_t> frames;  // the length, where the clip says it beforehand
};

class ClipDecoder {
 public:
  virtual ~ClipDecoder() = default;

  virtual const AudioFormat& Format() const = 0;
  // Reads up to `frames` frames into `samples`, interleaved floats with full
  // scale at 1; `got` is their number, 0 once the clip has ended. Returns why
  // decoding failed, in words, or an empty string.
  virtual std::string Read(float* samples, std::size_t frames, std::size_t& got) = 0;
};

// A clip's bytes, for a decoder.
struct EncodedClip {
  std::wstring path;                     // the file; empty for standard input
  ByteSource& source;                    // the file, or standard input's bytes: it can seek
  std::span<const std::uint8_t> memory;  // standard input's bytes; empty for a file
  Sniffed sniffed;                       // what its head says
};

class ClipDecoders {
 public:
  // A decoder at the start of `clip`; nothing, with why not in `problem` (the
  // reason in words, then the decoder's own message in brackets), where the
  // platform cannot decode it.
  virtual std::unique_ptr<ClipDecoder> Open(const EncodedClip& clip, std::string& problem) = 0;

 protected:
  ~ClipDecoders() = default;
};

}  // namespace velmoravad
