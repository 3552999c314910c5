// The decoding path on any bytes, as standard input's bytes in memory: the head
// sniffed, the platform's decoder opened over them and the converter run to
// the end. Whatever they are, the decoder opens or says why not, and a clip
// that opens comes out exactly as long at 48000 Hz as what it decoded, n *
// 48000 / rate frames, every sample a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/container_sniffer.h"
#include "velmoravad-announce/memory_byte_source.h"
#include "velmoravad-announce/platform_decoders.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The frames a decoder gives, counted on their way to the converter.
class CountingDecoder final : public velmoravad::ClipDecoder {
 public:
  explicit CountingDecoder(velmoravad::ClipDecoder& decoder) : decoder_(decoder) {}
  const velmoravad::AudioFormat& Format() const override { return decoder_.Format(); }
  std::string Read(float* samples, std::size_t frames, std::size_t& got) override {
    std::string failure = decoder_.Read(samples, frames, got);
    Require(got <= frames);
    counted += got;
    return failure;
  }

  std::uint64_t counted = 0;

 private:
  velmoravad::ClipDecoder& decoder_;
};

// Decoded frames looked at, at most, so that each input stays quick.
constexpr std::uint64_t kMostFrames = 1 << 20;

}  // namespace

// libsndfile leaks what libvorbis allocated for an Ogg file it then refuses;
// that is theirs, not the decoding path's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbis.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velmoravad::PlatformDecoders decoders;
  velmoravad::MemoryByteSource source({data, data + size});
  const velmoravad::EncodedClip clip{L"", source, source.Bytes(), velmoravad::Sniff(data, size)};
  std::string problem;
  std::unique_ptr<velmoravad::ClipDecoder> decoder = decoders.Open(clip, problem);
  Require(!decoder == !problem.empty());
  if (!decoder) return 0;
  CountingDecoder counting(*decoder);
  std::unique_ptr<velmoravad::ClipConverter> converter =
      velmoravad::ClipConverter::Create(counting, problem);
  Require(!converter == !problem.empty());
  if (!converter) return 0;
  float stereo[1024 * 2];
  std::uint64_t converted = 0;
  for (std::size_t got = 1; got > 0 && counting.counted < kMostFrames;) {
    if (!converter->Read(stereo, 1024, got).empty()) return 0;
    for (std::size_t at = 0; at < got * 2; ++at) Require(!std::isnan(stereo[at]));
    converted += got;
  }
  if (counting.counted < kMostFrames) {
    Require(converted ==
            velmoravad::FramesAt48000(counting.counted, decoder->Format().framesPerSecond));
  }
  return 0;
}
