/*
 * Defines the platform's entry point, which passes the arguments and stderr straight to
 * RunProgramWithArguments.
 */
#include "base/program_entry.h"

#include <cstdio>

#ifdef _WIN32

int wmain(int argc, wchar_t** argv) {
  return velmoravad::RunProgramWithArguments(argc, argv, stderr);
}

#else

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return velmoravad::RunProgramWithArguments(argc, argv, stderr);
}

#endif
