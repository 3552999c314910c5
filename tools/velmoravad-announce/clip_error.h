// The one error value of the inputs, from the sources and decoders to the
// report: why a clip cannot be read, in words, and the code of the system or
// library that said so. Pure functions.
#pragma once

#include <windows.h>

#include <string>

namespace velmoravad {

struct [[nodiscard]] ClipError {
  std::string reason;  // "not an audio file"; empty when nothing went wrong
  std::string code;    // "Windows error 2", "HRESULT 0x80004005", "FFmpeg: ..."; may be empty

  explicit operator bool() const { return !reason.empty(); }
  // "reason (code)", or the reason alone.
  std::string Text() const;
};

inline ClipError NoError() { return {}; }

// "no such file (Windows error 2)", or "Windows error N" for an error of no
// name of its own.
std::string DescribeWindowsError(DWORD error);
// `reason` for a Windows error, its name added to the reason where it has one:
// "cannot open it: no such file (Windows error 2)".
ClipError WindowsError(const std::string& reason, DWORD error);
ClipError HresultError(const std::string& reason, HRESULT result);

}  // namespace velmoravad
