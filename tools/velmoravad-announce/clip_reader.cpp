/*
 * Turns a clip's raw 16-bit PCM bytes into stereo announcement frames, read from a ByteSource up
 * to an optional byte budget. Read asks the source for whole input frames and counts down the
 * budget. A mono clip is read into a scratch buffer and each of its samples is copied to both
 * channels. Once a read comes up short, later calls return no frames.
 */
#include "velmoravad-announce/clip_reader.h"

#include <algorithm>

#include "common/output_format.h"

namespace velmoravad {

ClipReader::ClipReader(ByteSource& source, std::uint16_t channels,
                       std::optional<std::uint64_t> bytes)
    : source_(source), channels_(channels), bytesLeft_(bytes) {}

DWORD ClipReader::Read(std::uint8_t* frameBytes, std::size_t frames, std::size_t& got) {
  got = 0;
  const std::size_t inputFrameBytes = channels_ * kBytesPerSample;
  std::size_t wanted = frames * inputFrameBytes;
  // The budget caps the request. For example, 1000 stereo frames want 4000 bytes, but with 10
  // bytes left only 10 are asked for, giving 2 frames.
  if (bytesLeft_) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *bytesLeft_));
  // The request is empty once the budget is spent.
  if (ended_ || wanted == 0) return ERROR_SUCCESS;

  const bool mono = channels_ == 1;
  // A mono input frame is half as wide as an output frame, so it cannot be read in place. Stereo
  // bytes go straight into the caller's buffer.
  if (mono) monoBytes_.resize(wanted);
  std::uint8_t* input = mono ? monoBytes_.data() : frameBytes;
  std::size_t read = 0;
  if (const DWORD error = source_.Read(input, wanted, read); error != ERROR_SUCCESS) return error;
  if (bytesLeft_) *bytesLeft_ -= read;
  // A short read marks the end, so the next call returns 0 frames without touching the source.
  ended_ = read < wanted;
  // Integer division drops the bytes of a trailing partial frame.
  got = read / inputFrameBytes;
  if (mono) {
    for (std::size_t frame = 0; frame < got; ++frame) {
      std::copy_n(input + frame * kBytesPerSample, kBytesPerSample,
                  frameBytes + frame * kAnnouncementFrameBytes);
      std::copy_n(input + frame * kBytesPerSample, kBytesPerSample,
                  frameBytes + frame * kAnnouncementFrameBytes + kBytesPerSample);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace velmoravad
