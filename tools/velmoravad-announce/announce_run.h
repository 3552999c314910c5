// One run of the announce tool: checks every input, then plays them, in order,
// into the announcement pipe (waiting while it is absent or busy) at the
// output's pace, or with --output into a file or standard output as fast as it
// goes; with --check it only says what each input holds. Returns the exit
// status: 0 when everything was sent (or, with --check, can play), 1 when the
// pipe or the output could not be had or went away (or an input failed
// mid-clip), 2 for the usage line or an input that cannot be played, 130 when
// stopped.
//
// Threading: runs on the calling thread; `stop` may be set from another.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "common/clock.h"
#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/writer_system.h"

namespace velmoravad {

struct AnnounceConsole {
  std::FILE* output;              // standard output: --help and --check
  std::FILE* error;               // standard error: error lines, and progress on a console
  bool errorIsConsole;            // whether standard error is a console
  const std::atomic<bool>* stop;  // set when the user asked to stop
};

// What a run reaches besides its console: the clock of its waits and its pace,
// the calls that open and write the pipe or the output, and the decoders. The
// entry hands down the platform's; a test hands in simulated time and scripted
// calls.
struct AnnounceServices {
  Clock& clock;
  WriterSystem& writer;
  ClipDecoders& decoders;
};

// `arguments` are those after the program's own name.
int RunAnnounce(const std::vector<std::wstring>& arguments, const AnnounceConsole& console,
                const AnnounceServices& services);

}  // namespace velmoravad
