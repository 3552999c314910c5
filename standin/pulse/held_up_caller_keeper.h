// One thread for the whole process that takes in what the server sends for
// every connection whose caller is held up (see pulse_connection.h), so that a
// process with many streams pays for one wake-up every 30 ms, not one each.
// It sleeps on a timer that the capture calls keep pushing back, so while
// callers drain regularly it never wakes: it costs the steady state a timer
// set every 20 ms, and once the calls stop it wakes when a caller has been
// held up for kCallerHeldUp.
//
// Threading and lifetime: a connection joins on its first capture call, holds
// the keeper it joined, and leaves before it goes; the thread runs while any
// connection is joined and ends after the last one leaves. The thread holds
// the keeper's lock while it looks at a connection, so a connection that
// leaves waits until it is done; it only tries the connection's mainloop lock,
// so a caller holding that lock never waits for the thread.
#pragma once

#include <pulse/sample.h>
#include <pulse/timeval.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "src/unique_fd.h"

namespace standin {

class PulseConnection;

// How long a connection's capture calls must have stopped for its caller to be
// held up, and how often the thread takes in while it is.
inline constexpr pa_usec_t kCallerHeldUp = 30 * PA_USEC_PER_MSEC;

class HeldUpCallerKeeper : public std::enable_shared_from_this<HeldUpCallerKeeper> {
 public:
  // Watches `connection` from now on, starting the thread when none runs; the
  // keeper returned is held until Leave. Empty when no thread could start (a
  // held-up caller then finds the server's backlog later).
  static std::shared_ptr<HeldUpCallerKeeper> Join(PulseConnection* connection);
  // Stops watching `connection`.
  void Leave(PulseConnection* connection);
  // A capture call at `now` (monotonic clock, microseconds): no caller is held
  // up before now + kCallerHeldUp. Sets the timer only when it would otherwise
  // go off within half of that.
  void NoteCaptureCall(pa_usec_t now);

 private:
  // The thread: sleeps until the timer goes off, then takes in for each
  // held-up connection, until none is left.
  void Run();
  // Sets the timer to go off at `when` (monotonic clock, microseconds).
  void ArmFor(pa_usec_t when);

  UniqueFd timer_;  // a timerfd on the monotonic clock
  std::atomic<pa_usec_t> armedFor_{0};
  std::mutex mutex_;  // guards the members below
  std::vector<PulseConnection*> connections_;
  bool running_ = false;
};

}  // namespace standin
