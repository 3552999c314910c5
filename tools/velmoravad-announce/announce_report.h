// Every line the announce tool writes: errors on standard error, each one line
// starting "velmoravad-announce: " and naming the file or the pipe; the usage
// line, the help and --check's findings. Names go out as UTF-8.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "velmoravad-announce/clip_error.h"

namespace velmoravad {

struct AudioFormat;
struct Loudness;

inline constexpr char kAnnounceUsageLine[] =
    "Usage: velmoravad-announce [--raw] [--gain DB | --loudness LUFS] [--wait SECONDS | --output "
    "FILE | --check] [--quiet] FILE...  (FILE may be - for standard input; --help for more)\n";
extern const char kAnnounceHelp[];

// Why the input `name` cannot play.
std::string FormatInputProblemLine(const std::string& name, const ClipError& problem);
// A clip whose true peak held it below the loudness asked for.
std::string FormatLoudnessHeldLine(const std::string& name, double playedLufs, double targetLufs);
// What --check found in an input.
std::string FormatCheckLine(const std::string& name, const AudioFormat& format,
                            const Loudness& loudness);

enum class PipeUnavailable { kAbsent, kBusy };
std::string FormatPipeTimeoutLine(PipeUnavailable reason, DWORD waitSeconds);
std::string FormatPipeOpenFailureLine(DWORD error);
// How far the clip `name` got: `playedFrames` of `totalFrames` (where known).
std::string FormatPipeClosedLine(const std::string& name, std::uint64_t playedFrames,
                                 std::optional<std::uint64_t> totalFrames);
std::string FormatReadFailureLine(const std::string& name, std::uint64_t playedFrames,
                                  const ClipError& failure);
// --output's file (or standard output, `output` "-") that cannot be opened or written.
std::string FormatOutputOpenFailureLine(const std::string& output, DWORD error);
std::string FormatOutputWriteFailureLine(const std::string& output, const std::string& name,
                                         std::uint64_t playedFrames, DWORD error);

}  // namespace velmoravad
