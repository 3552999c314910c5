#include "pulse/held_up_caller_keeper.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "pulse/pulse_connection.h"

namespace standin {
namespace {

// How often the thread looks whether a caller is held up, and takes in while
// one is.
constexpr auto kInterval = std::chrono::milliseconds(30);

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
  keeper->connections_.push_back(connection);
  keeper->running_ = true;
  try {
    std::thread([keeper] { keeper->Run(); }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  current = keeper;
  return keeper;
}

void HeldUpCallerKeeper::Leave(PulseConnection* connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                       connections_.end());
  }
  wakes_.notify_one();
}

void HeldUpCallerKeeper::Run() {
  pthread_setname_np(pthread_self(), "pulse-keeper");  // so that tools and tests can tell it
  std::unique_lock<std::mutex> lock(mutex_);
  while (!connections_.empty()) {
    wakes_.wait_for(lock, kInterval);
    for (PulseConnection* connection : connections_) connection->TakeInIfHeldUp();
  }
  running_ = false;
}

}  // namespace standin
