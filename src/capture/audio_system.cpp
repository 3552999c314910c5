/*
 * Each PlatformAudioSystem method is a single COM or Win32 call whose result it returns unchanged.
 */
#include "capture/audio_system.h"

namespace velmoravad {

HRESULT PlatformAudioSystem::InitializeCom() {
  // Joins the calling thread to the multithreaded apartment; S_FALSE, for a thread already joined,
  // is a success too.
  return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void PlatformAudioSystem::UninitializeCom() { CoUninitialize(); }

HRESULT PlatformAudioSystem::CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) {
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                          __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator));
}

HANDLE PlatformAudioSystem::CreateCaptureEvent() {
  return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

}  // namespace velmoravad
