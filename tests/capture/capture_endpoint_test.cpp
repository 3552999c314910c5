#include "capture/capture_endpoint.h"

#include "base/hresult.h"
#include "capture/fake_audio_system.h"
#include "capture/fake_com_object.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velmoravad {
namespace {

using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::FakeEndpointScript;

// A record as discovery leaves it: identified, with its device.
CaptureEndpoint Identified(FakeAudioSystem& system, FakeEndpointScript& script) {
  return CaptureEndpoint(1, script.friendlyName, script.id,
                         ComPtr<IMMDevice>::Adopt(testing::MakeFakeDevice(system, script)));
}

// The frames an endpoint gives now, all of them, packed.
std::vector<std::int16_t> TakeAll(CaptureEndpoint& endpoint) {
  std::vector<std::int16_t> samples(std::size_t{2} * kQueueFramesLimit * endpoint.Channels());
  const std::size_t frames = endpoint.TakeFrames(
      samples.data(), samples.size() / endpoint.Channels(), endpoint.Channels());
  samples.resize(frames * endpoint.Channels());
  return samples;
}

class CaptureEndpointTest : public ::testing::Test {
 protected:
  CaptureEndpoint Opened(FakeEndpointScript& script) {
    CaptureEndpoint endpoint = Identified(system_, script);
    EXPECT_EQ(endpoint.OpenCaptureStream(system_, CaptureRole::kApplicationEndpoint), S_OK);
    return endpoint;
  }

  // Drains as the tick after the last one would, 10 ms later.
  HRESULT DrainAtTheNextTick(CaptureEndpoint& endpoint) {
    tickBegun_ += kTickPeriod;
    return endpoint.DrainCapturePackets(tickBegun_);
  }
  // Drains until the packets waiting now are given: the first one waits a
  // tick for the start margin.
  void DrainPastTheMargin(CaptureEndpoint& endpoint) {
    ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
    ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
  }

  FakeAudioSystem system_;
  MonotonicClock::time_point tickBegun_{};
};

struct RoleCase {
  const char* name;
  CaptureRole role;
  AUDCLNT_SHAREMODE shareMode;
  REFERENCE_TIME bufferDuration;  // 100-ns units
  REFERENCE_TIME periodicity;
};

class CaptureRoleTest : public CaptureEndpointTest,
                        public ::testing::WithParamInterface<RoleCase> {};

// Each role reads the channels; a stream's role sets up, in the format the
// endpoint takes, the stream a run starts later, with its own timing.
TEST_P(CaptureRoleTest, OpensWhatItsRoleNeedsAndStartsNothing) {
  const RoleCase& role = GetParam();
  FakeEndpointScript& script = system_.AddEndpoint(L"Endpoint", L"id", 6);
  {
    CaptureEndpoint endpoint = Identified(system_, script);
    ASSERT_EQ(endpoint.OpenCaptureStream(system_, role.role), S_OK);
    EXPECT_EQ(endpoint.Channels(), 6);
  }
  const bool stream = role.role != CaptureRole::kProbe;
  ASSERT_EQ(system_.initializations.size(), stream ? 1u : 0u);
  EXPECT_EQ(system_.ArgumentsOf(FakeCall::kSetEventHandle),
            std::vector<std::string>(stream ? 1 : 0, "event"));
  EXPECT_EQ(system_.ArgumentsOf(FakeCall::kGetService),
            std::vector<std::string>(stream ? 1 : 0, "IAudioCaptureClient"));
  if (stream) {
    const testing::FormatRequest& initialization = system_.initializations[0];
    EXPECT_EQ(initialization.shareMode, role.shareMode);
    EXPECT_EQ(system_.formatQueries[0].shareMode, role.shareMode);
    EXPECT_EQ(initialization.bufferDuration, role.bufferDuration);
    EXPECT_EQ(initialization.periodicity, role.periodicity);
    EXPECT_EQ(initialization.streamFlags, AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
    EXPECT_TRUE(initialization.sessionGuidIsNull);
  }
  EXPECT_TRUE(system_.CallsOf(FakeCall::kStart).empty());
  // The record stops what it opened, and releases it once, when it goes.
  EXPECT_EQ(system_.CallsOf(FakeCall::kStop).size(), 1u);
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

// An application endpoint's stream: exclusive, with 100 ms buffers; in the
// shared-mode test build, shared with the same 100 ms buffer.
INSTANTIATE_TEST_SUITE_P(
    Roles, CaptureRoleTest,
    ::testing::Values(
        RoleCase{"probe", CaptureRole::kProbe, AUDCLNT_SHAREMODE_SHARED, 0, 0},
        RoleCase{"application_endpoint", CaptureRole::kApplicationEndpoint,
                 kTestSharedModeBuild ? AUDCLNT_SHAREMODE_SHARED : AUDCLNT_SHAREMODE_EXCLUSIVE,
                 1000000, kTestSharedModeBuild ? 0 : 1000000},
        RoleCase{"live_input", CaptureRole::kLiveInput, AUDCLNT_SHAREMODE_SHARED, 0, 0}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

// The test build for audio systems without exclusive capture differs from the
// product in the share mode of the application endpoints alone: the same
// buffer, shared (which takes no periodicity), and the live input as it is.
TEST(StreamTiming, TheTestBuildSharesTheApplicationEndpointsWithTheProductsBuffer) {
  const StreamTiming product = StreamTimingFor(CaptureRole::kApplicationEndpoint, false);
  const StreamTiming test = StreamTimingFor(CaptureRole::kApplicationEndpoint, true);
  EXPECT_EQ(product.shareMode, AUDCLNT_SHAREMODE_EXCLUSIVE);
  EXPECT_EQ(test.shareMode, AUDCLNT_SHAREMODE_SHARED);
  EXPECT_EQ(test.bufferDuration, product.bufferDuration);
  EXPECT_EQ(test.periodicity, 0);
  const StreamTiming liveInput = StreamTimingFor(CaptureRole::kLiveInput, true);
  EXPECT_EQ(liveInput.shareMode, StreamTimingFor(CaptureRole::kLiveInput, false).shareMode);
  EXPECT_EQ(liveInput.bufferDuration, 0);
}

TEST_F(CaptureEndpointTest, ZeroChannelMixFormatIsRefusedBeforeAnyStreamSetUp) {
  FakeEndpointScript& script = system_.AddEndpoint(L"Broken", L"broken", 0);
  for (const CaptureRole role : {CaptureRole::kProbe, CaptureRole::kApplicationEndpoint}) {
    CaptureEndpoint endpoint = Identified(system_, script);
    EXPECT_EQ(endpoint.OpenCaptureStream(system_, role), E_INVALIDARG);
  }
  EXPECT_TRUE(system_.formatQueries.empty());
}

TEST_F(CaptureEndpointTest, OnlyExactFormatAcceptanceSetsUpAStream) {
  FakeEndpointScript& closest = system_.AddEndpoint(L"Closest", L"closest", 2);
  closest.formatSupport = S_FALSE;
  CaptureEndpoint closestEndpoint = Identified(system_, closest);
  EXPECT_EQ(closestEndpoint.OpenCaptureStream(system_, CaptureRole::kLiveInput),
            AUDCLNT_E_UNSUPPORTED_FORMAT);

  FakeEndpointScript& refusing = system_.AddEndpoint(L"Refusing", L"refusing", 2);
  refusing.failures[FakeCall::kIsFormatSupported] = AUDCLNT_E_DEVICE_INVALIDATED;
  CaptureEndpoint refusingEndpoint = Identified(system_, refusing);
  EXPECT_EQ(refusingEndpoint.OpenCaptureStream(system_, CaptureRole::kApplicationEndpoint),
            AUDCLNT_E_DEVICE_INVALIDATED);

  EXPECT_TRUE(system_.initializations.empty());
}

// A failing step's result comes back, and what the record obtained before it
// is released once when the record goes.
TEST_F(CaptureEndpointTest, EachFailingStepReturnsItsResultAndReleasesWhatWasObtained) {
  for (const FakeCall step :
       {FakeCall::kActivate, FakeCall::kGetMixFormat, FakeCall::kInitialize,
        FakeCall::kCreateEventW, FakeCall::kSetEventHandle, FakeCall::kGetService}) {
    FakeAudioSystem system;
    FakeEndpointScript& script = system.AddEndpoint(L"Endpoint", L"id", 2);
    // The event is the audio system's; the rest are the endpoint's calls.
    (step == FakeCall::kCreateEventW ? system.failures : script.failures)[step] =
        AUDCLNT_E_DEVICE_INVALIDATED;
    const char* name = testing::FakeCallName(step);
    {
      CaptureEndpoint endpoint = Identified(system, script);
      const HRESULT result = endpoint.OpenCaptureStream(system, CaptureRole::kApplicationEndpoint);
      EXPECT_EQ(result, step == FakeCall::kCreateEventW ? HresultFromWin32(ERROR_NOT_ENOUGH_MEMORY)
                                                        : AUDCLNT_E_DEVICE_INVALIDATED)
          << name;
      // The device, and the audio client once activated.
      EXPECT_EQ(system.HeldReferences(), step == FakeCall::kActivate ? 1 : 2) << name;
    }
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << name;
  }
}

// Packets go into the queue whole and in order; a silent one, or one without
// data, as zeros. The first packet is given from the drain after the one that
// brought it.
TEST_F(CaptureEndpointTest, DrainQueuesPacketsInOrderWithSilenceAsZeros) {
  FakeEndpointScript& script = system_.AddEndpoint(L"Endpoint", L"id", 2);
  CaptureEndpoint endpoint = Opened(script);
  script.QueuePacket({1, 2, 3, 4});
  script.QueueSilentPacket(480);
  script.QueuePacketWithoutData(3);  // not flagged silent, yet nothing to read
  // Wine flags the packet after one it overwrote as a discontinuity: still audio.
  script.QueuePacket({5, 6},
                     AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY | AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR);

  ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
  EXPECT_TRUE(TakeAll(endpoint).empty()) << "given before the start margin";
  ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);

  std::vector<std::int16_t> expected = {1, 2, 3, 4};
  expected.resize(4 + 960 + 6, 0);
  expected.push_back(5);
  expected.push_back(6);
  EXPECT_EQ(TakeAll(endpoint), expected);
  // Each packet is released with the frames it held.
  EXPECT_EQ(system_.ArgumentsOf(FakeCall::kReleaseBuffer),
            (std::vector<std::string>{"2", "480", "3", "1"}));

  // Once emptied, the next first packet waits its drain again.
  script.QueuePacket({7, 8});
  ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
  endpoint.DiscardQueuedAudio();
  script.QueuePacket({9, 10});
  ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
  EXPECT_TRUE(TakeAll(endpoint).empty());
  ASSERT_EQ(DrainAtTheNextTick(endpoint), S_OK);
  EXPECT_EQ(TakeAll(endpoint), (std::vector<std::int16_t>{9, 10}));
}

TEST_F(CaptureEndpointTest, QueueKeepsTheNewestSecondAfterEveryPacket) {
  FakeEndpointScript& script = system_.AddEndpoint(L"Endpoint", L"id", 1);
  CaptureEndpoint endpoint = Opened(script);
  std::vector<std::int16_t> second(kQueueFramesLimit + 480);
  std::iota(second.begin(), second.end(), std::int16_t{0});
  for (std::size_t packet = 0; packet < second.size(); packet += 480) {
    script.QueuePacket(
        std::vector<std::int16_t>(second.begin() + packet, second.begin() + packet + 480));
  }
  DrainPastTheMargin(endpoint);
  EXPECT_EQ(TakeAll(endpoint), std::vector<std::int16_t>(second.begin() + 480, second.end()));
}

TEST_F(CaptureEndpointTest, MovedFromRecordReleasesNothingAndTheTargetStillWorks) {
  FakeEndpointScript& script = system_.AddEndpoint(L"Endpoint", L"id", 2);
  std::vector<CaptureEndpoint> list;
  {
    CaptureEndpoint endpoint = Opened(script);
    list.push_back(std::move(endpoint));
  }
  EXPECT_TRUE(system_.CallsOf(FakeCall::kStop).empty());
  // Growing the list moves the opened record again.
  for (int i = 0; i < 8; ++i) list.emplace_back();
  script.QueuePacket({1, 2});
  DrainPastTheMargin(list[0]);
  EXPECT_EQ(TakeAll(list[0]), (std::vector<std::int16_t>{1, 2}));
  EXPECT_EQ(list[0].EndpointId(), L"id");
  list.clear();
  EXPECT_EQ(system_.CallsOf(FakeCall::kStop).size(), 1u);
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

TEST_F(CaptureEndpointTest, MoveAssignmentStopsAndReleasesTheTargetsStreamFirst) {
  FakeEndpointScript& first = system_.AddEndpoint(L"First", L"first", 2);
  FakeEndpointScript& second = system_.AddEndpoint(L"Second", L"second", 1);
  CaptureEndpoint target = Opened(first);
  CaptureEndpoint source = Opened(second);
  first.QueuePacket({1, 2});
  second.QueuePacket({7, 8, 9});
  DrainPastTheMargin(target);
  DrainPastTheMargin(source);
  system_.calls.clear();

  target = std::move(source);

  EXPECT_EQ(system_.calls, (std::vector<testing::FakeCallRecord>{
                               {FakeCall::kStop, L"first", ""},
                               {FakeCall::kRelease, L"first", "IAudioCaptureClient"},
                               {FakeCall::kRelease, L"first", "IAudioClient"},
                               {FakeCall::kRelease, L"first", "IMMDevice"}}));
  EXPECT_EQ(target.EndpointId(), L"second");
  // The source's queued frames come along; the target's own go with its stream.
  EXPECT_EQ(TakeAll(target), (std::vector<std::int16_t>{7, 8, 9}));
  // Self-assignment changes nothing.
  CaptureEndpoint& alias = target;
  target = std::move(alias);
  second.QueuePacket({4});
  DrainPastTheMargin(target);  // taking all ran the queue dry
  EXPECT_EQ(TakeAll(target), std::vector<std::int16_t>{4});
  EXPECT_EQ(system_.CallsOf(FakeCall::kStop).size(), 1u);
}

TEST_F(CaptureEndpointTest, DestructionStopsThenReleasesCaptureClientAudioClientDevice) {
  FakeEndpointScript& script = system_.AddEndpoint(L"Endpoint", L"id", 2);
  {
    CaptureEndpoint endpoint = Opened(script);
    system_.calls.clear();
  }
  EXPECT_EQ(system_.calls, (std::vector<testing::FakeCallRecord>{
                               {FakeCall::kStop, L"id", ""},
                               {FakeCall::kRelease, L"id", "IAudioCaptureClient"},
                               {FakeCall::kRelease, L"id", "IAudioClient"},
                               {FakeCall::kRelease, L"id", "IMMDevice"}}));
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

}  // namespace
}  // namespace velmoravad
