// Streaming runs in process: the simulated audio system for the endpoints,
// simulated time and standard output, and scripted pipe calls, so a run of any
// length takes no real time.
#include "driver/aggregation_loop.h"

#include "announcement/flooding_writer.h"
#include "announcement/pipe_writer.h"
#include "capture/fake_audio_system.h"
#include "common/allocation_counter.h"
#include "driver/in_process_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <map>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <io.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace velmoravad {
namespace {

using std::chrono::milliseconds;
using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::FakeEndpointScript;
using testing::RunInProcess;
using testing::RunResult;

constexpr milliseconds kFlushEnd{2500};
constexpr milliseconds kTick{10};

// Frames `first`..`first + frames - 1` of a source: sample (f, c) = base + 1000 c + f.
std::vector<std::int16_t> Pattern(int base, WORD channels, int first, int frames) {
  std::vector<std::int16_t> samples;
  for (int frame = first; frame < first + frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      samples.push_back(static_cast<std::int16_t>(base + 1000 * channel + frame));
    }
  }
  return samples;
}

class StreamingRunTest : public ::testing::Test {
 protected:
  FakeEndpointScript& AddApplication(int slot, WORD channels) {
    return system_.AddEndpoint(L"VelmoraDSP Application " + std::to_wstring(slot) + L" Output",
                               L"app" + std::to_wstring(slot), channels);
  }

  // Channel `channel` of every frame of every block written, in order.
  std::vector<std::int16_t> Column(std::size_t channel) const {
    std::vector<std::int16_t> column;
    for (const auto& block : platform_.output.blocks) {
      const std::size_t frameChannels = block.size() / kFramesPerTick;
      for (std::size_t frame = 0; frame < kFramesPerTick; ++frame) {
        column.push_back(block[frame * frameChannels + channel]);
      }
    }
    return column;
  }

  // Channel `channel` of a source's pattern over `frames` frames from output
  // frame `first` on, zeros before and after.
  static std::vector<std::int16_t> ExpectedColumn(int base, int channel, int frames, int total,
                                                  int first = 0) {
    std::vector<std::int16_t> column(static_cast<std::size_t>(total), 0);
    for (int frame = 0; frame < frames; ++frame) {
      column[static_cast<std::size_t>(first + frame)] =
          static_cast<std::int16_t>(base + 1000 * channel + frame);
    }
    return column;
  }

  testing::FakePlatform platform_;
  FakeAudioSystem& system_ = platform_.audioSystem;
};

struct Layout {
  const char* name;
  std::vector<WORD> applicationChannels;  // by slot
  WORD liveInputChannels;                 // 0: none
};

class StreamLayoutTest : public StreamingRunTest, public ::testing::WithParamInterface<Layout> {};

// Every channel of every source lands in its place in the frame, sources in
// slot order, the live input after them and the announcement channels last.
TEST_P(StreamLayoutTest, EachSourceFillsItsOwnChannelsInListOrder) {
  const Layout& layout = GetParam();
  std::vector<std::pair<FakeEndpointScript*, int>> sources;  // script, pattern base
  for (std::size_t index = layout.applicationChannels.size(); index-- > 0;) {  // scrambled
    sources.insert(sources.begin(),
                   {&AddApplication(static_cast<int>(index) + 1, layout.applicationChannels[index]),
                    1000 * static_cast<int>(index + 1)});
  }
  std::vector<std::wstring> arguments;
  if (layout.liveInputChannels != 0) {
    sources.push_back({&system_.AddEndpoint(L"Mic", L"mic", layout.liveInputChannels), -9000});
    arguments = {L"--live-input-id", L"mic"};
  }
  for (auto& [script, base] : sources) {
    FakeEndpointScript* source = script;
    const int patternBase = base;
    platform_.clock.At(kFlushEnd, [source, patternBase] {
      source->QueuePacket(Pattern(patternBase, source->mixChannels, 0, 700));
    });
  }
  // A writer whose 700 frames are all queued before the first tick.
  platform_.pipes.AddWriter(testing::BytesOf(Pattern(-20000, 2, 0, 700)));
  platform_.clock.At(kFlushEnd + milliseconds(1), [this] {
    EXPECT_TRUE(platform_.pipes.WaitUntilServed(std::chrono::seconds(10)));
  });
  const RunResult result = RunInProcess(arguments, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  std::size_t frameChannels = 2;
  for (auto& source : sources) frameChannels += source.first->mixChannels;
  ASSERT_EQ(platform_.output.blocks.size(), 3u);
  for (const auto& block : platform_.output.blocks)
    EXPECT_EQ(block.size(), frameChannels * kFramesPerTick);
  // The endpoints' packets came in the first tick and wait one for the start
  // margin; the last block's frames after them are silence, in place of the
  // block before's audio.
  std::size_t channel = 0;
  for (auto& [script, base] : sources) {
    for (int own = 0; own < script->mixChannels; ++own, ++channel) {
      EXPECT_EQ(Column(channel), ExpectedColumn(base, own, 700, 1440, kFramesPerTick))
          << "channel " << channel;
    }
  }
  EXPECT_EQ(Column(channel), ExpectedColumn(-20000, 0, 700, 1440));
  EXPECT_EQ(Column(channel + 1), ExpectedColumn(-20000, 1, 700, 1440));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StreamLayoutTest,
    ::testing::Values(Layout{"two_stereo_applications", {2, 2}, 0},  // 5760-byte blocks
                      Layout{"mono_stereo_six_eight_and_live", {1, 2, 6, 8}, 2},
                      // Counts without a copier of their own, and four.
                      Layout{"three_four_five_nine_and_live_seven", {3, 4, 5, 9}, 7}),
    [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

TEST_F(StreamingRunTest, EachEndpointGivesItsQueuedFramesOldestFirstThenZeros) {
  FakeEndpointScript& hundred = AddApplication(1, 2);
  FakeEndpointScript& thousand = AddApplication(2, 1);
  AddApplication(3, 2);  // delivers nothing
  FakeEndpointScript& silent = AddApplication(4, 2);
  platform_.clock.At(kFlushEnd, [&] {
    hundred.QueuePacket(Pattern(1000, 2, 0, 100));
    thousand.QueuePacket(Pattern(5000, 1, 0, 1000));
    silent.QueueSilentPacket(480);  // its data reads 0x5A5A and must not be used
  });
  platform_.output.blocksAccepted = 4;
  const RunResult result = RunInProcess({}, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  ASSERT_EQ(platform_.output.blocks.size(), 4u);
  // From the second block on, after the tick of the start margin.
  EXPECT_EQ(Column(0), ExpectedColumn(1000, 0, 100, 1920, kFramesPerTick));
  EXPECT_EQ(Column(1), ExpectedColumn(1000, 1, 100, 1920, kFramesPerTick));
  EXPECT_EQ(Column(2), ExpectedColumn(5000, 0, 1000, 1920, kFramesPerTick));  // 480, 480, 40
  for (std::size_t channel = 3; channel < 9; ++channel) {
    EXPECT_EQ(Column(channel), std::vector<std::int16_t>(1920, 0)) << "channel " << channel;
  }
}

TEST_F(StreamingRunTest, NothingCapturedDuringTheFlushReachesTheOutput) {
  FakeEndpointScript& endpoint = AddApplication(1, 1);
  for (const milliseconds time :
       {milliseconds(0), milliseconds(1200), kFlushEnd - milliseconds(1)}) {
    platform_.clock.At(time, [&] { endpoint.QueuePacket(std::vector<std::int16_t>(480, 777)); });
  }
  platform_.clock.At(kFlushEnd + milliseconds(1),
                     [&] { endpoint.QueuePacket(Pattern(1, 1, 0, 480)); });
  platform_.clock.At(kFlushEnd - milliseconds(1), [this] {
    EXPECT_FALSE(platform_.pipes.InstanceCreated()) << "the pipe exists during the flush";
  });
  const RunResult result = RunInProcess({}, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  // The flush ran for 2500 ms of the tick counter, in 1 ms waits of the ticks'
  // own clock, and the pipe appeared only after it; the first block left one
  // tick after the clock was read.
  std::size_t flushWaits = 0;
  for (const testing::FakeClock::WaitRecord& wait : platform_.clock.waits) {
    if (wait.at < kFlushEnd) flushWaits += wait.milliseconds == 1 ? 1 : 1000;
  }
  EXPECT_EQ(flushWaits, 2500u);
  EXPECT_TRUE(platform_.pipes.WaitUntilServed(std::chrono::seconds(10)));
  EXPECT_TRUE(platform_.pipes.InstanceCreated());
  ASSERT_EQ(platform_.output.blocks.size(), 3u);
  EXPECT_EQ(platform_.output.writeTimes.front(), kFlushEnd + kTick);
  EXPECT_EQ(Column(0), ExpectedColumn(1, 0, 480, 1440, kFramesPerTick));
}

struct StartMargin {
  const char* name;
  // When each packet of 100 ms lands, after the flush's end (the ticks drain at
  // 10 ms, 20 ms, ...): the packets carry one counted pattern.
  std::vector<std::chrono::microseconds> landings;
  // The endpoint's column: runs of zeros, each followed by that many frames of
  // the pattern (the last run of the pattern lasts to the end).
  std::vector<std::pair<int, int>> zerosThenFrames;
  // Writes that stall: after block n (1-based) is written, that much simulated
  // time passes.
  std::map<std::size_t, milliseconds> stalls{};
  int blocks = 40;
};

void PrintTo(const StartMargin& margin, std::ostream* stream) { *stream << margin.name; }

class StartMarginTest : public StreamingRunTest,
                        public ::testing::WithParamInterface<StartMargin> {};

// An endpoint gives its frames from the tick after its first packet came, so
// packets that land up to a tick later than the first one's timing promised
// play without a break. It takes the margin again whenever its queue runs dry,
// on schedule or not, and never holds audio longer than the tick after the
// catch-up, however far behind the loop stays.
TEST_P(StartMarginTest, TheFirstPacketWaitsOneTickAndLaterOnesPlayWithoutABreak) {
  constexpr int kPacketFrames = 4800;
  const int kBlocks = GetParam().blocks;
  FakeEndpointScript& endpoint = AddApplication(1, 1);
  const std::vector<std::chrono::microseconds>& landings = GetParam().landings;
  for (std::size_t packet = 0; packet < landings.size(); ++packet) {
    platform_.clock.At(kFlushEnd + landings[packet], [&endpoint, packet] {
      const int first = static_cast<int>(packet) * kPacketFrames;
      endpoint.QueuePacket(Pattern(1, 1, first, kPacketFrames));
    });
  }
  platform_.output.blocksAccepted = static_cast<std::size_t>(kBlocks);
  platform_.output.stalls = GetParam().stalls;
  const RunResult result = RunInProcess({}, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  std::vector<std::int16_t> expected;
  int frame = 0;
  for (auto [zeros, frames] : GetParam().zerosThenFrames) {
    expected.insert(expected.end(), static_cast<std::size_t>(zeros), 0);
    if (frames == 0) frames = kBlocks * kFramesPerTick - static_cast<int>(expected.size());
    for (const std::int16_t sample : Pattern(1, 1, frame, frames)) expected.push_back(sample);
    frame += frames;
  }
  EXPECT_EQ(Column(0), expected);
}

// Every write from block `first` to block `last` takes `each`: a reader that
// takes one block per tick at its own pace, the loop behind it.
std::map<std::size_t, milliseconds> PacedWrites(std::size_t first, std::size_t last,
                                                milliseconds each) {
  std::map<std::size_t, milliseconds> stalls;
  for (std::size_t block = first; block <= last; ++block) stalls[block] = each;
  return stalls;
}

using std::chrono::microseconds;

// `count` landings 100 ms apart from `first` on.
std::vector<microseconds> PacketsEvery100Milliseconds(microseconds first, int count) {
  std::vector<microseconds> landings;
  for (int packet = 0; packet < count; ++packet)
    landings.push_back(first + milliseconds(100) * packet);
  return landings;
}

INSTANTIATE_TEST_SUITE_P(
    Packets, StartMarginTest,
    ::testing::Values(
        // The first lands just before tick 1, the later ones just after theirs.
        StartMargin{
            "first_before_a_tick_then_after",
            {microseconds(9900), microseconds(110100), microseconds(210100), microseconds(310100)},
            {{480, 0}}},
        StartMargin{
            "first_after_a_tick_then_before",
            {microseconds(10100), microseconds(109900), microseconds(209900), microseconds(309900)},
            {{960, 0}}},
        // A packet 60 ms late: zeros where the queue ran dry, and its frames a
        // tick after they come, the margin taken again.
        StartMargin{
            "a_late_packet_after_the_start",
            {microseconds(9900), microseconds(160100), microseconds(260100), microseconds(360100)},
            {{480, 4800}, {2880, 0}}},
        // The write of block 15 stalls for 300 ms, and the audio system loses
        // the packets it could not hold meanwhile: the catch-up (blocks 16 to
        // 45) plays what was queued and the one packet kept, then runs dry at
        // block 32. The packet that comes within the catch-up (drained at block
        // 34, after the 5 ms write of block 33) waits through it, to the first
        // tick on schedule again (block 46).
        StartMargin{"a_stall_that_lost_audio",
                    {microseconds(9900), microseconds(109900), microseconds(409900),
                     microseconds(452000), microseconds(552000), microseconds(652000)},
                    {{480, 14400}, {6720, 0}},
                    {{15, milliseconds(300)}, {33, milliseconds(5)}},
                    65},
        // The same stall, but each write of the catch-up takes 1 ms, so that it
        // lasts 30 ms: a packet that comes within it (drained at block 36)
        // still waits through it, to the first tick the loop waits for again
        // (block 49), not the next of the back-to-back ticks.
        StartMargin{"a_packet_within_a_long_catch_up",
                    {microseconds(9900), microseconds(109900), microseconds(409900),
                     microseconds(469500), microseconds(569500), microseconds(669500)},
                    {{480, 14400}, {8160, 0}},
                    [] {
                      std::map<std::size_t, milliseconds> stalls =
                          PacedWrites(16, 45, milliseconds(1));
                      stalls[15] = milliseconds(300);
                      return stalls;
                    }(),
                    70},
        // Two packets at once, then a pause: the queue gives its last frame
        // at block 21 as the device delivers again. Its next packet is the
        // start of audio and waits a tick, so that the one after, landing a
        // hair later than 100 ms on, finds frames left.
        StartMargin{
            "audio_that_resumes_as_the_queue_runs_out",
            {microseconds(9900), microseconds(9950), microseconds(219900), microseconds(320100)},
            {{480, 9600}, {480, 0}}},
        // The same, but what comes at block 22 is the two packets the device
        // owed since, late: they go out at once, with no tick of zeros.
        StartMargin{
            "a_late_burst_as_the_queue_runs_out",
            {microseconds(9900), microseconds(9950), microseconds(215000), microseconds(215050)},
            {{480, 0}}},
        // After a stall of 300 ms at block 1 the reader takes a block every
        // 10 ms, so the loop stays 290 ms behind its schedule for good. The
        // first packet (drained at block 12, as the tick begins 410 ms in) is
        // given from the next tick, and every packet after it follows on.
        StartMargin{"a_reader_that_keeps_the_loop_behind",
                    PacketsEvery100Milliseconds(microseconds(405000), 20),
                    {{5760, 0}},
                    [] {
                      std::map<std::size_t, milliseconds> stalls =
                          PacedWrites(2, 200, milliseconds(10));
                      stalls[1] = milliseconds(300);
                      return stalls;
                    }(),
                    200}),
    [](const ::testing::TestParamInfo<StartMargin>& info) { return info.param.name; });

class ProAudioTest : public StreamingRunTest, public ::testing::WithParamInterface<bool> {};

// The loop's thread ticks as a "Pro Audio" task of the scheduler, registered
// after the flush and reverted before the streams are released; where the
// scheduler refuses it, the run goes on at normal priority with nothing to
// revert.
TEST_P(ProAudioTest, TheTicksRunAsAProAudioTaskWhereTheSchedulerTakesThem) {
  const bool taken = GetParam();
  AddApplication(1, 2);
  testing::FakeMultimediaClassScheduler& scheduler = platform_.scheduler;
  scheduler.failRegistration = [taken] { return !taken; };
  std::vector<int> registered;  // late in the flush, then during the ticks
  for (const milliseconds time : {kFlushEnd - milliseconds(1), kFlushEnd + milliseconds(15)}) {
    platform_.clock.At(time, [&] { registered.push_back(scheduler.registrations); });
  }
  std::size_t stopsBeforeRevert = 99;
  scheduler.onRevert = [&] { stopsBeforeRevert = system_.CallsOf(FakeCall::kStop).size(); };
  const RunResult result = RunInProcess({}, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(platform_.output.blocks.size(), 3u);
  EXPECT_EQ(registered, (std::vector<int>{0, taken ? 1 : 0}));
  EXPECT_EQ(scheduler.reverts, taken ? 1 : 0);
  if (taken) {
    EXPECT_EQ(stopsBeforeRevert, 0u);
  }
  EXPECT_EQ(scheduler.registrations, 0);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, ProAudioTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "registered" : "refused";
                         });

// The platform's scheduler (the stand-in's on Linux, avrt's under Wine) takes
// the calling thread as the task the run asks for.
TEST(ProAudioThread, ThePlatformsSchedulerTakesTheThread) {
  PlatformMultimediaClassScheduler scheduler;
  const ProAudioThread proAudio(scheduler);
  EXPECT_TRUE(proAudio.Registered());
}

TEST_F(StreamingRunTest, AfterAStallTheDueTicksRunBackToBackAndNoneIsSkipped) {
  AddApplication(1, 2);
  platform_.output.blocksAccepted = 19;
  platform_.output.stalls[3] = milliseconds(100);  // the write of block 3 takes 100 ms
  const RunResult result = RunInProcess({}, platform_.Get());

  ASSERT_EQ(result.status, 0) << result.error;
  ASSERT_EQ(platform_.output.writeTimes.size(), 19u);
  for (std::size_t block = 0; block < 19; ++block) {
    const milliseconds due = kFlushEnd + kTick * static_cast<int>(block + 1);
    const milliseconds expected = block >= 3 && block <= 12 ? kFlushEnd + milliseconds(130) : due;
    EXPECT_EQ(platform_.output.writeTimes[block], std::max(due, expected)) << "block " << block + 1;
  }
  // No wait at all while the schedule catches up; every other wait is whole ticks.
  for (const testing::FakeClock::WaitRecord& wait : platform_.clock.waits) {
    if (wait.at < kFlushEnd) continue;  // the flush's
    EXPECT_FALSE(wait.at > kFlushEnd + milliseconds(30) && wait.at < kFlushEnd + milliseconds(130))
        << std::chrono::duration_cast<milliseconds>(wait.at).count();
    EXPECT_EQ(wait.milliseconds, 10u);
  }
}

struct StreamFailure {
  const char* name;
  std::function<void(FakeAudioSystem&, testing::FakePlatform&)> script;
  const char* lines;  // after the endpoints' lines
  std::size_t blocks;
};

class StreamFailureTest : public StreamingRunTest,
                          public ::testing::WithParamInterface<StreamFailure> {};

// Each failure is reported once with its label and the call's HRESULT, ends the
// run with status 1, and every stream (started or not) is stopped and every
// reference released once, before COM goes.
TEST_P(StreamFailureTest, IsReportedOnceAndReleasesEverything) {
  AddApplication(1, 2);
  AddApplication(2, 2);
  GetParam().script(system_, platform_);
  const RunResult result = RunInProcess({}, platform_.Get());

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id=app1\n"
            "slot=2 channels=2 name=VelmoraDSP Application 2 Output id=app2\n" +
                std::string(GetParam().lines));
  EXPECT_EQ(platform_.output.blocks.size(), GetParam().blocks);
  EXPECT_EQ(system_.CallsOf(FakeCall::kStop).size(), 2u);
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StreamFailureTest,
    // The failure of every call, one at a time, is in failure_injection_test.cpp;
    // these are the ways to fail that a failing call cannot give.
    ::testing::Values(StreamFailure{"binary_mode_without_an_error_number",
                                    [](FakeAudioSystem&, testing::FakePlatform& platform) {
                                      platform.output.binaryModeError = 0;
                                    },
                                    "stdout binary mode failed: 0x80004005\n", 0},
                      StreamFailure{"packet_of_the_second_endpoint_in_a_tick",
                                    [](FakeAudioSystem& system, testing::FakePlatform& platform) {
                                      platform.clock.At(kFlushEnd + milliseconds(25), [&system] {
                                        system.Endpoints()[1]->QueuePacket({1, 2});
                                        system.Endpoints()[1]->failures[FakeCall::kGetBuffer] =
                                            AUDCLNT_E_SERVICE_NOT_RUNNING;
                                      });
                                    },
                                    "aggregate_flushed milliseconds=2500\n"
                                    "aggregate_running endpoints=2 application_channels=4 "
                                    "live_input_channels=0 announcement_channels=2 channels=6 "
                                    "sample_rate=48000\n"
                                    "Capture read failed: 0x88890010\n",
                                    2}),
    [](const ::testing::TestParamInfo<StreamFailure>& info) { return info.param.name; });

TEST_F(StreamingRunTest, ASteadyTickAllocatesNothing) {
  FakeEndpointScript& stereo = AddApplication(1, 2);
  AddApplication(2, 6);  // delivers nothing
  platform_.output.blocksAccepted = 50;
  // One packet of a tick's frames arrives during every tick, as from a device;
  // early on comes a burst of a second's frames, later a backlog longer than
  // the queue keeps.
  for (int tick = 0; tick < 50; ++tick) {
    platform_.clock.At(kFlushEnd + kTick * tick + milliseconds(1),
                       [&] { stereo.QueuePacket(Pattern(0, 2, 0, 480)); });
  }
  for (const auto& [tick, packets] : {std::pair{2, 100}, std::pair{20, 150}}) {
    platform_.clock.At(kFlushEnd + kTick * tick + milliseconds(2), [&stereo, count = packets] {
      for (int packet = 0; packet < count; ++packet) stereo.QueuePacket(Pattern(0, 2, 0, 480));
    });
  }
  std::optional<testing::AllocationCounter> counter;
  std::size_t allocations = 0;
  platform_.clock.At(kFlushEnd + milliseconds(1), [&] { counter.emplace(); });
  platform_.clock.At(kFlushEnd + 40 * kTick, [&] {
    allocations = counter->Count();
    counter.reset();
  });
  const RunResult result = RunInProcess({}, platform_.Get());
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(allocations, 0u);
}

// The loop and the pipe server thread meet only inside the announcement source
// (run it under ThreadSanitizer): with a writer flooding the pipe, so that the
// queue is appended and trimmed while the loop takes, every announcement frame
// of every block is whole and in channel order.
TEST_F(StreamingRunTest, AWriterFloodingThePipeNeverTearsAnAnnouncementFrame) {
  AddApplication(1, 2);
  // The run's own source on the real pipe; its thread serves the pipe name for
  // the rest of this test program.
  PipeSystem& pipes = *new PlatformPipeSystem;
  Clock& pipeClock = *new PlatformClock;
  std::optional<testing::FloodingWriter> flood(std::in_place);
  // Before the first tick, the writer has sent more than the pipe holds.
  platform_.clock.At(kFlushEnd + milliseconds(1), [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flood->BytesWritten() < 400000 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  platform_.output.blocksAccepted = 2000;
  const RunResult result = RunInProcess(
      {}, {system_, platform_.scheduler, platform_.clock, platform_.output, pipes, pipeClock});
  flood.reset();
  ASSERT_EQ(result.status, 0) << result.error;

  std::size_t frames = 0;
  std::size_t badFrames = 0;
  for (const auto& block : platform_.output.blocks) {
    for (std::size_t frame = 0; frame < kFramesPerTick; ++frame) {
      const std::int16_t* announced = block.data() + frame * 4 + 2;
      if (announced[0] == 0 && announced[1] == 0) continue;  // the queue ran dry
      ++frames;
      if (!testing::IsFloodFrame(announced)) ++badFrames;
    }
  }
  EXPECT_GT(frames, 0u);
  EXPECT_EQ(badFrames, 0u);
}

#ifdef _WIN32
constexpr auto CloseDescriptor = _close;
std::FILE* PipeWithoutReader() {
  int ends[2];
  if (_pipe(ends, 65536, _O_BINARY) != 0) return nullptr;
  _close(ends[0]);
  return _fdopen(ends[1], "wb");
}
#else
constexpr auto CloseDescriptor = close;
std::FILE* PipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  close(ends[0]);
  return fdopen(ends[1], "wb");
}
#endif

// Standard output as the C runtime has it, a pipe whose reader has gone: the
// write comes back short (no death by SIGPIPE or by the C runtime) and the run
// stops cleanly with status 0.
TEST_F(StreamingRunTest, ARealPipeWhoseReaderHasGoneStopsTheRunWithStatus0) {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);  // as the program's entry does
#endif
  AddApplication(1, 2);
  std::FILE* output = PipeWithoutReader();
  ASSERT_NE(output, nullptr);
  PlatformStandardOutput real(output);
  platform_.output.realOutput = &real;
  const RunResult result = RunInProcess({}, platform_.Get());
  std::fclose(output);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id=app1\n"
            "aggregate_flushed milliseconds=2500\n"
            "aggregate_running endpoints=1 application_channels=2 live_input_channels=0 "
            "announcement_channels=2 channels=4 sample_rate=48000\n"
            "aggregate_stopped reason=stdout_closed\n");
  EXPECT_TRUE(platform_.output.blocks.empty());
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

// A standard output whose descriptor is not there (a process started without
// one): the C runtime calls fail or come back short instead of ending the
// process through its invalid-parameter handler.
TEST(PlatformStandardOutput, MissingStandardOutputFailsInsteadOfEndingTheProcess) {
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(CloseDescriptor(_fileno(output)), 0);
  PlatformStandardOutput standardOutput(output);
  standardOutput.SetBinaryMode();  // -1 where the runtime checks the descriptor
  standardOutput.SetUnbuffered();
  const std::vector<std::int16_t> block(kFramesPerTick * 4, 1);
  EXPECT_LT(standardOutput.Write(block.data(), block.size()), block.size());
  std::fclose(output);
}

}  // namespace
}  // namespace velmoravad
