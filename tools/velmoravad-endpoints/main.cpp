// velmoravad-endpoints' part of the process entry (base/program_entry.h): hands
// the arguments, the standard streams and the platform's audio system to the
// run. On a Windows console the output code page is UTF-8 while the run writes,
// so that names outside ASCII show as they are, and is put back afterwards.
#include "base/program_entry.h"

#include <cstdio>

#include "velmoravad-endpoints/endpoints_run.h"

#ifdef _WIN32

#include <windows.h>

namespace {

class Utf8ConsoleOutput {
 public:
  Utf8ConsoleOutput() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
      previous_ = GetConsoleOutputCP();
      SetConsoleOutputCP(CP_UTF8);
    }
  }
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;
  ~Utf8ConsoleOutput() {
    if (previous_ != 0) SetConsoleOutputCP(previous_);
  }

 private:
  UINT previous_ = 0;
};

}  // namespace

#else

namespace {

// Linux terminals take UTF-8 as it is. User-provided, so that it counts as used.
class Utf8ConsoleOutput {
 public:
  Utf8ConsoleOutput() {}
};

}  // namespace

#endif

int velmoravad::RunProgram(const std::vector<std::wstring>& arguments) {
  const Utf8ConsoleOutput console;
  PlatformAudioSystem audioSystem;
  return RunEndpoints(arguments, {stdout, stderr}, audioSystem);
}
