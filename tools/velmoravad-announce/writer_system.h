// The Win32 calls the announce tool makes as the pipe's writer (and the --output
// file's), as one seam: the platform's own (the stand-in's on Linux), or a
// test's, which scripts each call's outcome. Each has the shape of the call it
// stands for and leaves its error in the thread's last error.
//
// Threading and lifetime: called from the run's thread; the object outlives
// the run. PlatformWriterSystem has no state.
#pragma once

#include <windows.h>

namespace velmoravad {

class WriterSystem {
 public:
  virtual HANDLE CreateFile(LPCWSTR name, DWORD desiredAccess, DWORD shareMode,
                            LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                            DWORD flagsAndAttributes, HANDLE templateFile) = 0;
  virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten) = 0;
  // Waits up to `timeOut` milliseconds for an instance of the pipe `name` to be free.
  virtual BOOL WaitNamedPipe(LPCWSTR name, DWORD timeOut) = 0;
  virtual HANDLE GetStdHandle(DWORD which) = 0;

 protected:
  ~WriterSystem() = default;
};

// The platform's calls.
class PlatformWriterSystem final : public WriterSystem {
 public:
  HANDLE CreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                    DWORD disposition, DWORD flags, HANDLE templateFile) override {
    return ::CreateFileW(name, access, share, attributes, disposition, flags, templateFile);
  }
  BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written) override {
    return ::WriteFile(file, buffer, bytes, written, nullptr);
  }
  BOOL WaitNamedPipe(LPCWSTR name, DWORD timeOut) override {
    return ::WaitNamedPipeW(name, timeOut);
  }
  HANDLE GetStdHandle(DWORD which) override { return ::GetStdHandle(which); }
};

}  // namespace velmoravad
