/*
 * Drives the aggregate program end to end in process against a FakePlatform. Each test scripts
 * endpoints or failures on the simulated audio system, runs a command line through RunInProcess,
 * and checks four things: the exit status, the lines on standard error, the JSON layout on
 * standard output, and the audio system's record of calls. Most tests also check that every
 * reference was released before COM was uninitialised. A refused command line or live input exits
 * 2, a failure while enumerating or opening exits 1, and a list or stream that completes exits 0.
 */
#include "driver/aggregate_run.h"

#include "driver/in_process_run.h"

#include <gtest/gtest.h>

namespace velmoravad {
namespace {

using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::RunInProcess;
using testing::RunResult;

// Shares one FakePlatform per test, so a test that needs several independent runs builds its own
// platform inside a loop.
class AggregateRunTest : public ::testing::Test {
 protected:
  // Endpoints are added out of slot order and mixed with two that are not application endpoints,
  // so the listing must both sort by slot and leave the others out.
  void AddTwoStereoApplicationsAndOthers() {
    system_.AddEndpoint(L"VelmoraDSP Application 2 Output", L"{app-2}", 2);
    system_.AddEndpoint(L"Line In (Realtek)", L"{line}", 2);
    system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app-1}", 2);
    system_.AddEndpoint(L"Headset Microphone", L"{mic}", 1);
  }

  RunResult Run(const std::vector<std::wstring>& arguments) {
    return RunInProcess(arguments, platform_.Get());
  }

  testing::FakePlatform platform_;
  // Declared after platform_, so the reference binds to a member that has already been
  // constructed.
  FakeAudioSystem& system_ = platform_.audioSystem;
};

TEST_F(AggregateRunTest, ListDescribesTheLayoutAfterOneLinePerEndpoint) {
  AddTwoStereoApplicationsAndOthers();
  // The listing adds the two announcement channels to the application channels, giving 2 + 2 + 2 =
  // 6.
  const RunResult result = Run({L"--list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n"
            "slot=2 channels=2 name=VelmoraDSP Application 2 Output id={app-2}\n");
  EXPECT_EQ(result.output,
            "{\"endpoints\":2,\"channels\":6,\"applicationChannels\":4,\"liveInputChannels\":0,"
            "\"announcementChannels\":2,\"sampleRate\":48000,\"format\":\"S16LE\"}\n");
  // Listing opens no capture stream.
  EXPECT_TRUE(system_.formatQueries.empty());
  EXPECT_TRUE(system_.initializations.empty());
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

TEST_F(AggregateRunTest, ListWithLiveInputCountsItsChannelsButNotItsRecord) {
  AddTwoStereoApplicationsAndOthers();
  // With the live input the count is 4 + 2 + 2 = 8, yet the live input gets its own line rather
  // than a slot line.
  const RunResult result = Run({L"--live-input-id", L"{line}", L"--list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n"
            "slot=2 channels=2 name=VelmoraDSP Application 2 Output id={app-2}\n"
            "live_input channels=2 name=Line In (Realtek) id={line}\n");
  EXPECT_EQ(result.output,
            "{\"endpoints\":2,\"channels\":8,\"applicationChannels\":4,\"liveInputChannels\":2,"
            "\"announcementChannels\":2,\"sampleRate\":48000,\"format\":\"S16LE\"}\n");
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

TEST_F(AggregateRunTest, RunOpensApplicationsExclusiveAndTheLiveInputShared) {
  AddTwoStereoApplicationsAndOthers();
  const RunResult result = Run({L"--live-input-id", L"{mic}"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  // The microphone is mono, so the frame has 4 + 1 + 2 = 7 channels.
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n"
            "slot=2 channels=2 name=VelmoraDSP Application 2 Output id={app-2}\n"
            "live_input channels=1 name=Headset Microphone id={mic}\n"
            "aggregate_flushed milliseconds=2500\n"
            "aggregate_running endpoints=2 application_channels=4 live_input_channels=1 "
            "announcement_channels=2 channels=7 sample_rate=48000\n"
            "aggregate_stopped reason=stdout_closed\n");
  // Streams are initialised in slot order, followed by the live input.
  ASSERT_EQ(system_.initializations.size(), 3u);
  EXPECT_EQ(system_.initializations[0].endpointId, L"{app-1}");
  EXPECT_EQ(system_.initializations[0].shareMode, AUDCLNT_SHAREMODE_EXCLUSIVE);
  EXPECT_EQ(system_.initializations[1].endpointId, L"{app-2}");
  EXPECT_EQ(system_.initializations[2].endpointId, L"{mic}");
  EXPECT_EQ(system_.initializations[2].shareMode, AUDCLNT_SHAREMODE_SHARED);
  // Every opened stream is stopped when its record goes.
  EXPECT_EQ(system_.CallsOf(FakeCall::kStop).size(), 3u);
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

TEST_F(AggregateRunTest, RefusedCommandLineDoesNothingElse) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app-1}");
  for (const std::vector<std::wstring>& arguments :
       {std::vector<std::wstring>{L"--list", L"--list"}, {L"--live-input-id"}, {L"--verbose"}}) {
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.error,
              "Usage: velmoravad-aggregate.exe [--list] [--live-input-id ENDPOINT_ID]\n");
    EXPECT_EQ(result.output, "");
  }
  // A refused command line gets as far as no call at all, not even CoInitializeEx.
  EXPECT_TRUE(system_.calls.empty());
}

TEST_F(AggregateRunTest, FailedComInitialisationIsReportedWithoutUninitialising) {
  system_.failures[FakeCall::kCoInitializeEx] = RPC_E_CHANGED_MODE;
  const RunResult result = Run({L"--list"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "CoInitializeEx failed: 0x80010106\n");
  // The failed CoInitializeEx is the only recorded call, so no uninitialise follows it.
  EXPECT_EQ(system_.calls,
            (std::vector<testing::FakeCallRecord>{{FakeCall::kCoInitializeEx, L"", ""}}));
}

TEST_F(AggregateRunTest, EnumerationFailuresEndTheRunWithoutALayout) {
  struct Case {
    const char* name;
    void (*script)(FakeAudioSystem&);
    const char* report;
  };
  const Case cases[] = {
      {"none", [](FakeAudioSystem& s) { s.AddEndpoint(L"Mic", L"mic"); },
       "VelmoraDSP endpoint enumeration failed: 0x80070490\n"},
      {"duplicate",
       [](FakeAudioSystem& s) {
         // The two names give the same slot, so that slot is claimed twice.
         s.AddEndpoint(L"VelmoraDSP Application 1 Output", L"a");
         s.AddEndpoint(L"VelmoraDSP Application 01 Output", L"b");
       },
       "VelmoraDSP endpoint enumeration failed: 0x80070034\n"},
      {"enumerator",
       [](FakeAudioSystem& s) {
         // The enumerator itself cannot be created, so no device is ever reached.
         s.failures[FakeCall::kCoCreateInstance] = AUDCLNT_E_DEVICE_INVALIDATED;
       },
       "VelmoraDSP endpoint enumeration failed: 0x88890004\n"},
  };
  for (const Case& failing : cases) {
    // A fresh platform for each case, since a FakeAudioSystem keeps the endpoints and records of
    // earlier runs.
    testing::FakePlatform platform;
    FakeAudioSystem& system = platform.audioSystem;
    failing.script(system);
    const RunResult result = RunInProcess({L"--list"}, platform.Get());
    EXPECT_EQ(result.status, 1) << failing.name;
    EXPECT_EQ(result.error, failing.report) << failing.name;
    EXPECT_EQ(result.output, "") << failing.name;
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << failing.name;
  }
}

TEST_F(AggregateRunTest, LiveInputThatIsAnApplicationEndpointIsRefusedBeforeOpening) {
  AddTwoStereoApplicationsAndOthers();
  const RunResult result = Run({L"--live-input-id", L"{app-2}"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.error, "Live input cannot be a VelmoraDSP application endpoint.\n");
  EXPECT_TRUE(system_.CallsOf(FakeCall::kActivate).empty());
  // The id matches an application's id as written, so the refusal comes before any endpoint is
  // activated.
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

// An id that names an application endpoint in another spelling passes the
// textual check; the found device's own id gives it away before it is opened.
TEST_F(AggregateRunTest, LiveInputThatIsAnApplicationEndpointInAnotherSpellingIsRefused) {
  for (const bool listOnly : {true, false}) {
    testing::FakePlatform platform;
    FakeAudioSystem& system = platform.audioSystem;
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app-1}", 2);
    system.AddEndpoint(L"VelmoraDSP Application 2 Output", L"{app-2}", 2);
    std::vector<std::wstring> arguments = {L"--live-input-id", L"{APP-2}"};
    if (listOnly) arguments.push_back(L"--list");
    const RunResult result = RunInProcess(arguments, platform.Get());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.error,
              "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n"
              "slot=2 channels=2 name=VelmoraDSP Application 2 Output id={app-2}\n"
              "Live input cannot be a VelmoraDSP application endpoint.\n");
    EXPECT_EQ(result.output, "");
    // Both the list-only run and the streaming run activate the application endpoints and then
    // refuse the live input; neither writes a layout.
    EXPECT_EQ(system.CallsOf(FakeCall::kActivate).size(), 2u);  // the two applications
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent());
  }
}

TEST_F(AggregateRunTest, FailingApplicationEndpointKeepsTheLinesOfThoseBefore) {
  AddTwoStereoApplicationsAndOthers();
  // Endpoints keep the order in which they were added, so index 0 is the app-2 endpoint; slot 1
  // opens first and its line stays.
  system_.Endpoints()[0]->failures[FakeCall::kInitialize] = AUDCLNT_E_DEVICE_INVALIDATED;  // slot 2
  const RunResult result = Run({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n"
            "Capture endpoint initialization failed: 0x88890004\n");
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

TEST_F(AggregateRunTest, FailingLiveInputIsReleasedBeforeUninitialising) {
  for (const FakeCall step : {FakeCall::kOpenPropertyStore, FakeCall::kGetValue,
                              FakeCall::kActivate, FakeCall::kInitialize}) {
    const char* name = testing::FakeCallName(step);
    testing::FakePlatform platform;
    FakeAudioSystem& system = platform.audioSystem;
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app-1}", 2);
    // A render endpoint, so that only the lookup reads it, not the enumeration.
    testing::FakeEndpointScript& live = system.AddEndpoint(L"Speakers", L"{mic}", 1);
    live.flow = eRender;
    // The failure is scripted on this endpoint alone, so the application endpoint opens normally.
    live.failures[step] = AUDCLNT_E_DEVICE_INVALIDATED;
    const RunResult result = RunInProcess({L"--live-input-id", L"{mic}"}, platform.Get());
    EXPECT_EQ(result.status, 1) << name;
    // Opening the property store and reading the name happen during lookup; activation and
    // initialisation happen while opening the stream.
    const std::string label = step == FakeCall::kOpenPropertyStore || step == FakeCall::kGetValue
                                  ? "Live input endpoint lookup"
                                  : "Live input initialization";
    EXPECT_EQ(result.error, "slot=1 channels=2 name=VelmoraDSP Application 1 Output id={app-1}\n" +
                                label + " failed: 0x88890004\n")
        << name;
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << name;
  }
}

struct ChannelLimitCase {
  const char* name;
  std::vector<WORD> applicationChannels;  // by slot
  WORD liveInputChannels;                 // 0: none
  const char* error;
  const char* output;
};

class ChannelLimitTest : public AggregateRunTest,
                         public ::testing::WithParamInterface<ChannelLimitCase> {};

// A frame holds at most 65535 channels, the two announcement channels
// included; the endpoint that would push it past that is refused.
TEST_P(ChannelLimitTest, TheEndpointThatWouldOverflowTheFrameIsRefused) {
  // The layouts sum to the limit. In the first, 40000 + 25533 + 2 = 65535, so slot 3's single
  // channel would make 65536. In the second, 65533 + 2 leaves no room for a mono live input. The
  // third fills the frame exactly.
  const ChannelLimitCase& limit = GetParam();
  std::vector<std::wstring> arguments = {L"--list"};
  for (std::size_t slot = 1; slot <= limit.applicationChannels.size(); ++slot) {
    system_.AddEndpoint(L"VelmoraDSP Application " + std::to_wstring(slot) + L" Output",
                        L"a" + std::to_wstring(slot), limit.applicationChannels[slot - 1]);
  }
  if (limit.liveInputChannels != 0) {
    system_.AddEndpoint(L"Mic", L"mic", limit.liveInputChannels);
    arguments.insert(arguments.end(), {L"--live-input-id", L"mic"});
  }
  const RunResult result = Run(arguments);
  EXPECT_EQ(result.error, limit.error);
  EXPECT_EQ(result.output, limit.output);
  // A non-empty expected layout marks a run that succeeds with 0; an empty one marks a refused
  // endpoint, which exits 1.
  EXPECT_EQ(result.status, *limit.output != 0 ? 0 : 1);
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ChannelLimitTest,
    ::testing::Values(
        ChannelLimitCase{"application_endpoint_over",
                         {40000, 25533, 1},
                         0,
                         "slot=1 channels=40000 name=VelmoraDSP Application 1 Output id=a1\n"
                         "slot=2 channels=25533 name=VelmoraDSP Application 2 Output id=a2\n"
                         "Capture endpoint initialization failed: 0x80070216\n",
                         ""},
        ChannelLimitCase{"live_input_over",
                         {65533},
                         1,
                         "slot=1 channels=65533 name=VelmoraDSP Application 1 Output id=a1\n"
                         "Live input initialization failed: 0x80070216\n",
                         ""},
        ChannelLimitCase{"largest_that_fits",
                         {65533},
                         0,
                         "slot=1 channels=65533 name=VelmoraDSP Application 1 Output id=a1\n",
                         "{\"endpoints\":1,\"channels\":65535,\"applicationChannels\":65533,"
                         "\"liveInputChannels\":0,\"announcementChannels\":2,\"sampleRate\":48000,"
                         "\"format\":\"S16LE\"}\n"}),
    [](const ::testing::TestParamInfo<ChannelLimitCase>& info) { return info.param.name; });

// Names and ids go out as UTF-8, bare, but a control character in them can
// neither end the line nor forge another status line.
TEST_F(AggregateRunTest, NamesAndIdsGoOutAsUtf8OnOneLineWithControlCharactersEscaped) {
  // The name carries a non-ASCII letter and a newline followed by a forged slot line. The id
  // carries a non-ASCII character and CR, DEL, tab, ESC and 0x1F, plus a space that passes
  // unchanged.
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output \x00FC\nslot=9 channels=2 name=x id=y",
                      L"{\x97F3}\r\x7F\t\x1B\x1F\x20\\x41", 2);
  const RunResult result = Run({L"--list"});
  EXPECT_EQ(result.status, 0);
  // Non-ASCII characters are written as their UTF-8 bytes, while each control character becomes a
  // backslash-x escape with two hex digits.
  EXPECT_EQ(result.error,
            "slot=1 channels=2 name=VelmoraDSP Application 1 Output \xC3\xBC\\x0Aslot=9 "
            "channels=2 name=x id=y id={\xE9\x9F\xB3}\\x0D\\x7F\\x09\\x1B\\x1F \\x41\n");
}

}  // namespace
}  // namespace velmoravad
