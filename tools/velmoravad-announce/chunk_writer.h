// Where the announce tool's chunks go: the announcement pipe that it opened (or
// the --output file), or, in tests, a recorder that can make a write fail.
//
// Threading: used by the main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velmoravad-announce/writer_system.h"

namespace velmoravad {

class ChunkWriter {
 public:
  // Writes all of `bytes`; the Windows error when the pipe broke, else
  // ERROR_SUCCESS.
  virtual DWORD Write(const std::uint8_t* bytes, DWORD count) = 0;

 protected:
  ~ChunkWriter() = default;
};

// The writer's end of the pipe, or a file, written with WriteFile until every
// byte is taken. The handle stays the caller's.
class HandleChunkWriter final : public ChunkWriter {
 public:
  HandleChunkWriter(WriterSystem& system, HANDLE handle) : system_(system), handle_(handle) {}
  DWORD Write(const std::uint8_t* bytes, DWORD count) override;

 private:
  WriterSystem& system_;
  HANDLE handle_;
};

}  // namespace velmoravad
