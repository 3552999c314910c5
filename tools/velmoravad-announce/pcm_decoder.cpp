/*
 * Wraps a ClipReader as a ClipDecoder, converting each read's little-endian 16-bit samples to
 * floats.
 */
#include "velmoravad-announce/pcm_decoder.h"

#include "common/output_format.h"
#include "velmoravad-announce/error_text.h"

namespace velmoravad {

PcmDecoder::PcmDecoder(std::unique_ptr<ClipReader> reader, std::optional<std::uint64_t> frames)
    : reader_(std::move(reader)),
      format_{"WAV",
              "PCM 16-bit",
              kFramesPerSecond,
              {Speaker::kFrontLeft, Speaker::kFrontRight},
              frames} {}

std::string PcmDecoder::Read(float* samples, std::size_t frames, std::size_t& got) {
  // Room for the frames asked for; `got` may be fewer.
  bytes_.resize(frames * kAnnouncementFrameBytes);
  if (const DWORD error = reader_->Read(bytes_.data(), frames, got); error != ERROR_SUCCESS) {
    return DescribeWindowsError(error);
  }
  for (std::size_t sample = 0; sample < got * kAnnouncementChannels; ++sample) {
    const auto value =
        static_cast<std::int16_t>(bytes_[sample * 2] | (bytes_[sample * 2 + 1] << 8));
    // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
    samples[sample] = static_cast<float>(value) / 32768.0f;
  }
  return {};
}

}  // namespace velmoravad
