#include "pulse/pulse_connection.h"

#include <audioclient.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace standin {
namespace {

// The connection that objects currently share; empty when none is alive.
std::mutex sharedConnectionMutex;
std::weak_ptr<PulseConnection> sharedConnection;

// The mainloop lock that connections currently share; empty when none is alive.
std::mutex sharedMainloopLockMutex;

// Mainloop iterations per Dispatch: enough for a second's messages of a stream
// read through the socket, two iterations each, and a bound should the loop
// keep finding work.
constexpr int kMaxDispatchPasses = 4096;

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* passed) {
  *static_cast<bool*>(passed) = true;
}

}  // namespace

std::shared_ptr<std::mutex> PulseConnection::SharedMainloopLock() {
  static std::weak_ptr<std::mutex> shared;
  std::lock_guard<std::mutex> guard(sharedMainloopLockMutex);
  std::shared_ptr<std::mutex> lock = shared.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    shared = lock;
  }
  return lock;
}

HRESULT PulseConnection::Acquire(std::shared_ptr<PulseConnection>* connection) {
  std::lock_guard<std::mutex> guard(sharedConnectionMutex);
  if (std::shared_ptr<PulseConnection> existing = sharedConnection.lock()) {
    bool ready = false;
    {
      MainloopLock lock(*existing);
      ready = existing->IsReady();
    }
    if (ready) {
      *connection = std::move(existing);
      return S_OK;
    }
  }
  std::shared_ptr<PulseConnection> fresh;
  const HRESULT result = Open(&fresh);
  if (FAILED(result)) return result;
  sharedConnection = fresh;
  *connection = std::move(fresh);
  return S_OK;
}

HRESULT PulseConnection::Open(std::shared_ptr<PulseConnection>* connection) {
  std::shared_ptr<PulseConnection> fresh(new PulseConnection);
  const HRESULT result = fresh->Connect();
  if (SUCCEEDED(result)) *connection = std::move(fresh);
  return result;
}

HRESULT PulseConnection::ForRecordStream(std::shared_ptr<PulseConnection>* connection) {
  std::shared_ptr<PulseConnection> shared;
  const HRESULT result = Acquire(&shared);
  if (FAILED(result)) return result;
  if (shared->ServerIsPipeWire()) return Open(connection);
  *connection = std::move(shared);
  return S_OK;
}

HRESULT PulseConnection::Connect() {
  MainloopLock lock(*this);
  context_ = pa_context_new(events_.Api(), "velmoravad-aggregate");
  if (context_ == nullptr) return E_OUTOFMEMORY;
  pa_context_set_state_callback(context_, OnStateChange, this);
  // No autospawn: a missing server is a failure, never a daemon started behind
  // the caller's back. libpulse finds the server itself (PULSE_SERVER, ...).
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  const bool ready = WaitUntil([this] { return IsReady(); });
  if (!ready) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  LearnServerName();
  // PipeWire sends audio through the socket, a message per fragment.
  if (serverIsPipeWire_) events_.ReadAhead();
  return S_OK;
}

void PulseConnection::OnStateChange(pa_context* context, void* connection) {
  // A context that fails or ends closes its socket right after telling so:
  // bytes read ahead must not outlive it into a socket given the same number.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    static_cast<PulseConnection*>(connection)->events_.StopReadingAhead();
  }
}

void PulseConnection::LearnServerName() {
  const auto onInfo = [](pa_context*, const pa_server_info* info, void* connection) {
    // PipeWire's pulse server calls itself "PulseAudio (on PipeWire 0.3.65)".
    if (info != nullptr && info->server_name != nullptr) {
      static_cast<PulseConnection*>(connection)->serverIsPipeWire_ =
          std::strstr(info->server_name, "PipeWire") != nullptr;
    }
  };
  WaitForOperation(pa_context_get_server_info(context_, onInfo, this));
}

PulseConnection::~PulseConnection() {
  if (keeper_) keeper_->Leave(this);
  // A pass of another connection's caller may otherwise run this context's
  // events as it goes.
  MainloopLock lock(*this);
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
}

bool PulseConnection::IsReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

void PulseConnection::DispatchIfDue(pa_usec_t now) {
  if (now - lastDispatch_ >= kDispatchInterval) Dispatch();
}

void PulseConnection::NoteCaptureCall(pa_usec_t now) {
  lastCaptureCall_ = now;
  if (keeper_) {
    keeper_->NoteCaptureCall(now);
  } else {
    keeper_ = HeldUpCallerKeeper::Join(this);
  }
}

pa_usec_t PulseConnection::TakeInIfHeldUp() {
  std::unique_lock<std::mutex> lock(*lock_, std::try_to_lock);
  const pa_usec_t now = pa_rtclock_now();
  if (!lock.owns_lock()) return now + kCallerHeldUp;  // a caller is at work
  if (now - lastCaptureCall_ >= kCallerHeldUp && now - lastDispatch_ >= kCallerHeldUp) {
    Dispatch();
  }
  return std::max(lastCaptureCall_, lastDispatch_) + kCallerHeldUp;
}

void PulseConnection::Dispatch() {
  lastDispatch_ = pa_rtclock_now();
  for (int pass = 0; pass < kMaxDispatchPasses; ++pass) {
    ++iterations_;
    if (events_.Iterate(0) <= 0) return;
  }
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done, pa_usec_t timeout) {
  bool deadlinePassed = false;
  pa_time_event* timer =
      pa_context_rttime_new(context_, pa_rtclock_now() + timeout, OnDeadline, &deadlinePassed);
  if (timer == nullptr) return false;  // no bound on the wait: do not wait at all
  bool finished = false;
  for (;;) {
    if (done()) {
      finished = true;
      break;
    }
    if (deadlinePassed || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    // Blocks until the server answers or the deadline's timer fires.
    if (events_.Iterate(timeout) < 0) break;
  }
  events_.Api()->time_free(timer);
  return finished;
}

bool PulseConnection::WaitForOperation(pa_operation* operation) {
  if (operation == nullptr) return false;
  WaitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  const pa_operation_state_t state = pa_operation_get_state(operation);
  if (state == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return state == PA_OPERATION_DONE;
}

}  // namespace standin
