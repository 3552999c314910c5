/*
 * Reads clip bytes in two ways. The first reads a file or standard input through a Windows handle.
 * The second wraps a pipe source and keeps every byte it reads, so a decoder can seek back over
 * them or have them all at once. Reads from a KeptByteSource are served from its kept bytes at
 * `position_` first and then from the pipe. StopKeeping frees the bytes already read, and reads
 * then stream from the pipe without keeping.
 */
#include "velmoravad-announce/byte_sources.h"

#include <algorithm>
#include <limits>

namespace velmoravad {

ClipError HandleByteSource::Open(const std::wstring& path,
                                 std::unique_ptr<HandleByteSource>& source) {
  UniqueHandle owned;
  // Starts with standard input's handle. Any path but "-" replaces it with an opened file, and
  // `owned` stays empty for standard input so its handle is not closed by the source.
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (path != L"-") {
    owned = UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    handle = owned.Get();
  }
  // This covers both a failed CreateFileW and a process with no standard input.
  if (UniqueHandle::IsEmptyValue(handle)) return WindowsError("cannot open it", GetLastError());
  source.reset(new HandleByteSource(std::move(owned), handle));
  return NoError();
}

HandleByteSource::HandleByteSource(UniqueHandle owned, HANDLE handle)
    : owned_(std::move(owned)), handle_(handle) {
  LARGE_INTEGER size{};
  // Only a disk file gets a size. Pipes and consoles have none, which also makes SeekTo refuse
  // them.
  if (GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size)) {
    size_ = static_cast<std::uint64_t>(size.QuadPart);
  }
}

ClipError HandleByteSource::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    // ReadFile takes a DWORD count, so a larger request is split into several reads.
    const DWORD asked =
        static_cast<DWORD>(std::min<std::size_t>(count - got, std::numeric_limits<DWORD>::max()));
    DWORD read = 0;
    if (!ReadFile(handle_, buffer + got, asked, &read, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed its end ends this way on Windows.
      if (error == ERROR_BROKEN_PIPE) break;
      return WindowsError("reading it failed", error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
    }
    // A read of 0 bytes is the end of the file. The loop then returns a short `got` with no error.
    if (read == 0) break;
    got += read;
  }
  return NoError();
}

bool HandleByteSource::SeekTo(std::uint64_t offset) {
  if (!size_) return false;
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != FALSE;
}

ClipError KeptByteSource::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  // Served from the kept bytes first; `kept_.size() - position_` is what remains unread of them.
  got = std::min(count, kept_.size() - position_);
  std::copy_n(kept_.data() + position_, got, buffer);
  position_ += got;
  // Once the pipe has ended, a short read is the end of the source.
  if (got == count || ended_) return NoError();
  std::size_t more = 0;
  ClipError error = ReadFromPipe(buffer + got, count - got, more);
  got += more;
  return error;
}

ClipError KeptByteSource::ReadFromPipe(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  ClipError error = pipe_->Read(buffer, count, got);
  // A short read from the pipe marks its end, since a source gives fewer bytes only at its end or
  // on a failure.
  ended_ = got < count;
  if (!keeping_) return error;
  // A read that would take the kept bytes past kLongestKeptInput is refused, and those bytes are
  // not kept. With 512 MiB, the shift by 20 makes the text say "more than 512 MiB".
  if (kept_.size() + got > kLongestKeptInput) {
    return {"more than " + std::to_string(kLongestKeptInput >> 20) +
                " MiB on standard input; give it as a file",
            ""};
  }
  kept_.insert(kept_.end(), buffer, buffer + got);
  // The bytes just read were handed out, so the position is the end of what is kept.
  position_ = kept_.size();
  return error;
}

std::optional<std::uint64_t> KeptByteSource::Size() const {
  if (!ended_ || !keeping_) return std::nullopt;
  return kept_.size();
}

bool KeptByteSource::SeekTo(std::uint64_t offset) {
  // An offset equal to the kept size is allowed, which is the end.
  if (!keeping_ || offset > kept_.size()) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

ClipError KeptByteSource::ReadToEnd() {
  // The caller's position is saved and restored, so reading ahead in 1 MiB steps leaves the next
  // Read where it was.
  const std::size_t position = position_;
  std::vector<std::uint8_t> step(std::size_t{1} << 20);
  position_ = kept_.size();
  while (!ended_) {
    std::size_t got = 0;
    if (ClipError error = ReadFromPipe(step.data(), step.size(), got)) return error;
  }
  position_ = position;
  return NoError();
}

void KeptByteSource::StopKeeping() {
  keeping_ = false;
  // Bytes before the position have already been handed out and are freed. The rest is still served
  // by Read before it reads the pipe.
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(position_));
  kept_.shrink_to_fit();
  position_ = 0;
}

}  // namespace velmoravad
