// Every failure path, systematically: a run is made once to count the calls it
// makes into the audio system, standard output and the scheduler, and the
// allocations it makes; then it is made again for every k with call k (or
// allocation k) failing. Each time the run must end the way that call's failure
// calls for — one report with the right label and code, or the ending of a
// failure that is not reported — with every reference released once, before
// COM goes.
#include "common/allocation_counter.h"
#include "driver/in_process_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace velmoravad {
namespace {

using std::chrono::milliseconds;
using testing::FakeAudioSystem;
using testing::FakeCall;
using testing::OutputCall;
using testing::RunResult;

const std::wstring kIdPrefix = L"{0.0.1.00000000}.{7d1a5b2c-0000-4000-8000-";
const std::wstring kMicrophone = kIdPrefix + L"microphone}";

struct Scenario {
  const char* name;
  std::vector<std::wstring> arguments;
};
void PrintTo(const Scenario& scenario, std::ostream* stream) { *stream << scenario.name; }

// One call of a run that can fail, whichever simulated part of the platform it
// went to: the audio system, standard output, or the scheduler's registration.
struct SchedulerRegistration {};
using RunCall = std::variant<FakeCall, OutputCall, SchedulerRegistration>;

// The run's calls that can fail, numbered in call order from 1; call `failAt`
// fails (none for 0).
struct CallSequence {
  bool Next(RunCall call) {
    calls.push_back(call);
    return calls.size() == failAt;
  }
  std::vector<RunCall> calls;
  std::size_t failAt = 0;
};

// Two application endpoints, a capture endpoint that is none, and the live
// input; a packet for each during the flush and another after it.
struct ScriptedRun {
  explicit ScriptedRun(std::size_t failAt = 0) {
    sequence.failAt = failAt;
    system.failCall = [this](FakeCall call) { return sequence.Next(call); };
    platform.output.failCall = [this](OutputCall call) { return sequence.Next(call); };
    platform.scheduler.failRegistration = [this] { return sequence.Next(SchedulerRegistration{}); };
    // Ids as long as Windows' own, so that copying one allocates.
    system.AddEndpoint(L"VelmoraDSP Application 2 Output", kIdPrefix + L"app2}", 1);
    system.AddEndpoint(L"Line In (High Definition Audio Device)", kIdPrefix + L"line}", 2);
    system.AddEndpoint(L"VelmoraDSP Application 1 Output", kIdPrefix + L"app1}", 2);
    system.AddEndpoint(L"Microphone (High Definition Audio Device)", kMicrophone, 1);
    platform.clock.shortestWait = milliseconds(500);  // a flush of five passes
    for (const milliseconds time : {milliseconds(1200), milliseconds(2501)}) {
      platform.clock.At(time, [this] {
        for (testing::FakeEndpointScript* endpoint : system.Endpoints()) {
          endpoint->QueuePacket(
              std::vector<std::int16_t>(std::size_t{2} * endpoint->mixChannels, 5));
        }
      });
    }
  }

  RunResult Run(const Scenario& scenario, testing::AllocationCounting counting = {}) {
    return testing::RunInProcess(scenario.arguments, platform.Get(), counting);
  }

  CallSequence sequence;
  testing::FakePlatform platform;
  FakeAudioSystem& system = platform.audioSystem;
};

// How a run ends when a call fails: its report (empty for none) and status.
struct Ending {
  std::string report;
  int status;
};

const Ending kNotReported{"", kExitSuccess};

Ending Reported(RunStep step, HRESULT result = FakeAudioSystem::kInjectedFailure) {
  return {std::string(StepFailure(step, result).Text()), kExitFailure};
}

// Where a run is: its discovery makes the first enumerator (and the
// application endpoints are opened after it), the live input's lookup the
// second; the ticks begin with the loop thread's registration.
struct RunStage {
  int enumerators = 0;
  bool ticking = false;
};

Ending EndingOf(FakeCall call, const RunStage& stage) {
  const bool lookup = stage.enumerators >= 2;
  switch (call) {
    case FakeCall::kCoInitializeEx:
      return Reported(RunStep::kComInitialization);
    case FakeCall::kCoCreateInstance:
    case FakeCall::kEnumAudioEndpoints:
    case FakeCall::kGetCount:
    case FakeCall::kItem:
    case FakeCall::kGetDevice:
    case FakeCall::kOpenPropertyStore:
    case FakeCall::kGetValue:
    case FakeCall::kGetId:
      return Reported(lookup ? RunStep::kLiveInputLookup : RunStep::kEndpointEnumeration);
    case FakeCall::kActivate:
    case FakeCall::kGetMixFormat:
    case FakeCall::kIsFormatSupported:
    case FakeCall::kInitialize:
    case FakeCall::kSetEventHandle:
    case FakeCall::kGetService:
      return Reported(lookup ? RunStep::kLiveInputInitialization
                             : RunStep::kEndpointInitialization);
    case FakeCall::kCreateEventW:  // leaves its Win32 error
      return Reported(lookup ? RunStep::kLiveInputInitialization : RunStep::kEndpointInitialization,
                      HresultFromWin32(ERROR_NOT_ENOUGH_MEMORY));
    case FakeCall::kStart:
      return Reported(RunStep::kCaptureStart);
    case FakeCall::kGetNextPacketSize:
    case FakeCall::kGetBuffer:
    case FakeCall::kReleaseBuffer:
      return Reported(stage.ticking ? RunStep::kCaptureRead : RunStep::kStartupFlush);
    case FakeCall::kStop:            // its failure changes nothing
    case FakeCall::kCoUninitialize:  // these two cannot fail
    case FakeCall::kRelease:
      return kNotReported;
  }
  return {"an unknown call", -1};
}

Ending EndingOf(OutputCall call) {
  switch (call) {
    case OutputCall::kSetBinaryMode:  // leaves ERROR_INVALID_HANDLE
      return Reported(RunStep::kBinaryMode, HresultFromWin32(ERROR_INVALID_HANDLE));
    case OutputCall::kWrite:  // a short write: the reader has gone
      return kNotReported;
  }
  return {"an unknown call", -1};
}

// The ending that the failure of each call of a clean run calls for.
std::vector<Ending> EndingsOfFailures(const std::vector<RunCall>& calls) {
  std::vector<Ending> endings;
  RunStage stage;
  for (const RunCall& call : calls) {
    if (const auto* audio = std::get_if<FakeCall>(&call)) {
      if (*audio == FakeCall::kCoCreateInstance) ++stage.enumerators;
      endings.push_back(EndingOf(*audio, stage));
    } else if (const auto* output = std::get_if<OutputCall>(&call)) {
      endings.push_back(EndingOf(*output));
    } else {
      stage.ticking = true;
      endings.push_back(kNotReported);  // the loop runs at normal priority
    }
  }
  return endings;
}

std::string NameOf(const RunCall& call) {
  if (const auto* audio = std::get_if<FakeCall>(&call)) return testing::FakeCallName(*audio);
  if (const auto* output = std::get_if<OutputCall>(&call)) {
    return *output == OutputCall::kWrite ? "fwrite" : "_setmode";
  }
  return "AvSetMmThreadCharacteristicsW";
}

// The lines of `text` that are failure reports.
std::vector<std::string> Reports(const std::string& text) {
  std::vector<std::string> reports;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1);
    const std::string line = text.substr(start, end - start + 1);
    if (line.find(" failed: 0x") != std::string::npos) reports.push_back(line);
    start = end + 1;
  }
  return reports;
}

class FailureInjectionTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(FailureInjectionTest, EveryCallFailingInTurnEndsTheRunAsItsFailureCallsFor) {
  ScriptedRun clean;
  const RunResult cleanResult = clean.Run(GetParam());
  ASSERT_EQ(cleanResult.status, 0) << cleanResult.error;
  const std::vector<Ending> endings = EndingsOfFailures(clean.sequence.calls);
  ASSERT_GT(endings.size(), 20u);
  RecordProperty("injected_calls", static_cast<int>(endings.size()));

  for (std::size_t k = 1; k <= endings.size(); ++k) {
    ScriptedRun failing(k);
    const RunResult result = failing.Run(GetParam());
    const std::string context =
        "call " + std::to_string(k) + " " + NameOf(clean.sequence.calls[k - 1]);
    const Ending& expected = endings[k - 1];
    EXPECT_EQ(result.status, expected.status) << context << "\n" << result.error;
    if (expected.report.empty()) {
      EXPECT_TRUE(Reports(result.error).empty()) << context << "\n" << result.error;
    } else {
      EXPECT_EQ(Reports(result.error), std::vector<std::string>{expected.report}) << context;
      EXPECT_TRUE(result.error.size() >= expected.report.size() &&
                  result.error.compare(result.error.size() - expected.report.size(),
                                       std::string::npos, expected.report) == 0)
          << context << ": the report is not the last line\n"
          << result.error;
    }
    EXPECT_TRUE(failing.system.EverythingReleasedBeforeComWent()) << context;
  }
}

// Memory that runs out at any allocation of the run: one report of the step it
// happened in, with E_OUTOFMEMORY, status 1 and everything released; never an
// exception out of the run.
TEST_P(FailureInjectionTest, EveryAllocationFailingInTurnIsReportedAsOutOfMemory) {
  std::size_t allocations = 0;
  ScriptedRun clean;
  // The announcement source's allocations come after the flush and before the
  // loop's block, the last allocation before the first tick.
  std::size_t flushEnd = 0;
  std::size_t firstTick = 0;
  clean.platform.clock.At(milliseconds(2500),
                          [&] { flushEnd = testing::AllocationsCountedSoFar(); });
  clean.platform.clock.At(milliseconds(2501),
                          [&] { firstTick = testing::AllocationsCountedSoFar(); });
  ASSERT_EQ(clean.Run(GetParam(), {std::nullopt, &allocations}).status, 0);
  ASSERT_GT(allocations, 5u);
  RecordProperty("injected_allocations", static_cast<int>(allocations));

  for (std::size_t k = 1; k <= allocations; ++k) {
    ScriptedRun failing;
    const RunResult result = failing.Run(GetParam(), {k, nullptr});
    const std::string context = "allocation " + std::to_string(k);
    EXPECT_TRUE(failing.system.EverythingReleasedBeforeComWent()) << context;
    if (k > flushEnd && k < firstTick) {
      // No announcement source, or one without its thread: silent channels.
      EXPECT_EQ(result.status, 0) << context << "\n" << result.error;
      EXPECT_TRUE(Reports(result.error).empty()) << context << "\n" << result.error;
      continue;
    }
    EXPECT_EQ(result.status, 1) << context << "\n" << result.error;
    const std::vector<std::string> reports = Reports(result.error);
    ASSERT_EQ(reports.size(), 1u) << context << "\n" << result.error;
    EXPECT_NE(reports[0].find(" failed: 0x8007000E\n"), std::string::npos) << context << reports[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailureInjectionTest,
    ::testing::Values(Scenario{"list", {L"--list", L"--live-input-id", kMicrophone}},
                      Scenario{"stream", {L"--live-input-id", kMicrophone}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace velmoravad
