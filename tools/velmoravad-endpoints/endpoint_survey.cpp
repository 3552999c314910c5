#include "velmoravad-endpoints/endpoint_survey.h"

#include <algorithm>
#include <tuple>

#include "base/hresult.h"
#include "capture/endpoint_discovery.h"
#include "velmoravad-endpoints/mix_format_text.h"

namespace velmoravad {
namespace {

constexpr char kSharedSlotNote[] =
    "another application endpoint has the same slot: a run refuses both (0x80070034) until one "
    "is renamed";

// Application endpoints first, by slot, then the others; names, then ids, after that.
bool ListedBefore(const CaptureEndpoint& left, const CaptureEndpoint& right) {
  const bool leftCounts = left.Slot() >= 1;
  const bool rightCounts = right.Slot() >= 1;
  if (leftCounts != rightCounts) return leftCounts;
  if (left.Slot() != right.Slot()) return left.Slot() < right.Slot();
  return std::tie(left.FriendlyName(), left.EndpointId()) <
         std::tie(right.FriendlyName(), right.EndpointId());
}

// Sets up the stream of `role` as a run would, and notes the result, the
// channel count and, when the format was refused, the endpoint's own mix format.
void OpenAsARunWould(AudioSystem& audioSystem, CaptureEndpoint& endpoint, CaptureRole role,
                     SurveyedEndpoint& row) {
  row.check = endpoint.OpenCaptureStream(audioSystem, role);
  row.channels = endpoint.Channels();
  if (row.check == AUDCLNT_E_UNSUPPORTED_FORMAT) row.mixFormat = DescribeMixFormat(endpoint);
}

// An application endpoint's set-up, on the listed device; the record goes, and
// its stream with it, when this returns.
void CheckApplicationEndpoint(AudioSystem& audioSystem, CaptureEndpoint listed,
                              SurveyedEndpoint& row) {
  OpenAsARunWould(audioSystem, listed, CaptureRole::kApplicationEndpoint, row);
}

// What --live-input-id with this endpoint's id does: the lookup, then the
// live input's set-up.
void CheckLiveInput(AudioSystem& audioSystem, const CaptureEndpoint& listed,
                    SurveyedEndpoint& row) {
  CaptureEndpoint liveInput;
  row.check = FindEndpointById(audioSystem, listed.EndpointId(), liveInput);
  if (!Failed(row.check)) OpenAsARunWould(audioSystem, liveInput, CaptureRole::kLiveInput, row);
}

void NoteSharedSlots(std::vector<SurveyedEndpoint>& rows) {
  for (SurveyedEndpoint& row : rows) {
    const auto sameSlot = std::count_if(
        rows.begin(), rows.end(),
        [&](const SurveyedEndpoint& other) { return row.slot >= 1 && other.slot == row.slot; });
    if (sameSlot > 1) row.note = kSharedSlotNote;
  }
}

// What a run's discovery gives, and with a shared slot the two names it meets.
void Discover(AudioSystem& audioSystem, Survey& survey) {
  EndpointList applicationEndpoints;
  survey.discovery = EnumerateApplicationEndpoints(audioSystem, applicationEndpoints);
  if (survey.discovery != kDuplicateSlot) return;
  const auto shared = FindSharedSlot(applicationEndpoints);
  if (shared == applicationEndpoints.end()) return;
  survey.sharedSlotNames[0] = shared[0].FriendlyName();
  survey.sharedSlotNames[1] = shared[1].FriendlyName();
}

}  // namespace

Survey SurveyEndpoints(AudioSystem& audioSystem) {
  Survey survey;
  EndpointList listed;
  // The listing makes the very calls of a run's discovery, so its failure is
  // the one a run would stop with.
  survey.discovery = EnumerateCaptureEndpoints(audioSystem, listed);
  if (Failed(survey.discovery)) return survey;
  Discover(audioSystem, survey);

  std::stable_sort(listed.begin(), listed.end(), ListedBefore);
  for (CaptureEndpoint& endpoint : listed) {
    SurveyedEndpoint& row = survey.endpoints.emplace_back();
    row.slot = endpoint.Slot();
    row.friendlyName = endpoint.FriendlyName();
    row.endpointId = endpoint.EndpointId();
    if (endpoint.Slot() >= 1) {
      CheckApplicationEndpoint(audioSystem, std::move(endpoint), row);
    } else {
      row.note = ApplicationNameMiss(endpoint.FriendlyName().c_str());
      CheckLiveInput(audioSystem, endpoint, row);
    }
  }
  NoteSharedSlots(survey.endpoints);
  return survey;
}

}  // namespace velmoravad
