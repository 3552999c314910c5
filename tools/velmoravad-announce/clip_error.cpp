/*
 * Builds the error values for Windows errors and HRESULTs. A few Windows errors are named in
 * words, and the numeric code is kept apart from the reason; Text joins the two as "reason
 * (code)".
 */
#include "velmoravad-announce/clip_error.h"

#include <cstdio>
#include <utility>

namespace velmoravad {
namespace {

const char* WindowsErrorName(DWORD error) {
  // Searched in order by WindowsErrorName; the two pipe errors share one name, and any error not
  // listed gets none.
  constexpr std::pair<DWORD, const char*> kNames[] = {{ERROR_FILE_NOT_FOUND, "no such file"},
                                                      {ERROR_PATH_NOT_FOUND, "no such folder"},
                                                      {ERROR_ACCESS_DENIED, "access denied"},
                                                      {ERROR_NO_DATA, "the reader has gone"},
                                                      {ERROR_BROKEN_PIPE, "the reader has gone"}};
  for (const auto& [known, name] : kNames) {
    if (error == known) return name;
  }
  return nullptr;
}

}  // namespace

std::string ClipError::Text() const { return code.empty() ? reason : reason + " (" + code + ")"; }

std::string DescribeWindowsError(DWORD error) {
  const std::string code = "Windows error " + std::to_string(error);
  const char* name = WindowsErrorName(error);
  return name == nullptr ? code : std::string(name) + " (" + code + ")";
}

ClipError WindowsError(const std::string& reason, DWORD error) {
  const char* name = WindowsErrorName(error);
  return {name == nullptr ? reason : reason + ": " + name,
          "Windows error " + std::to_string(error)};
}

ClipError HresultError(const std::string& reason, HRESULT result) {
  char code[32];
  // Cast to unsigned so that a failing HRESULT, negative as a signed value, prints as its eight
  // hex digits.
  std::snprintf(code, sizeof(code), "HRESULT 0x%08X", static_cast<unsigned>(result));
  return {reason, code};
}

}  // namespace velmoravad
