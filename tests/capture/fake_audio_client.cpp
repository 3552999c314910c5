// The simulated audio client and capture client of one endpoint.
#include "capture/fake_com_object.h"

#include <bit>
#include <cstring>

namespace velmoravad::testing {
namespace {

// What an endpoint takes: 16-bit PCM at 48000 Hz with its own channel count,
// as a consistent extensible format whose speaker mask names no more speakers
// than it has channels.
bool TakesFormat(const WAVEFORMATEX* format, WORD channels) {
  // The extensible tail is sizeof(WAVEFORMATEXTENSIBLE) minus sizeof(WAVEFORMATEX), 40 − 18 = 22
  // bytes. A shorter cbSize means the extensible fields are absent, so they are never read.
  constexpr WORD kExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  if (format == nullptr || format->wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
      format->cbSize < kExtensibleExtraBytes) {
    return false;
  }
  const auto& extensible = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
  // Counts the bits set in the speaker mask. For example, 0x3 gives 2, which is accepted for two
  // channels, while a mask of 0 is accepted for any count.
  const auto speakers = std::popcount(static_cast<std::uint32_t>(extensible.dwChannelMask));
  // Every field must agree: with 2 channels, nBlockAlign must be 4 and nAvgBytesPerSec 48000 × 4 =
  // 192000.
  return format->nChannels == channels && format->nSamplesPerSec == 48000 &&
         format->wBitsPerSample == 16 && extensible.Samples.wValidBitsPerSample == 16 &&
         format->nBlockAlign == static_cast<WORD>(channels * 2) &&
         format->nAvgBytesPerSec == 48000u * format->nBlockAlign &&
         IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) && speakers <= channels;
}

// Copies as many bytes as the tag claims (40 for extensible, 18 otherwise) and leaves the rest
// zeroed; it goes by the tag, not cbSize. A null format yields an all-zero copy.
WAVEFORMATEXTENSIBLE CopyFormat(const WAVEFORMATEX* format) {
  WAVEFORMATEXTENSIBLE copy{};
  if (format == nullptr) return copy;
  const std::size_t size = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE
                               ? sizeof(WAVEFORMATEXTENSIBLE)
                               : sizeof(WAVEFORMATEX);
  std::memcpy(&copy, format, size);
  return copy;
}

// Serves packets from the endpoint script's own queue, one per GetBuffer, so packets queued after
// the stream opens are still delivered.
class FakeCaptureClient final : public FakeComObject<IAudioCaptureClient> {
 public:
  FakeCaptureClient(FakeAudioSystem& system, FakeEndpointScript& endpoint)
      : FakeComObject(system, &endpoint, "IAudioCaptureClient"), endpoint_(endpoint) {}

  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* framesToRead, DWORD* flags,
                                      UINT64* devicePosition, UINT64* qpcPosition) override {
    const NotCounted bookkeeping;
    *data = nullptr;
    *framesToRead = 0;
    *flags = 0;
    // The outputs were cleared above, so a failure leaves null data and zero frames. The argument
    // text is "positions=null" only when both position pointers are null.
    const HRESULT failure = system_.FailureFor(
        &endpoint_, FakeCall::kGetBuffer,
        devicePosition == nullptr && qpcPosition == nullptr ? "positions=null" : "positions");
    if (failure != S_OK) return failure;
    // An empty queue answers with AUDCLNT_S_BUFFER_EMPTY, a success code, leaving zero frames and
    // null data.
    if (endpoint_.packets.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    // The packet moves into current_, so the handed-out pointer stays valid until the next
    // GetBuffer replaces it. A packet with no samples hands out a null pointer.
    current_ = std::move(endpoint_.packets.front());
    endpoint_.packets.pop_front();
    *data = current_.samples.empty() ? nullptr : reinterpret_cast<BYTE*>(current_.samples.data());
    *framesToRead = current_.frames;
    *flags = (current_.silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0) | current_.otherFlags;
    return S_OK;
  }

  // Only records framesRead as text; it is not compared with the packet handed out.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 framesRead) override {
    const NotCounted bookkeeping;
    return system_.FailureFor(&endpoint_, FakeCall::kReleaseBuffer, std::to_string(framesRead));
  }

  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* framesInNextPacket) override {
    const NotCounted bookkeeping;
    *framesInNextPacket = 0;
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kGetNextPacketSize);
    if (failure != S_OK) return failure;
    // Peeks at the front packet without taking it; the answer stays zero frames when the queue is
    // empty.
    if (!endpoint_.packets.empty()) *framesInNextPacket = endpoint_.packets.front().frames;
    return S_OK;
  }

 private:
  FakeEndpointScript& endpoint_;
  FakePacket current_;
};

class FakeAudioClient final : public FakeComObject<IAudioClient> {
 public:
  FakeAudioClient(FakeAudioSystem& system, FakeEndpointScript& endpoint)
      : FakeComObject(system, &endpoint, "IAudioClient"), endpoint_(endpoint) {}

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                       REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                       const WAVEFORMATEX* format,
                                       const GUID* audioSessionGuid) override {
    const NotCounted bookkeeping;
    // The request is recorded before any injected failure, so initializations lists failed
    // attempts too.
    FormatRequest request;
    request.endpointId = endpoint_.id;
    request.shareMode = shareMode;
    request.format = CopyFormat(format);
    request.streamFlags = streamFlags;
    request.bufferDuration = bufferDuration;
    request.periodicity = periodicity;
    request.sessionGuidIsNull = audioSessionGuid == nullptr;
    system_.initializations.push_back(request);
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kInitialize);
    if (failure != S_OK) return failure;
    // Share mode, flags and durations do not affect the answer; only TakesFormat against the
    // script's channel count decides it.
    return TakesFormat(format, endpoint_.mixChannels) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }

  // These answer E_NOTIMPL without recording anything, so they never appear in calls.
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode,
                                              const WAVEFORMATEX* format,
                                              WAVEFORMATEX** closestMatch) override {
    const NotCounted bookkeeping;
    FormatRequest request;
    request.endpointId = endpoint_.id;
    request.shareMode = shareMode;
    request.format = CopyFormat(format);
    system_.formatQueries.push_back(request);
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kIsFormatSupported);
    if (failure != S_OK) return failure;
    if (!TakesFormat(format, endpoint_.mixChannels)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // With S_FALSE, the caller receives a CoTaskMemAlloc copy of only the base WAVEFORMATEX, set
    // to 44100 Hz so it differs from the request.
    if (endpoint_.formatSupport == S_FALSE && closestMatch != nullptr) {
      // A closest match the caller must free without using.
      auto* match = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
      *match = format != nullptr ? *format : WAVEFORMATEX{};
      match->nSamplesPerSec = 44100;
      *closestMatch = match;
    }
    // The scripted formatSupport is returned as it stands, but only after the format has passed
    // TakesFormat.
    return endpoint_.formatSupport;
  }

  // The mix format is 32-bit float at 44100 Hz with the script's channel count, so it never passes
  // TakesFormat. Code that hands it unchanged to Initialize gets AUDCLNT_E_UNSUPPORTED_FORMAT.
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) override {
    const NotCounted bookkeeping;
    *deviceFormat = nullptr;
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kGetMixFormat);
    if (failure != S_OK) return failure;
    auto* format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    *format = WAVEFORMATEX{};
    format->wFormatTag = 3;  // IEEE float, as shared-mode mix formats usually are
    format->nChannels = endpoint_.mixChannels;
    format->nSamplesPerSec = 44100;
    format->wBitsPerSample = 32;
    *deviceFormat = format;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
    const NotCounted bookkeeping;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    const NotCounted bookkeeping;
    return system_.FailureFor(&endpoint_, FakeCall::kStart);
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    const NotCounted bookkeeping;
    return system_.FailureFor(&endpoint_, FakeCall::kStop);
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) override {
    const NotCounted bookkeeping;
    // Records "event" for a usable handle and "none" for null or INVALID_HANDLE_VALUE.
    return system_.FailureFor(
        &endpoint_, FakeCall::kSetEventHandle,
        eventHandle != nullptr && eventHandle != INVALID_HANDLE_VALUE ? "event" : "none");
  }

  HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** service) override {
    const NotCounted bookkeeping;
    // The interface is checked before the failure lookup so that the recorded argument text can
    // name it.
    const bool captureClient = IsEqualGUID(riid, __uuidof(IAudioCaptureClient));
    *service = nullptr;
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kGetService,
                                               captureClient ? "IAudioCaptureClient" : "other");
    if (failure != S_OK) return failure;
    // Other interfaces get E_NOINTERFACE only after passing the failure check.
    if (!captureClient) return E_NOINTERFACE;
    *service = system_.Make<FakeCaptureClient>(endpoint_);
    return S_OK;
  }

 private:
  FakeEndpointScript& endpoint_;
};

}  // namespace

// Factory for the class hidden in the anonymous namespace; the client is owned by the system and
// lives as long as it does.
IAudioClient* MakeFakeAudioClient(FakeAudioSystem& system, FakeEndpointScript& endpoint) {
  return system.Make<FakeAudioClient>(endpoint);
}

}  // namespace velmoravad::testing
