/*
 * Replays a run's order over the survey. A failed discovery comes first; after that, the first
 * application endpoint in survey order whose set-up failed, or whose channels the tally refuses,
 * decides the verdict. Live inputs are skipped.
 */
#include "velmoravad-endpoints/run_verdict.h"

#include "base/hresult.h"

namespace velmoravad {
namespace {

RunVerdict Fails(RunStep step, HRESULT result, const SurveyedEndpoint* endpoint) {
  RunVerdict verdict;
  verdict.result = result;
  verdict.step = step;
  verdict.endpoint = endpoint;
  return verdict;
}

}  // namespace

RunVerdict JudgeRun(const Survey& survey) {
  if (Failed(survey.discovery))
    return Fails(RunStep::kEndpointEnumeration, survey.discovery, nullptr);
  RunVerdict verdict;
  for (const SurveyedEndpoint& endpoint : survey.endpoints) {
    if (endpoint.slot < 1) continue;
    HRESULT result = endpoint.check;
    // Only endpoints whose set-up succeeded are added to the tally.
    if (!Failed(result)) result = verdict.tallies.AddApplicationEndpoint(endpoint.channels);
    if (Failed(result)) return Fails(RunStep::kEndpointInitialization, result, &endpoint);
  }
  return verdict;
}

}  // namespace velmoravad
