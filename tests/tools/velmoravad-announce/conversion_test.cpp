// What the converter makes of decoded clips, judged by sample values: the
// channel matrix, each rate's exact length, the resampler's residual and
// timing, the formats refused, the rounding to 16 bits with clipping, loudness
// (short clips too) and its true-peak limit.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tools/velmoravad-announce/tone.h"
#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/clip_input.h"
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
                      // L C R, as FFmpeg gives a layout of its own order.
                      MatrixCase{"ACentreBetween",
                                 {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_CENTER, SPEAKER_FRONT_RIGHT},
                                 (0.1f + k * 0.2f) / (1 + k),
                                 (0.3f + k * 0.2f) / (1 + k)},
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
  EXPECT_EQ(RoundedSample(32767.6f / 32768, 1), 32767) << "the top half-step wrapped";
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
  std::unique_ptr<ClipConverter> converter;
  const ClipError error = ClipConverter::Create(decoder, converter);
  EXPECT_FALSE(error) << error.Text();
  std::vector<float> stereo;
  std::vector<float> block(777 * 2);
  for (std::size_t got = 1; !error && got > 0;) {
    EXPECT_FALSE(converter->Read(block.data(), 777, got));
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

// The loudness of all of `decoder`'s clip.
Loudness Measured(ClipDecoder& decoder) {
  std::unique_ptr<ClipConverter> converter;
  Loudness loudness;
  EXPECT_FALSE(ClipConverter::Create(decoder, converter));
  const ClipError error = MeasureLoudness(*converter, loudness);
  EXPECT_FALSE(error) << error.Text();
  return loudness;
}

TEST(Loudness, MeasuresAToneAndBringsItToTheTargetBelowTheTruePeakLimit) {
  // 1 kHz at -20 dBFS in both channels: -20 LUFS, true peak -20 dBTP.
  ToneDecoder decoder(48000, SpeakersOfMask(0, 2), {{1000, 0.1}, {1000, 0.1}}, 48000 * 3);
  const Loudness measured = Measured(decoder);
  EXPECT_NEAR(measured.integratedLufs, -20.0, 0.1);
  EXPECT_NEAR(measured.truePeakDb, -20.0, 0.1);
  EXPECT_EQ(measured.frames, 48000u * 3);

  const LoudnessGain down = GainForLoudness(measured, -23);
  EXPECT_NEAR(down.gainDb, -3.0, 0.1);
  EXPECT_FALSE(down.limited);
  // +20 dB wanted, +19 allowed before the true peak passes -1 dBTP.
  const LoudnessGain up = GainForLoudness(measured, 0);
  EXPECT_NEAR(up.gainDb, 19.0, 0.1);
  EXPECT_TRUE(up.limited);
  EXPECT_NEAR(up.playedLufs, -1.0, 0.1);
  const LoudnessGain silence = GainForLoudness(Loudness{-HUGE_VAL, -HUGE_VAL, 48000}, -23);
  EXPECT_EQ(silence.gainDb, 0);
  EXPECT_FALSE(silence.limited);
}

TEST(Loudness, TheTruePeakIsTheLouderChannels) {
  ToneDecoder decoder(48000, SpeakersOfMask(0, 2), {{1000, 0.01}, {1000, 0.3}}, 48000);
  EXPECT_NEAR(Measured(decoder).truePeakDb, -10.5, 0.1);
}

// A 0.14 s chime, too short for a 400 ms gating block, measures as the same
// chime looped to 3 s does; silence that short is still silence.
TEST(Loudness, AShortClipMeasuresAsItselfLooped) {
  const auto chime = [](std::uint64_t frames, double amplitude) {
    ToneDecoder decoder(44100, SpeakersOfMask(0, 1), {{880, amplitude}}, frames);
    decoder.period = 6174;  // 0.14 s
    decoder.decay = 12;
    return Measured(decoder);
  };
  const Loudness shortChime = chime(6174, 0.3);
  EXPECT_LT(shortChime.frames, kGatingBlockFrames);
  EXPECT_NEAR(shortChime.integratedLufs, chime(44100 * 3, 0.3).integratedLufs, 1.0);
  EXPECT_EQ(chime(6174, 0).integratedLufs, -HUGE_VAL);
}

TEST(ClipConverter, RefusesAFormatOfNoChannelTooManyOrARateOutOfRange) {
  for (const auto& [channels, rate] :
       {std::pair{0, 48000}, {33, 48000}, {2, 0}, {2, 999}, {2, 768001}}) {
    SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz");
    ToneDecoder decoder(rate, SpeakersOfMask(0, channels), {}, 100);
    std::unique_ptr<ClipConverter> converter;
    EXPECT_TRUE(ClipConverter::Create(decoder, converter));
  }
}

}  // namespace
}  // namespace velmoravad::testing
