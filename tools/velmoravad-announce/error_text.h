// The words for a Windows error or an HRESULT in the announce tool's lines.
// Platform-free, pure functions.
#pragma once

#include <windows.h>

#include <string>

namespace velmoravad {

// "no such file (Windows error 2)", or "Windows error N" for an error of no
// name of its own.
std::string DescribeWindowsError(DWORD error);
// "HRESULT 0x80004005".
std::string DescribeHresult(HRESULT result);

}  // namespace velmoravad
