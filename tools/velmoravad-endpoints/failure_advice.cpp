/*
 * Turns the survey's HRESULTs into text: CodeText gives a code in hex, CheckAdvice gives one line
 * of advice for a failed stream set-up, and VerdictAdvice gives the advice under a whole run's
 * verdict. The table and JSON formatters both call these. The NameQuote they pass decides how a
 * friendly name appears inside the advice, so the same sentence serves both outputs.
 */
#include "velmoravad-endpoints/failure_advice.h"

#include <cstdint>
#include <cstdio>

#include "base/hresult.h"
#include "capture/endpoint_discovery.h"

namespace velmoravad {
namespace {

std::string UnsupportedFormatAdvice(const SurveyedEndpoint& endpoint) {
  std::string advice = "the endpoint does not take 16-bit 48000 Hz with its own " +
                       std::to_string(endpoint.channels) +
                       (endpoint.channels == 1 ? " channel" : " channels");
  // The mix format is only described when the set-up refused the format. With one channel and no
  // readable mix format, the advice goes straight from "its own 1 channel" to the settings hint.
  if (!endpoint.mixFormat.empty()) advice += " (its mix format is " + endpoint.mixFormat + ")";
  return advice +
         ": set its Default Format to 16 bit, 48000 Hz (Sound settings, the device's "
         "Properties, Advanced)";
}

std::string SharedSlotAdvice(const Survey& survey, NameQuote quote) {
  // The slot number is parsed from the first of the two names Discover stored.
  const std::int32_t slot = ParseApplicationSlot(survey.sharedSlotNames[0].c_str());
  return "slot " + std::to_string(slot) + " is taken by both \"" +
         quote(survey.sharedSlotNames[0]) + "\" and \"" + quote(survey.sharedSlotNames[1]) +
         "\": rename one of them";
}

}  // namespace

std::string CodeText(HRESULT code) {
  // Room for "0x", eight hex digits and the terminating null. The cast to an unsigned 32-bit value
  // prints a failure code without a sign, so -1 shows as 0xFFFFFFFF.
  char text[sizeof "0x12345678"];
  std::snprintf(text, sizeof text, "0x%08lX",
                static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
  return text;
}

std::string CheckAdvice(HRESULT code, const SurveyedEndpoint& endpoint) {
  switch (code) {
    case AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED:
      return "exclusive mode is switched off for this device: in Sound settings open the "
             "device's Properties, Advanced, and tick \"Allow applications to take exclusive "
             "control of this device\"";
    case AUDCLNT_E_DEVICE_IN_USE:
      return "another program holds the device in exclusive mode: close it (or the "
             "velmoravad-aggregate already running) and check again";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
      return UnsupportedFormatAdvice(endpoint);
    case AUDCLNT_E_DEVICE_INVALIDATED:
      return "the device went away (unplugged, disabled or its driver restarted): connect or "
             "enable it and check again";
    case E_ACCESSDENIED:
      return "access denied: allow desktop apps to use the microphone in Windows' privacy "
             "settings (Privacy, Microphone)";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return "the Windows Audio service is not running: start it and check again";
    case E_INVALIDARG:
      return "the audio system gives no usable friendly name or channel count for this endpoint";
    case E_OUTOFMEMORY:
      return "memory ran out during the check: close other programs and check again";
    // An empty string means no advice for this code, and each caller supplies its own fallback:
    // VerdictAdvice uses a generic sentence, and the JSON output uses null.
    default:
      return {};
  }
}

std::string VerdictAdvice(const RunVerdict& verdict, const Survey& survey, NameQuote quote) {
  if (verdict.endpoint != nullptr) {
    const std::string where = "slot " + std::to_string(verdict.endpoint->slot) + ", \"" +
                              quote(verdict.endpoint->friendlyName) + "\": ";
    // Checked before CheckAdvice because this result comes from the channel tally, not from the
    // stream set-up, and CheckAdvice has no case for it.
    if (verdict.result == kChannelCountOverflow) {
      return where + "the channels of the application endpoints add up to more than 65535";
    }
    const std::string advice = CheckAdvice(verdict.result, *verdict.endpoint);
    return where + (advice.empty() ? "the stream could not be set up" : advice);
  }
  if (verdict.result == kNoApplicationEndpoint) {
    return "no active capture endpoint is named \"VelmoraDSP Application <slot> Output\": name "
           "the endpoints of VelmoraDSP's applications so (see the notes above), or enable them";
  }
  if (verdict.result == kDuplicateSlot) return SharedSlotAdvice(survey, quote);
  // Any other failure without an endpoint gets the set-up advice for its code, looked up with a
  // default-constructed row.
  return CheckAdvice(verdict.result, SurveyedEndpoint{});
}

}  // namespace velmoravad
