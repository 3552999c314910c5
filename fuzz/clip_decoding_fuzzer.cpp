// The platform's decoder (FFmpeg's libraries on Linux) and the converter on any
// bytes, as a pipe's bytes kept in memory. Whatever they are, the decoder
// opens or says why not in one line, and a clip that opens comes out exactly
// as long at 48000 Hz as what it decoded, n * 48000 / rate frames, every sample
// a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tools/velmoravad-announce/memory_byte_source.h"
#include "velmoravad-announce/clip_converter.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The frames a decoder gives, counted on their way to the converter.
class CountingDecoder final : public velmoravad::ClipDecoder {
 public:
  explicit CountingDecoder(velmoravad::ClipDecoder& decoder) : decoder_(decoder) {}
  const velmoravad::AudioFormat& Format() const override { return decoder_.Format(); }
  velmoravad::ClipError Next(std::vector<float>& block) override {
    velmoravad::ClipError error = decoder_.Next(block);
    Require(block.size() % decoder_.Format().speakers.size() == 0);
    counted += block.size() / decoder_.Format().speakers.size();
    return error;
  }

  std::uint64_t counted = 0;

 private:
  velmoravad::ClipDecoder& decoder_;
};

// Decoded frames looked at, at most, so that each input stays quick.
constexpr std::uint64_t kMostFrames = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<velmoravad::ClipDecoders> decoders =
      velmoravad::MakePlatformDecoders();
  velmoravad::testing::MemoryByteSource source({data, data + size});
  std::unique_ptr<velmoravad::ClipDecoder> decoder;
  velmoravad::ClipError error = decoders->Open({source, L"", source.Bytes()}, decoder);
  Require(!decoder == static_cast<bool>(error) && error.Text().find('\n') == std::string::npos);
  if (error) return 0;
  CountingDecoder counting(*decoder);
  std::unique_ptr<velmoravad::ClipConverter> converter;
  if (velmoravad::ClipConverter::Create(counting, converter)) return 0;
  float stereo[1024 * 2];
  std::uint64_t converted = 0;
  for (std::size_t got = 1; got > 0 && counting.counted < kMostFrames;) {
    if (converter->Read(stereo, 1024, got)) return 0;
    for (std::size_t at = 0; at < got * 2; ++at) Require(!std::isnan(stereo[at]));
    converted += got;
  }
  if (counting.counted < kMostFrames) {
    Require(converted ==
            velmoravad::FramesAt48000(counting.counted, decoder->Format().framesPerSecond));
  }
  return 0;
}
