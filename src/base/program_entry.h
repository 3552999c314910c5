// The one entry of the project's programs. The platform's own entry (wmain on
// Windows, main on Linux) lives in program_entry.cpp, which each program
// links; it hands the arguments after the program's name, as wide strings, to
// the RunProgram that the program defines, and returns its exit status.
//
// On Linux the arguments arrive as UTF-8, and a write to a reader that has
// gone must come back short instead of ending the process, as on Windows:
// SIGPIPE is ignored. Memory that runs out is reported the same way in every
// program, with status 1: "Command line failed: 0x8007000E" while the
// arguments are copied, before the program has begun, and "Run failed:
// 0x8007000E" when it escapes the program's own steps.
//
// Threading: RunProgram runs on the process's main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmoravad {

// Defined by each program: its whole work; returns the process's exit status.
int RunProgram(const std::vector<std::wstring>& arguments);

// The entry's work on the platform's arguments (UTF-8 or wide), its reports
// going to `error`: what main and wmain call, and tests.
int RunProgramWithArguments(int argc, char** argv, std::FILE* error);
int RunProgramWithArguments(int argc, wchar_t** argv, std::FILE* error);

}  // namespace velmoravad
