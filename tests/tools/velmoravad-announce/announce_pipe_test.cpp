// The announce tool's whole run: on simulated time with scripted pipe calls and
// decoders, a table of runs that checks each one's exit status, its standard
// output and error to the byte, what reached the pipe and when; then two runs
// against the real pipe
// served by the project's own announcement source (a real named pipe on
// Windows, under Wine; the stand-in's socket on Linux), for the pace on real
// time and the wait for a busy pipe through the system's own WaitNamedPipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "common/fake_clock.h"
#include "tools/velmoravad-announce/tone.h"
#include "tools/velmoravad-announce/wav_builder.h"
#include "velmoravad-announce/announce_run.h"
#include "velmoravad-announce/clip_playback.h"
#include "announcement/announcement_source.h"
#include "announcement/pipe_writer.h"
#include "announcement/served_connection.h"

namespace velmoravad::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr auto kPatience = std::chrono::seconds(10);

// Frame i of a clip: i in the first channel, its complement in the second.
std::vector<std::int16_t> TaggedClip(std::size_t frames) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<std::int16_t>(i % 32768));
    samples.push_back(static_cast<std::int16_t>(~(i % 32768)));
  }
  return samples;
}

// A folder of clips for the runs, removed with the object: a.wav (700 frames),
// b.wav (2000 frames, counting from 5000), an empty file, a text file, and
// clips the test's decoders decode (TestDecoders).
class ClipFolder {
 public:
  ClipFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("announce-run-test-" +
               std::to_string(SteadyClock::now().time_since_epoch().count()))) {
    std::filesystem::create_directory(path_);
    std::vector<std::int16_t> b = TaggedClip(7000);
    b.erase(b.begin(), b.begin() + 5000 * 2);
    Write("a.wav", Wav({Pcm(2), Data(BytesOf(TaggedClip(700)))}));
    Write("b.wav", Wav({Pcm(2), Data(BytesOf(b))}));
    Write("empty.wav", {});
    const std::string text = "not a sound\n";
    for (const char* name : {"text.wav", "tone.x", "chime.x", "breaks.x"}) {
      Write(name, {text.begin(), text.end()});
    }
  }
  ~ClipFolder() { std::filesystem::remove_all(path_); }

  std::filesystem::path Path(const std::string& name) const { return path_ / name; }
  // The audio bytes of a clip made here.
  std::vector<std::uint8_t> Audio(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    return bytes.size() > 44 ? std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end())
                             : std::vector<std::uint8_t>();
  }

 private:
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path path_;
};

// The pipe calls of one run, on simulated time: CreateFile gives the scripted
// outcomes in turn and then `thenEvery`; WaitNamedPipe times out after its
// whole wait; WriteFile takes at most `mostPerWrite` bytes a call and fails at
// write `failAt`. `stop` is set during open `stopAtOpen` or write `stopAtWrite`.
class ScriptedWriter final : public WriterSystem {
 public:
  ScriptedWriter(FakeClock& clock, std::atomic<bool>& stop) : clock_(clock), stop_(stop) {}

  HANDLE CreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override {
    if (++opens == stopAtOpen) stop_ = true;
    const DWORD outcome = opens <= outcomes.size() ? outcomes[opens - 1] : thenEvery;
    if (outcome == ERROR_SUCCESS) return CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetLastError(outcome);
    return INVALID_HANDLE_VALUE;
  }
  BOOL WriteFile(HANDLE, LPCVOID buffer, DWORD count, LPDWORD written) override {
    *written = 0;
    if (++writes == stopAtWrite) stop_ = true;
    if (writes == failAt) {
      SetLastError(ERROR_NO_DATA);
      return FALSE;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    *written = std::min(count, mostPerWrite);
    sent.insert(sent.end(), bytes, bytes + *written);
    return TRUE;
  }
  BOOL WaitNamedPipe(LPCWSTR, DWORD timeOut) override {
    clock_.Advance(milliseconds(timeOut));
    SetLastError(ERROR_SEM_TIMEOUT);
    return FALSE;
  }
  HANDLE GetStdHandle(DWORD) override { return reinterpret_cast<HANDLE>(std::intptr_t{0x7e57}); }

  std::vector<DWORD> outcomes;
  DWORD thenEvery = ERROR_FILE_NOT_FOUND;
  DWORD mostPerWrite = 1 << 20;
  std::size_t failAt = 0;
  std::size_t stopAtOpen = 0;
  std::size_t stopAtWrite = 0;
  std::size_t opens = 0;
  std::size_t writes = 0;
  std::vector<std::uint8_t> sent;

 private:
  FakeClock& clock_;
  std::atomic<bool>& stop_;
};

// The platform's decoders for the runs: tone.x is 0.5 s of 1 kHz at -20 dBFS in
// both channels, chime.x the same for 0.1 s, breaks.x 0.05 s and then a
// failure; they decode nothing else.
class TestDecoders final : public ClipDecoders {
 public:
  ClipError Open(const EncodedClip& clip, std::unique_ptr<ClipDecoder>& decoder) override {
    const std::wstring name = std::filesystem::path(clip.path).filename().wstring();
    if (name != L"tone.x" && name != L"chime.x" && name != L"breaks.x") {
      return {"no decoder here", ""};
    }
    auto tone = std::make_unique<ToneDecoder>(44100, SpeakersOfMask(0, 2),
                                              std::vector<Tone>{{1000, 0.1}, {1000, 0.1}},
                                              name == L"tone.x" ? 22050 : 4410);
    if (name == L"breaks.x") tone->failAt = 2205;
    decoder = std::move(tone);
    return NoError();
  }
};

struct RunCase {
  const char* name;
  // A clip of the folder is named "@" and its name; the same in `error`.
  std::vector<std::string> arguments;
  std::vector<DWORD> opens;  // CreateFile's outcomes, then ERROR_FILE_NOT_FOUND
  void (*script)(ScriptedWriter&);
  bool console;  // standard error is a console
  int status;
  std::string error;        // all of standard error; "PROGRESS" for a progress line
  std::size_t framesSent;   // the first frames of the clips (their audio, where WAV), in order
  milliseconds elapsed;     // simulated time the run took
  std::string output = {};  // all of standard output
};

void PrintTo(const RunCase& run, std::ostream* stream) { *stream << run.name; }
void NoScript(ScriptedWriter&) {}

// All that was written to `file`, which it closes.
std::string Contents(std::FILE* file) {
  std::string text(4096, '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class AnnounceRunTest : public ::testing::TestWithParam<RunCase> {
 protected:
  static void SetUpTestSuite() { folder_ = new ClipFolder; }
  static void TearDownTestSuite() { delete folder_; }

  // `text` with each "@name" of the folder's clips as its path.
  static std::string WithPaths(std::string text) {
    for (const char* name :
         {"a.wav", "b.wav", "empty.wav", "text.wav", "tone.x", "chime.x", "breaks.x", "out.raw"}) {
      text = Replaced(text, std::string("@") + name, WideToUtf8(folder_->Path(name).wstring()));
    }
    return text;
  }

  static ClipFolder* folder_;
};
ClipFolder* AnnounceRunTest::folder_ = nullptr;

TEST_P(AnnounceRunTest, EndsWithItsStatusAndLinesHavingSentWhatItShould) {
  const RunCase& run = GetParam();
  FakeClock clock;
  std::atomic<bool> stop{false};
  ScriptedWriter writer(clock, stop);
  writer.outcomes = run.opens;
  run.script(writer);
  std::vector<std::wstring> arguments;
  std::vector<std::uint8_t> clips;  // every clip's audio, in order
  for (const std::string& argument : run.arguments) {
    arguments.push_back(Utf8ToWide(WithPaths(argument)));
    if (argument[0] == '@') {
      const std::vector<std::uint8_t> audio = folder_->Audio(argument.substr(1));
      clips.insert(clips.end(), audio.begin(), audio.end());
    }
  }
  std::FILE* error = std::tmpfile();
  std::FILE* output = std::tmpfile();
  ASSERT_NE(error, nullptr);
  ASSERT_NE(output, nullptr);
  TestDecoders decoders;
  const int status =
      RunAnnounce(arguments, {output, error, run.console, &stop}, {clock, writer, decoders});
  const std::string text = Contents(error);
  EXPECT_EQ(Contents(output), WithPaths(run.output));

  EXPECT_EQ(status, run.status);
  if (run.error == "PROGRESS") {
    // Drawn in place, then ended with a line break once the clips have gone.
    EXPECT_EQ(text.rfind("\r", 0), 0u) << text;
    EXPECT_NE(text.find("a.wav  0:00.0 / 0:00.0  [#"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 23), "[####################]\n") << text;
  } else {
    EXPECT_EQ(text, WithPaths(run.error));
  }
  EXPECT_EQ(writer.sent.size(), run.framesSent * 4);
  if (clips.size() >= run.framesSent * 4) {
    clips.resize(run.framesSent * 4);
    EXPECT_EQ(writer.sent, clips);
  }
  EXPECT_EQ(clock.ElapsedMilliseconds(), run.elapsed);
}

constexpr DWORD kAbsent = ERROR_FILE_NOT_FOUND;
const std::string kPrefix = "velmoravad-announce: ";
const std::string kPipe = "\\\\.\\pipe\\VelmoraDSPAnnouncement";
const std::string kToneCheckLine =
    "@tone.x: test, tones, 44100 Hz, 2 channels, 0.50 s, -20.0 LUFS, true peak -20.0 dBTP\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, AnnounceRunTest,
    ::testing::Values(
        // Connected after two 20 ms waits; 2700 frames: five chunks at once (the
        // lead), the sixth, with the end of b.wav, a tick later.
        RunCase{"PlaysEveryClipOnTheTickScheduleOnceThePipeAppears",
                {"@a.wav", "@b.wav"},
                {kAbsent, kAbsent, ERROR_SUCCESS},
                NoScript,
                false,
                0,
                "",
                2700,
                milliseconds(50)},
        RunCase{"TakesEveryByteOfShortWrites",
                {"@a.wav"},
                {ERROR_SUCCESS},
                [](ScriptedWriter& writer) { writer.mostPerWrite = 1001; },
                false,
                0,
                "",
                700,
                milliseconds(0)},
        RunCase{"AbsentUntilTheWaitRunsOut",
                {"--wait", "1", "@a.wav"},
                {},
                NoScript,
                false,
                1,
                kPrefix + "no announcement pipe " + kPipe +
                    " after waiting 1 s: velmoravad-aggregate is not streaming\n",
                0,
                milliseconds(1000)},
        RunCase{"BusyUntilTheWaitRunsOut",
                {"--wait", "1", "@a.wav"},
                {},
                [](ScriptedWriter& writer) { writer.thenEvery = ERROR_PIPE_BUSY; },
                false,
                1,
                kPrefix + "the announcement pipe " + kPipe +
                    " was still busy with another writer after waiting 1 s\n",
                0,
                milliseconds(1000)},
        RunCase{"APipeThatCannotBeOpenedAfterAWaitIsNotATimeOut",
                {"@a.wav"},
                {kAbsent, ERROR_ACCESS_DENIED},
                NoScript,
                false,
                1,
                kPrefix + "cannot open the announcement pipe " + kPipe +
                    ": access denied (Windows error 5)\n",
                0,
                milliseconds(20)},
        RunCase{
            "EveryInputIsCheckedAndEachBadOneReportedBeforeAnythingIsSent",
            {"@empty.wav", "@a.wav", "@text.wav"},
            {ERROR_SUCCESS},
            NoScript,
            false,
            2,
            kPrefix + "@empty.wav: the file is empty\n" + kPrefix + "@text.wav: no decoder here\n",
            0,
            milliseconds(0)},
        RunCase{"CheckSendsNothing",
                {"--check", "@tone.x", "@text.wav"},
                {ERROR_SUCCESS},
                NoScript,
                false,
                2,
                kPrefix + "@text.wav: no decoder here\n",
                0,
                milliseconds(0),
                kToneCheckLine},
        // 2700 frames in no time: paced, the last chunk would wait a tick.
        RunCase{"OutputGoesToAFileAsFastAsItGoes",
                {"--output", "@out.raw", "@a.wav", "@b.wav"},
                {ERROR_SUCCESS},
                NoScript,
                false,
                0,
                "",
                2700,
                milliseconds(0)},
        RunCase{"AnOutputThatCannotBeMade",
                {"--output", "@out.raw", "@a.wav"},
                {ERROR_ACCESS_DENIED},
                NoScript,
                false,
                1,
                kPrefix + "cannot write to @out.raw: access denied (Windows error 5)\n",
                0,
                milliseconds(0)},
        RunCase{"AnOutputThatBreaks",
                {"--output", "-", "@b.wav"},
                {},
                [](ScriptedWriter& writer) { writer.failAt = 2; },
                false,
                1,
                kPrefix + "writing to standard output failed after 0.01 s of @b.wav: the reader " +
                    "has gone (Windows error 232)\n",
                480,
                milliseconds(0)},
        RunCase{"StoppedWhileWaitingForThePipe",
                {"@a.wav"},
                {},
                [](ScriptedWriter& writer) { writer.stopAtOpen = 3; },
                false,
                130,
                "",
                0,
                milliseconds(60)},
        // The lead's chunks go at once, but not after a stop.
        RunCase{"StoppedAsThePipeOpensSendsNothing",
                {"@b.wav"},
                {ERROR_SUCCESS},
                [](ScriptedWriter& writer) { writer.stopAtOpen = 1; },
                false,
                130,
                "",
                0,
                milliseconds(0)},
        RunCase{"StoppedMidClipSendsNoMore",
                {"@b.wav"},
                {ERROR_SUCCESS},
                [](ScriptedWriter& writer) { writer.stopAtWrite = 2; },
                false,
                130,
                "",
                960,
                milliseconds(0)},
        RunCase{"APipeThatClosesMidClipSaysHowFarTheClipGot",
                {"@a.wav", "@b.wav"},
                {ERROR_SUCCESS},
                [](ScriptedWriter& writer) { writer.failAt = 3; },
                false,
                1,
                kPrefix + "the announcement pipe closed after 0.01 s of 0.04 s of " +
                    "@b.wav: velmoravad-aggregate went away\n",
                960,
                milliseconds(0)},
        RunCase{"QuietOnAConsole",
                {"--quiet", "@a.wav"},
                {ERROR_SUCCESS},
                NoScript,
                true,
                0,
                "",
                700,
                milliseconds(0)},
        RunCase{"CheckSaysWhatWasMeasured",
                {"--check", "@tone.x", "@chime.x"},
                {},
                NoScript,
                false,
                0,
                "",
                0,
                milliseconds(0),
                kToneCheckLine +
                    "@chime.x: test, tones, 44100 Hz, 2 channels, 0.10 s, -20.0 LUFS over all of "
                    "it (shorter than one 0.4 s gating block), true peak -20.0 dBTP\n"},
        RunCase{"ALoudnessHeldByTheTruePeakSaysSo",
                {"--loudness", "0", "--output", "@out.raw", "@tone.x"},
                {ERROR_SUCCESS},
                NoScript,
                false,
                0,
                kPrefix +
                    "@tone.x: plays at -1.0 LUFS, below the 0.0 LUFS asked for, so that its " +
                    "true peak stays at -1.0 dBTP\n",
                24000,
                milliseconds(0)},
        RunCase{"AClipThatBreaksMidClipSaysHowFarItGot",
                {"--output", "@out.raw", "@a.wav", "@breaks.x"},
                {ERROR_SUCCESS},
                NoScript,
                false,
                1,
                kPrefix + "@breaks.x: reading failed after 0.04 s: decoding it failed (test)\n",
                2400,
                milliseconds(0)},
        RunCase{"ProgressOnAConsole",
                {"@a.wav"},
                {ERROR_SUCCESS},
                NoScript,
                true,
                0,
                "PROGRESS",
                700,
                milliseconds(0)}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A WAV file of `samples` in the temporary folder, removed with the object.
class ClipFile {
 public:
  explicit ClipFile(const std::vector<std::int16_t>& samples)
      : path_(std::filesystem::temp_directory_path() /
              ("announce-pipe-test-" +
               std::to_string(SteadyClock::now().time_since_epoch().count()) + ".wav")) {
    const std::vector<std::uint8_t> bytes = Wav({Pcm(2), Data(BytesOf(samples))});
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~ClipFile() { std::filesystem::remove(path_); }
  std::wstring Path() const { return path_.wstring(); }

 private:
  std::filesystem::path path_;
};

// One run of the tool on a thread, on real time and the platform's pipe calls,
// with its standard error kept.
class AnnounceRun {
 public:
  explicit AnnounceRun(std::vector<std::wstring> arguments) : error_(std::tmpfile()) {
    result_ = std::async(std::launch::async, [this, arguments] {
      PlatformClock clock;
      PlatformWriterSystem writer;
      TestDecoders decoders;
      return RunAnnounce(arguments, {stdout, error_, false, &stop_}, {clock, writer, decoders});
    });
  }
  ~AnnounceRun() {
    stop_ = true;
    if (result_.valid()) result_.wait();
    std::fclose(error_);
  }
  bool IsRunning() {
    return result_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  }
  int Status() {
    if (result_.wait_for(kPatience) != std::future_status::ready) return -1;
    return result_.get();
  }
  std::string Error() {
    std::string text(4096, '\0');
    std::rewind(error_);
    text.resize(std::fread(text.data(), 1, text.size(), error_));
    return text;
  }

 private:
  std::FILE* error_;
  std::atomic<bool> stop_{false};
  std::future<int> result_;
};

// Frames taken as they arrive, with the time each batch came.
struct Arrivals {
  std::vector<std::int16_t> samples;
  std::vector<std::pair<SteadyClock::time_point, std::size_t>> batches;  // when, frames so far
};

Arrivals TakeAsTheyArrive(AnnouncementSource& source, std::size_t frames) {
  Arrivals arrivals;
  arrivals.samples.resize(frames * 2);
  std::size_t taken = 0;
  const auto deadline = SteadyClock::now() + kPatience + std::chrono::seconds(frames / 48000);
  while (taken < frames && SteadyClock::now() < deadline) {
    const std::size_t got =
        source.TakeFrames(arrivals.samples.data() + taken * 2, frames - taken, 2);
    if (got > 0) arrivals.batches.emplace_back(SteadyClock::now(), taken += got);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  arrivals.samples.resize(taken * 2);
  return arrivals;
}

TEST(AnnouncePipe, WaitsForAnAbsentPipeThenSendsTheClipWholeAndNeverAheadOfItsPace) {
  const std::vector<std::int16_t> clip = TaggedClip(14400);  // 0.3 s
  const ClipFile file(clip);
  AnnounceRun run({file.Path()});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(run.IsRunning()) << run.Error();

  PlatformPipeSystem pipes;
  PlatformClock pipeClock;
  AnnouncementSource source(pipes, pipeClock);
  ServedConnection server(source);
  const Arrivals arrivals = TakeAsTheyArrive(source, clip.size() / 2);
  EXPECT_EQ(run.Status(), 0);
  EXPECT_EQ(run.Error(), "");
  ASSERT_EQ(arrivals.samples, clip);

  // No more than the lead and one tick ahead of 48000 frames a second, counted
  // from the first arrival, which comes after the schedule's start.
  const auto [first, firstFrames] = arrivals.batches.front();
  const std::size_t lead = (WritePacer::kLeadTicks + 2) * 480;
  for (const auto& [when, frames] : arrivals.batches) {
    const double seconds = std::chrono::duration<double>(when - first).count();
    EXPECT_LE(frames, seconds * 48000 + lead) << "ahead at " << seconds << " s";
  }
}

TEST(AnnouncePipe, WaitsWhileAnotherWriterHoldsThePipe) {
  const std::vector<std::int16_t> clip = TaggedClip(4800);
  const ClipFile file(clip);
  PlatformPipeSystem pipes;
  PlatformClock pipeClock;
  AnnouncementSource source(pipes, pipeClock);
  std::unique_ptr<AnnounceRun> run;
  {
    ServedConnection first(source);
    PipeWriter other;
    ASSERT_TRUE(other.OpenWithin(kPatience));
    ASSERT_TRUE(other.Write(BytesOf({7, 8})));
    run = std::make_unique<AnnounceRun>(std::vector<std::wstring>{file.Path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run->IsRunning()) << run->Error();
    other.Close();
    ASSERT_TRUE(first.FinishesWithin(kPatience));
  }
  ServedConnection second(source);
  std::vector<std::int16_t> expected = {7, 8};
  expected.insert(expected.end(), clip.begin(), clip.end());
  EXPECT_EQ(TakeAsTheyArrive(source, expected.size() / 2).samples, expected);
  EXPECT_EQ(run->Status(), 0) << run->Error();
}

}  // namespace
}  // namespace velmoravad::testing
