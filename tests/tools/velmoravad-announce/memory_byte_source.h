// A ByteSource over bytes in memory that it owns, for the tests and the fuzz
// targets: a file (it has a size and seeks) or, with `seekable` false, a pipe
// (neither); a pipe may fail its reads from byte `failAt` on.
//
// Threading and lifetime: used by one thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "velmoravad-announce/byte_sources.h"

namespace velmoravad::testing {

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes, bool seekable = true)
      : bytes_(std::move(bytes)), seekable_(seekable) {}

  ClipError Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = std::min(count, std::min(bytes_.size(), failAt) - position_);
    if (got > 0) std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    if (got < count && position_ == failAt)
      return WindowsError("reading it failed", ERROR_GEN_FAILURE);
    return NoError();
  }
  std::optional<std::uint64_t> Size() const override {
    return seekable_ ? std::optional<std::uint64_t>(bytes_.size()) : std::nullopt;
  }
  bool SeekTo(std::uint64_t offset) override {
    if (!seekable_ || offset > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  std::size_t failAt = SIZE_MAX;

 private:
  const std::vector<std::uint8_t> bytes_;
  const bool seekable_;
  std::size_t position_ = 0;
};

}  // namespace velmoravad::testing
