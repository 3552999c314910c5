/*
 * Turns a Windows error code or an HRESULT into text for the tool's messages. A known error code
 * gets a plain phrase, with the number kept in parentheses.
 */
#include "velmoravad-announce/error_text.h"

#include <cstdio>

namespace velmoravad {

std::string DescribeWindowsError(DWORD error) {
  const char* meaning = nullptr;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      meaning = "no such file";
      break;
    case ERROR_PATH_NOT_FOUND:
      meaning = "no such folder";
      break;
    case ERROR_ACCESS_DENIED:
      meaning = "access denied";
      break;
    case ERROR_NO_DATA:
    // Both codes are taken to mean that a pipe's other end has closed.
    case ERROR_BROKEN_PIPE:
      meaning = "the reader has gone";
      break;
    default:
      break;
  }
  const std::string code = "Windows error " + std::to_string(error);
  return meaning == nullptr ? code : std::string(meaning) + " (" + code + ")";
}

std::string DescribeHresult(HRESULT result) {
  char text[32];
  // The cast prints a negative HRESULT as its 32-bit pattern, zero-padded to 8 digits. The 18
  // characters fit in the buffer.
  std::snprintf(text, sizeof(text), "HRESULT 0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace velmoravad
