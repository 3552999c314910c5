// The announce tool's command line:
//   [--raw] [--gain DB | --loudness LUFS] [--wait SECONDS | --output FILE |
//   --check] [--quiet] FILE...,  or --help alone.
// Options come in any order before, between or after the files, each at most
// once; "--" ends the options; "-" is the standard input, at most once (and for
// --output, standard output).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace velmoravad {

struct AnnounceSettings {
  bool raw = false;        // --raw: headerless stereo 16-bit PCM at 48000 Hz
  bool quiet = false;      // --quiet: no progress line
  DWORD waitSeconds = 10;  // --wait: how long the pipe may be absent or busy
  std::vector<std::wstring> files;
  double gainDb = 0;                   // --gain
  std::optional<double> loudnessLufs;  // --loudness: each clip's integrated loudness
  std::optional<std::wstring> output;  // --output: a file, or "-", in place of the pipe
  bool check = false;                  // --check: what each input holds; nothing is sent
  bool help = false;                   // --help
};

// The longest --wait, in seconds: one day.
inline constexpr DWORD kLongestWaitSeconds = 86400;
// The range of --gain, in dB, and of --loudness, in LUFS.
inline constexpr double kGreatestGainDb = 60;
inline constexpr double kQuietestLoudnessLufs = -70;

// The settings, or nothing when the command line is refused. `arguments` are
// those after the program's own name.
std::optional<AnnounceSettings> ParseAnnounceCommandLine(
    const std::vector<std::wstring>& arguments);

}  // namespace velmoravad
