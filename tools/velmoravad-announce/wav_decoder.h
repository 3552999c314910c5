// The project's own WAV reader, first in the decoder chain: 16-bit PCM at 48000
// Hz, mono or stereo (tag 1, or WAVE_FORMAT_EXTENSIBLE with the PCM subtype), or
// --raw input, read with no library, so that it plays where the platform has no
// decoder, and byte for byte (a 16-bit sample is exact as a float). The fmt
// chunk may follow the data chunk where the source can go back; odd chunks are
// padded, unknown ones skipped; a data size of 0 or 0xFFFFFFFF runs to the end.
//
// Threading and lifetime: used by one thread; the source outlives the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmoravad-announce/clip_decoder.h"

namespace velmoravad {

struct WavData {
  std::uint16_t channels = 0;          // 1 or 2
  std::uint64_t offset = 0;            // of the first byte of audio, in bytes from the start
  std::optional<std::uint64_t> bytes;  // of the data chunk; none: to the source's end
};

struct WavHeader {
  enum class Kind { kEmpty, kOther, kWav };
  Kind kind = Kind::kOther;     // no byte at all, not RIFF/WAVE, or RIFF/WAVE
  std::optional<WavData> data;  // when it can be played; else `problem` says why
  std::string problem;
};

// Reads the header from the start of `source` and, for a playable clip, leaves
// `source` at the first byte of the data chunk.
WavHeader ReadWavHeader(ByteSource& source);

class WavDecoder final : public ClipDecoder {
 public:
  // `source` stands at the first byte of the audio; `container` names it.
  WavDecoder(ByteSource& source, const WavData& data, const char* container);

  const AudioFormat& Format() const override { return format_; }
  // One tick's frames at a time, so that a stream plays as it comes.
  ClipError Next(std::vector<float>& block) override;

 private:
  ByteSource& source_;
  AudioFormat format_;
  std::optional<std::uint64_t> bytesLeft_;  // nothing: to the end of the source
  bool ended_ = false;
  std::vector<std::uint8_t> bytes_;  // one block as read
};

}  // namespace velmoravad
