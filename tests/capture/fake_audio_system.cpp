/*
 * Implements the scriptable fake. Endpoint scripts and simulated objects are owned through
 * unique_ptr by the system, so references given to tests and pointers given to code stay valid for
 * its lifetime. Every simulated call goes through FailureFor, or through Record when it cannot
 * fail; these append to calls and pick the scripted result. HeldReferences sums the reference
 * counts of every object made, and EverythingReleasedBeforeComWent combines that sum with the COM
 * counters for the end-of-test check.
 */
#include "capture/fake_audio_system.h"

#include "capture/fake_com_object.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace velmoravad::testing {

void FakeEndpointScript::QueuePacket(std::vector<std::int16_t> samples, DWORD otherFlags) {
  FakePacket packet;
  // Frames are the sample count divided by the channel count at queue time, truncating: 5 samples
  // over 2 channels give 2 frames, while all 5 samples stay in the packet.
  packet.frames = static_cast<UINT32>(samples.size() / mixChannels);
  packet.samples = std::move(samples);
  packet.otherFlags = otherFlags;
  packets.push_back(std::move(packet));
}

void FakeEndpointScript::QueuePacketWithoutData(UINT32 frames) {
  FakePacket packet;
  packet.frames = frames;
  packets.push_back(std::move(packet));
}

// The filler count is widened to size_t before multiplying by mixChannels, so a large frame count
// does not wrap in 32 bits.
void FakeEndpointScript::QueueSilentPacket(UINT32 frames) {
  FakePacket packet;
  packet.frames = frames;
  packet.silent = true;
  // Data that must not be read: a silent packet is zeros whatever it holds.
  packet.samples.assign(std::size_t{frames} * mixChannels, 0x5A5A);
  packets.push_back(std::move(packet));
}

FakeAudioSystem::FakeAudioSystem() = default;
FakeAudioSystem::~FakeAudioSystem() = default;

// Each script sits behind its own unique_ptr, so the returned reference survives later AddEndpoint
// calls. A new endpoint starts active, as capture, with a string name.
FakeEndpointScript& FakeAudioSystem::AddEndpoint(std::wstring friendlyName, std::wstring id,
                                                 WORD channels) {
  auto endpoint = std::make_unique<FakeEndpointScript>();
  endpoint->friendlyName = std::move(friendlyName);
  endpoint->id = std::move(id);
  endpoint->mixChannels = channels;
  endpoints_.push_back(std::move(endpoint));
  return *endpoints_.back();
}

// Pointers come in adding order, so index 1 is the second endpoint added.
std::vector<FakeEndpointScript*> FakeAudioSystem::Endpoints() {
  std::vector<FakeEndpointScript*> all;
  for (auto& endpoint : endpoints_) all.push_back(endpoint.get());
  return all;
}

HRESULT FakeAudioSystem::InitializeCom() {
  const NotCounted bookkeeping;
  const HRESULT failure = FailureFor(nullptr, FakeCall::kCoInitializeEx);
  if (failure != S_OK) return failure;
  // Counted only on success, so a failed initialisation needs no matching uninitialise for the
  // release check.
  ++comInitializations;
  return S_OK;
}

void FakeAudioSystem::UninitializeCom() {
  const NotCounted bookkeeping;
  Record(nullptr, FakeCall::kCoUninitialize);
  ++comUninitializations;
  // A snapshot is taken at each uninitialise; the release check requires it to be zero.
  referencesHeldAtUninitialize = HeldReferences();
}

HRESULT FakeAudioSystem::CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) {
  const NotCounted bookkeeping;
  *enumerator = nullptr;
  const HRESULT failure = FailureFor(nullptr, FakeCall::kCoCreateInstance);
  if (failure != S_OK) return failure;
  *enumerator = MakeFakeDeviceEnumerator(*this);
  return S_OK;
}

HANDLE FakeAudioSystem::CreateCaptureEvent() {
  const NotCounted bookkeeping;
  // On an injected failure, the last error is set for a caller reading GetLastError. Otherwise the
  // result is a real unnamed auto-reset event, initially unsignalled.
  if (Failed(FailureFor(nullptr, FakeCall::kCreateEventW))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

std::vector<FakeCallRecord> FakeAudioSystem::CallsOf(FakeCall call) const {
  std::vector<FakeCallRecord> matching;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
               [call](const FakeCallRecord& record) { return record.call == call; });
  return matching;
}

std::vector<std::string> FakeAudioSystem::ArgumentsOf(FakeCall call) const {
  std::vector<std::string> arguments;
  for (const FakeCallRecord& record : CallsOf(call)) arguments.push_back(record.arguments);
  return arguments;
}

int FakeAudioSystem::HeldReferences() const {
  int held = 0;
  // Objects are freed only with the system, so the sum never loses an object handed out earlier.
  for (const auto& object : objects_) held += object->references;
  return held;
}

::testing::AssertionResult FakeAudioSystem::EverythingReleasedBeforeComWent() const {
  // Checked in order: outstanding or excess releases, then balanced COM initialisation, then
  // nothing held at uninitialisation with CoUninitialize as the last recorded call. A Release
  // recorded after it therefore fails the check.
  if (HeldReferences() != 0 || overReleases != 0) {
    return ::testing::AssertionFailure() << HeldReferences() << " references held, " << overReleases
                                         << " released once too often";
  }
  if (comUninitializations != comInitializations) {
    return ::testing::AssertionFailure() << "COM initialised " << comInitializations
                                         << " times, uninitialised " << comUninitializations;
  }
  if (comInitializations > 0 &&
      (referencesHeldAtUninitialize != 0 || calls.back().call != FakeCall::kCoUninitialize)) {
    return ::testing::AssertionFailure()
           << referencesHeldAtUninitialize << " references held when COM went, and "
           << FakeCallName(calls.back().call) << " the last call";
  }
  return ::testing::AssertionSuccess();
}

FakeEndpointScript* FakeAudioSystem::FindEndpoint(const wchar_t* id) {
  // Windows finds an endpoint by its id in any letter case.
  const auto sameIgnoringCase = [](const std::wstring& left, const wchar_t* right) {
    // Two-range std::equal also requires equal lengths, so a prefix alone does not match.
    return std::equal(left.begin(), left.end(), right, right + std::wcslen(right),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
  };
  for (auto& endpoint : endpoints_) {
    // A null id never matches.
    if (id != nullptr && sameIgnoringCase(endpoint->id, id)) return endpoint.get();
  }
  return nullptr;
}

void FakeAudioSystem::Record(const FakeEndpointScript* endpoint, FakeCall call,
                             std::string arguments) {
  // With recording off, nothing is stored, but FailureFor still injects failures.
  if (!recordCalls) return;
  const NotCounted bookkeeping;
  calls.push_back({call, endpoint != nullptr ? endpoint->id : L"", std::move(arguments)});
}

HRESULT FakeAudioSystem::FailureFor(const FakeEndpointScript* endpoint, FakeCall call,
                                    std::string arguments) {
  const NotCounted bookkeeping;
  Record(endpoint, call, std::move(arguments));
  // failCall is asked first, even when recording is off; the tables are consulted only when it
  // declines.
  if (failCall && failCall(call)) return kInjectedFailure;
  // A null endpoint means a system-level call, so only the system's table applies, never an
  // endpoint's.
  const FailureTable& table = endpoint != nullptr ? endpoint->failures : failures;
  const auto found = table.find(call);
  return found == table.end() ? S_OK : found->second;
}

const char* FakeCallName(FakeCall call) {
  switch (call) {
    case FakeCall::kCoInitializeEx:
      return "CoInitializeEx";
    case FakeCall::kCoUninitialize:
      return "CoUninitialize";
    case FakeCall::kCoCreateInstance:
      return "CoCreateInstance";
    case FakeCall::kEnumAudioEndpoints:
      return "EnumAudioEndpoints";
    case FakeCall::kGetCount:
      return "GetCount";
    case FakeCall::kItem:
      return "Item";
    case FakeCall::kGetDevice:
      return "GetDevice";
    case FakeCall::kOpenPropertyStore:
      return "OpenPropertyStore";
    case FakeCall::kGetValue:
      return "GetValue";
    case FakeCall::kGetId:
      return "GetId";
    case FakeCall::kActivate:
      return "Activate";
    case FakeCall::kGetMixFormat:
      return "GetMixFormat";
    case FakeCall::kIsFormatSupported:
      return "IsFormatSupported";
    case FakeCall::kInitialize:
      return "Initialize";
    case FakeCall::kCreateEventW:
      return "CreateEventW";
    case FakeCall::kSetEventHandle:
      return "SetEventHandle";
    case FakeCall::kGetService:
      return "GetService";
    case FakeCall::kStart:
      return "Start";
    case FakeCall::kStop:
      return "Stop";
    case FakeCall::kGetNextPacketSize:
      return "GetNextPacketSize";
    case FakeCall::kGetBuffer:
      return "GetBuffer";
    case FakeCall::kReleaseBuffer:
      return "ReleaseBuffer";
    case FakeCall::kRelease:
      return "Release";
  }
  // Returned only for a value outside the enumeration.
  return "?";
}

void PrintTo(const FakeCallRecord& record, std::ostream* stream) {
  *stream << FakeCallName(record.call) << "(" << Narrow(record.endpoint) << ") "
          << record.arguments;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t character : text) {
    // Characters outside 1 to 0x7F, NUL included, become '?'.
    narrow += (character > 0 && character < 0x80) ? static_cast<char>(character) : '?';
  }
  return narrow;
}

wchar_t* CoTaskMemString(const std::wstring& text) {
  // Includes the terminator: "{a}" needs (3 + 1) × sizeof(wchar_t) bytes. The caller frees the
  // copy with CoTaskMemFree.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

}  // namespace velmoravad::testing
