/*
 * Tests RunEndpoints, the endpoint survey, against a FakeAudioSystem that scripts capture
 * endpoints and makes chosen calls fail with chosen codes. Each test adds endpoints, runs the tool
 * with its standard streams captured, and then compares the table or JSON document, the exit
 * status and the fake's record of calls. That record shows which streams were initialized with
 * which timing, the order in which audio clients were activated and released, that no stream was
 * started, and that everything was released before COM was uninitialized. Parameterized suites
 * cover each check failure code and each reason a run would not start. A further test makes memory
 * run out at each allocation of a run in turn.
 */
#include "velmoravad-endpoints/endpoints_run.h"

#include "capture/fake_audio_system.h"
#include "capture/stream_timing.h"
#include "common/allocation_counter.h"
#include "common/captured_streams.h"
#include "common/version.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmoravad {
namespace {

using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::RunResult;

// The heading that starts every table listing; the first test compares the whole output, so any
// change to this wording must be made here too.
constexpr char kIntroduction[] =
    "Active capture endpoints: the application endpoints by slot, then the others by name,\n"
    "any of which may be the live input (its ID goes after --live-input-id).\n\n";

// The line of `text` after the first that ends with `end`; empty when none.
std::string LineAfter(const std::string& text, const std::string& end) {
  // Matching `end` followed by a newline pins it to a line's end, so "{app}  0x80004005" matches
  // only the row whose check column holds that code. For text "a\nb ok\nc\n" and end "b ok", found
  // is 2 and start is 2+4+1=7, giving "c".
  const std::size_t found = text.find(end + "\n");
  if (found == std::string::npos) return {};
  const std::size_t start = found + end.size() + 1;
  // When no newline follows `start`, find returns npos and npos - start is larger than what
  // remains, so substr takes the rest of the text.
  return text.substr(start, text.find('\n', start) - start);
}

// Prints an HRESULT the way the tool does, "0x" and eight upper-case hex digits, so that E_FAIL
// reads "0x80004005". The buffer is sized from a literal of that shape: 11 bytes with the
// terminator.
std::string CodeText(HRESULT code) {
  char text[sizeof "0x12345678"];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

class EndpointsRunTest : public ::testing::Test {
 protected:
  // Runs the tool against this fixture's fake and collects standard output, standard error and the
  // exit status.
  RunResult Run(const std::vector<std::wstring>& arguments) {
    return testing::WithCapturedStreams(
        [&](const StandardStreams& streams) { return RunEndpoints(arguments, streams, system_); });
  }

  // Every check was released, never started, before COM went.
  void ExpectReleasedUnstarted() {
    // A survey only checks streams: each one must be released while COM is still initialized and
    // must never be started.
    EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
    EXPECT_TRUE(system_.CallsOf(FakeCall::kStart).empty());
  }

  // The fake belongs to one test. SummaryTest runs twice on the same fake, while the memory test
  // builds a fresh fake for each run.
  FakeAudioSystem system_;
};

// Application endpoints sort by slot number, not text (3 before 12). Live inputs sort by name and
// then by id ({mic-a} before {mic-b}). The render endpoint and the unplugged one do not appear.
TEST_F(EndpointsRunTest, ListsApplicationEndpointsBySlotThenTheOthersByNameThenId) {
  system_.AddEndpoint(L"VelmoraDSP Application 12 Output", L"{app-12}", 2);
  system_.AddEndpoint(L"Mic", L"{mic-b}", 2);
  system_.AddEndpoint(L"VelmoraDSP Application 3 Outputs", L"{app-3}", 1);
  // Activation fails for this endpoint, so its channel count shows as "?" and its check column
  // shows E_FAIL's code. The newline in its name is printed as \x0A so that the row stays on one
  // line.
  system_.AddEndpoint(L"Desk\nMic \u00fc", L"{desk}", 1).failures[FakeCall::kActivate] = E_FAIL;
  system_.AddEndpoint(L"velmoraDSP application 4 output \u97f3", L"{near}", 6);
  system_.AddEndpoint(L"Mic", L"{mic-a}", 1);
  // A render flow and an unplugged state each keep an endpoint out of the survey entirely.
  system_.AddEndpoint(L"VelmoraDSP Application 5 Output", L"{render}").flow = eRender;
  system_.AddEndpoint(L"VelmoraDSP Application 6 Output", L"{off}").state = DEVICE_STATE_UNPLUGGED;

  // No arguments gives the table. The closing document counts two application endpoints with 1+2=3
  // channels plus 2 announcement channels, 5 in all; live inputs add nothing to it.
  const RunResult result = Run({});
  // Columns count characters on screen, not bytes.
  EXPECT_EQ(
      result.output,
      std::string(kIntroduction) +
          "ROLE        CHANNELS  NAME                               ID        CHECK\n"
          "slot 3             1  VelmoraDSP Application 3 Outputs   {app-3}   ok\n"
          "slot 12            2  VelmoraDSP Application 12 Output   {app-12}  ok\n"
          "live input         ?  Desk\\x0AMic \u00fc                      {desk}    0x80004005\n"
          "live input         1  Mic                                {mic-a}   ok\n"
          "live input         2  Mic                                {mic-b}   ok\n"
          "live input         6  velmoraDSP application 4 output \u97f3  {near}    ok\n"
          "    not an application endpoint: the letter case differs from \"VelmoraDSP "
          "Application \"\n"
          "\n"
          "A run opens every application endpoint; velmoravad-aggregate --list prints:\n"
          "{\"endpoints\":2,\"channels\":5,\"applicationChannels\":3,\"liveInputChannels\":0,"
          "\"announcementChannels\":2,\"sampleRate\":48000,\"format\":\"S16LE\"}\n");
  EXPECT_EQ(result.error, "");
  // A live input that cannot open does not stop a run.
  EXPECT_EQ(result.status, 0);

  // The set-up of a run: an application endpoint's, and for the others a
  // live input's after a lookup by id.
  ASSERT_EQ(system_.initializations.size(), 5u);
  for (const testing::FormatRequest& request : system_.initializations) {
    // Every application endpoint in this test has an id starting "{app-"; "{near}" does not,
    // because its differently cased name makes it a live input.
    const bool application = request.endpointId.rfind(L"{app-", 0) == 0;
    const StreamTiming timing =
        StreamTimingFor(application ? CaptureRole::kApplicationEndpoint : CaptureRole::kLiveInput);
    EXPECT_EQ(request.shareMode, timing.shareMode);
    EXPECT_EQ(request.bufferDuration, timing.bufferDuration);
  }
  // Only the four live inputs ({desk}, {mic-a}, {mic-b}, {near}) are looked up by id.
  EXPECT_EQ(system_.CallsOf(FakeCall::kGetDevice).size(), 4u);
  ExpectReleasedUnstarted();
}

// Each stream is set up, checked and released before the next endpoint's, as
// a run's own exclusive streams would otherwise refuse each other.
TEST_F(EndpointsRunTest, EachStreamIsReleasedBeforeTheNextIsSetUp) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{a}");
  system_.AddEndpoint(L"VelmoraDSP Application 2 Output", L"{b}");
  system_.AddEndpoint(L"Mic", L"{mic}");
  Run({});
  // Only IAudioClient releases count here; releases of other objects are ignored.
  std::string clients;  // each audio client's activation (+) and release (-), in order
  for (const testing::FakeCallRecord& record : system_.calls) {
    if (record.call == FakeCall::kActivate) clients += '+';
    if (record.call == FakeCall::kRelease && record.arguments == "IAudioClient") clients += '-';
  }
  // With three endpoints, each client must be released before the next one is activated, which
  // gives three alternating pairs.
  EXPECT_EQ(clients, "+-+-+-");
}

TEST_F(EndpointsRunTest, JsonDocumentEscapesNamesAsJsonRequires) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{0.0.1.00000000}.{a}", 2);
  system_.AddEndpoint(L"VelmoraDSP Application 01 Output\t\"x\"", L"{b}", 1)
      .failures[FakeCall::kActivate] = E_FAIL;
  // Initialize fails after activation succeeds, so this row still has a channel count (1) but a
  // failed check.
  system_.AddEndpoint(L"Mic \"Pro\" \\ 2\t\u00fc", L"{mic}", 1).failures[FakeCall::kInitialize] =
      E_FAIL;

  const RunResult result = Run({L"--json"});
  EXPECT_EQ(result.output,
            "{\"endpoints\":["
            "{\"role\":\"application\",\"slot\":1,\"channels\":null,\"name\":\"VelmoraDSP "
            "Application 01 Output\\u0009\\\"x\\\"\",\"id\":\"{b}\",\"note\":\"another application "
            "endpoint has the same slot: a run refuses both (0x80070034) until one is renamed\","
            "\"check\":\"0x80004005\",\"advice\":null},"
            "{\"role\":\"application\",\"slot\":1,\"channels\":2,\"name\":\"VelmoraDSP "
            "Application 1 Output\",\"id\":\"{0.0.1.00000000}.{a}\",\"note\":\"another application "
            "endpoint has the same slot: a run refuses both (0x80070034) until one is renamed\","
            "\"check\":\"ok\",\"advice\":null},"
            "{\"role\":\"liveInput\",\"slot\":null,\"channels\":1,\"name\":\"Mic \\\"Pro\\\" \\\\ "
            "2\\u0009\u00fc\",\"id\":\"{mic}\",\"note\":null,\"check\":\"0x80004005\","
            "\"advice\":null}],"
            "\"summary\":{\"runOpens\":false,\"code\":\"0x80070034\",\"failure\":\"VelmoraDSP "
            "endpoint enumeration failed: 0x80070034\",\"advice\":\"slot 1 is taken by both "
            "\\\"VelmoraDSP Application 1 Output\\\" and \\\"VelmoraDSP Application 01 "
            "Output\\u0009\\\"x\\\"\\\": rename one of them\",\"layout\":null}}\n");
  // The shared slot alone stops a run, so the status is 1 even though one application endpoint
  // checks ok.
  EXPECT_EQ(result.status, 1);
  ExpectReleasedUnstarted();
}

// A failure of the check, where the audio system gives it, and what its
// sentence is about.
struct CheckFailureCase {
  const char* name;
  FakeCall call;
  HRESULT code;
  // With null, the code has no sentence line of its own, and the summary falls back to a generic
  // sentence.
  const char* about;  // null: a code without words
};

class CheckFailureTest : public EndpointsRunTest,
                         public ::testing::WithParamInterface<CheckFailureCase> {};

// The row shows the code, with the sentence for it in the line under; the
// summary gives the same sentence for the first application endpoint.
TEST_P(CheckFailureTest, EachCodeGetsItsSentenceOnTheRowAndStopsTheRun) {
  // Each case makes the same call fail with the same code on both an application endpoint and a
  // live input, so the test can compare the sentences on the two rows.
  const CheckFailureCase& failure = GetParam();
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app}", 2).failures[failure.call] =
      failure.code;
  system_.AddEndpoint(L"Mic", L"{mic}", 2).failures[failure.call] = failure.code;

  const RunResult result = Run({});
  const std::string code = CodeText(failure.code);
  // The row for "{app}" ends with two spaces and the code; the line after it holds the sentence,
  // when there is one.
  const std::string under = LineAfter(result.output, "{app}  " + code);
  std::string sentence = "the stream could not be set up";
  if (failure.about != nullptr) {
    // A sentence line is indented by four spaces; removing them gives the sentence that the
    // summary must repeat.
    ASSERT_EQ(under.rfind("    ", 0), 0u) << result.output;
    EXPECT_NE(under.find(failure.about), std::string::npos) << under;
    sentence = under.substr(4);
    EXPECT_EQ(LineAfter(result.output, "{mic}  " + code), under);
  } else {
    // Without a sentence, the line after the application row is already the next row, a live
    // input.
    EXPECT_EQ(under.rfind("live input ", 0), 0u) << result.output;
  }
  // The summary quotes the first application endpoint's failure with its slot and name.
  EXPECT_NE(result.output.find(
                "\nA run would not start: Capture endpoint initialization failed: " + code +
                "\n    slot 1, \"VelmoraDSP Application 1 Output\": " + sentence + "\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.status, 1);
  ExpectReleasedUnstarted();
}

// Test names come from each case's name field. The FormatRefused wording depends on the fake's mix
// format of 32-bit float, 44100 Hz, with the endpoint's own channel count.
INSTANTIATE_TEST_SUITE_P(
    Codes, CheckFailureTest,
    ::testing::Values(
        CheckFailureCase{"ExclusiveModeOff", FakeCall::kInitialize,
                         AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED, "exclusive control"},
        CheckFailureCase{"HeldExclusively", FakeCall::kInitialize, AUDCLNT_E_DEVICE_IN_USE,
                         "another program holds the device"},
        CheckFailureCase{
            "FormatRefused", FakeCall::kIsFormatSupported, AUDCLNT_E_UNSUPPORTED_FORMAT,
            "its own 2 channels (its mix format is 32-bit float, 44100 Hz, 2 channels)"},
        CheckFailureCase{"DeviceGone", FakeCall::kGetService, AUDCLNT_E_DEVICE_INVALIDATED,
                         "the device went away"},
        CheckFailureCase{"AccessDenied", FakeCall::kActivate, E_ACCESSDENIED, "microphone"},
        CheckFailureCase{"NoUsableChannelCount", FakeCall::kGetMixFormat, E_INVALIDARG,
                         "channel count"},
        CheckFailureCase{"Unknown", FakeCall::kSetEventHandle, E_FAIL, nullptr}),
    [](const ::testing::TestParamInfo<CheckFailureCase>& info) { return info.param.name; });

// IsFormatSupported returning S_FALSE, a success code that offers a closest match, still counts as
// a refused format. The sentence uses the singular "1 channel".
TEST_F(EndpointsRunTest, AClosestMatchInsteadOfTheFormatIsRefusalToo) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{app}", 1).formatSupport = S_FALSE;
  const RunResult result = Run({L"--json"});
  EXPECT_NE(result.output.find("\"check\":\"0x88890008\",\"advice\":\"the endpoint does not take "
                               "16-bit 48000 Hz with its own 1 channel (its mix format is 32-bit "
                               "float, 44100 Hz, 1 channel)"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.status, 1);
  ExpectReleasedUnstarted();
}

// Why a run would not start, in the summary of both forms, and the status.
struct SummaryCase {
  const char* name;
  std::vector<std::pair<std::wstring, WORD>> endpoints;  // friendly name, channels
  // Empty when nothing fails system-wide.
  std::optional<FakeCall> systemFailure;                 // fails with AUDCLNT_E_SERVICE_NOT_RUNNING
  const char* failure;
  const char* advice;     // how the line under the failure begins
  // Zero means no endpoint refuses, because the endpoints are numbered from 1.
  int refusesFormat = 0;  // the endpoint (1-based, in the order above) that offers a closest match
};

class SummaryTest : public EndpointsRunTest, public ::testing::WithParamInterface<SummaryCase> {};

// Each case runs twice on the same fake, first as a table and then with --json, and both forms
// must name the same failure with status 1.
TEST_P(SummaryTest, NamesTheOneReasonARunWouldNotStart) {
  const SummaryCase& summary = GetParam();
  int index = 0;
  for (const auto& [name, channels] : summary.endpoints) {
    testing::FakeEndpointScript& endpoint =
        system_.AddEndpoint(name, L"{" + std::to_wstring(++index) + L"}", channels);
    if (index == summary.refusesFormat) endpoint.formatSupport = S_FALSE;
  }
  if (summary.systemFailure) {
    // This failure applies to the whole system, not to one endpoint.
    system_.failures[*summary.systemFailure] = AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  const RunResult table = Run({});
  EXPECT_NE(table.output.find("\nA run would not start: " + std::string(summary.failure) +
                              "\n    " + summary.advice),
            std::string::npos)
      << table.output;
  // With no endpoint at all, the table says so instead of its heading.
  if (summary.endpoints.empty()) {
    EXPECT_NE(table.output.find("\n(no active capture endpoint)\n"), std::string::npos)
        << table.output;
  }
  EXPECT_EQ(table.status, 1);
  const RunResult json = Run({L"--json"});
  EXPECT_NE(json.output.find(",\"failure\":\"" + std::string(summary.failure) + "\""),
            std::string::npos)
      << json.output;
  EXPECT_EQ(json.status, 1);
}

// Slot 0 does not make an application endpoint. "1 Output (2)" still reads as slot 1. For
// TooManyChannels, 65533+1 plus the 2 announcement channels makes 65536, one over 65535, so the
// endpoint that crosses the limit, slot 2, is the one named.
INSTANTIATE_TEST_SUITE_P(
    Reasons, SummaryTest,
    ::testing::Values(
        SummaryCase{"NoEndpointAtAll",
                    {},
                    std::nullopt,
                    "VelmoraDSP endpoint enumeration failed: 0x80070490",
                    "no active capture endpoint is named \"VelmoraDSP Application <slot> Output\""},
        SummaryCase{"NoApplicationEndpoint",
                    {{L"Line In", 2}, {L"VelmoraDSP Application 0 Output", 2}},
                    std::nullopt,
                    "VelmoraDSP endpoint enumeration failed: 0x80070490",
                    "no active capture endpoint is named \"VelmoraDSP Application <slot> Output\""},
        SummaryCase{"SharedSlot",
                    {{L"VelmoraDSP Application 01 Output", 2},
                     {L"VelmoraDSP Application 2 Output", 2},
                     {L"VelmoraDSP Application 1 Output (2)", 2}},
                    std::nullopt,
                    "VelmoraDSP endpoint enumeration failed: 0x80070034",
                    "slot 1 is taken by both \"VelmoraDSP Application 01 Output\" and \"VelmoraDSP "
                    "Application 1 Output (2)\""},
        SummaryCase{"ListingFails",
                    {{L"VelmoraDSP Application 1 Output", 2}},
                    FakeCall::kEnumAudioEndpoints,
                    "VelmoraDSP endpoint enumeration failed: 0x88890010",
                    "the Windows Audio service is not running"},
        // The frame's limit counts the two announcement channels too.
        SummaryCase{
            "TooManyChannels",
            {{L"VelmoraDSP Application 1 Output", 65533}, {L"VelmoraDSP Application 2 Output", 1}},
            std::nullopt,
            "Capture endpoint initialization failed: 0x80070216",
            "slot 2, \"VelmoraDSP Application 2 Output\": the channels of the application "
            "endpoints add up to more than 65535"},
        // A run opens the endpoint before it counts its channels: the refused
        // format is what it reports.
        SummaryCase{
            "TooManyChannelsFromAnEndpointThatWouldNotOpen",
            {{L"VelmoraDSP Application 1 Output", 65533}, {L"VelmoraDSP Application 2 Output", 1}},
            std::nullopt,
            "Capture endpoint initialization failed: 0x88890008",
            "slot 2, \"VelmoraDSP Application 2 Output\": ",
            2}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

// Both names read as slot 1, so each row is followed by the same note line. "{b}" sorts first, so
// its note is followed by the "{a}" row, and the note under "{a}" ends the table with a blank
// line.
TEST_F(EndpointsRunTest, SharedSlotRowsSayWhy) {
  system_.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{a}");
  system_.AddEndpoint(L"VelmoraDSP Application 01 Output", L"{b}");
  const RunResult result = Run({});
  const std::string note =
      "    another application endpoint has the same slot: a run refuses both (0x80070034) until "
      "one is renamed\n";
  EXPECT_NE(result.output.find("{b}  ok\n" + note + "slot 1 "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("{a}  ok\n" + note + "\n"), std::string::npos) << result.output;
}

// Memory that runs out anywhere in the survey ends it either with the report
// of the survey's failure or with an answer (a check that failed for it, or a
// sort that did without its buffer); never silently, and with everything
// released.
TEST_F(EndpointsRunTest, MemoryRunningOutAnywhereEndsWithAReportOrAnAnswer) {
  // The same script sets up every run, so each run makes the same allocations in the same order
  // until memory runs out.
  const auto script = [](FakeAudioSystem& system) {
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", L"{0.0.1.00000000}.{application}");
    system.AddEndpoint(L"Microphone (High Definition Audio Device)", L"{0.0.1.00000000}.{mic}");
  };
  script(system_);
  std::size_t allocations = 0;
  testing::WithCapturedStreams([&](const StandardStreams& streams) {
    const testing::AllocationCounter counter;
    const int status = RunEndpoints({}, streams, system_);
    allocations = counter.Count();
    return status;
  });
  // The first run counts the allocations of a whole survey; there must be enough of them for the
  // loop below to exercise many points.
  ASSERT_GT(allocations, 10u);
  // Each pass gives the counter a different k and a fresh fake, so memory runs out at a different
  // point of the run each time.
  for (std::size_t k = 1; k <= allocations; ++k) {
    FakeAudioSystem system;
    script(system);
    const RunResult result = testing::WithCapturedStreams([&](const StandardStreams& streams) {
      const testing::AllocationCounter counter(k);
      return RunEndpoints({}, streams, system);
    });
    const std::string context = "allocation " + std::to_string(k);
    // No output means the run gave up before printing anything; the only accepted report is then
    // the survey failure with status 1.
    if (result.output.empty()) {
      EXPECT_EQ(result.error, "Endpoint survey failed: 0x8007000E\n") << context;
      EXPECT_EQ(result.status, 1) << context;
    } else {
      // Otherwise the run gave an answer, and its status is not checked, because a check that
      // failed for lack of memory can make the status 1.
      EXPECT_EQ(result.error, "") << context;
    }
    // Every pass, whether it reported or answered, must release everything before COM goes.
    EXPECT_TRUE(system.EverythingReleasedBeforeComWent()) << context;
  }
}

// Options are matched exactly: an unknown option, a repeated --json, upper-case --JSON and a short
// -h each print the usage line on standard error with status 2.
TEST_F(EndpointsRunTest, CommandLineRefusalsHelpAndVersionNeedNoAudioSystem) {
  for (const std::vector<std::wstring>& refused :
       {std::vector<std::wstring>{L"--list"}, {L"--json", L"--json"}, {L"--JSON"}, {L"-h"}}) {
    const RunResult result = Run(refused);
    EXPECT_EQ(result.error, "Usage: velmoravad-endpoints [--json] | --help | --version\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
  }
  const RunResult help = Run({L"--help"});
  EXPECT_EQ(help.output.rfind("Usage: velmoravad-endpoints [--json] | --help | --version\n", 0),
            0u);
  EXPECT_NE(help.output.find("Exit status: 0 when a run"), std::string::npos);
  EXPECT_EQ(help.status, 0);
  const RunResult version = Run({L"--version"});
  EXPECT_EQ(version.output, std::string("velmoravad-endpoints ") + kVersion + "\n");
  EXPECT_EQ(version.status, 0);
  // None of these runs initialized COM, so command-line handling comes before any use of the audio
  // system.
  EXPECT_EQ(system_.comInitializations, 0);
}

TEST_F(EndpointsRunTest, ComThatCannotStartIsReported) {
  system_.failures[FakeCall::kCoInitializeEx] = RPC_E_CHANGED_MODE;
  const RunResult result = Run({});
  EXPECT_EQ(result.error, "CoInitializeEx failed: 0x80010106\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 1);
  // Even when COM does not start, nothing may be left unreleased.
  EXPECT_TRUE(system_.EverythingReleasedBeforeComWent());
}

}  // namespace
}  // namespace velmoravad
