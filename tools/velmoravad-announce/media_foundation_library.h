// Media Foundation, loaded at run time rather than imported, so that the .exe
// still starts where it is absent (Windows N editions without the Media Feature
// Pack, a Wine without GStreamer): mfplat.dll and mfreadwrite.dll, the few
// functions the decoder calls, COM on this thread and MFStartup. Its GUIDs are
// static data (mfuuid), needing no DLL.
//
// Threading and lifetime: loaded on the main thread, which makes every call.
// The object owns the two modules, the thread's COM initialisation and
// Media Foundation's start; its destruction undoes them in reverse, so every
// Media Foundation object must be released first.
#pragma once

#include <windows.h>
// windows.h must come first.
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objidl.h>

#include <memory>
#include <string>

namespace velmoravad {

class MediaFoundationLibrary {
 public:
  // Loads and starts it; nothing, with why not in `problem`.
  static std::unique_ptr<MediaFoundationLibrary> Load(std::string& problem);
  MediaFoundationLibrary(const MediaFoundationLibrary&) = delete;
  MediaFoundationLibrary& operator=(const MediaFoundationLibrary&) = delete;
  ~MediaFoundationLibrary();

  HRESULT(WINAPI* createMediaType)(IMFMediaType** type) = nullptr;
  HRESULT(WINAPI* createSourceResolver)(IMFSourceResolver** resolver) = nullptr;
  HRESULT(WINAPI* createByteStreamOnStream)(IStream* stream, IMFByteStream** byteStream) = nullptr;
  HRESULT(WINAPI* createSourceReaderFromMediaSource)
  (IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader) = nullptr;

 private:
  MediaFoundationLibrary() = default;

  // A loaded module, freed once.
  struct ModuleFree {
    void operator()(HINSTANCE__* module) const { FreeLibrary(module); }
  };
  using Module = std::unique_ptr<HINSTANCE__, ModuleFree>;

  Module platform_;   // mfplat.dll
  Module readWrite_;  // mfreadwrite.dll
  bool comInitialised_ = false;
  HRESULT(WINAPI* shutdown_)() = nullptr;  // MFShutdown, once MFStartup succeeded
};

}  // namespace velmoravad
