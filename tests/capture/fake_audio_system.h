// A scriptable simulated audio system behind the Core Audio interfaces.
//
// Each endpoint has its own script: flow, state, friendly name (or a value that
// is not a string), id, mix-format channels, the answer of IsFormatSupported, a
// failure for any single call and a queue of packets. Every call is recorded as
// what it was, on which endpoint and with which arguments, and a test queries
// the record by call. The simulated objects are owned by the FakeAudioSystem and
// live as long as it does, so a reference released once too often is counted
// instead of touching freed memory. A test hands it to the code under test.
#pragma once

#include "capture/audio_system.h"
#include "common/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmoravad::testing {

// Every call of the simulated system. All but kCoUninitialize and kRelease
// can be made to fail.
enum class FakeCall {
  kCoInitializeEx,
  kCoUninitialize,
  kCoCreateInstance,
  kEnumAudioEndpoints,
  kGetCount,
  kItem,
  kGetDevice,
  kOpenPropertyStore,
  kGetValue,
  kGetId,
  kActivate,
  kGetMixFormat,
  kIsFormatSupported,
  kInitialize,
  kCreateEventW,
  kSetEventHandle,
  kGetService,
  kStart,
  kStop,
  kGetNextPacketSize,
  kGetBuffer,
  kReleaseBuffer,
  kRelease,  // recorded when an object's last reference goes
};

// The call's name as the platform spells it, for messages.
const char* FakeCallName(FakeCall call);

// One call as the simulated system saw it.
struct FakeCallRecord {
  FakeCall call;
  std::wstring endpoint;  // the endpoint's id; empty for the system's own calls
  std::string arguments;  // what a test looks at, as text: "" when nothing
  bool operator==(const FakeCallRecord&) const = default;
};
void PrintTo(const FakeCallRecord& record, std::ostream* stream);

// Results to return instead of doing a call's work.
using FailureTable = std::map<FakeCall, HRESULT>;

struct FakePacket {
  UINT32 frames = 0;
  // Interleaved; ignored for a silent packet. None: GetBuffer hands out a null
  // data pointer, as a faulty driver might.
  std::vector<std::int16_t> samples;
  bool silent = false;
  DWORD otherFlags = 0;  // besides AUDCLNT_BUFFERFLAGS_SILENT, e.g. a discontinuity
};

struct FakeEndpointScript {
  EDataFlow flow = eCapture;
  DWORD state = DEVICE_STATE_ACTIVE;
  std::wstring friendlyName;
  bool friendlyNameIsString = true;  // false: the property holds a VT_UI4
  std::wstring id;
  WORD mixChannels = 2;
  // S_FALSE also hands out a closest match. Whatever it says, the endpoint
  // takes only 16-bit PCM at 48000 Hz with its own channel count.
  HRESULT formatSupport = S_OK;
  // Result to return from one of this endpoint's calls instead of doing its work
  // (kItem, kOpenPropertyStore, kGetValue, kGetId and the audio client's calls).
  FailureTable failures;
  std::deque<FakePacket> packets;

  // Queues a data packet of interleaved samples (frames = samples / channels).
  void QueuePacket(std::vector<std::int16_t> samples, DWORD otherFlags = 0);
  void QueueSilentPacket(UINT32 frames);
  // Queues a packet of `frames` frames whose data pointer is null and which is
  // not flagged silent.
  void QueuePacketWithoutData(UINT32 frames);
};

// The arguments of a format call: IsFormatSupported or Initialize.
struct FormatRequest {
  std::wstring endpointId;
  AUDCLNT_SHAREMODE shareMode = AUDCLNT_SHAREMODE_SHARED;
  WAVEFORMATEXTENSIBLE format{};
  DWORD streamFlags = 0;              // Initialize only
  REFERENCE_TIME bufferDuration = 0;  // Initialize only
  REFERENCE_TIME periodicity = 0;     // Initialize only
  bool sessionGuidIsNull = true;      // Initialize only
};

class FakeObject;

class FakeAudioSystem final : public AudioSystem {
 public:
  // The result of a call that `failCall` makes fail.
  static constexpr HRESULT kInjectedFailure = E_ABORT;

  FakeAudioSystem();
  ~FakeAudioSystem();

  // Adds an active capture endpoint; returns its script for further changes.
  FakeEndpointScript& AddEndpoint(std::wstring friendlyName, std::wstring id, WORD channels = 2);
  std::vector<FakeEndpointScript*> Endpoints();

  // AudioSystem
  HRESULT InitializeCom() override;
  void UninitializeCom() override;
  HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) override;
  // A real event, or null with ERROR_NOT_ENOUGH_MEMORY when kCreateEventW fails.
  HANDLE CreateCaptureEvent() override;

  // Script. System-level failures: kCoInitializeEx, kCoCreateInstance,
  // kEnumAudioEndpoints, kGetCount, kGetDevice, kCreateEventW.
  FailureTable failures;
  // Asked at every call that can fail, in call order; the call fails with
  // kInjectedFailure when it answers true.
  std::function<bool(FakeCall call)> failCall;

  // Record: every call, in order, while recordCalls is set (a long simulated
  // run turns it off to stay quick).
  bool recordCalls = true;
  std::vector<FakeCallRecord> calls;
  std::vector<FakeCallRecord> CallsOf(FakeCall call) const;
  // The arguments of every call of one kind, in order.
  std::vector<std::string> ArgumentsOf(FakeCall call) const;
  std::vector<FormatRequest> formatQueries;    // IsFormatSupported
  std::vector<FormatRequest> initializations;  // Initialize

  int comInitializations = 0;
  int comUninitializations = 0;
  // References held by the code when COM was uninitialised; -1 before that.
  int referencesHeldAtUninitialize = -1;
  // References the code holds now, over every object it was ever given.
  int HeldReferences() const;
  // Releases of an object that held no reference.
  int overReleases = 0;

  // Every reference the code was given released, each once; and COM, where it
  // was initialised, uninitialised as often, last, with nothing held then.
  ::testing::AssertionResult EverythingReleasedBeforeComWent() const;

  // For the simulated objects.
  // The endpoint with this id in any letter case, as Windows looks ids up.
  FakeEndpointScript* FindEndpoint(const wchar_t* id);
  template <class T, class... Args>
  T* Make(Args&&... args) {
    const NotCounted bookkeeping;
    auto object = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
  }
  // Records a call that cannot fail.
  void Record(const FakeEndpointScript* endpoint, FakeCall call, std::string arguments = {});
  // Every call that can fail goes through here: it is recorded, and fails when
  // failCall says so or when its endpoint's (or the system's, for null) table
  // names it.
  HRESULT FailureFor(const FakeEndpointScript* endpoint, FakeCall call, std::string arguments = {});

 private:
  std::vector<std::unique_ptr<FakeEndpointScript>> endpoints_;
  std::vector<std::unique_ptr<FakeObject>> objects_;
};

// Text of a wide string for messages (ASCII only; others become '?').
std::string Narrow(const std::wstring& text);

}  // namespace velmoravad::testing
