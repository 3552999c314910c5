// One input on the tool's one road, judged by the frames it plays: a WAV file
// of 16-bit PCM at 48000 Hz byte for byte from a file and from a pipe, and with
// a gain or a loudness target (measured, then played from the pipe's start);
// --raw; the chain handing what the WAV reader does not take to the
// platform's decoder, with what the reader found; and a clip that breaks.
#include "velmoravad-announce/clip_input.h"

#include <gtest/gtest.h>

#include "tools/velmoravad-announce/memory_byte_source.h"
#include "tools/velmoravad-announce/tone.h"
#include "tools/velmoravad-announce/wav_builder.h"

namespace velmoravad::testing {
namespace {

// Decoders that decode nothing.
class NoDecoders final : public ClipDecoders {
 public:
  ClipError Open(const EncodedClip&, std::unique_ptr<ClipDecoder>&) override {
    return {"no decoder here", ""};
  }
};

ClipOptions Options(void (*change)(ClipOptions&)) {
  ClipOptions options;
  change(options);
  return options;
}

// Every sample the input plays, or the first error.
ClipError PlayAll(ClipInput& input, std::vector<std::int16_t>& samples) {
  std::uint8_t frames[333 * 4];
  for (std::size_t got = 1; got > 0;) {
    if (ClipError error = input.Read(frames, 333, got)) return error;
    for (std::size_t at = 0; at < got * 4; at += 2) {
      samples.push_back(static_cast<std::int16_t>(frames[at] | (frames[at + 1] << 8)));
    }
  }
  return NoError();
}

// `bytes` opened and played as a file or a pipe.
std::vector<std::int16_t> Played(const std::vector<std::uint8_t>& bytes, bool pipe,
                                 const ClipOptions& options, ClipDecoders& decoders) {
  ClipInput input;
  std::vector<std::int16_t> samples;
  const ClipError error = input.Open(std::make_unique<MemoryByteSource>(bytes, !pipe),
                                     pipe ? L"" : L"clip.wav", options, decoders);
  EXPECT_FALSE(error) << error.Text();
  if (!error) {
    EXPECT_FALSE(PlayAll(input, samples));
  }
  return samples;
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// 1 kHz at -20 dBFS in both channels, 16-bit at 48000 Hz: `seconds` of it.
std::vector<std::uint8_t> ToneBytes(double seconds) {
  std::vector<std::uint8_t> bytes;
  for (int frame = 0; frame < seconds * 48000; ++frame) {
    const auto sample = static_cast<std::int16_t>(std::lrint(3276.8 * std::sin(frame * 0.1309)));
    for (int channel = 0; channel < 2; ++channel)
      AppendLittle(bytes, static_cast<std::uint16_t>(sample), 2);
  }
  return bytes;
}

TEST(ClipInput, A48kHzWavPlaysByteForByteFromAFileAndAPipe) {
  NoDecoders decoders;
  const std::vector<std::uint8_t> audio = Counting(4000, 7);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    EXPECT_EQ(Played(Wav({Pcm(2), Data(audio)}), pipe, {}, decoders), Samples(audio));
    std::vector<std::int16_t> doubled;
    for (const std::int16_t sample : Samples(audio)) doubled.insert(doubled.end(), 2, sample);
    EXPECT_EQ(Played(Wav({Pcm(1), Data(audio)}), pipe, {}, decoders), doubled);
    EXPECT_EQ(Played(audio, pipe, Options([](ClipOptions& o) { o.raw = true; }), decoders),
              Samples(audio));
  }
}

TEST(ClipInput, AGainOrALoudnessTargetChangesEvenA48kHzWav) {
  NoDecoders decoders;
  const std::vector<std::uint8_t> tone = ToneBytes(1);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    for (const auto& [options, level] :
         {std::pair{Options([](ClipOptions& o) { o.gainDb = 6.0206; }), -20 + 6.02},
          {Options([](ClipOptions& o) { o.loudnessLufs = -23; }), -23.0}}) {
      const std::vector<std::int16_t> played =
          Played(Wav({Pcm(2), Data(tone)}), pipe, options, decoders);
      ASSERT_EQ(played.size(), 96000u);
      EXPECT_NEAR(FitTone(Channel(played, 1, 2, 1.0 / 32768), 0, 48000, 1000).levelDb, level, 0.05);
    }
  }
}

TEST(ClipInput, RoundsAConvertedToneToSixteenBitsWithTheGainAsked) {
  MadeDecoders decoders([] {
    return std::make_unique<ToneDecoder>(44100, SpeakersOfMask(0, 1),
                                         std::vector<Tone>{{1000, 0.25}}, 44100);
  });
  const std::vector<std::int16_t> samples =
      Played(Counting(100), false, Options([](ClipOptions& o) { o.gainDb = 6.0206; }), decoders);
  ASSERT_EQ(samples.size(), 96000u);
  // The mono tone in both channels, doubled.
  for (const int channel : {0, 1}) {
    const Fit fit = FitTone(Channel(samples, channel, 2, 1.0 / 32768), 4800, 38400, 1000);
    EXPECT_NEAR(fit.levelDb, -6.02, 0.01);
    EXPECT_LT(fit.residualDb, -85);
  }
}

TEST(ClipInput, WhatNoDecoderTakesIsRefusedWithWhatTheWavReaderFound) {
  NoDecoders decoders;
  const auto problem = [&](const std::vector<std::uint8_t>& bytes) {
    ClipInput input;
    return input.Open(std::make_unique<MemoryByteSource>(bytes, false), L"", {}, decoders).Text();
  };
  EXPECT_EQ(problem(Wav({Pcm(2, 16, 44100), Data(Counting(8))})),
            "no decoder here; found PCM, 16-bit, 44100 Hz, 2 channels");
  EXPECT_EQ(problem({'I', 'D', '3'}), "no decoder here");
  EXPECT_EQ(problem({}), "the file is empty");
}

TEST(ClipInput, AClipThatBreaksMidWaySaysWhyAfterWhatItPlayed) {
  MadeDecoders decoders([] {
    auto decoder = std::make_unique<ToneDecoder>(48000, SpeakersOfMask(0, 2),
                                                 std::vector<Tone>{{}, {}}, 48000);
    decoder->failAt = 4500;
    return decoder;
  });
  std::vector<std::pair<std::unique_ptr<MemoryByteSource>, const char*>> clips;
  clips.emplace_back(std::make_unique<MemoryByteSource>(Wav({Pcm(2), Data(Counting(8000))}), false),
                     "reading it failed (Windows error 31)");
  clips.back().first->failAt = 3000;
  clips.emplace_back(std::make_unique<MemoryByteSource>(Counting(100)),
                     "decoding it failed (test)");
  for (auto& [source, failure] : clips) {
    SCOPED_TRACE(failure);
    ClipInput input;
    ASSERT_FALSE(input.Open(std::move(source), L"", {}, decoders));
    std::vector<std::int16_t> samples;
    EXPECT_EQ(PlayAll(input, samples).Text(), failure);
    EXPECT_GT(samples.size(), 0u);
  }
}

}  // namespace
}  // namespace velmoravad::testing
