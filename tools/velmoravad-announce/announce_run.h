// One run of the announce tool: checks every input, then plays them in order
// into the pipe at the output's pace, or with --output as fast as it goes; with
// --check it only says what each input holds. Its command line (the usage line),
// or --help alone, takes options in any order around the files, each at most
// once; "--" ends them; "-" is standard input (for --output, standard output).
// Returns kExitSuccess when everything was sent (or can play), kExitFailure when
// the pipe or the output could not be had or went away or an input failed
// mid-clip, kExitRefused for the usage line or an input that cannot play,
// kExitInterrupted when stopped.
//
// Threading: runs on the calling thread; `stop` may be set from another.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/writer_system.h"

namespace velmoravad {

struct AnnounceSettings {
  bool raw = false;        // --raw: headerless stereo 16-bit PCM at 48000 Hz
  bool quiet = false;      // --quiet: no progress line
  DWORD waitSeconds = 10;  // --wait: how long the pipe may be absent or busy
  std::vector<std::wstring> files;
  std::optional<double> gainDb;        // --gain
  std::optional<double> loudnessLufs;  // --loudness: each clip's integrated loudness
  std::optional<std::wstring> output;  // --output: a file, or "-", in place of the pipe
  bool check = false;                  // --check: what each input holds; nothing is sent
  bool help = false;                   // --help
};

// The longest --wait (a day), the range of --gain, in dB, and of --loudness.
inline constexpr DWORD kLongestWaitSeconds = 86400;
inline constexpr double kGreatestGainDb = 60;
inline constexpr double kQuietestLoudnessLufs = -70;

// The settings, or nothing when the command line (after the program's name) is refused.
std::optional<AnnounceSettings> ParseAnnounceCommandLine(
    const std::vector<std::wstring>& arguments);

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
