// The exit statuses of the project's programs, one meaning each, whichever
// program ends with it.
#pragma once

namespace velmoravad {

// The work is done: a listing written, a run that its reader ended, a check
// that a run would open, every clip sent.
inline constexpr int kExitSuccess = 0;
// A failure, reported on standard error: a run that could not go on, a check
// that a run would not open, a pipe that could not be had.
inline constexpr int kExitFailure = 1;
// Refused before any work: the usage line, a live input that is an
// application endpoint, an input that cannot be played.
inline constexpr int kExitRefused = 2;
// Stopped by Ctrl+C, as shells report SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace velmoravad
