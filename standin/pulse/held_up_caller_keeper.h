// One thread for the whole process that takes in what the server sends for
// every connection whose caller is held up (see pulse_connection.h), so that a
// process with many streams pays for one wake-up every 30 ms, not one each.
//
// Threading and lifetime: a connection joins on its first capture call, holds
// the keeper it joined, and leaves before it goes; the thread runs while any
// connection is joined and ends after the last one leaves. The thread holds
// the keeper's lock while it looks at a connection, so a connection that
// leaves waits until it is done; it only tries the connection's mainloop lock,
// so a caller holding that lock never waits for the thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace standin {

class PulseConnection;

class HeldUpCallerKeeper : public std::enable_shared_from_this<HeldUpCallerKeeper> {
 public:
  // Watches `connection` from now on, starting the thread when none runs; the
  // keeper returned is held until Leave. Empty when no thread could start (a
  // held-up caller then finds the server's backlog later).
  static std::shared_ptr<HeldUpCallerKeeper> Join(PulseConnection* connection);
  // Stops watching `connection`.
  void Leave(PulseConnection* connection);

 private:
  // The thread: takes in for each held-up connection every 30 ms until none is
  // left.
  void Run();

  std::mutex mutex_;  // guards the members below
  std::condition_variable wakes_;
  std::vector<PulseConnection*> connections_;
  bool running_ = false;
};

}  // namespace standin
