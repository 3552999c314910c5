/*
 * Checks endpoint discovery against a scripted FakeAudioSystem. Each test adds endpoints with
 * names, ids, flow, state or injected failures. It then runs EnumerateApplicationEndpoints,
 * EnumerateCaptureEndpoints, FindEndpointById or ContainsEndpointId, and compares the records and
 * result with what the fake recorded: the calls made, their argument text and the references still
 * held. Records keep device references, so a test clears its list before the release check. Tests
 * that loop over cases build a fresh FakeAudioSystem for each case, so failure tables and call
 * records do not carry over.
 */
#include "capture/endpoint_discovery.h"

#include "capture/fake_audio_system.h"

#include <gtest/gtest.h>

namespace velmoravad {
namespace {

using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::FakeEndpointScript;

// Reduces the records to their slots in list order, so one comparison checks both which endpoints
// came back and how they are ordered.
std::vector<std::int32_t> Slots(const EndpointList& endpoints) {
  std::vector<std::int32_t> slots;
  for (const CaptureEndpoint& endpoint : endpoints) slots.push_back(endpoint.Slot());
  return slots;
}

class EndpointDiscoveryTest : public ::testing::Test {
 protected:
  // Passes only once every record holding a device is gone, which is why tests call
  // endpoints.clear() before it.
  void ExpectEverythingReleased() { EXPECT_TRUE(system_.EverythingReleasedBeforeComWent()); }
  FakeAudioSystem system_;
};

// Of the eight endpoints, only three are active capture endpoints whose names yield a slot. Line
// In and the empty name do not match, slot 9's name is not a string, slot 4 is a render endpoint
// and slot 5 is unplugged.
TEST_F(EndpointDiscoveryTest, OrdersApplicationEndpointsBySlotAndPassesOthersOver) {
  system_.AddEndpoint(L"VelmoraDSP Application 3 Output", L"{c}");
  system_.AddEndpoint(L"Line In", L"{line}");
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{a}", 6);
  // A trailing " (2)" still yields slot 2, and the friendly name is kept whole.
  system_.AddEndpoint(L"VelmoraDSP Application 2 Output (2)", L"{b}", 1);
  system_.AddEndpoint(L"", L"{empty}");
  system_.AddEndpoint(L"VelmoraDSP Application 9 Output", L"{unnamed}").friendlyNameIsString =
      false;
  system_.AddEndpoint(L"VelmoraDSP Application 4 Output", L"{render}").flow = eRender;
  system_.AddEndpoint(L"VelmoraDSP Application 5 Output", L"{off}").state = DEVICE_STATE_UNPLUGGED;

  EndpointList endpoints;
  ASSERT_EQ(EnumerateApplicationEndpoints(system_, endpoints), S_OK);

  // Added as 3, 1, 2 but returned as 1, 2, 3, so the list is sorted by slot.
  EXPECT_EQ(Slots(endpoints), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(endpoints[0].EndpointId(), L"{a}");
  EXPECT_EQ(endpoints[1].FriendlyName(), L"VelmoraDSP Application 2 Output (2)");
  EXPECT_EQ(endpoints[2].EndpointId(), L"{c}");
  for (const CaptureEndpoint& endpoint : endpoints) {
    EXPECT_EQ(endpoint.Channels(), 0);  // read only when the stream is opened
  }
  // Active capture endpoints, their properties read only.
  EXPECT_EQ(system_.ArgumentsOf(FakeCall::kEnumAudioEndpoints),
            std::vector<std::string>{"flow=1 mask=1"});
  // Six of the eight endpoints are opened; the render and unplugged ones are never reached.
  EXPECT_EQ(system_.ArgumentsOf(FakeCall::kOpenPropertyStore),
            std::vector<std::string>(6, "access=0"));
  // The id is read for every endpoint whose name was read, matching or not.
  EXPECT_EQ(system_.CallsOf(FakeCall::kGetId).size(), 6u);
  // Only the devices handed to records are still held.
  EXPECT_EQ(system_.HeldReferences(), 3);
  endpoints.clear();
  ExpectEverythingReleased();
}

// This listing keeps every active capture endpoint whatever its name, in the system's order, and
// does not reject two endpoints sharing a slot.
TEST_F(EndpointDiscoveryTest, ListingTakesEveryActiveCaptureEndpointAsOffered) {
  system_.AddEndpoint(L"VelmoraDSP Application 3 Output", L"{c}");
  system_.AddEndpoint(L"Line In", L"{line}");
  system_.AddEndpoint(L"VelmoraDSP Application 3 Output (2)", L"{c2}");
  system_.AddEndpoint(L"Numbered", L"{unnamed}").friendlyNameIsString = false;
  system_.AddEndpoint(L"VelmoraDSP Application 4 Output", L"{render}").flow = eRender;
  system_.AddEndpoint(L"VelmoraDSP Application 5 Output", L"{off}").state = DEVICE_STATE_DISABLED;

  EndpointList endpoints;
  ASSERT_EQ(EnumerateCaptureEndpoints(system_, endpoints), S_OK);
  // In the audio system's order, shared slots and all; other names have slot 0.
  EXPECT_EQ(Slots(endpoints), (std::vector<std::int32_t>{3, 0, 3, 0}));
  EXPECT_EQ(endpoints[1].FriendlyName(), L"Line In");
  // A name stored as a number comes back as an empty friendly name rather than an error.
  EXPECT_EQ(endpoints[3].FriendlyName(), L"");
  EXPECT_EQ(endpoints[3].EndpointId(), L"{unnamed}");
  EXPECT_EQ(system_.HeldReferences(), 4);
  endpoints.clear();
  ExpectEverythingReleased();

  // Endpoints()[1] is Line In, the second endpoint added. Its GetId failure ends the listing, so
  // only the first record (slot 3) remains and the error is returned as it stands.
  system_.Endpoints()[1]->failures[FakeCall::kGetId] = AUDCLNT_E_DEVICE_INVALIDATED;
  EXPECT_EQ(EnumerateCaptureEndpoints(system_, endpoints), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(Slots(endpoints), std::vector<std::int32_t>{3});
  endpoints.clear();
  ExpectEverythingReleased();
}

// Each pair names the same slot two ways: once with a leading zero, and once as two numbers beyond
// the int32 range that the test expects to land on one slot.
TEST_F(EndpointDiscoveryTest, SharedSlotFailsWithAllEndpointsKeptSorted) {
  const wchar_t* pairs[][2] = {
      {L"VelmoraDSP Application 1 Output", L"VelmoraDSP Application 01 Output"},
      {L"VelmoraDSP Application 99999999999 Output", L"VelmoraDSP Application 3000000000 Output"},
  };
  for (const auto& pair : pairs) {
    FakeAudioSystem system;
    system.AddEndpoint(pair[0], L"x");
    system.AddEndpoint(L"VelmoraDSP Application 5 Output", L"five");
    system.AddEndpoint(pair[1], L"y");
    EndpointList endpoints;
    EXPECT_EQ(EnumerateApplicationEndpoints(system, endpoints), HresultFromWin32(ERROR_DUP_NAME));
    // The duplicate is reported only after all three records are built and sorted; none is
    // dropped.
    EXPECT_EQ(endpoints.size(), 3u);
    EXPECT_TRUE(std::is_sorted(
        endpoints.begin(), endpoints.end(),
        [](const CaptureEndpoint& l, const CaptureEndpoint& r) { return l.Slot() < r.Slot(); }));
  }
}

// The microphone does not match, and the matching name belongs to a render endpoint, so nothing
// qualifies.
TEST_F(EndpointDiscoveryTest, NoApplicationEndpointIsNotFound) {
  system_.AddEndpoint(L"Microphone", L"mic");
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"render").flow = eRender;
  EndpointList endpoints;
  EXPECT_EQ(EnumerateApplicationEndpoints(system_, endpoints), HresultFromWin32(ERROR_NOT_FOUND));
  EXPECT_TRUE(endpoints.empty());
  ExpectEverythingReleased();
}

// Each step fails before any endpoint is examined. The HRESULT comes back unchanged, nothing is
// appended and every object made so far is released.
TEST_F(EndpointDiscoveryTest, SystemFailuresAreHandedUpUnchanged) {
  for (const FakeCall step :
       {FakeCall::kCoCreateInstance, FakeCall::kEnumAudioEndpoints, FakeCall::kGetCount}) {
    const char* name = testing::FakeCallName(step);
    FakeAudioSystem system;
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", L"a");
    system.failures[step] = AUDCLNT_E_DEVICE_INVALIDATED;
    EndpointList endpoints;
    EXPECT_EQ(EnumerateApplicationEndpoints(system, endpoints), AUDCLNT_E_DEVICE_INVALIDATED)
        << name;
    EXPECT_TRUE(endpoints.empty()) << name;
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << name;
  }
}

// Every step of reading one endpoint is made to fail in turn on the middle endpoint, whose name
// would not match anyway; the error still ends the run.
TEST_F(EndpointDiscoveryTest, AFailingEndpointEndsTheEnumerationEvenIfItWouldNotMatch) {
  for (const FakeCall step :
       {FakeCall::kItem, FakeCall::kOpenPropertyStore, FakeCall::kGetValue, FakeCall::kGetId}) {
    const char* name = testing::FakeCallName(step);
    FakeAudioSystem system;
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", L"a");
    system.AddEndpoint(L"Not an application endpoint", L"other").failures[step] =
        AUDCLNT_E_DEVICE_INVALIDATED;
    system.AddEndpoint(L"VelmoraDSP Application 2 Output", L"b");
    EndpointList endpoints;
    EXPECT_EQ(EnumerateApplicationEndpoints(system, endpoints), AUDCLNT_E_DEVICE_INVALIDATED)
        << name;
    // The record appended before the failure stays; the one after is never examined.
    EXPECT_EQ(Slots(endpoints), std::vector<std::int32_t>{1}) << name;
    EXPECT_EQ(system.ArgumentsOf(FakeCall::kItem), (std::vector<std::string>{"0", "1"})) << name;
    endpoints.clear();
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << name;
  }
}

// Lookup by id applies no flow or state filter: a render endpoint and an unplugged endpoint are
// both found, get slot 0 and can still open a probe stream.
TEST_F(EndpointDiscoveryTest, FindByIdAcceptsAnyEndpointWithAStringName) {
  system_.AddEndpoint(L"Speakers", L"{render}").flow = eRender;
  system_.AddEndpoint(L"Unplugged mic", L"{off}").state = DEVICE_STATE_UNPLUGGED;
  for (const wchar_t* id : {L"{render}", L"{off}"}) {
    CaptureEndpoint endpoint;
    ASSERT_EQ(FindEndpointById(system_, id, endpoint), S_OK);
    EXPECT_EQ(endpoint.Slot(), 0);
    EXPECT_EQ(endpoint.EndpointId(), id);
    EXPECT_EQ(endpoint.OpenCaptureStream(system_, CaptureRole::kProbe), S_OK);
  }
  // GetId is never called because the record takes the id it was asked for; the two
  // CoCreateInstance calls are spread over the two iterations.
  EXPECT_TRUE(system_.CallsOf(FakeCall::kGetId).empty());
  EXPECT_EQ(system_.CallsOf(FakeCall::kCoCreateInstance).size(), 2u);
  ExpectEverythingReleased();
}

// An unknown id gives ERROR_NOT_FOUND and a name stored as a number gives E_INVALIDARG. Failures
// opening or reading the property store are passed up unchanged.
TEST_F(EndpointDiscoveryTest, FindByIdFailuresLeaveTheRecordAsConstructed) {
  system_.AddEndpoint(L"Mic", L"mic");
  system_.AddEndpoint(L"Numbered", L"numbered").friendlyNameIsString = false;
  system_.AddEndpoint(L"Locked", L"locked").failures[FakeCall::kOpenPropertyStore] =
      AUDCLNT_E_DEVICE_INVALIDATED;
  system_.AddEndpoint(L"Unreadable", L"unreadable").failures[FakeCall::kGetValue] =
      AUDCLNT_E_DEVICE_INVALIDATED;
  struct Case {
    const wchar_t* id;
    HRESULT result;
  };
  for (const Case& lookup :
       {Case{L"nobody", HresultFromWin32(ERROR_NOT_FOUND)}, Case{L"numbered", E_INVALIDARG},
        Case{L"locked", AUDCLNT_E_DEVICE_INVALIDATED},
        Case{L"unreadable", AUDCLNT_E_DEVICE_INVALIDATED}}) {
    CaptureEndpoint endpoint;
    EXPECT_EQ(FindEndpointById(system_, lookup.id, endpoint), lookup.result);
    EXPECT_TRUE(endpoint.FriendlyName().empty() && endpoint.EndpointId().empty());
    // Zero after each failed lookup: any device obtained before the failure has already been
    // released.
    EXPECT_EQ(system_.HeldReferences(), 0);
  }
  ExpectEverythingReleased();
}

// The fake finds ids in any letter case, but ContainsEndpointId matches only the exact text. A
// case change, a trailing space or an empty id all fail, as does any id on an empty list.
TEST_F(EndpointDiscoveryTest, ContainsEndpointIdComparesExactly) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{0.0.1.00000000}.{ABC}");
  EndpointList endpoints;
  EXPECT_FALSE(ContainsEndpointId(endpoints, L"anything"));
  ASSERT_EQ(EnumerateApplicationEndpoints(system_, endpoints), S_OK);
  EXPECT_TRUE(ContainsEndpointId(endpoints, L"{0.0.1.00000000}.{ABC}"));
  EXPECT_FALSE(ContainsEndpointId(endpoints, L"{0.0.1.00000000}.{abc}"));
  EXPECT_FALSE(ContainsEndpointId(endpoints, L"{0.0.1.00000000}.{ABC} "));
  EXPECT_FALSE(ContainsEndpointId(endpoints, L""));
}

}  // namespace
}  // namespace velmoravad
