/*
 * Keeps a copy of every byte read from standard input while recording is on, so that after the
 * header has been sniffed through it, ReadWhole can rebuild the whole input in memory: the
 * recorded head first, then the rest read in steps.
 */
#include "velmoravad-announce/standard_input.h"

#include "velmoravad-announce/error_text.h"

namespace velmoravad {
namespace {

constexpr std::size_t kReadStep = 1 << 20;

}  // namespace

// Records only the `got` bytes actually delivered, even when the read also reports an error.
DWORD RecordingByteSource::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  const DWORD error = source_->Read(buffer, count, got);
  if (recording_) recorded_.insert(recorded_.end(), buffer, buffer + got);
  return error;
}

void RecordingByteSource::StopRecording() {
  recording_ = false;
  recorded_ = {};
}

std::optional<std::vector<std::uint8_t>> RecordingByteSource::ReadWhole(std::string& problem) {
  std::vector<std::uint8_t> bytes = std::move(recorded_);
  recorded_ = {};
  for (;;) {
    const std::size_t start = bytes.size();
    // The cap is checked before each step, so an accepted input can exceed kLongestStandardInput
    // by less than one kReadStep.
    if (start > kLongestStandardInput) {
      problem = "more than " + std::to_string(kLongestStandardInput >> 20) +
                " MiB on standard input; give it as a file";
      return std::nullopt;
    }
    bytes.resize(start + kReadStep);
    std::size_t got = 0;
    const DWORD error = source_->Read(bytes.data() + start, kReadStep, got);
    bytes.resize(start + got);
    if (error != ERROR_SUCCESS) {
      problem = "reading it failed: " + DescribeWindowsError(error);
      return std::nullopt;
    }
    // A read shorter than the step is taken as the end of the input.
    if (got < kReadStep) return bytes;
  }
}

}  // namespace velmoravad
