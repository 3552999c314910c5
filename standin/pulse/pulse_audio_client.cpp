/*
 * Implements IAudioClient over a PulseAudio record stream opened by Initialize, with mutex_
 * guarding the stream, flags, event handle and running state. Initialize must succeed before
 * Start, Stop, SetEventHandle or GetService do anything. Start also needs an event handle first
 * when the event-callback flag was given. GetService hands out capture clients that share the same
 * stream.
 */
#include "pulse/pulse_audio_client.h"

#include <new>

#include "pulse/pulse_capture_client.h"
#include "pulse/wave_format.h"

namespace standin {
namespace {
// The period a stream is served at, in 100-ns units: 10 ms, as Windows reports.
constexpr REFERENCE_TIME kDevicePeriod = 100000;
}  // namespace

PulseAudioClient::PulseAudioClient(PulseEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

HRESULT PulseAudioClient::Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                     REFERENCE_TIME bufferDuration, REFERENCE_TIME,
                                     const WAVEFORMATEX* format, const GUID*) {
  if (format == nullptr) return E_POINTER;
  if (shareMode != AUDCLNT_SHAREMODE_SHARED && shareMode != AUDCLNT_SHAREMODE_EXCLUSIVE) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (stream_ != nullptr) return AUDCLNT_E_ALREADY_INITIALIZED;
  // The format is checked before Open, so an unsupported format leaves the client uninitialized
  // and Initialize can be called again.
  if (!IsEngineFormat(*format, endpoint_.channelMap.channels)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  const HRESULT result = PulseRecordStream::Open(
      endpoint_, *format, shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE, bufferDuration, &stream_);
  // The flags are recorded only when the stream opened.
  if (SUCCEEDED(result)) streamFlags_ = streamFlags;
  return result;
}

HRESULT PulseAudioClient::GetBufferSize(UINT32*) { return E_NOTIMPL; }

HRESULT PulseAudioClient::GetStreamLatency(REFERENCE_TIME*) { return E_NOTIMPL; }

HRESULT PulseAudioClient::GetCurrentPadding(UINT32*) { return E_NOTIMPL; }

HRESULT PulseAudioClient::IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                            WAVEFORMATEX** closestMatch) {
  if (closestMatch != nullptr) *closestMatch = nullptr;
  if (format == nullptr) return E_POINTER;
  // Exclusive mode never proposes a closest match; the pointer, if given, stays null.
  if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
    return IsEngineFormat(*format, endpoint_.channelMap.channels) ? S_OK
                                                                  : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  if (shareMode != AUDCLNT_SHAREMODE_SHARED) return E_INVALIDARG;
  if (closestMatch == nullptr) return E_POINTER;  // shared mode must be able to answer one
  if (IsEngineFormat(*format, endpoint_.channelMap.channels)) return S_OK;
  *closestMatch = NewEngineFormat(endpoint_.channelMap);
  // A format that differs gets the engine format back with S_FALSE, or E_OUTOFMEMORY when none
  // could be made.
  return *closestMatch != nullptr ? S_FALSE : E_OUTOFMEMORY;
}

HRESULT PulseAudioClient::GetMixFormat(WAVEFORMATEX** deviceFormat) {
  if (deviceFormat == nullptr) return E_POINTER;
  *deviceFormat = NewEngineFormat(endpoint_.channelMap);
  return *deviceFormat != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT PulseAudioClient::GetDevicePeriod(REFERENCE_TIME* defaultPeriod,
                                          REFERENCE_TIME* minimumPeriod) {
  // Either out-pointer may be null but not both; each one given gets 10 ms.
  if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
  if (defaultPeriod != nullptr) *defaultPeriod = kDevicePeriod;
  if (minimumPeriod != nullptr) *minimumPeriod = kDevicePeriod;
  return S_OK;
}

HRESULT PulseAudioClient::Start() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
  if (running_) return AUDCLNT_E_NOT_STOPPED;
  if ((streamFlags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0 && eventHandle_ == nullptr) {
    return AUDCLNT_E_EVENTHANDLE_NOT_SET;
  }
  // running_ is set only when uncorking succeeds, so a failed Start can be tried again.
  const HRESULT result = stream_->SetCorked(false);
  if (SUCCEEDED(result)) running_ = true;
  return result;
}

HRESULT PulseAudioClient::Stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
  if (!running_) return S_FALSE;
  // The flag is cleared before corking, so even a failed cork leaves the client stopped and a
  // later Start allowed.
  running_ = false;
  return stream_->SetCorked(true);
}

HRESULT PulseAudioClient::Reset() { return E_NOTIMPL; }

HRESULT PulseAudioClient::SetEventHandle(HANDLE eventHandle) {
  // The handle is checked before the lock, so an invalid one returns E_INVALIDARG even on an
  // uninitialized client.
  if (eventHandle == nullptr || eventHandle == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(mutex_);
  if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
  eventHandle_ = eventHandle;
  return S_OK;
}

HRESULT PulseAudioClient::GetService(REFIID riid, void** service) {
  if (service == nullptr) return E_POINTER;
  *service = nullptr;
  std::lock_guard<std::mutex> guard(mutex_);
  if (stream_ == nullptr) return AUDCLNT_E_NOT_INITIALIZED;
  // Only IAudioCaptureClient is served; each call makes a new client holding a shared reference to
  // stream_.
  if (riid != __uuidof(IAudioCaptureClient)) return E_NOINTERFACE;
  auto* client = new (std::nothrow) PulseCaptureClient(stream_);
  if (client == nullptr) return E_OUTOFMEMORY;
  *service = static_cast<IAudioCaptureClient*>(client);
  return S_OK;
}

}  // namespace standin
