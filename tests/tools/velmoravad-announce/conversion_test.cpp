// What the converter makes of decoded clips, judged by sample values: the
// channel matrix, each rate's exact length, the resampler's residual and
// timing, the rounding to 16 bits with clipping, loudness and its true-peak
// limit; and what a clip's head says it is.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tools/velmoravad-announce/tone.h"
#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/clip_frames.h"
#include "velmoravad-announce/container_sniffer.h"
#include "velmoravad-announce/loudness.h"

namespace velmoravad::testing {
namespace {

using namespace std::string_literals;
constexpr float k = 0.70710678f;  // -3 dB

struct MatrixCase {
  const char* name;
  std::vector<Speaker> speakers;
  float left;  // of the frame 0.1, 0.2, 0.3, ... one value for each channel
  float right;
};

void PrintTo(const MatrixCase& row, std::ostream* stream) { *stream << row.name; }

class ChannelMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ChannelMatrixTest, MixesEachChannelToItsSideAndNeverPastFullScale) {
  const MatrixCase& row = GetParam();
  const ChannelMatrix matrix(row.speakers);
  std::vector<float> frame;
  for (std::size_t channel = 0; channel < row.speakers.size(); ++channel) {
    frame.push_back(0.1f * static_cast<float>(channel + 1));
  }
  float stereo[2];
  matrix.Mix(frame.data(), 1, stereo);
  EXPECT_NEAR(stereo[0], row.left, 1e-6);
  EXPECT_NEAR(stereo[1], row.right, 1e-6);
  // Every channel at full scale, in either sign, is the most a side can get.
  for (const float sign : {1.0f, -1.0f}) {
    std::fill(frame.begin(), frame.end(), sign);
    matrix.Mix(frame.data(), 1, stereo);
    EXPECT_LE(std::abs(stereo[0]), 1.0f + 1e-6f);
    EXPECT_LE(std::abs(stereo[1]), 1.0f + 1e-6f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChannelMatrixTest,
    ::testing::Values(MatrixCase{"MonoToBothAtFullWeight", SpeakersOfMask(0, 1), 0.1f, 0.1f},
                      MatrixCase{"StereoAsItIs", SpeakersOfMask(0, 2), 0.1f, 0.2f},
                      // L R C LFE BL BR: the centre and surrounds at -3 dB, LFE dropped.
                      MatrixCase{"FivePointOneInWaveOrder", SpeakersOfMask(0, 6),
                                 (0.1f + k * 0.3f + k * 0.5f) / (1 + 2 * k),
                                 (0.2f + k * 0.3f + k * 0.6f) / (1 + 2 * k)},
                      // L C R BL BR LFE.
                      MatrixCase{"FivePointOneInVorbisOrder", SpeakersInVorbisOrder(6),
                                 (0.1f + k * 0.2f + k * 0.4f) / (1 + 2 * k),
                                 (0.3f + k * 0.2f + k * 0.5f) / (1 + 2 * k)},
                      // L R C LFE BL BR SL SR.
                      MatrixCase{"SevenPointOne", SpeakersOfMask(0, 8),
                                 (0.1f + k * 0.3f + k * 0.5f + k * 0.7f) / (1 + 3 * k),
                                 (0.2f + k * 0.3f + k * 0.6f + k * 0.8f) / (1 + 3 * k)},
                      // FL FR SL SR, as the mask says.
                      MatrixCase{"WhereTheMaskSays", SpeakersOfMask(0x603, 4),
                                 (0.1f + k * 0.3f) / (1 + k), (0.2f + k * 0.4f) / (1 + k)},
                      // Ten channels of no known place, each to both sides.
                      MatrixCase{"UnknownPlacesToBoth", SpeakersOfMask(0, 10), 0.55f, 0.55f}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

TEST(RoundedSample, RoundsToTheNearestAndClipsBeyondFullScale) {
  constexpr float lsb = 1.0f / 32768;
  EXPECT_EQ(RoundedSample(0.4f * lsb, 1), 0);
  EXPECT_EQ(RoundedSample(0.6f * lsb, 1), 1);
  EXPECT_EQ(RoundedSample(-1.6f * lsb, 1), -2);
  EXPECT_EQ(RoundedSample(0.25f, 2), 16384);
  EXPECT_EQ(RoundedSample(-1.0f, 1), -32768);
  EXPECT_EQ(RoundedSample(1.0f, 1), 32767);
  EXPECT_EQ(RoundedSample(0.75f, 2), 32767) << "wrapped";
  EXPECT_EQ(RoundedSample(-3.0f, 1), -32768) << "wrapped";
  EXPECT_EQ(RoundedSample(std::numeric_limits<float>::quiet_NaN(), 1), 0);
}

struct RateCase {
  std::uint32_t rate;
  std::uint64_t frames;
  std::uint64_t expected;  // frames at 48000 Hz
};

class ConverterTest : public ::testing::TestWithParam<RateCase> {};

// Every frame the converter gives for `decoder`, stereo.
std::vector<float> ConvertAll(ClipDecoder& decoder) {
  std::string problem;
  std::unique_ptr<ClipConverter> converter = ClipConverter::Create(decoder, problem);
  EXPECT_TRUE(converter) << problem;
  std::vector<float> stereo;
  std::vector<float> block(777 * 2);
  for (std::size_t got = 1; converter && got > 0;) {
    EXPECT_EQ(converter->Read(block.data(), 777, got), "");
    stereo.insert(stereo.end(), block.begin(), block.begin() + static_cast<long>(got * 2));
  }
  return stereo;
}

// A 1 kHz tone left and, right, a high one near the top of the clip's band (19
// kHz at 44100 Hz), at -6 dBFS, come out at their frequencies, levels and
// phases, as long as the clip, and with a residual beside them far below what
// 16 bits hold.
TEST_P(ConverterTest, KeepsEachToneInPlaceAndTheClipItsExactLength) {
  const RateCase& row = GetParam();
  const double high = std::round(std::min(0.43 * row.rate, 20000.0));
  ToneDecoder decoder(row.rate, SpeakersOfMask(0, 2), {{1000, 0.5}, {high, 0.5}}, row.frames);
  const std::vector<float> stereo = ConvertAll(decoder);
  ASSERT_EQ(stereo.size() / 2, row.expected);
  EXPECT_EQ(FramesAt48000(row.frames, row.rate), row.expected);
  if (row.expected < 48000) return;
  // The middle, past the filter's ringing at the abrupt start and end.
  for (const auto& [channel, frequency] : {std::pair{0, 1000.0}, std::pair{1, high}}) {
    SCOPED_TRACE(frequency);
    const Fit fit = FitTone(Channel(stereo, channel, 2), 4800, row.expected - 9600, frequency);
    EXPECT_NEAR(fit.levelDb, -6.02, 0.01);
    EXPECT_NEAR(fit.phase, 0, 0.001) << "delayed or early";
    EXPECT_LT(fit.residualDb, -110);
    if (row.rate == 44100 && channel == 0) {
      std::printf("residual beside 1 kHz, 44100 -> 48000 Hz, in floats: %.1f dB\n", fit.residualDb);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ConverterTest,
    ::testing::Values(RateCase{44100, 44100, 48000}, RateCase{22050, 22050 * 2, 96000},
                      RateCase{16000, 16000, 48000}, RateCase{8000, 8000, 48000},
                      RateCase{96000, 96000, 48000}, RateCase{48000, 48000, 48000},
                      RateCase{44100, 3, 3},   // 3.27
                      RateCase{22050, 1, 2},   // 2.18
                      RateCase{11025, 5, 22},  // 21.77
                      RateCase{44100, 0, 0}),
    [](const ::testing::TestParamInfo<RateCase>& info) {
      return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.frames) + "Frames";
    });

TEST(ConvertedClipFrames, RoundsAConvertedToneToSixteenBitsWithTheGainAsked) {
  ToneDecoder decoder(44100, SpeakersOfMask(0, 1), {{1000, 0.25}}, 44100);
  std::string problem;
  ConvertedClipFrames frames(ClipConverter::Create(decoder, problem), GainFactor(6.0206));
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> bytes(480 * 4);
  for (std::size_t got = 1; got > 0;) {
    ASSERT_EQ(frames.Read(bytes.data(), 480, got), "");
    for (std::size_t at = 0; at < got * 4; at += 2) {
      samples.push_back(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)));
    }
  }
  ASSERT_EQ(samples.size(), 96000u);
  // The mono tone in both channels, doubled.
  for (const int channel : {0, 1}) {
    const Fit fit = FitTone(Channel(samples, channel, 2, 1.0 / 32768), 4800, 38400, 1000);
    EXPECT_NEAR(fit.levelDb, -6.02, 0.01);
    EXPECT_LT(fit.residualDb, -85);
    if (channel == 0) {
      std::printf("residual beside 1 kHz at -6 dBFS, 44100 -> 48000 Hz, in 16 bits: %.1f dB\n",
                  fit.residualDb);
    }
  }
}

TEST(Loudness, MeasuresAToneAndBringsItToTheTargetBelowTheTruePeakLimit) {
  // 1 kHz at -20 dBFS in both channels: -20 LUFS, true peak -20 dBTP.
  ToneDecoder decoder(48000, SpeakersOfMask(0, 2), {{1000, 0.1}, {1000, 0.1}}, 48000 * 3);
  std::string problem;
  std::unique_ptr<ClipConverter> converter = ClipConverter::Create(decoder, problem);
  std::string failure;
  const std::optional<Loudness> measured = MeasureLoudness(*converter, failure);
  ASSERT_TRUE(measured) << failure;
  EXPECT_NEAR(measured->integratedLufs, -20.0, 0.1);
  EXPECT_NEAR(measured->truePeakDb, -20.0, 0.1);
  EXPECT_EQ(measured->frames, 48000u * 3);

  const LoudnessGain down = GainForLoudness(*measured, -23);
  EXPECT_NEAR(down.gainDb, -3.0, 0.1);
  EXPECT_FALSE(down.limited);
  // +20 dB wanted, +19 allowed before the true peak passes -1 dBTP.
  const LoudnessGain up = GainForLoudness(*measured, 0);
  EXPECT_NEAR(up.gainDb, 19.0, 0.1);
  EXPECT_TRUE(up.limited);
  EXPECT_NEAR(up.playedLufs, -1.0, 0.1);
  const LoudnessGain silence = GainForLoudness(Loudness{-HUGE_VAL, -HUGE_VAL, 48000}, -23);
  EXPECT_EQ(silence.gainDb, 0);
  EXPECT_FALSE(silence.limited);
}

struct SniffCase {
  const char* name;
  std::string head;
  Container container;
  const char* codec;
};

void PrintTo(const SniffCase& row, std::ostream* stream) { *stream << row.name; }

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, NamesTheContainerAndWhereItCanTheCodec) {
  const SniffCase& row = GetParam();
  const Sniffed sniffed =
      Sniff(reinterpret_cast<const std::uint8_t*>(row.head.data()), row.head.size());
  EXPECT_EQ(sniffed.container, row.container);
  EXPECT_EQ(sniffed.codec, row.codec);
}

std::string OggHead(const std::string& packet) { return "OggS" + std::string(24, '\0') + packet; }

INSTANTIATE_TEST_SUITE_P(
    Heads, SniffTest,
    ::testing::Values(
        SniffCase{"Empty", "", Container::kEmpty, ""},
        SniffCase{"Wav", "RIFF\x24\0\0\0WAVEfmt "s, Container::kWav, ""},
        SniffCase{"RiffOfAnotherForm", "RIFF\x24\0\0\0AVI LIST"s, Container::kUnknown, ""},
        SniffCase{"OggVorbis", OggHead("\x01vorbis"), Container::kOgg, "Vorbis"},
        SniffCase{"OggOpus", OggHead("OpusHead"), Container::kOgg, "Opus"},
        SniffCase{"M4aOfAac",
                  "\0\0\0\x1C"
                  "ftypM4A \0\0\0\0moov....mp4a"s,
                  Container::kMp4, "AAC"},
        SniffCase{"M4aOfAlac",
                  "\0\0\0\x1C"
                  "ftypM4A \0\0\0\0moov....alac"s,
                  Container::kMp4, "ALAC"},
        SniffCase{"Adts", "\xFF\xF1\x50\x80\x02\x1F\xFC"s, Container::kAdts, "AAC"},
        SniffCase{"Mp3WithId3", "ID3\x04\0\0\0\0\0\x21"s, Container::kMpegAudio, "MP3"},
        SniffCase{"Mp3Frame", "\xFF\xFB\x90\x64"s, Container::kMpegAudio, "MP3"},
        SniffCase{"Mp2Frame", "\xFF\xFD\x90\x64"s, Container::kMpegAudio, "MP2"},
        SniffCase{"Flac", "fLaC\0\0\0\x22"s, Container::kFlac, "FLAC"},
        SniffCase{"Text", "Platform 4 for the 10:15\n", Container::kUnknown, ""}),
    [](const ::testing::TestParamInfo<SniffCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmoravad::testing
