/*
 * Wraps a libsoxr resampler that turns a clip's interleaved float samples into kFramesPerSecond.
 * Convert grows the output in steps of kOutputStep frames and calls soxr_process until all input
 * is taken. Finish passes no input to drain what the resampler still holds.
 */
#include "velmoravad-announce/rate_converter.h"

#include <soxr.h>

#include "common/output_format.h"

namespace velmoravad {
namespace {

// Output frames made room for at a time.
constexpr std::size_t kOutputStep = 4096;

// A null error becomes an empty string, since std::string cannot be built from null.
std::string Message(soxr_error_t error) { return error == nullptr ? std::string() : error; }

}  // namespace

std::unique_ptr<RateConverter> RateConverter::Create(std::uint32_t inputRate,
                                                     std::string& problem) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no threads of its own
  soxr_error_t error = nullptr;
  soxr_t resampler = soxr_create(inputRate, kFramesPerSecond, kAnnouncementChannels, &error, &io,
                                 &quality, &runtime);
  // Either a null handle or a set error fails, and a handle that was made is freed.
  if (resampler == nullptr || error != nullptr) {
    problem = "libsoxr: " + Message(error);
    if (resampler != nullptr) soxr_delete(resampler);
    return nullptr;
  }
  return std::unique_ptr<RateConverter>(new RateConverter(resampler));
}

RateConverter::~RateConverter() { soxr_delete(resampler_); }

std::string RateConverter::Convert(const float* input, std::size_t frames,
                                   std::vector<float>& output) {
  // Called with no input, soxr_process drains what it holds.
  const bool finishing = input == nullptr;
  for (;;) {
    const std::size_t start = output.size();
    // Room for a full step; it is cut back to what was made.
    output.resize(start + kOutputStep * kAnnouncementChannels);
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(resampler_, input, frames, &taken, output.data() + start, kOutputStep, &made);
    output.resize(start + made * kAnnouncementChannels);
    if (error != nullptr) return "libsoxr: " + Message(error);
    if (!finishing) {
      input += taken * kAnnouncementChannels;
      frames -= taken;
    }
    // A full step may leave output pending, so the loop ends only when the input is used up and a
    // call made less than a step, or, when draining, made nothing.
    if ((finishing && made == 0) || (!finishing && frames == 0 && made < kOutputStep)) {
      return {};
    }
  }
}

std::string RateConverter::Finish(std::vector<float>& output) {
  return Convert(nullptr, 0, output);
}

}  // namespace velmoravad
