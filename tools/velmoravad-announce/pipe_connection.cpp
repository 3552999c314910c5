#include "velmoravad-announce/pipe_connection.h"

#include <algorithm>
#include <chrono>

#include "common/output_format.h"
#include "common/tick_schedule.h"

namespace velmoravad {
namespace {

// The longest single wait: an absent pipe appears when the aggregator has
// finished its start-up, a busy one is free again once the other writer has
// left and the aggregator has made a new instance; `stop` is looked at between.
constexpr std::chrono::milliseconds kRetryPeriod{20};

// Waits while the pipe is unavailable for `error`. A busy pipe is waited for
// with WaitNamedPipe, which returns as soon as an instance is free; where that
// wait fails early (the instance went away meanwhile), the clock's pause
// follows, as for an absent pipe, and the next attempt tells what it is now.
void WaitForThePipe(WriterSystem& system, DWORD error, DWORD milliseconds, Clock& clock) {
  if (error == ERROR_PIPE_BUSY && (system.WaitNamedPipe(kAnnouncementPipeName, milliseconds) ||
                                   GetLastError() == ERROR_SEM_TIMEOUT)) {
    return;
  }
  clock.Wait(milliseconds);
}

}  // namespace

PipeConnection ConnectToAnnouncementPipe(WriterSystem& system, DWORD waitSeconds, Clock& clock,
                                         const std::atomic<bool>& stop) {
  const MonotonicClock::time_point deadline = clock.Now() + std::chrono::seconds(waitSeconds);
  PipeConnection connection;
  for (;;) {
    if (stop) {
      connection.stopped = true;
      return connection;
    }
    connection.pipe = UniqueHandle(system.CreateFile(kAnnouncementPipeName, GENERIC_WRITE, 0,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (connection.pipe.IsValid()) return connection;
    const DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) {
      connection.error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
      return connection;
    }
    connection.unavailable =
        error == ERROR_PIPE_BUSY ? PipeUnavailable::kBusy : PipeUnavailable::kAbsent;
    const MonotonicClock::duration remaining = deadline - clock.Now();
    if (remaining <= MonotonicClock::duration::zero()) return connection;
    const DWORD wait =
        MillisecondsToSleep(std::min<MonotonicClock::duration>(remaining, kRetryPeriod));
    WaitForThePipe(system, error, wait, clock);
  }
}

}  // namespace velmoravad
