// One capture endpoint that the program reads: what discovery learned about it
// (slot, friendly name, id, device), and, once opened, the Core Audio objects
// of its capture stream and the queue of captured samples, which the record
// keeps to itself: the stream starts with StartStream, its packets come in
// with DrainCapturePackets and its frames go out with TakeFrames.
//
// The start margin: an endpoint whose queue has run dry (at the start, after
// the startup flush emptied it, or whenever a tick took more frames than it
// held) holds the audio that next comes until the next tick the loop has had to
// wait for, its deadline or its reader: one that begins at least half a tick
// after the tick before it. On schedule, and behind a reader that takes the
// stream at its own steady pace, that is the next tick. So that audio starts
// one tick (10 ms) later than it could, and a packet that lands up to a tick
// later than the first one's timing promised still finds frames left to give:
// without the margin, a stream of 100 ms packets whose first one fills the
// queue exactly would play a tick of zeros whenever a later packet lands a hair
// after the tick that needs it, and be a tick later from then on. Audio that
// resumes after a pause just as a backlog runs out (the last take emptied the
// queue) is such a start too; audio that only came late is not. In the catch-up
// after a stall the due ticks run back to back, and the margin lasts until they
// are done: audio given there would be played out at once, ahead of the audio
// still to come, and run dry again. The margin comes back only with the next
// shortage or pause, so latency never adds up: each start of audio costs one
// tick.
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
#include "capture/delivery_log.h"
#include "capture/stream_timing.h"
#include "common/frame_source.h"
#include "common/output_format.h"
#include "common/sample_queue.h"
#include "common/tick_schedule.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmoravad {

// A queue bound of one second: channels x 48000 samples.
inline constexpr std::size_t kQueueFramesLimit = kFramesPerSecond;
// A tick that begins sooner than this after the one before it follows it back
// to back, as the due ticks of a catch-up do: half a tick, so that ticks on
// schedule or paced by a steady reader are apart however late each one wakes.
inline constexpr MonotonicClock::duration kBackToBack = kTickPeriod / 2;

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
  // FrameSource: of the endpoint's mix format; 0 until the record was opened.
  std::uint16_t Channels() const override { return channels_; }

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
  // most one second after each packet. `tickBegun` is when the tick that drains
  // began, read by the caller from its clock: the start margin ends with a
  // tick that did not follow the one before it back to back.
  // Precondition: opened for a stream.
  HRESULT DrainCapturePackets(MonotonicClock::time_point tickBegun);
  // FrameSource: the drain of a source is DrainCapturePackets.
  HRESULT Drain(MonotonicClock::time_point tickBegun) override {
    return DrainCapturePackets(tickBegun);
  }

  // FrameSource: throws away everything queued; the start margin applies again
  // to the packets that come next.
  void DiscardQueuedAudio() override;

  // FrameSource: moves up to `frames` of the oldest queued frames out, none
  // while the first packet is held back for the start margin. Taking fewer
  // than `frames` while giving runs the queue dry: the margin applies again.
  std::size_t TakeFrames(std::int16_t* destination, std::size_t frames,
                         std::size_t stride) override;

  // Records from now on what each block finds (delivery_log.h), written to
  // `path` when the record goes; the test build asks for it when the stream
  // starts. Throws std::bad_alloc when the log's storage cannot be made.
  void LogDeliveriesTo(std::wstring path);

  // For benchmarks: `channels` channels and a queue of `frames` frames from
  // `samples`, given at once, as if drained after the start margin.
  void QueueFramesForTesting(std::uint16_t channels, const std::int16_t* samples,
                             std::size_t frames);

 private:
  // Where the queue stands with its start margin, advanced by each drain.
  enum class QueueStart {
    kAwaitingAudio,       // the queue has run dry: no packet since
    kHoldingFirstPacket,  // a drain brought the first one: it waits for the margin
    kGiving,
  };

  // The requested format's stream with `timing`, its event and capture client.
  HRESULT SetUpStream(AudioSystem& audioSystem, const StreamTiming& timing);
  // Stops the stream and releases the interfaces and the event.
  void ReleaseStreamObjects();
  // DrainCapturePackets itself; throws std::bad_alloc when the queue cannot grow.
  // Adds the frames of the packets it moved to `brought`.
  HRESULT MoveWaitingPackets(std::size_t& brought);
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
  MonotonicClock::time_point lastDrainBegun_{};  // when the tick of the last drain began
  std::size_t quietDrains_ = 0;                  // waited-for drains since the last packet
  std::uint32_t lastPacketFrames_ = 0;
  std::unique_ptr<DeliveryLog> deliveryLog_;  // none unless asked for; written as the record goes
};

}  // namespace velmoravad
