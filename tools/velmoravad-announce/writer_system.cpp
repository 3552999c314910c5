/*
 * Passes each writer system call straight to the Win32 function of the same purpose, so that
 * writer code reaches the platform only through PlatformWriterSystem; the wide-character forms are
 * the ones called.
 */
#include "velmoravad-announce/writer_system.h"

namespace velmoravad {

HANDLE PlatformWriterSystem::CreateFile(LPCWSTR name, DWORD desiredAccess, DWORD shareMode,
                                        LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                        DWORD flagsAndAttributes, HANDLE templateFile) {
  return ::CreateFileW(name, desiredAccess, shareMode, attributes, creationDisposition,
                       flagsAndAttributes, templateFile);
}

BOOL PlatformWriterSystem::WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                     LPDWORD bytesWritten) {
  // No OVERLAPPED structure is passed.
  return ::WriteFile(file, buffer, bytesToWrite, bytesWritten, nullptr);
}

BOOL PlatformWriterSystem::WaitNamedPipe(LPCWSTR name, DWORD timeOut) {
  // Waits on the named pipe for at most timeOut milliseconds.
  return ::WaitNamedPipeW(name, timeOut);
}

HANDLE PlatformWriterSystem::GetStdHandle(DWORD which) { return ::GetStdHandle(which); }

}  // namespace velmoravad
