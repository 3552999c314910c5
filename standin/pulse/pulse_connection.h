// A PulseAudio connection: a mainloop and one context. One is shared by every
// object of the audio system in the process that queries the server
// (enumerator, devices, audio clients); each holds a shared_ptr, so devices and
// clients stay usable after the enumerator that made them is gone, and the
// connection closes when the last of them lets go. Record streams share it
// too, but through PipeWire's pulse server each has a connection of its own:
// that server sends a client's stream only while the client has no other
// message queued, so streams of one client would starve each other in turn.
// (PulseAudio itself does not, and it gives each client several descriptors
// of its 256, so a connection per stream would refuse the 31st stream.)
//
// Each connection runs on a mainloop of its own (pulse_event_loop.h), driven
// by the caller: waits run it until their answer is in (WaitUntil, bounded by
// a timeout and ended early when the context fails), and capture calls take in
// what the server has sent (Dispatch; see PulseRecordStream::FillPacket), so
// streams of 10 ms fragments cost no wake-ups of their own. A pass takes in
// one connection's messages only: through PipeWire, where each stream has its
// own, an exclusive stream's connection is read once its buffer is due, all
// of the buffer's fragments in one read (socket_read_ahead.h), rather than at
// every other stream's look too. Only while the caller is held up (its capture
// calls have stopped for a while, say in a write to a stalled reader) does a
// thread of the process's own (held_up_caller_keeper.h), which a connection
// joins at its first capture call, take in what comes, every 30 ms: a server
// that sends its audio through the socket (PipeWire) can put only so much into
// it and then holds the rest back until a later cycle of its own, which the
// caller catching up would not wait for. libpulse callbacks run inside those
// calls and only record results. A MainloopLock around each use keeps the
// threads apart; it is one lock for every connection of the process.
#pragma once

#include <pulse/pulseaudio.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pulse/held_up_caller_keeper.h"
#include "pulse/pulse_event_loop.h"

namespace standin {

// How long any single wait for the server may take: connecting, a query, setting
// up a stream, corking.
inline constexpr pa_usec_t kServerReplyTimeout = 5 * PA_USEC_PER_SEC;

// How old what capture calls see of the server may be within a drain, or while
// a packet is held: a period of a shared stream. (A drain that looks for a
// packet starts with a fresh pass.)
inline constexpr pa_usec_t kDispatchInterval = 10 * PA_USEC_PER_MSEC;

class PulseConnection {
 public:
  // The process's shared connection, connected on first use, or anew when the
  // previous one has failed. A server that cannot be reached gives
  // AUDCLNT_E_SERVICE_NOT_RUNNING.
  static HRESULT Acquire(std::shared_ptr<PulseConnection>* connection);
  // A new connection of the caller's own, failing as Acquire does.
  static HRESULT Open(std::shared_ptr<PulseConnection>* connection);
  // The connection for a new record stream: the shared one, or through
  // PipeWire's pulse server one of the stream's own. Fails as Acquire does.
  static HRESULT ForRecordStream(std::shared_ptr<PulseConnection>* connection);

  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection();

  pa_context* Context() const { return context_; }

  // With the mainloop locked: runs the mainloop until done() holds (true), or the
  // context fails or the timeout passes (false).
  bool WaitUntil(const std::function<bool()>& done, pa_usec_t timeout = kServerReplyTimeout);

  // With the mainloop locked: handles everything the server has sent so far on
  // this connection (data, state changes, a closed connection), without
  // waiting: one pass.
  void Dispatch();
  // Dispatch, unless it last ran less than kDispatchInterval before `now`.
  void DispatchIfDue(pa_usec_t now);
  // With the mainloop locked: notes a capture call at `now`; the first one
  // joins the thread that takes in what the server sends while the caller is
  // held up.
  void NoteCaptureCall(pa_usec_t now);
  // That thread's look, without the mainloop locked: a pass when the mainloop
  // lock is free and neither a capture call nor a pass came for kCallerHeldUp.
  // When the caller may be held up next, as far as the look can tell.
  pa_usec_t TakeInIfHeldUp();

  // With the mainloop locked: waits for an operation to finish and drops the
  // reference. An operation that does not finish in time is cancelled, so its
  // callback never runs afterwards. Null (a request that could not be sent)
  // gives false.
  bool WaitForOperation(pa_operation* operation);

  // With the mainloop locked: whether the context is connected.
  bool IsReady() const;
  // Whether the server is PipeWire's pulse server (or could not say what it is).
  bool ServerIsPipeWire() const { return serverIsPipeWire_; }

  // Mainloop iterations that this connection's passes have run so far.
  std::uint64_t IterationsForTesting() const { return iterations_; }

 private:
  PulseConnection() = default;
  HRESULT Connect();
  // With the mainloop locked: asks the server what it is.
  void LearnServerName();
  static void OnStateChange(pa_context* context, void* connection);

  friend class MainloopLock;
  // The mainloop lock, shared by every connection alive.
  static std::shared_ptr<std::mutex> SharedMainloopLock();

  const std::shared_ptr<std::mutex> lock_ = SharedMainloopLock();
  PulseEventLoop events_;  // outlives the context
  pa_usec_t lastDispatch_ = 0;
  std::uint64_t iterations_ = 0;
  pa_context* context_ = nullptr;
  bool serverIsPipeWire_ = true;  // until the server has said otherwise
  pa_usec_t lastCaptureCall_ = 0;
  std::shared_ptr<HeldUpCallerKeeper> keeper_;  // joined at the first capture call
};

// Holds the connection's mainloop lock for a scope.
class MainloopLock {
 public:
  explicit MainloopLock(PulseConnection& connection) : guard_(*connection.lock_) {}
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
};

}  // namespace standin
