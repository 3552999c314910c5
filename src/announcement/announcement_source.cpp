/*
 * Receives two-channel PCM over a named pipe, one writer at a time, and queues it for the
 * consumer's TakeFrames. ServePipe loops forever: CreatePipeInstance, then ServeConnection, whose
 * reads pass through a FrameAssembler into AppendFrames. AppendFrames and TakeFrames each hold the
 * mutex once per call, and no pipe call or wait happens under it. The queue's storage is reserved
 * in the constructor for the cap plus one read, because AppendFrames appends before it trims.
 */
#include "announcement/announcement_source.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "announcement/frame_assembler.h"

namespace velmoravad {

namespace {

// The most frames one read of kReadBytes can yield; it sizes the per-connection sample buffer and
// the queue's headroom above the cap.
constexpr std::size_t kReadFramesAtMost =
    FrameAssembler::MaximumFrames(AnnouncementSource::kReadBytes);

}  // namespace

AnnouncementSource::AnnouncementSource(PipeSystem& pipes, Clock& clock)
    : pipes_(pipes), clock_(clock) {
  queue_.Reserve((kQueueCapFrames + kReadFramesAtMost) * kAnnouncementChannels);
}

void StartDetachedThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void AnnouncementSource::StartPipeThread(DetachedThreadStart start) {
  start([this] { ServePipe(); });
}

void AnnouncementSource::DiscardQueuedAudio() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.Clear();
}

std::size_t AnnouncementSource::TakeFrames(std::int16_t* destination, std::size_t frames,
                                           std::size_t stride) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only whole frames are taken: with 600 samples queued and 480 frames asked, 300 frames go out;
  // an empty queue gives 0.
  const std::size_t taken = std::min(frames, queue_.Size() / kAnnouncementChannels);
  CopyFrames(queue_.Data(), taken, kAnnouncementChannels, destination, stride);
  queue_.PopFront(taken * kAnnouncementChannels);
  return taken;
}

void AnnouncementSource::ServePipe() {
  for (;;) {
    // Nothing here allocates on Windows; should the platform's pipe calls run
    // out of memory, that ends only the connection (its handle closes on the way).
    try {
      ServeConnection(CreatePipeInstance());
    } catch (const std::bad_alloc&) {
      // The connection is lost, and the loop pauses before creating the next instance.
      clock_.Wait(kCreateRetryDelayMilliseconds);
    }
  }
}

UniqueHandle AnnouncementSource::CreatePipeInstance() {
  for (;;) {
    UniqueHandle pipe(pipes_.CreateNamedPipe(
        kAnnouncementPipeName, PIPE_ACCESS_INBOUND,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_ACCEPT_REMOTE_CLIENTS,
        /*nMaxInstances=*/1, /*nOutBufferSize=*/0, kPipeInputBufferBytes, /*nDefaultTimeOut=*/0,
        /*lpSecurityAttributes=*/nullptr));
    // The loop ends only with a valid handle; each failure waits kCreateRetryDelayMilliseconds
    // before trying again.
    if (pipe.IsValid()) return pipe;
    clock_.Wait(kCreateRetryDelayMilliseconds);
  }
}

void AnnouncementSource::ServeConnection(UniqueHandle pipe) {
  // Connected, including a writer that came between the creation and this wait.
  if (pipes_.ConnectNamedPipe(pipe.Get()) || GetLastError() == ERROR_PIPE_CONNECTED) {
    FrameAssembler assembler;
    std::array<std::uint8_t, kReadBytes> bytes;
    std::array<std::int16_t, kReadFramesAtMost * kAnnouncementChannels> samples;
    for (;;) {
      DWORD bytesRead = 0;
      // Either a failed read or a zero-byte read ends this writer's connection.
      if (!pipes_.ReadFile(pipe.Get(), bytes.data(), kReadBytes, &bytesRead) || bytesRead == 0) {
        break;
      }
      // Assemble returns a frame count, so only whole frames reach the queue and the two channels
      // stay in order.
      AppendFrames(samples.data(), assembler.Assemble(bytes.data(), bytesRead, samples.data()));
    }
  }
  // Runs on every way out, including when no writer connected, so that the single allowed instance
  // is gone before the next is created.
  pipes_.DisconnectNamedPipe(pipe.Get());
  pipe.Close();
}

void AnnouncementSource::AppendFrames(const std::int16_t* samples, std::size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.Append(samples, frames * kAnnouncementChannels);
  // Trimming after the append keeps the newest second: at the cap, a 480-frame read drops the 480
  // oldest frames, 960 samples.
  queue_.TrimFront(kQueueCapFrames * kAnnouncementChannels);
}

AnnouncementSource* StartAnnouncementSource(PipeSystem& pipes, Clock& clock,
                                            DetachedThreadStart start) {
  try {
    auto source = std::make_unique<AnnouncementSource>(pipes, clock);
    source->StartPipeThread(start);
    // From here on its thread uses it until the process ends.
    return source.release();
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // The object is freed by the unique_ptr when the thread cannot start or memory ran out.
  return nullptr;
}

}  // namespace velmoravad
