// The one entry of the project's programs. The platform's own entry (wmain on
// Windows, main on Linux) lives in program_entry.cpp, which each program
// links; it hands the arguments after the program's name, as wide strings, to
// the RunProgram that the program defines, and returns its exit status.
//
// On Linux the arguments arrive as UTF-8, and a write to a reader that has
// gone must come back short instead of ending the process, as on Windows:
// SIGPIPE is ignored. Memory that runs out while the arguments are copied,
// before the program has begun, is reported as "Command line failed:
// 0x8007000E" and ends the program with status 1.
//
// Threading: RunProgram runs on the process's main thread.
#pragma once

#include <string>
#include <vector>

namespace velmoravad {

// Defined by each program: its whole work; returns the process's exit status.
int RunProgram(const std::vector<std::wstring>& arguments);

}  // namespace velmoravad
