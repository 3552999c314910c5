// One capture endpoint that the program reads: what discovery learned about it,
// the Core Audio objects of its capture stream and the queue of captured samples.
//
// The start margin: once its queue has been emptied (by the startup flush), an
// endpoint gives no frames until the drain after the one that brought its first
// packet. The loop drains once a tick, so the endpoint's audio starts one tick
// (10 ms) later than it could, and a packet that lands up to a tick later than
// the first one's timing promised still finds frames left to give: without the
// margin, a stream of 100 ms packets whose first one fills the queue exactly
// would play a tick of zeros whenever a later packet lands a hair after the
// tick that needs it, and be a tick later from then on.
//
// Threading: everything runs on the main thread, which initialised COM; nothing
// here is locked. Lifetime: the record is move-only and owns one reference to
// each interface and the event handle. Destruction (and move assignment onto a
// record) stops the stream, releases the capture client, the audio client and the
// device in that order, then closes the event. A moved-from record holds nothing.
#pragma once

#include "base/com_ptr.h"
#include "base/unique_handle.h"
#include "capture/audio_system.h"
#include "capture/core_audio.h"
#include "common/output_format.h"
#include "common/sample_queue.h"

#include <cstdint>
#include <string>

namespace velmoravad {

// A queue bound of one second: channels x 48000 samples.
inline constexpr std::size_t kQueueFramesLimit = kFramesPerSecond;

class CaptureEndpoint {
 public:
  CaptureEndpoint() = default;
  CaptureEndpoint(CaptureEndpoint&& other) noexcept = default;
  CaptureEndpoint& operator=(CaptureEndpoint&& other) noexcept;
  CaptureEndpoint(const CaptureEndpoint&) = delete;
  CaptureEndpoint& operator=(const CaptureEndpoint&) = delete;
  ~CaptureEndpoint();

  // Obtains the audio client and the channel count; with `initialize`, also sets
  // up the capture stream (exclusive or shared) in the requested format with its
  // event (made by `audioSystem`) and capture client. Does not start the
  // stream. Precondition: `device` is set and the record was not opened before.
  // What a failing call obtained stays in the record until it is destroyed.
  HRESULT OpenCaptureStream(AudioSystem& audioSystem, bool initialize, bool exclusive);

  // Moves every waiting capture packet into `samples`, oldest first, keeping at
  // most one second after each packet. Precondition: opened with `initialize`.
  HRESULT DrainCapturePackets();

  // Whole frames in `samples`; 0 while `channels` is 0.
  std::uint64_t AvailableFrames() const;

  // Whole frames the endpoint gives now: AvailableFrames(), or 0 while its first
  // packet is held back for the start margin.
  std::uint64_t FramesToGive() const {
    return queueStart_ == QueueStart::kGiving ? AvailableFrames() : 0;
  }

  // Throws away everything queued; the start margin applies again to the
  // packets that come next.
  void DiscardQueuedAudio();

  // Makes the storage of `samples` for one second and one period's packet, so
  // that draining a running stream allocates nothing. Throws std::bad_alloc.
  void ReserveQueue();

  std::int32_t slot = 0;  // application slot; 0 for the live input
  std::wstring friendlyName;
  std::wstring endpointId;
  std::uint16_t channels = 0;  // of the endpoint's mix format
  ComPtr<IMMDevice> device;
  ComPtr<IAudioClient> audioClient;
  ComPtr<IAudioCaptureClient> captureClient;
  UniqueHandle captureEvent;  // auto-reset, registered with the stream, never waited on
  SampleQueue samples;        // interleaved frames, oldest first

 private:
  // Where the queue stands with its start margin, advanced by each drain.
  enum class QueueStart {
    kAwaitingAudio,       // no packet since the queue was last emptied
    kHoldingFirstPacket,  // the last drain brought the first one: it waits a drain
    kGiving,
  };

  // Stops the stream and releases the interfaces and the event.
  void ReleaseStreamObjects();
  // DrainCapturePackets itself; throws std::bad_alloc when the queue cannot grow.
  HRESULT MoveWaitingPackets();

  QueueStart queueStart_ = QueueStart::kAwaitingAudio;
};

}  // namespace velmoravad
