// The announce tool's part of the process entry (base/program_entry.h): hands
// the arguments to the run, with the standard streams, whether standard error is
// a console, the platform's clock, pipe calls and decoders; or prints the version.
// Ctrl+C (Ctrl+Break, the console closing, SIGTERM on Linux) asks the run to
// stop: the control handler, run on a thread of its own (the stand-in's in a
// signal handler), sets a lock-free flag that the run looks at between waits.
#include "base/program_entry.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "common/version.h"
#include "velmoravad-announce/announce_run.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

BOOL WINAPI OnControlEvent(DWORD /*event*/) {
  stopRequested = true;
  return TRUE;
}

}  // namespace

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  if (arguments.size() == 1 && arguments[0] == L"--version") {
    WriteText(stdout, std::string("velmoravad-announce ") + kVersion + "\n");
    return kExitSuccess;
  }
  const bool stoppable = SetConsoleCtrlHandler(OnControlEvent, TRUE) != FALSE;
  DWORD mode = 0;
  const bool errorIsConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
  PlatformClock clock;
  PlatformWriterSystem writer;
  const std::unique_ptr<ClipDecoders> decoders = MakePlatformDecoders();
  const int status = RunAnnounce(arguments, {stdout, stderr, errorIsConsole, &stopRequested},
                                 {clock, writer, *decoders});
  if (stoppable) SetConsoleCtrlHandler(OnControlEvent, FALSE);
  return status;
}
