// The announce tool's part of the process entry (base/program_entry.h): hands
// the arguments to the run, with the standard streams and whether standard
// error is a console, the platform's clock, pipe calls and decoders, and stops
// on Ctrl+C; or, with --version alone, prints the version.
#include "base/program_entry.h"

#include <windows.h>

#include <string>

#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "common/version.h"
#include "velmoravad-announce/announce_run.h"
#include "velmoravad-announce/console_stop.h"
#include "velmoravad-announce/platform_decoders.h"

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  if (arguments.size() == 1 && arguments[0] == L"--version") {
    WriteText(stdout, std::string("velmoravad-announce ") + kVersion + "\n");
    return kExitSuccess;
  }
  ConsoleStop stop;
  DWORD mode = 0;
  const bool errorIsConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
  PlatformClock clock;
  PlatformWriterSystem writer;
  PlatformDecoders decoders;
  return RunAnnounce(arguments, {stdout, stderr, errorIsConsole, &stop.Requested()},
                     {clock, writer, decoders});
}
