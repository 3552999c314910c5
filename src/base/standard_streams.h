// The text streams a program writes to: standard output and standard error as
// the C runtime has them, each entry's own, handed down to the run (a test
// hands in files of its own). Text goes out whole and flushed, so that a line
// is never held back nor interleaved with another program's.
//
// Threading: written from the main thread only.
#pragma once

#include <cstdio>
#include <string_view>

namespace velmoravad {

struct StandardStreams {
  std::FILE* output;
  std::FILE* error;
};

// Writes all of `text` to `stream` and flushes it. A stream whose descriptor
// does not exist (a process started without one) takes nothing, instead of
// ending the process.
void WriteText(std::FILE* stream, std::string_view text);

}  // namespace velmoravad
