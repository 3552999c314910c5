#include "pulse/held_up_caller_keeper.h"

#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "pulse/pulse_connection.h"

namespace standin {
namespace {

// How far ahead capture calls keep the timer: it is set again once it would go
// off sooner than this, so calls every 10 ms set it at every other tick.
constexpr pa_usec_t kTimerLead = kCallerHeldUp / 2;

// The keeper of the thread running now, if any.
std::mutex currentMutex;
std::weak_ptr<HeldUpCallerKeeper> current;

}  // namespace

std::shared_ptr<HeldUpCallerKeeper> HeldUpCallerKeeper::Join(PulseConnection* connection) {
  std::lock_guard<std::mutex> guard(currentMutex);
  std::shared_ptr<HeldUpCallerKeeper> keeper = current.lock();
  if (keeper) {
    std::lock_guard<std::mutex> lock(keeper->mutex_);
    if (keeper->running_) {  // a thread that has seen no connection left is ending
      keeper->connections_.push_back(connection);
      return keeper;
    }
  }
  keeper = std::make_shared<HeldUpCallerKeeper>();
  keeper->timer_ = UniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
  if (!keeper->timer_.IsValid()) return nullptr;
  keeper->connections_.push_back(connection);
  keeper->running_ = true;
  keeper->ArmFor(pa_rtclock_now() + kCallerHeldUp);
  try {
    std::thread([keeper] { keeper->Run(); }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  current = keeper;
  return keeper;
}

void HeldUpCallerKeeper::Leave(PulseConnection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                     connections_.end());
  if (connections_.empty()) ArmFor(1);  // long past: the thread wakes and ends
}

void HeldUpCallerKeeper::NoteCaptureCall(pa_usec_t now) {
  if (armedFor_.load(std::memory_order_relaxed) < now + kTimerLead) ArmFor(now + kCallerHeldUp);
}

void HeldUpCallerKeeper::ArmFor(pa_usec_t when) {
  armedFor_.store(when, std::memory_order_relaxed);
  itimerspec setting{};
  setting.it_value.tv_sec = static_cast<time_t>(when / PA_USEC_PER_SEC);
  setting.it_value.tv_nsec = static_cast<long>(when % PA_USEC_PER_SEC * PA_NSEC_PER_USEC);
  timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &setting, nullptr);
}

void HeldUpCallerKeeper::Run() {
  pthread_setname_np(pthread_self(), "pulse-keeper");  // so that tools and tests can tell it
  std::unique_lock<std::mutex> lock(mutex_);
  while (!connections_.empty()) {
    lock.unlock();
    std::uint64_t expirations = 0;
    while (read(timer_.Get(), &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    lock.lock();
    // A caller still calling pushes the next look back to kCallerHeldUp after
    // its last call; one held up is taken in for every kCallerHeldUp.
    pa_usec_t nextLook = pa_rtclock_now() + kCallerHeldUp;
    for (PulseConnection* connection : connections_) {
      nextLook = std::min(nextLook, connection->TakeInIfHeldUp());
    }
    if (!connections_.empty()) ArmFor(nextLook);
  }
  running_ = false;
}

}  // namespace standin
