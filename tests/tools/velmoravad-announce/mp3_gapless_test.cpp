// An MP3's LAME header read for its encoder delay and padding, and the trim of
// decoded blocks by them: the frames in between come out, each once, in order,
// whatever sizes the blocks come in.
#include "velmoravad-announce/mp3_gapless.h"

#include <gtest/gtest.h>

#include "tools/velmoravad-announce/memory_byte_source.h"

#include <numeric>
#include <string>

namespace velmoravad::testing {
namespace {

// The head of an MP3: an ID3v2 tag of `tagBytes` (none for 0), then a first
// frame of `header` whose Info tag (after `sideInfo` bytes) gives `frames`, the
// table of contents and the vendor's LAME header with `delay` and `padding`.
std::vector<std::uint8_t> Head(std::size_t tagBytes, std::vector<std::uint8_t> header,
                               std::size_t sideInfo, std::uint32_t frames, const char* vendor,
                               std::uint32_t delay, std::uint32_t padding) {
  std::vector<std::uint8_t> head;
  if (tagBytes > 0) {
    head = {'I',
            'D',
            '3',
            4,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(tagBytes >> 7),
            static_cast<std::uint8_t>(tagBytes & 0x7F)};
    head.resize(10 + tagBytes);
  }
  head.insert(head.end(), header.begin(), header.end());
  head.resize(head.size() + sideInfo);
  const std::string info = std::string("Info") + '\0' + '\0' + '\0' + '\x05';  // frames, TOC
  head.insert(head.end(), info.begin(), info.end());
  for (int shift = 24; shift >= 0; shift -= 8)
    head.push_back(static_cast<std::uint8_t>(frames >> shift));
  head.resize(head.size() + 100);
  head.insert(head.end(), vendor, vendor + 4);
  head.resize(head.size() + 17);
  head.push_back(static_cast<std::uint8_t>(delay >> 4));
  head.push_back(static_cast<std::uint8_t>((delay & 0xF) << 4 | padding >> 8));
  head.push_back(static_cast<std::uint8_t>(padding & 0xFF));
  head.resize(head.size() + 40);
  return head;
}

const std::vector<std::uint8_t> kMpeg1Stereo = {0xFF, 0xFB, 0x90, 0x00};
const std::vector<std::uint8_t> kMpeg2Mono = {0xFF, 0xF3, 0x90, 0xC0};

TEST(Mp3Gapless, ReadsTheLameHeadersDelayAndPaddingBehindATag) {
  const auto read = [](const std::vector<std::uint8_t>& head) {
    MemoryByteSource source(head);
    return ReadMp3Gapless(source);
  };
  // 100 frames of 1152: the encoder's 576 and the decoder's 529 go at the start.
  const std::optional<Mp3Gapless> stereo =
      read(Head(300, kMpeg1Stereo, 32, 100, "LAME", 576, 1000));
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->decodedFrames, 115200u);
  EXPECT_EQ(stereo->startFrames, 1105u);
  EXPECT_EQ(stereo->endFrames, 471u);
  // MPEG-2: 576 a frame, and a shorter side information.
  const std::optional<Mp3Gapless> mono = read(Head(0, kMpeg2Mono, 9, 10, "Lavc", 1105, 600));
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->decodedFrames, 5760u);
  EXPECT_EQ(mono->startFrames, 1634u);
  EXPECT_EQ(mono->endFrames, 71u);
  EXPECT_FALSE(read(Head(0, kMpeg1Stereo, 32, 100, "Xyz ", 576, 1000))) << "no LAME header";
  EXPECT_FALSE(read(Head(0, kMpeg1Stereo, 17, 100, "LAME", 576, 1000))) << "no Info tag there";
  EXPECT_FALSE(read(Head(0, kMpeg1Stereo, 32, 1, "LAME", 576, 1000)))
      << "more trimmed than there is";
  EXPECT_FALSE(read(std::vector<std::uint8_t>(500, 0xFF)));
}

TEST(Mp3Gapless, ADecoderThatSaysTheTrimmedLengthTrimsItself) {
  const Mp3Gapless gapless{115200, 1105, 471};
  EXPECT_TRUE(DecoderTrims(gapless, 115200 - 1576));
  EXPECT_FALSE(DecoderTrims(gapless, 115200));
}

TEST(EdgeTrim, LeavesTheFramesBetweenWhateverTheBlocks) {
  for (const std::vector<std::size_t>& blocks :
       {std::vector<std::size_t>{700, 5, 1000, 300}, {1, 1, 1, 2002}, {2005}}) {
    EdgeTrim trim(1105, 2005 - 1105 - 471, 2);
    std::vector<float> out;
    float next = 0;
    for (const std::size_t frames : blocks) {
      std::vector<float> block(frames * 2);
      std::iota(block.begin(), block.end(), next);
      next += static_cast<float>(block.size());
      trim.Apply(block);
      out.insert(out.end(), block.begin(), block.end());
    }
    std::vector<float> expected((2005 - 1105 - 471) * 2);
    std::iota(expected.begin(), expected.end(), 1105.0f * 2);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace velmoravad::testing
