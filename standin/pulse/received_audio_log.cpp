/*
 * Logs a capture stream's bytes to a per-source raw file when the environment variable names a
 * directory. The constructor opens the file for appending. Append writes real data, or zeros where
 * data is null, and the first failed write closes the file, so every later Append returns at once.
 */
#include "pulse/received_audio_log.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace standin {
namespace {

constexpr char kDirectoryVariable[] = "VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR";

// Writes all of `bytes`; a failed write ends the log's use quietly, since it
// only ever serves a test's judgement.
bool WriteAll(int fd, const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t written = ::write(fd, data, bytes);
    // An interrupted write is retried.
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin forever.
    if (written <= 0) return false;
    data += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

ReceivedAudioLog::ReceivedAudioLog(const std::string& source) {
  const char* directory = std::getenv(kDirectoryVariable);
  // A source name containing '/' gets no log, so the file always sits directly in the directory.
  if (directory == nullptr || *directory == '\0' || source.find('/') != std::string::npos) return;
  const std::string path = std::string(directory) + "/" + source + ".raw";
  file_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

void ReceivedAudioLog::Append(const void* data, std::size_t bytes) {
  if (!file_.IsValid()) return;
  bool written = true;
  if (data != nullptr) {
    written = WriteAll(file_.Get(), static_cast<const char*>(data), bytes);
  } else {
    static constexpr char kSilence[4096] = {};
    while (written && bytes > 0) {
      // Silence goes out in chunks, e.g. 10000 bytes as 4096, 4096, then 1808.
      const std::size_t chunk = std::min(bytes, sizeof kSilence);
      written = WriteAll(file_.Get(), kSilence, chunk);
      bytes -= chunk;
    }
  }
  if (!written) file_.Close();
}

}  // namespace standin
