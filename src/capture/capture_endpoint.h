// One capture endpoint that the program reads: what discovery learned about it
// (slot, friendly name, id, device), and, once opened, the Core Audio objects
// of its capture stream and the queue of captured samples, which the record
// keeps to itself: the stream starts with StartStream, its packets come in
// with DrainCapturePackets and its frames go out with TakeFrames.
//
// The start margin: once its queue has been emptied (by the startup flush), an
// endpoint gives no frames until the drain after the one that brought its first
// packet. The loop drains once a tick, so the endpoint's audio starts one tick
// (10 ms) later than it could, and a packet that lands up to a tick later than
// the first one's timing promised still finds frames left to give: without the
// margin, a stream of 100 ms packets whose first one fills the queue exactly
// would play a tick of zeros whenever a later packet lands a hair after the
// tick that needs it, and be a tick later from then on. A stall that outlasts
// the audio system's buffer loses audio there, and the loop's catch-up then
// empties the queue, slack and all: an endpoint that runs short in a catch-up
// takes the margin again, counted from the first tick after the catch-up.
//
// Threading: everything runs on the main thread, which initialised COM; nothing
// here is locked. Lifetime: the record is move-only and owns one reference to
// each interface and the event handle. Destruction (and move assignment onto a
// record) stops the stream, releases the capture client, the audio client and the
// device in that order, then closes the event. A moved-from record holds nothing.
#pragma once

#include "base/co_task_mem_ptr.h"
#include "base/com_ptr.h"
#include "base/unique_handle.h"
#include "capture/audio_system.h"
#include "capture/core_audio.h"
#include "capture/stream_timing.h"
#include "common/frame_source.h"
#include "common/output_format.h"
#include "common/sample_queue.h"

#include <cstdint>
#include <string>

namespace velmoravad {

// A queue bound of one second: channels x 48000 samples.
inline constexpr std::size_t kQueueFramesLimit = kFramesPerSecond;

class CaptureEndpoint final : public FrameSource {
 public:
  // A record that holds nothing; discovery fills one by assignment.
  CaptureEndpoint() = default;
  // `slot` is the application slot, 0 for a possible live input.
  CaptureEndpoint(std::int32_t slot, std::wstring friendlyName, std::wstring endpointId,
                  ComPtr<IMMDevice> device);
  CaptureEndpoint(CaptureEndpoint&& other) noexcept = default;
  CaptureEndpoint& operator=(CaptureEndpoint&& other) noexcept;
  CaptureEndpoint(const CaptureEndpoint&) = delete;
  CaptureEndpoint& operator=(const CaptureEndpoint&) = delete;
  ~CaptureEndpoint();

  std::int32_t Slot() const { return slot_; }
  const std::wstring& FriendlyName() const { return friendlyName_; }
  const std::wstring& EndpointId() const { return endpointId_; }
  // Of the endpoint's mix format; 0 until the record was opened.
  std::uint16_t Channels() const { return channels_; }

  // Obtains the audio client and the channel count; for a stream's role, also
  // sets up the capture stream (exclusive or shared, stream_timing.h) in the
  // requested format with its event (made by `audioSystem`) and capture
  // client. Does not start the stream. Precondition: the record has a device
  // and was not opened before. What a failing call obtained stays in the
  // record until it is destroyed.
  HRESULT OpenCaptureStream(AudioSystem& audioSystem, CaptureRole role);

  // The id the audio system itself gives the record's device (IMMDevice::GetId),
  // which may spell the endpoint differently from an id a user gave for it.
  HRESULT GetDeviceId(std::wstring& deviceId) const;
  // The endpoint's mix format, read again from its audio client; E_POINTER
  // before the record has one.
  HRESULT GetMixFormat(CoTaskMemPtr<WAVEFORMATEX>& format) const;

  // Makes the queue's storage for one second and one period's packet, so that
  // draining a running stream allocates nothing (E_OUTOFMEMORY when it cannot),
  // then starts the stream. Precondition: opened for a stream.
  HRESULT StartStream();

  // Moves every waiting capture packet into the queue, oldest first, keeping at
  // most one second after each packet. Precondition: opened for a stream.
  HRESULT DrainCapturePackets();

  // Throws away everything queued; the start margin applies again to the
  // packets that come next.
  void DiscardQueuedAudio();

  // FrameSource: moves up to `frames` of the oldest queued frames out, none
  // while the first packet is held back for the start margin.
  std::size_t TakeFrames(std::int16_t* destination, std::size_t frames,
                         std::size_t stride) override;

  // Called by the loop after each tick of a catch-up (the due blocks of a stall
  // run back to back): an endpoint whose TakeFrames came up short there, once
  // it had begun giving, takes the start margin again; a packet held for the
  // margin waits on, as back-to-back drains are no tick apart.
  void RenewStartMarginInCatchUp();

  // For benchmarks: `channels` channels and a queue of `frames` frames from
  // `samples`, given at once, as if drained after the start margin.
  void QueueFramesForTesting(std::uint16_t channels, const std::int16_t* samples,
                             std::size_t frames);

 private:
  // Where the queue stands with its start margin, advanced by each drain.
  enum class QueueStart {
    kAwaitingAudio,       // no packet since the queue was last emptied
    kHoldingFirstPacket,  // the last drain brought the first one: it waits a drain
    kGiving,
  };

  // The requested format's stream with `timing`, its event and capture client.
  HRESULT SetUpStream(AudioSystem& audioSystem, const StreamTiming& timing);
  // Stops the stream and releases the interfaces and the event.
  void ReleaseStreamObjects();
  // DrainCapturePackets itself; throws std::bad_alloc when the queue cannot grow.
  HRESULT MoveWaitingPackets();
  // Whole frames in the queue that the endpoint gives now.
  std::size_t FramesToGive() const;

  std::int32_t slot_ = 0;
  std::wstring friendlyName_;
  std::wstring endpointId_;
  std::uint16_t channels_ = 0;
  ComPtr<IMMDevice> device_;
  ComPtr<IAudioClient> audioClient_;
  ComPtr<IAudioCaptureClient> captureClient_;
  UniqueHandle captureEvent_;  // auto-reset, registered with the stream, never waited on
  SampleQueue samples_;        // interleaved frames, oldest first
  QueueStart queueStart_ = QueueStart::kAwaitingAudio;
  bool lastTakeShort_ = false;  // the last TakeFrames, while giving, gave too few
};

}  // namespace velmoravad
