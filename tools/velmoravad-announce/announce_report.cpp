#include "velmoravad-announce/announce_report.h"

#include <cstdio>

#include <cmath>

#include "base/text_encoding.h"
#include "common/output_format.h"
#include "velmoravad-announce/clip_input.h"
#include "velmoravad-announce/error_text.h"

namespace velmoravad {
namespace {

constexpr char kPrefix[] = "velmoravad-announce: ";

// Seconds with two decimals, as "1.25 s".
std::string Seconds(std::uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f s", static_cast<double>(frames) / kFramesPerSecond);
  return text;
}

std::string PipeName() { return WideToUtf8(kAnnouncementPipeName); }

// A level as "-18.8 LUFS"; "silence" for minus infinity.
std::string Level(double value, const char* unit) {
  if (!std::isfinite(value)) return "silence";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f %s", value, unit);
  return text;
}

std::string OutputName(const std::string& output) {
  return output == "-" ? "standard output" : output;
}

}  // namespace

std::string FormatOpenFailureLine(const std::string& name, DWORD error) {
  return kPrefix + name + ": cannot open it: " + DescribeWindowsError(error) + "\n";
}

std::string FormatInputProblemLine(const std::string& name, const std::string& problem) {
  return kPrefix + name + ": " + problem + "\n";
}

std::string FormatLoudnessHeldLine(const std::string& name, double playedLufs, double targetLufs) {
  char text[160];
  std::snprintf(text, sizeof(text),
                ": plays at %.1f LUFS, below the %.1f LUFS asked for, so that its true peak "
                "stays at %.1f dBTP\n",
                playedLufs, targetLufs, kTruePeakLimitDb);
  return kPrefix + name + text;
}

std::string FormatCheckLine(const std::string& name, const ClipFacts& facts) {
  std::string line = name + ": " + facts.container + ", " + facts.codec + ", " +
                     std::to_string(facts.framesPerSecond) + " Hz, " +
                     std::to_string(facts.channels) +
                     (facts.channels == 1 ? " channel" : " channels");
  if (facts.loudness) {
    line += ", " + Seconds(facts.loudness->frames) + ", " +
            Level(facts.loudness->integratedLufs, "LUFS") + ", true peak " +
            Level(facts.loudness->truePeakDb, "dBTP");
  }
  return line + "\n";
}

std::string FormatPipeTimeoutLine(PipeUnavailable reason, DWORD waitSeconds) {
  const std::string waited = " after waiting " + std::to_string(waitSeconds) + " s";
  if (reason == PipeUnavailable::kBusy) {
    return kPrefix + std::string("the announcement pipe ") + PipeName() +
           " was still busy with another writer" + waited + "\n";
  }
  return kPrefix + std::string("no announcement pipe ") + PipeName() + waited +
         ": velmoravad-aggregate is not streaming\n";
}

std::string FormatPipeOpenFailureLine(DWORD error) {
  return kPrefix + std::string("cannot open the announcement pipe ") + PipeName() + ": " +
         DescribeWindowsError(error) + "\n";
}

std::string FormatPipeClosedLine(const std::string& name, std::uint64_t playedFrames,
                                 std::optional<std::uint64_t> totalFrames) {
  const std::string of = totalFrames ? " of " + Seconds(*totalFrames) : std::string();
  return kPrefix + std::string("the announcement pipe closed after ") + Seconds(playedFrames) + of +
         " of " + name + ": velmoravad-aggregate went away\n";
}

std::string FormatReadFailureLine(const std::string& name, std::uint64_t playedFrames,
                                  const std::string& reason) {
  return kPrefix + name + ": reading failed after " + Seconds(playedFrames) + ": " + reason + "\n";
}

std::string FormatOutputOpenFailureLine(const std::string& output, DWORD error) {
  return kPrefix + std::string("cannot write to ") + OutputName(output) + ": " +
         DescribeWindowsError(error) + "\n";
}

std::string FormatOutputWriteFailureLine(const std::string& output, const std::string& name,
                                         std::uint64_t playedFrames, DWORD error) {
  return kPrefix + std::string("writing to ") + OutputName(output) + " failed after " +
         Seconds(playedFrames) + " of " + name + ": " + DescribeWindowsError(error) + "\n";
}

}  // namespace velmoravad
