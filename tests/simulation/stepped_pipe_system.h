// The announcement pipe in lock-step with simulated time: a writer's
// connection is served by the announcement source's own ServeConnection on a
// thread of its own, as the program's pipe thread serves it, but every byte the
// writer sends is handed over at a point of simulated time, and Send returns
// only once the pipe thread has queued all of it and waits for more. So the
// queue changes only at those points, and a run replays exactly.
//
// Threading and lifetime: the simulation's thread calls Connect, Send and
// Leave; the connection's thread makes the pipe calls. Leave joins the thread;
// the object must outlive every connection.
#pragma once

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "announcement/announcement_source.h"
#include "announcement/pipe_system.h"

namespace velmoravad::simulation {

class SteppedPipeSystem final : public PipeSystem {
 public:
  SteppedPipeSystem() = default;
  SteppedPipeSystem(const SteppedPipeSystem&) = delete;
  SteppedPipeSystem& operator=(const SteppedPipeSystem&) = delete;
  ~SteppedPipeSystem() { Leave(); }

  // A writer connects: `source` serves it until it leaves.
  void Connect(AnnouncementSource& source) {
    Leave();
    connection_ = std::thread([&source] { source.ServeConnection(source.CreatePipeInstance()); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  // The writer sends `bytes`; returns once they are read and queued.
  void Send(const std::vector<std::uint8_t>& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
    changed_.wait(lock, [this] { return pending_.empty() && waiting_; });
  }
  // The writer closes its end; returns once the connection has ended.
  void Leave() {
    if (!connection_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      leaving_ = true;
      changed_.notify_all();
    }
    connection_.join();
    leaving_ = false;
    waiting_ = false;
  }

  HANDLE CreateNamedPipe(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         LPSECURITY_ATTRIBUTES) override {
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);  // a real handle for the instance to close
  }
  BOOL ConnectNamedPipe(HANDLE) override { return TRUE; }  // the writer is there already
  BOOL ReadFile(HANDLE, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) override {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_.empty() || leaving_; });
    waiting_ = false;
    const std::size_t size = std::min<std::size_t>(bytesToRead, pending_.size());
    std::copy_n(pending_.begin(), size, static_cast<std::uint8_t*>(buffer));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
    *bytesRead = static_cast<DWORD>(size);  // 0 once the writer has left: the connection ends
    return TRUE;
  }
  BOOL DisconnectNamedPipe(HANDLE) override { return TRUE; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> pending_;  // sent, not yet read
  bool waiting_ = false;               // the connection's thread waits in ReadFile
  bool leaving_ = false;
  std::thread connection_;
};

}  // namespace velmoravad::simulation
