// A WAV file of 16-bit PCM at 48000 Hz (or --raw input) as a decoder, through
// the project's own WAV reader, for when its gain must change or its loudness
// be measured: it gives the reader's stereo frames as floats, and so plays on
// a machine with no decoder at all.
//
// Threading and lifetime: used by one thread; owns its reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/clip_reader.h"

namespace velmoravad {

class PcmDecoder final : public ClipDecoder {
 public:
  // `frames`: the clip's length, where known.
  PcmDecoder(std::unique_ptr<ClipReader> reader, std::optional<std::uint64_t> frames);

  const AudioFormat& Format() const override { return format_; }
  std::string Read(float* samples, std::size_t frames, std::size_t& got) override;

 private:
  std::unique_ptr<ClipReader> reader_;
  const AudioFormat format_;         // stereo at 48000 Hz, as the reader gives it
  std::vector<std::uint8_t> bytes_;  // one read's frames before conversion
};

}  // namespace velmoravad
