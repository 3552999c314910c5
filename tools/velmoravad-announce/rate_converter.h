// Stereo float samples from a clip's own rate to the announcement's 48000 Hz,
// by libsoxr at its high-quality setting (the same library and setting on both
// builds). Its output is delay-compensated: frame n of the output lies at n /
// 48000 s of the clip, and once the input has ended, Finish gives the tail.
//
// Threading and lifetime: used by one thread; owns its resampler, freed once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct soxr;

namespace velmoravad {

class RateConverter {
 public:
  // A converter from `inputRate` frames per second; nothing, with libsoxr's
  // message in `problem`, where it cannot be made.
  static std::unique_ptr<RateConverter> Create(std::uint32_t inputRate, std::string& problem);
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;
  ~RateConverter();

  // Converts `frames` stereo frames, appending what comes out to `output`.
  // Returns libsoxr's message when it failed, else an empty string.
  std::string Convert(const float* input, std::size_t frames, std::vector<float>& output);
  // Appends the rest, the input having ended.
  std::string Finish(std::vector<float>& output);

 private:
  explicit RateConverter(soxr* resampler) : resampler_(resampler) {}

  soxr* resampler_;
};

}  // namespace velmoravad
