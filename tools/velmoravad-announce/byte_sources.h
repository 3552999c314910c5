// Where a clip is read from: a file or standard input by its handle, and a pipe
// (standard input, or a named pipe given as a file) on the same road as a file:
// every byte read is kept, so that the decoders can go back over it, and all of
// it can be had in memory for a decoder that must seek, up to a cap. A clip that
// plays straight through (the WAV reader's) stops the keeping, and streams.
//
// Threading and lifetime: used by one thread; a decoder does not own its
// source; a source owns a file's handle (not standard input's) or its pipe.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "velmoravad-announce/clip_error.h"

namespace velmoravad {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads `count` bytes into `buffer`, fewer only at the end of the source or
  // on a failure; `got` is the number read.
  virtual ClipError Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) = 0;
  // The size in bytes, where it is known before the end is read (a file).
  virtual std::optional<std::uint64_t> Size() const = 0;
  // Moves to `offset` bytes from the start; false (and unmoved) where it cannot.
  virtual bool SeekTo(std::uint64_t offset) = 0;
};

// A file (which has a size and seeks), or standard input (which has neither).
class HandleByteSource final : public ByteSource {
 public:
  // The file at `path`, or standard input for "-".
  static ClipError Open(const std::wstring& path, std::unique_ptr<HandleByteSource>& source);

  ClipError Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  std::optional<std::uint64_t> Size() const override { return size_; }
  bool SeekTo(std::uint64_t offset) override;

 private:
  HandleByteSource(UniqueHandle owned, HANDLE handle);

  UniqueHandle owned_;  // the file's handle; empty for the standard input
  HANDLE handle_;
  std::optional<std::uint64_t> size_;  // bytes; only for a file
};

// The most of a pipe kept in memory: 512 MiB, half an hour of 24-bit stereo at
// 96000 Hz.
inline constexpr std::size_t kLongestKeptInput = std::size_t{512} << 20;

class KeptByteSource final : public ByteSource {
 public:
  explicit KeptByteSource(std::unique_ptr<ByteSource> pipe) : pipe_(std::move(pipe)) {}

  ClipError Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  // Known once the pipe has ended.
  std::optional<std::uint64_t> Size() const override;
  // Anywhere in what is kept.
  bool SeekTo(std::uint64_t offset) override;

  // Keeps the rest of the pipe too; then every byte is in Bytes().
  ClipError ReadToEnd();
  std::span<const std::uint8_t> Bytes() const { return kept_; }
  // Frees what lies behind the position, and keeps no more.
  void StopKeeping();

 private:
  ClipError ReadFromPipe(std::uint8_t* buffer, std::size_t count, std::size_t& got);

  std::unique_ptr<ByteSource> pipe_;
  std::vector<std::uint8_t> kept_;
  std::size_t position_ = 0;  // in kept_
  bool keeping_ = true;
  bool ended_ = false;  // the pipe has given its last byte
};

}  // namespace velmoravad
