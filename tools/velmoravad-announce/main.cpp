// The announce tool's part of the process entry (base/program_entry.h): hands
// the arguments to the run, with standard error and whether it is a console,
// the platform's clock, and stops on Ctrl+C; or, with --version alone, prints
// the version.
#include "base/program_entry.h"

#include <windows.h>

#include <string>

#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "common/version.h"
#include "velmoravad-announce/announce_run.h"
#include "velmoravad-announce/console_stop.h"

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  if (arguments.size() == 1 && arguments[0] == L"--version") {
    WriteText(stdout, std::string("velmoravad-announce ") + kVersion + "\n");
    return kExitSuccess;
  }
  ConsoleStop stop;
  DWORD mode = 0;
  const bool errorIsConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
  PlatformClock clock;
  return RunAnnounce(arguments, {stderr, errorIsConsole, &stop.Requested()}, clock);
}
