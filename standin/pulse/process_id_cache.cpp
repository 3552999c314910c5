// getpid answered from memory. libpulse checks at every stream call (each
// peek and drop of a fragment) whether the process has forked since it
// connected, by asking getpid, and glibc has made that a system call since
// 2.25: some twenty a tick, most of the program's system calls. The process's
// id only changes in the child of a fork, so it is read from the kernel once
// and again in each forked child, whose fork handler forgets it. A child made
// otherwise (clone, vfork) execs at once and so starts afresh.
//
// The program's link makes this definition the process's getpid (see
// CMakeLists.txt), ahead of the C library's.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<pid_t> knownProcessId{0};  // 0: to be read from the kernel

void ForgetInForkedChild() { knownProcessId.store(0, std::memory_order_relaxed); }

// Registers the fork handler before main, on the thread that starts the process.
const bool forgetsInForkedChild = pthread_atfork(nullptr, nullptr, ForgetInForkedChild) == 0;

}  // namespace

extern "C" pid_t getpid() noexcept {
  pid_t id = knownProcessId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<pid_t>(syscall(SYS_getpid));
    if (forgetsInForkedChild) knownProcessId.store(id, std::memory_order_relaxed);
  }
  return id;
}
