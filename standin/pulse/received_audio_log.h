// What the server gave one capture stream, byte for byte, for tests that judge
// the program beside it: with VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR set, every
// fragment taken from the stream (a hole as zeros) is appended to
// DIR/SOURCE.raw, SOURCE the name of the source recorded. A server can lose a
// cycle of one client's audio under load (PipeWire does) that its other
// clients got; this log tells such a loss from one of the program's. Unset,
// it costs one test per fragment.
#pragma once

#include <cstddef>
#include <string>

#include "src/unique_fd.h"

namespace standin {

class ReceivedAudioLog {
 public:
  // Opens the log of `source` when the environment asks for one; a log that
  // cannot be opened is left out.
  explicit ReceivedAudioLog(const std::string& source);

  // Appends `bytes` bytes of `data`, or of silence where `data` is null.
  void Append(const void* data, std::size_t bytes);

 private:
  UniqueFd file_;
};

}  // namespace standin
