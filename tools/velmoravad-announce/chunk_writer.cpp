#include "velmoravad-announce/chunk_writer.h"

namespace velmoravad {

DWORD HandleChunkWriter::Write(const std::uint8_t* bytes, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!system_.WriteFile(handle_, bytes, count, &written)) {
      const DWORD error = GetLastError();
      return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    // A write that takes nothing would never end.
    if (written == 0) return ERROR_NO_DATA;
    bytes += written;
    count -= written;
  }
  return ERROR_SUCCESS;
}

}  // namespace velmoravad
