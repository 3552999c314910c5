/*
 * Drives one velmoravad-endpoints run: the command line picks a table, JSON, help or version. Help
 * and version are answered before COM is touched, and only a survey request joins COM through
 * ComScope. SurveyAndReport builds the survey, the verdict and the formatted text before anything
 * is written, so standard output gets either the whole report or nothing. The exit status follows
 * the verdict, not each endpoint's own check.
 */
#include "velmoravad-endpoints/endpoints_run.h"

#include <optional>

#include "base/hresult.h"
#include "capture/audio_system.h"
#include "common/version.h"
#include "velmoravad-endpoints/endpoint_survey.h"
#include "velmoravad-endpoints/run_verdict.h"
#include "velmoravad-endpoints/survey_json.h"
#include "velmoravad-endpoints/survey_table.h"

namespace velmoravad {
namespace {

constexpr char kHelpText[] =
    "\n"
    "Lists every active capture endpoint as velmoravad-aggregate takes it: an application\n"
    "endpoint (\"VelmoraDSP Application <slot> Output\") or a possible live input, with its\n"
    "channels, friendly name and endpoint id (the text to give --live-input-id). Then sets\n"
    "up, for each one, the stream a run would (exclusive for the application endpoints,\n"
    "shared for the others), releases it without starting it, and says what a run would\n"
    "produce or the one reason it would not start.\n"
    "\n"
    "  --json     one JSON document instead of the table\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 when a run would open every application endpoint, 1 when it would not,\n"
    "2 for the usage line.\n";

enum class Request { kTable, kJson, kHelp, kVersion };

// Takes at most one argument. Two or more, even a repeated --json, give nullopt, and so does any
// unknown word; the caller answers nullopt with the usage line and kExitRefused.
std::optional<Request> ParseRequest(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return Request::kTable;
  if (arguments.size() > 1) return std::nullopt;
  if (arguments[0] == L"--json") return Request::kJson;
  if (arguments[0] == L"--help") return Request::kHelp;
  if (arguments[0] == L"--version") return Request::kVersion;
  return std::nullopt;
}

// Surveys the endpoints and writes the result; COM is initialised.
int SurveyAndReport(AudioSystem& audioSystem, bool json, const StandardStreams& streams) {
  std::string text;
  bool runOpens = false;
  // The lambda itself always returns S_OK, so a failed result can only come from CatchOutOfMemory,
  // and then `text` is never written.
  const HRESULT result = CatchOutOfMemory([&] {
    const Survey survey = SurveyEndpoints(audioSystem);
    const RunVerdict verdict = JudgeRun(survey);
    text = json ? FormatSurveyJson(survey, verdict) : FormatSurveyTable(survey, verdict);
    runOpens = verdict.RunOpens();
    return S_OK;
  });
  if (Failed(result)) {
    WriteText(streams.error, FailureReport("Endpoint survey", result).Text());
    return kExitFailure;
  }
  WriteText(streams.output, text);
  // A survey that succeeded still exits with kExitFailure when the verdict says some application
  // endpoint would not open.
  return runOpens ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunEndpoints(const std::vector<std::wstring>& arguments, const StandardStreams& streams,
                 AudioSystem& audioSystem) {
  const std::optional<Request> request = ParseRequest(arguments);
  if (!request) {
    WriteText(streams.error, kEndpointsUsageLine);
    return kExitRefused;
  }
  if (*request == Request::kHelp) {
    WriteText(streams.output, std::string(kEndpointsUsageLine) + kHelpText);
    return kExitSuccess;
  }
  if (*request == Request::kVersion) {
    WriteText(streams.output, std::string("velmoravad-endpoints ") + kVersion + "\n");
    return kExitSuccess;
  }
  // COM stays joined for as long as `com` lives, so the survey runs inside it and COM is left only
  // after the report is written.
  const ComScope com(audioSystem);
  if (Failed(com.Result())) {
    WriteText(streams.error, FailureReport("CoInitializeEx", com.Result()).Text());
    return kExitFailure;
  }
  return SurveyAndReport(audioSystem, *request == Request::kJson, streams);
}

}  // namespace velmoravad
