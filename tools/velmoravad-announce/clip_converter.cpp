#include "velmoravad-announce/clip_converter.h"

#include <algorithm>

#include "common/output_format.h"

namespace velmoravad {
namespace {

// Frames decoded at a time.
constexpr std::size_t kBlockFrames = 4096;

}  // namespace

std::uint64_t FramesAt48000(std::uint64_t frames, std::uint32_t framesPerSecond) {
  if (framesPerSecond == kFramesPerSecond) return frames;
  // Whole seconds apart, so that no length of a clip overflows.
  const std::uint64_t seconds = frames / framesPerSecond;
  const std::uint64_t rest = frames % framesPerSecond;
  return seconds * kFramesPerSecond +
         (rest * kFramesPerSecond + framesPerSecond / 2) / framesPerSecond;
}

std::unique_ptr<ClipConverter> ClipConverter::Create(ClipDecoder& decoder, std::string& problem) {
  const AudioFormat& format = decoder.Format();
  const std::size_t channels = format.speakers.size();
  if (channels == 0 || channels > kMostChannels) {
    problem = std::to_string(channels) + " channels; a clip may have 1 to " +
              std::to_string(kMostChannels);
    return nullptr;
  }
  if (format.framesPerSecond < kLowestRate || format.framesPerSecond > kHighestRate) {
    problem = "a rate of " + std::to_string(format.framesPerSecond) + " Hz; a clip may have " +
              std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
    return nullptr;
  }
  std::unique_ptr<RateConverter> rate;
  if (format.framesPerSecond != kFramesPerSecond) {
    rate = RateConverter::Create(format.framesPerSecond, problem);
    if (!rate) return nullptr;
  }
  std::unique_ptr<ClipConverter> converter(new ClipConverter(decoder, std::move(rate)));
  // The first block now, so that a clip that cannot be decoded at all is
  // refused before anything is sent.
  if (std::string failure = converter->Refill(); !failure.empty()) {
    problem = "decoding it failed: " + failure;
    return nullptr;
  }
  return converter;
}

ClipConverter::ClipConverter(ClipDecoder& decoder, std::unique_ptr<RateConverter> rate)
    : decoder_(decoder),
      matrix_(decoder.Format().speakers),
      inputRate_(decoder.Format().framesPerSecond),
      rate_(std::move(rate)),
      decoded_(kBlockFrames * matrix_.InputChannels()),
      mixed_(kBlockFrames * kAnnouncementChannels) {}

std::string ClipConverter::Read(float* stereo, std::size_t frames, std::size_t& got) {
  got = 0;
  while (got < frames) {
    if (readyAt_ == ready_.size()) {
      if (finished_) break;
      if (std::string failure = Refill(); !failure.empty()) return failure;
      continue;
    }
    const std::size_t count = std::min(frames - got, (ready_.size() - readyAt_) / 2);
    std::copy_n(ready_.data() + readyAt_, count * 2, stereo + got * 2);
    readyAt_ += count * 2;
    got += count;
  }
  return {};
}

std::string ClipConverter::Refill() {
  ready_.clear();
  readyAt_ = 0;
  std::size_t decoded = 0;
  if (std::string failure = decoder_.Read(decoded_.data(), kBlockFrames, decoded);
      !failure.empty()) {
    return failure;
  }
  std::string failure;
  if (decoded > 0) {
    inputFrames_ += decoded;
    matrix_.Mix(decoded_.data(), decoded, mixed_.data());
    if (rate_) {
      failure = rate_->Convert(mixed_.data(), decoded, ready_);
    } else {
      ready_.assign(mixed_.begin(), mixed_.begin() + static_cast<std::ptrdiff_t>(decoded * 2));
    }
  } else {
    if (rate_) failure = rate_->Finish(ready_);
    finished_ = true;
  }
  if (!failure.empty()) return failure;
  if (finished_) {
    // The resampler's tail, cut or filled to the clip's exact length.
    const std::uint64_t length = FramesAt48000(inputFrames_, inputRate_);
    const std::uint64_t left = length > outputFrames_ ? length - outputFrames_ : 0;
    ready_.resize(static_cast<std::size_t>(left * 2), 0.0f);
  }
  outputFrames_ += ready_.size() / 2;
  return {};
}

}  // namespace velmoravad
