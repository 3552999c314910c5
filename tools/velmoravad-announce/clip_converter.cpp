/*
 * Turns a decoder's blocks into 48000 Hz stereo floats. Each Refill decodes one block and mixes it
 * through the channel matrix. Where the rate differs, it also passes the block through libsoxr.
 * Read hands out ready_ across as many refills as it needs. An empty block from the decoder marks
 * the end. The resampler is then drained, and the output is cut or padded with silence to
 * FramesAt48000 of the frames decoded. Create runs the first Refill, so a converter is never used
 * before a block is ready.
 */
#include "velmoravad-announce/clip_converter.h"

#include <algorithm>

#include "common/output_format.h"

namespace velmoravad {
namespace {

// Output frames made room for at a time.
constexpr std::size_t kOutputStep = 4096;

ClipError SoxrError(soxr_error_t error) { return {"converting its rate failed", error}; }

}  // namespace

std::uint64_t FramesAt48000(std::uint64_t frames, std::uint32_t framesPerSecond) {
  // Adding half the rate before dividing rounds to the nearest frame. For example, 66150 frames at
  // 44100 Hz is 1 second plus a rest of 22050. That gives 48000 + (22050 * 48000 + 22050) / 44100
  // = 48000 + 24000 = 72000.
  if (framesPerSecond == kFramesPerSecond) return frames;
  // Whole seconds apart, so that no length of a clip overflows.
  const std::uint64_t seconds = frames / framesPerSecond;
  const std::uint64_t rest = frames % framesPerSecond;
  return seconds * kFramesPerSecond +
         (rest * kFramesPerSecond + framesPerSecond / 2) / framesPerSecond;
}

ClipError ClipConverter::Create(ClipDecoder& decoder, std::unique_ptr<ClipConverter>& converter) {
  const AudioFormat& format = decoder.Format();
  if (ClipError error = CheckFormat(format)) return error;
  converter.reset(new ClipConverter(decoder));
  if (format.framesPerSecond != kFramesPerSecond) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no threads of its own
    soxr_error_t error = nullptr;
    converter->resampler_.reset(soxr_create(format.framesPerSecond, kFramesPerSecond,
                                            kAnnouncementChannels, &error, &io, &quality,
                                            &runtime));
    // `error` stays null when soxr_create succeeds.
    if (error != nullptr) return SoxrError(error);
  }
  // The first block now, so that a clip that cannot be decoded at all is
  // refused before anything is sent.
  return converter->Refill();
}

ClipConverter::ClipConverter(ClipDecoder& decoder)
    : decoder_(decoder),
      matrix_(decoder.Format().speakers),
      inputRate_(decoder.Format().framesPerSecond) {}

ClipError ClipConverter::Read(float* stereo, std::size_t frames, std::size_t& got) {
  got = 0;
  while (got < frames) {
    // When ready_ is used up, it is refilled, unless the clip has finished. In that case Read
    // returns fewer frames, or 0.
    if (readyAt_ == ready_.size()) {
      if (finished_) break;
      if (ClipError error = Refill()) return error;
      continue;
    }
    // ready_ counts samples, two per frame, so the frames available are half the samples left.
    const std::size_t count = std::min(frames - got, (ready_.size() - readyAt_) / 2);
    std::copy_n(ready_.data() + readyAt_, count * 2, stereo + got * 2);
    readyAt_ += count * 2;
    got += count;
  }
  return NoError();
}

ClipError ClipConverter::Refill() {
  ready_.clear();
  readyAt_ = 0;
  if (ClipError error = decoder_.Next(decoded_)) return error;
  // The decoder gives interleaved samples, so frames are samples divided by the input channel
  // count.
  const std::size_t frames = decoded_.size() / matrix_.InputChannels();
  finished_ = frames == 0;
  inputFrames_ += frames;
  mixed_.resize(frames * kAnnouncementChannels);
  matrix_.Mix(decoded_.data(), frames, mixed_.data());
  if (!resampler_) {
    ready_.swap(mixed_);
  } else if (ClipError error = Resample(finished_ ? nullptr : mixed_.data(), frames)) {
    return error;
  }
  if (finished_) {
    // The resampler's tail, cut or filled to the clip's exact length.
    const std::uint64_t length = FramesAt48000(inputFrames_, inputRate_);
    // If more frames were already made than the clip's length, nothing more is added. Otherwise
    // resize pads the tail with zeros up to the exact length.
    const std::uint64_t left = length > outputFrames_ ? length - outputFrames_ : 0;
    ready_.resize(static_cast<std::size_t>(left * 2), 0.0f);
  }
  // Counted after the cut, so outputFrames_ is what Read can actually hand out.
  outputFrames_ += ready_.size() / 2;
  return NoError();
}

ClipError ClipConverter::Resample(const float* input, std::size_t frames) {
  // Called with no input, soxr_process drains what it holds.
  const bool finishing = input == nullptr;
  for (;;) {
    const std::size_t start = ready_.size();
    // Room is made for kOutputStep frames, then shrunk to what soxr made.
    ready_.resize(start + kOutputStep * kAnnouncementChannels);
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error = soxr_process(resampler_.get(), input, frames, &taken,
                                            ready_.data() + start, kOutputStep, &made);
    ready_.resize(start + made * kAnnouncementChannels);
    if (error != nullptr) return SoxrError(error);
    if (!finishing) {
      input += taken * kAnnouncementChannels;
      frames -= taken;
    }
    // Draining loops until a call makes nothing. With input, the loop stops once every frame is
    // taken and a call made less than a full step, because a full step may leave more output
    // pending.
    if (finishing ? made == 0 : frames == 0 && made < kOutputStep) return NoError();
  }
}

}  // namespace velmoravad
