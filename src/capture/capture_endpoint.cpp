#include "capture/capture_endpoint.h"

#include "base/hresult.h"
#include "capture/stream_format.h"

#include <algorithm>
#include <utility>

namespace velmoravad {
namespace {

// Whether the `brought` frames of a drain that follows `quietDrains` waited-for
// drains that brought nothing start anew after the device paused, rather than
// coming late: a device that came late brings what it owes for those ticks,
// one that paused brings little. A steady device is never quiet for longer
// than its packet lasts and a tick.
bool ResumesAfterPause(std::size_t quietDrains, std::size_t packetFrames, std::size_t brought) {
  const std::size_t ticksPerPacket = (packetFrames + kFramesPerTick - 1) / kFramesPerTick;
  return quietDrains > ticksPerPacket && brought + packetFrames <= quietDrains * kFramesPerTick;
}

}  // namespace

CaptureEndpoint::CaptureEndpoint(std::int32_t slot, std::wstring friendlyName,
                                 std::wstring endpointId, ComPtr<IMMDevice> device)
    : slot_(slot),
      friendlyName_(std::move(friendlyName)),
      endpointId_(std::move(endpointId)),
      device_(std::move(device)) {}

CaptureEndpoint& CaptureEndpoint::operator=(CaptureEndpoint&& other) noexcept {
  if (this != &other) {
    ReleaseStreamObjects();
    slot_ = other.slot_;
    friendlyName_ = std::move(other.friendlyName_);
    endpointId_ = std::move(other.endpointId_);
    channels_ = other.channels_;
    device_ = std::move(other.device_);
    audioClient_ = std::move(other.audioClient_);
    captureClient_ = std::move(other.captureClient_);
    captureEvent_ = std::move(other.captureEvent_);
    samples_ = std::move(other.samples_);
    queueStart_ = std::exchange(other.queueStart_, QueueStart::kAwaitingAudio);
    lastDrainBegun_ = other.lastDrainBegun_;
    quietDrains_ = other.quietDrains_;
    lastPacketFrames_ = other.lastPacketFrames_;
    deliveryLog_ = std::move(other.deliveryLog_);
  }
  return *this;
}

CaptureEndpoint::~CaptureEndpoint() { ReleaseStreamObjects(); }

void CaptureEndpoint::ReleaseStreamObjects() {
  // Stopping a stream that never started is harmless, so it is not tracked.
  if (audioClient_) audioClient_->Stop();
  captureClient_.Reset();
  audioClient_.Reset();
  device_.Reset();
  captureEvent_.Close();
}

HRESULT CaptureEndpoint::OpenCaptureStream(AudioSystem& audioSystem, CaptureRole role) {
  HRESULT result =
      device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, audioClient_.ReceiveVoid());
  if (Failed(result)) return result;

  CoTaskMemPtr<WAVEFORMATEX> mixFormat;
  result = GetMixFormat(mixFormat);
  if (Failed(result)) return result;
  channels_ = mixFormat ? mixFormat->nChannels : 0;
  mixFormat.reset();
  if (channels_ == 0) return E_INVALIDARG;
  if (role == CaptureRole::kProbe) return S_OK;
  return SetUpStream(audioSystem, StreamTimingFor(role));
}

HRESULT CaptureEndpoint::SetUpStream(AudioSystem& audioSystem, const StreamTiming& timing) {
  const WAVEFORMATEXTENSIBLE format = BuildRequestedFormat(channels_);
  const auto* requested = reinterpret_cast<const WAVEFORMATEX*>(&format);

  CoTaskMemPtr<WAVEFORMATEX> closestMatch;
  HRESULT result = audioClient_->IsFormatSupported(
      timing.shareMode, requested, CoTaskMemOut<WAVEFORMATEX>(closestMatch).Address());
  // The closest match is never used: only exact acceptance lets a stream be set up.
  closestMatch.reset();
  if (Failed(result)) return result;
  if (result != S_OK) return AUDCLNT_E_UNSUPPORTED_FORMAT;

  result = audioClient_->Initialize(timing.shareMode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                    timing.bufferDuration, timing.periodicity, requested, nullptr);
  if (Failed(result)) return result;

  captureEvent_ = UniqueHandle(audioSystem.CreateCaptureEvent());
  if (!captureEvent_.IsValid()) return HresultFromFailedWin32Call(GetLastError());

  result = audioClient_->SetEventHandle(captureEvent_.Get());
  if (Failed(result)) return result;

  return audioClient_->GetService(__uuidof(IAudioCaptureClient), captureClient_.ReceiveVoid());
}

HRESULT CaptureEndpoint::GetDeviceId(std::wstring& deviceId) const {
  return CatchOutOfMemory([&] {
    CoTaskMemPtr<wchar_t> id;
    const HRESULT result = device_->GetId(CoTaskMemOut<wchar_t>(id).Address());
    if (!Failed(result)) deviceId = id ? id.get() : L"";
    return result;
  });
}

HRESULT CaptureEndpoint::GetMixFormat(CoTaskMemPtr<WAVEFORMATEX>& format) const {
  if (!audioClient_) return E_POINTER;
  return audioClient_->GetMixFormat(CoTaskMemOut<WAVEFORMATEX>(format).Address());
}

HRESULT CaptureEndpoint::StartStream() {
  const HRESULT reserved = CatchOutOfMemory([this] {
    // A packet is one device period: the exclusive buffer, about 10 ms shared.
    constexpr std::size_t kReferenceTimePerSecond = 10'000'000;  // 100-ns units
    constexpr std::size_t kPeriodFrames =
        kExclusiveBufferDuration * kFramesPerSecond / kReferenceTimePerSecond;
    samples_.Reserve((kQueueFramesLimit + kPeriodFrames) * channels_);
    if (kTestSharedModeBuild && !deliveryLog_) {
      std::wstring path = DeliveryLogPathFor(endpointId_);
      if (!path.empty()) LogDeliveriesTo(std::move(path));
    }
    return S_OK;
  });
  if (Failed(reserved)) return reserved;
  return audioClient_->Start();
}

HRESULT CaptureEndpoint::DrainCapturePackets(MonotonicClock::time_point tickBegun) {
  const bool backToBack = tickBegun - std::exchange(lastDrainBegun_, tickBegun) < kBackToBack;
  if (queueStart_ == QueueStart::kHoldingFirstPacket && !backToBack) {
    queueStart_ = QueueStart::kGiving;
  }
  // A queue that the last take emptied may be about to get new audio after a
  // pause: that is a start of audio too, and waits for the margin.
  const bool emptiedWhileGiving = queueStart_ == QueueStart::kGiving && samples_.Empty();
  const std::size_t quietBefore = quietDrains_;
  const std::uint32_t packetBefore = lastPacketFrames_;
  if (!backToBack) ++quietDrains_;  // until a packet comes
  std::size_t brought = 0;
  // A queue that cannot grow fails the drain like a failed call would.
  const HRESULT result = CatchOutOfMemory([this, &brought] { return MoveWaitingPackets(brought); });
  const bool startsAudio =
      (queueStart_ == QueueStart::kAwaitingAudio && !samples_.Empty()) ||
      (emptiedWhileGiving && brought > 0 && ResumesAfterPause(quietBefore, packetBefore, brought));
  if (startsAudio) queueStart_ = QueueStart::kHoldingFirstPacket;
  return result;
}

void CaptureEndpoint::LogDeliveriesTo(std::wstring path) {
  deliveryLog_ = std::make_unique<DeliveryLog>(std::move(path));
}

void CaptureEndpoint::DiscardQueuedAudio() {
  if (deliveryLog_) deliveryLog_->NoteDiscarded();
  samples_.Clear();
  queueStart_ = QueueStart::kAwaitingAudio;
}

HRESULT CaptureEndpoint::MoveWaitingPackets(std::size_t& brought) {
  const std::size_t queueLimit = std::size_t{channels_} * kQueueFramesLimit;
  UINT32 packetFrames = 0;
  HRESULT result = captureClient_->GetNextPacketSize(&packetFrames);
  while (!Failed(result) && packetFrames != 0) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    result = captureClient_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (Failed(result)) return result;

    const std::uint64_t sampleCount = std::uint64_t{frames} * channels_;
    // A packet without data is taken as silence rather than read, so that a
    // faulty driver cannot crash the program or shift the frames after it.
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr) {
      samples_.AppendSilence(static_cast<std::size_t>(sampleCount));
    } else {
      samples_.Append(reinterpret_cast<const std::int16_t*>(data),
                      static_cast<std::size_t>(sampleCount));
    }
    result = captureClient_->ReleaseBuffer(frames);
    if (Failed(result)) return result;
    quietDrains_ = 0;
    lastPacketFrames_ = frames;
    brought += frames;
    if (deliveryLog_) deliveryLog_->NoteBrought(frames);

    samples_.TrimFront(queueLimit);
    result = captureClient_->GetNextPacketSize(&packetFrames);
  }
  return result;
}

std::size_t CaptureEndpoint::FramesToGive() const {
  if (queueStart_ != QueueStart::kGiving || channels_ == 0) return 0;
  return samples_.Size() / channels_;
}

std::size_t CaptureEndpoint::TakeFrames(std::int16_t* destination, std::size_t frames,
                                        std::size_t stride) {
  const std::size_t taken = std::min(FramesToGive(), frames);
  if (deliveryLog_ && channels_ != 0) deliveryLog_->NoteBlock(samples_.Size() / channels_, taken);
  CopyFrames(samples_.Data(), taken, channels_, destination, stride);
  samples_.PopFront(taken * channels_);
  // Short of frames: the queue has run dry, and the next packet waits for the
  // start margin.
  if (taken < frames && queueStart_ == QueueStart::kGiving) {
    queueStart_ = QueueStart::kAwaitingAudio;
  }
  return taken;
}

void CaptureEndpoint::QueueFramesForTesting(std::uint16_t channels, const std::int16_t* samples,
                                            std::size_t frames) {
  channels_ = channels;
  samples_.Clear();
  samples_.Append(samples, frames * channels);
  queueStart_ = QueueStart::kGiving;
}

}  // namespace velmoravad
