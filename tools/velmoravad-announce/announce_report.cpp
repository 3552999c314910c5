/*
 * Builds the text lines that velmoravad-announce prints: the help text, the --check description of
 * a clip, and its error reports about inputs, the announcement pipe and the output file. Each
 * function only formats and returns a string; the caller writes it. Every line except the --check
 * line and the help goes through Line, which adds the tool's prefix and a newline. Durations come
 * from frame counts divided by kFramesPerSecond, and loudness levels print with one decimal, or as
 * "silence".
 */
#include "velmoravad-announce/announce_report.h"

#include <cmath>
#include <cstdio>

#include "base/text_encoding.h"
#include "common/output_format.h"
#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/loudness.h"

namespace velmoravad {
namespace {

// One line of the tool's on standard error.
std::string Line(const std::string& text) { return "velmoravad-announce: " + text + "\n"; }

// Seconds with two decimals, as "1.25 s".
std::string Seconds(std::uint64_t frames) {
  char text[32];
  // printf rounds to two decimals, and the count goes through double, so very large frame counts
  // lose exactness only beyond what two decimals can show.
  std::snprintf(text, sizeof(text), "%.2f s", static_cast<double>(frames) / kFramesPerSecond);
  return text;
}

const std::string& PipeName() {
  // A function-local static: the wide pipe name is converted to UTF-8 once, on first use, and the
  // same string serves every later line.
  static const std::string name = WideToUtf8(kAnnouncementPipeName);
  return name;
}

// A level as "-18.8 LUFS"; "silence" for minus infinity.
std::string Level(double value, const char* unit) {
  // Both minus infinity and NaN fail isfinite, so either one prints as "silence".
  if (!std::isfinite(value)) return "silence";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f %s", value, unit);
  return text;
}

std::string OutputName(const std::string& output) {
  // "-" means standard output for --output, so the message names it in words.
  return output == "-" ? "standard output" : output;
}

}  // namespace

// Printed for --help; the option ranges in this text follow the limits defined with the
// command-line settings.
const char kAnnounceHelp[] =
    "velmoravad-announce plays clips into velmoravad-aggregate's announcement channels at\n"
    "the output's pace, one after another with no gap.\n"
    "\n"
    "Usage: velmoravad-announce [OPTION...] FILE...\n"
    "       velmoravad-announce --help | --version\n"
    "\n"
    "A FILE is an audio file, or - for standard input. A WAV file of 16-bit PCM at\n"
    "48000 Hz, mono or stereo, plays as it is, on every system. Any other is decoded\n"
    "and converted to stereo at 48000 Hz: on Windows by Media Foundation (WAV, MP3,\n"
    "M4A/AAC, FLAC, ALAC; Ogg only with the Web Media Extensions), on Linux by\n"
    "FFmpeg's libraries (WAV, AIFF, FLAC, Ogg Vorbis and Opus, MP3, M4A/AAC, ALAC).\n"
    "\n"
    "  --raw             the FILEs are headerless 16-bit little-endian stereo at 48000 Hz\n"
    "  --gain DB         changes every clip's level by DB decibels (-60 to 60)\n"
    "  --loudness LUFS   brings each clip to LUFS integrated loudness (-70 to 0; EBU R128\n"
    "                    is -23), its true peak at most -1 dBTP; each clip is measured\n"
    "                    first, one whole decode\n"
    "  --wait SECONDS    waits up to this long for a pipe absent or busy (default 10)\n"
    "  --output FILE     writes the stream (raw S16LE, stereo, 48000 Hz) to FILE, or to\n"
    "                    standard output for -, as fast as it goes, instead of the pipe\n"
    "  --check           decodes every FILE and prints what it holds; sends nothing\n"
    "  --quiet           no progress line on a console\n"
    "\n"
    "Exit status: 0 all sent (with --check: all can play); 1 the pipe or the output\n"
    "failed; 2 the usage line, or a FILE that cannot play (nothing is sent); 130\n"
    "stopped by Ctrl+C.\n";

std::string FormatInputProblemLine(const std::string& name, const ClipError& problem) {
  return Line(name + ": " + problem.Text());
}

// Used when the true-peak limit keeps a clip quieter than the target, e.g. "clip.wav: plays at
// -25.3 LUFS, below the -23.0 LUFS asked for, so that its true peak stays at …".
std::string FormatLoudnessHeldLine(const std::string& name, double playedLufs, double targetLufs) {
  char text[160];
  std::snprintf(text, sizeof(text),
                ": plays at %.1f LUFS, below the %.1f LUFS asked for, so that its true peak "
                "stays at %.1f dBTP",
                playedLufs, targetLufs, kTruePeakLimitDb);
  return Line(name + text);
}

std::string FormatCheckLine(const std::string& name, const AudioFormat& format,
                            const Loudness& loudness) {
  const std::size_t channels = format.speakers.size();
  // The container is left out when empty, and "channel" is singular only for one speaker. A line
  // reads like "name: codec, 44100 Hz, 2 channels, 3.00 s, -18.8 LUFS, true peak -1.2 dBTP".
  std::string line = name + ": " + (format.container.empty() ? "" : format.container + ", ") +
                     format.codec + ", " + std::to_string(format.framesPerSecond) + " Hz, " +
                     std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") +
                     Seconds(loudness.frames) + ", " + Level(loudness.integratedLufs, "LUFS");
  // A clip too short to gate says so, unless it is silence.
  if (loudness.frames < kGatingBlockFrames && std::isfinite(loudness.integratedLufs)) {
    line += " over all of it (shorter than one 0.4 s gating block)";
  }
  // This line is not given the tool's prefix.
  return line + ", true peak " + Level(loudness.truePeakDb, "dBTP") + "\n";
}

std::string FormatPipeTimeoutLine(PipeUnavailable reason, DWORD waitSeconds) {
  const std::string waited = " after waiting " + std::to_string(waitSeconds) + " s";
  // A busy pipe and an absent pipe get different wording; only the absent case blames
  // velmoravad-aggregate not streaming.
  if (reason == PipeUnavailable::kBusy) {
    return Line("the announcement pipe " + PipeName() + " was still busy with another writer" +
                waited);
  }
  return Line("no announcement pipe " + PipeName() + waited +
              ": velmoravad-aggregate is not streaming");
}

std::string FormatPipeOpenFailureLine(DWORD error) {
  return Line("cannot open the announcement pipe " + PipeName() + ": " +
              DescribeWindowsError(error));
}

std::string FormatPipeClosedLine(const std::string& name, std::uint64_t playedFrames,
                                 std::optional<std::uint64_t> totalFrames) {
  // Without a total, the " of <total>" part is left out, giving "after 1.25 s of clip.wav" instead
  // of "after 1.25 s of 3.00 s of clip.wav".
  const std::string of = totalFrames ? " of " + Seconds(*totalFrames) : std::string();
  return Line("the announcement pipe closed after " + Seconds(playedFrames) + of + " of " + name +
              ": velmoravad-aggregate went away");
}

std::string FormatReadFailureLine(const std::string& name, std::uint64_t playedFrames,
                                  const ClipError& failure) {
  // States how much of the clip was already sent before reading failed.
  return Line(name + ": reading failed after " + Seconds(playedFrames) + ": " + failure.Text());
}

std::string FormatOutputOpenFailureLine(const std::string& output, DWORD error) {
  // The Windows error code is turned into words by DescribeWindowsError.
  return Line("cannot write to " + OutputName(output) + ": " + DescribeWindowsError(error));
}

std::string FormatOutputWriteFailureLine(const std::string& output, const std::string& name,
                                         std::uint64_t playedFrames, DWORD error) {
  // Names the output, how far into which clip the failure came, and the Windows error in words.
  return Line("writing to " + OutputName(output) + " failed after " + Seconds(playedFrames) +
              " of " + name + ": " + DescribeWindowsError(error));
}

}  // namespace velmoravad
