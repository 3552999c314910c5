/*
 * Reads a clip from a Windows handle: a file opened for reading, or the process's standard input.
 * Each constructor records why opening failed and learns a size only for a disk file. SeekTo works
 * only when a size is known, so pipes and consoles read forward only. Read loops over ReadFile
 * until the buffer is full, the data ends or an error occurs.
 */
#include "velmoravad-announce/handle_byte_source.h"

#include <algorithm>
#include <limits>

namespace velmoravad {

HandleByteSource::HandleByteSource(const std::wstring& path)
    : owned_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)),
      handle_(owned_.Get()) {
  // This is taken straight after CreateFileW, before LearnSize's calls can change the last error.
  if (!owned_.IsValid()) openError_ = GetLastError();
  LearnSize();
}

HandleByteSource::HandleByteSource() : handle_(GetStdHandle(STD_INPUT_HANDLE)) {
  // IsOpen treats both a null handle and INVALID_HANDLE_VALUE as not open.
  if (!IsOpen()) openError_ = GetLastError();
  LearnSize();
}

void HandleByteSource::LearnSize() {
  LARGE_INTEGER size{};
  if (IsOpen() && GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size)) {
    size_ = static_cast<std::uint64_t>(size.QuadPart);
  }
}

DWORD HandleByteSource::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    // Each call is capped at the DWORD maximum, so a larger count is read in several calls.
    const DWORD asked =
        static_cast<DWORD>(std::min<std::size_t>(count - got, std::numeric_limits<DWORD>::max()));
    DWORD read = 0;
    if (!ReadFile(handle_, buffer + got, asked, &read, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed its end ends this way on Windows.
      if (error == ERROR_BROKEN_PIPE) return ERROR_SUCCESS;
      // A failure that left no error code still returns one, so it never reads as success.
      return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    // Zero bytes means end of data, so got may end below count.
    if (read == 0) return ERROR_SUCCESS;
    got += read;
  }
  return ERROR_SUCCESS;
}

bool HandleByteSource::SeekTo(std::uint64_t offset) {
  // Only a disk file learns a size, so a pipe or console refuses every seek.
  if (!size_) return false;
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace velmoravad
