/*
 * Serves the Windows environment calls from the process environment, converting names and values
 * between wide strings and UTF-8.
 */
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "text_conversion.h"

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  const char* value = std::getenv(standin::Utf8FromWide(name).c_str());
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring wide = standin::WideFromUtf8(value);
  // A null or too small buffer gets the needed size, terminator included: "abc" with size 3
  // returns 4, while size 4 copies it and returns 3.
  if (buffer == nullptr || wide.size() >= size) return static_cast<DWORD>(wide.size() + 1);
  std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  const std::string utf8Name = standin::Utf8FromWide(name);
  // A null value removes the variable.
  const int result = value == nullptr
                         ? unsetenv(utf8Name.c_str())
                         : setenv(utf8Name.c_str(), standin::Utf8FromWide(value).c_str(), 1);
  if (result != 0) SetLastError(ERROR_INVALID_PARAMETER);
  return result == 0 ? TRUE : FALSE;
}
