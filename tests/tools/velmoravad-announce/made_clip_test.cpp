// Clips that ffmpeg and sox make, opened as the tool opens them, through the
// Linux stand-in's file calls and FFmpeg's libraries, from the file and
// through a named pipe (read once, as standard input is), and judged by sample
// values (the process test, announce_decoding_test.py, takes every common
// format through the program on both platforms; here the layouts and the
// refusals): each tone in its channel at its frequency and level, the clip as
// long as it was made, nothing beside the tone but what the codec leaves; a
// WAV file of 16-bit PCM at 48000 Hz byte for byte; no descriptor left open.
// What cannot play is refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/text_encoding.h"
#include "tools/velmoravad-announce/tone.h"
#include "velmoravad-announce/clip_input.h"

namespace velmoravad::testing {
namespace {

// A tone heard in the output: channel, frequency (Hz), level (dBFS).
struct Heard {
  int channel;
  double frequency;
  double levelDb;
};

struct MadeClip {
  const char* name;
  std::string command;  // makes OUT
  std::vector<Heard> heard;
  double residualDb;    // the most left beside a channel's one tone, dB of its RMS (16 bits: -80)
  double seconds;       // its length
  const char* problem;  // a part of the refusal; null when it plays
  // Frames it may come out short: FFmpeg 5.1 trims the end of some Vorbis
  // streams by 128 frames more than their last granule position says.
  std::size_t shortBy = 0;
};

void PrintTo(const MadeClip& clip, std::ostream* stream) { *stream << clip.name; }

constexpr double kTone = -18.06;  // ffmpeg's sine: 1/8 of full scale
constexpr double kSeconds = 0.5;

// ffmpeg's sine at `frequency` and `rate`.
std::string Sine(int frequency, int rate) {
  return " -f lavfi -i sine=frequency=" + std::to_string(frequency) +
         ":sample_rate=" + std::to_string(rate) + ":duration=0.5";
}

// 1 kHz left and 500 Hz right at `rate`, then `output` (options and OUT).
std::string Stereo(int rate, const std::string& output) {
  return "ffmpeg -v error" + Sine(1000, rate) + Sine(500, rate) +
         " -filter_complex amerge=inputs=2 " + output;
}

std::string Mono(int rate, const std::string& output) {
  return "ffmpeg -v error" + Sine(1000, rate) + " " + output;
}

const std::vector<Heard> kStereo = {{0, 1000, kTone}, {1, 500, kTone}};
const std::vector<Heard> kMono = {{0, 1000, kTone}, {1, 1000, kTone}};

// 5.1 as L R C LFE BL BR: 1000, 500, 250, 60, 2000 and 3000 Hz. Down to stereo
// the centre and surrounds come at -3 dB, LFE not at all, all scaled by 1 / (1
// + 2 * 0.707): -7.66 dB.
const std::string kFivePointOne =
    "ffmpeg -v error" + Sine(1000, 48000) + Sine(500, 48000) + Sine(250, 48000) + Sine(60, 48000) +
    Sine(2000, 48000) + Sine(3000, 48000) + " -filter_complex amerge=inputs=6 -c:a pcm_s16le OUT";
// 3.0 as L R C: 1000, 500 and 250 Hz; the centre at -3 dB to both sides, all
// scaled by 1 / (1 + 0.707): -4.65 dB.
const std::string kThreePointZero =
    "ffmpeg -v error" + Sine(1000, 48000) + Sine(500, 48000) + Sine(250, 48000) +
    " -filter_complex join=inputs=3:channel_layout=3.0:map=0.0-FL\\|1.0-FR\\|2.0-FC";
const std::vector<Heard> kThreePointZeroHeard = {{0, 1000, kTone - 4.65}, {0, 250, kTone - 7.66},
                                                 {1, 500, kTone - 4.65},  {1, 250, kTone - 7.66},
                                                 {0, 500, -100},          {1, 1000, -100}};
const std::vector<Heard> kFivePointOneHeard = {
    {0, 1000, kTone - 7.66}, {0, 250, kTone - 10.67}, {0, 2000, kTone - 10.67},
    {1, 500, kTone - 7.66},  {1, 250, kTone - 10.67}, {1, 3000, kTone - 10.67},
    {0, 60, -100},           {1, 60, -100},           {0, 500, -100}};

class MadeClipTest : public ::testing::TestWithParam<MadeClip> {
 protected:
  static void SetUpTestSuite() {
    directory_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("made-clip-test-" + std::to_string(getpid())));
    std::filesystem::create_directories(*directory_);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*directory_);
    delete directory_;
  }

  static std::filesystem::path* directory_;
};
std::filesystem::path* MadeClipTest::directory_ = nullptr;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The descriptors the process holds.
std::size_t OpenDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Every frame of the input at `path`, or why it cannot play.
std::vector<std::int16_t> PlayAll(const std::string& path, std::string& problem) {
  const std::unique_ptr<ClipDecoders> decoders = MakePlatformDecoders();
  ClipInput clip;
  std::vector<std::int16_t> samples;
  problem = clip.Open(Utf8ToWide(path), {}, *decoders).Text();
  if (!problem.empty()) return samples;
  std::uint8_t frames[480 * 4];
  for (std::size_t got = 1; got > 0;) {
    EXPECT_FALSE(clip.Read(frames, 480, got));
    for (std::size_t at = 0; at < got * 4; at += 2) {
      samples.push_back(static_cast<std::int16_t>(frames[at] | (frames[at + 1] << 8)));
    }
  }
  return samples;
}

void ExpectTones(const MadeClip& made, const std::vector<std::int16_t>& samples) {
  const std::size_t frames = samples.size() / 2;
  const auto length = static_cast<std::size_t>(made.seconds * 48000);
  ASSERT_LE(frames, length) << "too long";
  ASSERT_GE(frames + made.shortBy, length) << "too short";
  for (const Heard& heard : made.heard) {
    SCOPED_TRACE(std::to_string(heard.channel) + ": " + std::to_string(heard.frequency) + " Hz");
    const Fit fit = FitTone(Channel(samples, heard.channel, 2, 1.0 / 32768), 2400, frames - 4800,
                            heard.frequency);
    if (heard.levelDb <= -100) {
      EXPECT_LT(fit.levelDb, -60) << "heard where it should not be";
      continue;
    }
    EXPECT_NEAR(fit.levelDb, heard.levelDb, 0.5);
    const auto alone = std::count_if(made.heard.begin(), made.heard.end(), [&](const Heard& other) {
      return other.channel == heard.channel && other.levelDb > -100;
    });
    if (alone == 1) {
      EXPECT_LT(fit.residualDb, made.residualDb);
    }
  }
}

TEST_P(MadeClipTest, PlaysEachToneInItsChannelAtItsLevelOrSaysWhyNot) {
  const MadeClip& made = GetParam();
  const std::filesystem::path out = *directory_ / made.name;
  const std::string command = Replaced(made.command, "OUT", out.string());
  ASSERT_EQ(std::system(("(" + command + ") 2>/dev/null").c_str()), 0) << command;
  const std::filesystem::path fifo = *directory_ / "fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool throughPipe : {false, true}) {
    SCOPED_TRACE(throughPipe ? "through a pipe" : "from the file");
    const std::size_t descriptors = OpenDescriptors();
    std::thread feeder;
    if (throughPipe) {
      feeder = std::thread([&] {
        const std::vector<std::uint8_t> bytes = Contents(out);
        std::ofstream(fifo, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
      });
    }
    std::string problem;
    const std::vector<std::int16_t> samples = PlayAll((throughPipe ? fifo : out), problem);
    if (feeder.joinable()) feeder.join();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor left open";
    if (made.problem != nullptr) {
      EXPECT_NE(problem.find(made.problem), std::string::npos) << problem;
      continue;
    }
    ASSERT_EQ(problem, "");
    ExpectTones(made, samples);
  }
}

// A 48000 Hz 16-bit WAV file, from the file and through a pipe, arrives byte for byte.
TEST(MadeWav, SixteenBitsAt48000HzPlayByteForByte) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  const std::filesystem::path raw = directory / ("made-wav-" + std::to_string(getpid()) + ".raw");
  const std::filesystem::path wav = directory / ("made-wav-" + std::to_string(getpid()) + ".wav");
  std::vector<std::uint8_t> bytes(19200);
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<std::uint8_t>(at * 7);
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  for (const char* tool : {"sox -t raw -r 48000 -e signed -b 16 -c 2 IN OUT",
                           "ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i IN OUT",
                           "cat IN | sox -t raw -r 48000 -e signed -b 16 -c 2 - -t wav - > OUT"}) {
    SCOPED_TRACE(tool);
    const std::string command = Replaced(Replaced(tool, "IN", raw.string()), "OUT", wav.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string problem;
    const std::vector<std::int16_t> samples = PlayAll(wav, problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(samples.size() * 2, bytes.size());
    EXPECT_EQ(std::memcmp(samples.data(), bytes.data(), bytes.size()), 0);
  }
  std::filesystem::remove(raw);
  std::filesystem::remove(wav);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MadeClipTest,
    ::testing::Values(
        MadeClip{"wav44k16.wav", Stereo(44100, "-c:a pcm_s16le OUT"), kStereo, -70, kSeconds,
                 nullptr},
        MadeClip{"wav22kmono.wav", Mono(22050, "OUT"), kMono, -70, kSeconds, nullptr},
        MadeClip{"wav16kmono.wav", "sox -D -n -r 16000 -b 16 OUT synth 0.5 sine 1000 vol 0.125",
                 kMono, -70, kSeconds, nullptr},
        MadeClip{"wav51.wav", kFivePointOne, kFivePointOneHeard, -70, kSeconds, nullptr},
        // Vorbis and Opus hold 5.1 and 3.0 in their own order: L C R ...
        MadeClip{"vorbis51.ogg", Replaced(kFivePointOne, "-c:a pcm_s16le", "-c:a libvorbis"),
                 kFivePointOneHeard, -30, kSeconds, nullptr, 128},
        MadeClip{"vorbis30.ogg", kThreePointZero + " -c:a libvorbis OUT", kThreePointZeroHeard, -30,
                 kSeconds, nullptr, 128},
        MadeClip{"opus30.opus", kThreePointZero + " -c:a libopus OUT", kThreePointZeroHeard, -30,
                 kSeconds, nullptr},
        // An M4A of AAC or ALAC, as long as it was made.
        MadeClip{"aac.m4a", Stereo(44100, "-c:a aac OUT"), kStereo, -30, kSeconds, nullptr},
        MadeClip{"alac.m4a", Stereo(44100, "-c:a alac OUT"), kStereo, -70, kSeconds, nullptr},
        // A WAV file cut short plays what it holds: 11025 frames.
        MadeClip{"truncated.wav",
                 Stereo(44100, "-fflags +bitexact -c:a pcm_s16le OUT-whole.wav") +
                     " && head -c 44144 OUT-whole.wav > OUT",
                 kStereo, -70, 0.25, nullptr},
        // Random bytes, the same in every run: some draws look like a container.
        MadeClip{"random.mp3",
                 "perl -e 'srand(1); print pack(\"C*\", map { int rand 256 } 1..3000)' > OUT",
                 {},
                 0,
                 0,
                 "not an audio file (FFmpeg: "},
        MadeClip{"empty.wav", "true > OUT", {}, 0, 0, "the file is empty"},
        MadeClip{
            "truncated.ogg",
            Stereo(44100, "-c:a libvorbis OUT-whole.ogg") + " && head -c 3000 OUT-whole.ogg > OUT",
            {},
            0,
            0,
            "not an audio file (FFmpeg: "}),
    [](const ::testing::TestParamInfo<MadeClip>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

}  // namespace
}  // namespace velmoravad::testing
