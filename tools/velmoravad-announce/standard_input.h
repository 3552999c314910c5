// Standard input for the decoders, which must seek: a pipe's head read while
// its header is checked is kept (RecordingByteSource), so that the whole input
// can then be had in memory (ReadWhole), up to a stated cap.
//
// Threading and lifetime: used by one thread; a recording source owns the
// source it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmoravad-announce/byte_source.h"

namespace velmoravad {

// The most of standard input read into memory: 512 MiB, half an hour of 24-bit
// stereo at 96000 Hz.
inline constexpr std::size_t kLongestStandardInput = std::size_t{512} << 20;

// Reads through to `source` and keeps a copy of every byte read. It cannot
// seek, as the pipe it reads cannot.
class RecordingByteSource final : public ByteSource {
 public:
  explicit RecordingByteSource(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  DWORD Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }
  bool SeekTo(std::uint64_t) override { return false; }

  // Stops keeping what is read, and frees what was kept.
  void StopRecording();
  // Every byte the source gives from its start: what was read through this
  // one, then the rest. Nothing, with why not in `problem`, when reading
  // failed or the input is longer than kLongestStandardInput.
  std::optional<std::vector<std::uint8_t>> ReadWhole(std::string& problem);

 private:
  std::unique_ptr<ByteSource> source_;
  std::vector<std::uint8_t> recorded_;
  bool recording_ = true;
};

}  // namespace velmoravad
