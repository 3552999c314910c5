/*
 * Loads mfplat.dll and mfreadwrite.dll, resolves the decoder's entry points into the object's
 * function pointers, and then initialises COM and starts Media Foundation. Any failure returns
 * null with the reason in `problem`, and the partly built object's destructor releases whatever
 * Load had already taken. The destructor undoes only the steps that succeeded.
 */
#include "velmoravad-announce/media_foundation_library.h"

#include <mfapi.h>

#include "velmoravad-announce/error_text.h"

namespace velmoravad {
namespace {

// GetProcAddress's result as the function type of `target`.
template <class Function>
bool Find(HMODULE module, const char* name, Function& target) {
  // GetProcAddress gives null for a name the module lacks, so the result tells whether the entry
  // point exists; the cast through void* turns FARPROC into the target's pointer type.
  target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return target != nullptr;
}

}  // namespace

std::unique_ptr<MediaFoundationLibrary> MediaFoundationLibrary::Load(std::string& problem) {
  std::unique_ptr<MediaFoundationLibrary> library(new MediaFoundationLibrary);
  // LOAD_LIBRARY_SEARCH_SYSTEM32 looks only in the system directory, so a DLL of the same name
  // beside the program is never loaded.
  library->platform_.reset(LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (library->platform_) {
    library->readWrite_.reset(
        LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  }
  if (!library->platform_ || !library->readWrite_) {
    problem = "Media Foundation is not installed (" + DescribeWindowsError(GetLastError()) + ")";
    return nullptr;
  }
  HRESULT(WINAPI * startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI * shutdown)() = nullptr;
  HMODULE platform = library->platform_.get();
  if (!Find(platform, "MFStartup", startup) || !Find(platform, "MFShutdown", shutdown) ||
      !Find(platform, "MFCreateMediaType", library->createMediaType) ||
      !Find(platform, "MFCreateSourceResolver", library->createSourceResolver) ||
      !Find(platform, "MFCreateMFByteStreamOnStream", library->createByteStreamOnStream) ||
      !Find(library->readWrite_.get(), "MFCreateSourceReaderFromMediaSource",
            library->createSourceReaderFromMediaSource)) {
    problem =
        "Media Foundation is not installed whole (" + DescribeWindowsError(GetLastError()) + ")";
    return nullptr;
  }
  // S_FALSE, when the thread already had COM, also counts as success, and the destructor balances
  // it with CoUninitialize.
  library->comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (const HRESULT result = startup(MF_VERSION, MFSTARTUP_NOSOCKET); FAILED(result)) {
    problem = "Media Foundation did not start (" + DescribeHresult(result) + ")";
    return nullptr;
  }
  // Set only after MFStartup succeeded, so a failed start never reaches MFShutdown.
  library->shutdown_ = shutdown;
  return library;
}

// Members are destroyed after this body, so MFShutdown runs while mfplat.dll is still loaded.
MediaFoundationLibrary::~MediaFoundationLibrary() {
  if (shutdown_ != nullptr) shutdown_();
  if (comInitialised_) CoUninitialize();
}

}  // namespace velmoravad
