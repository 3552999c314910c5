// The way into the audio system: COM for the calling thread, the device
// enumerator, and the events that capture streams are registered with. Each
// program's entry makes the platform's (COM and, on Linux, the PulseAudio
// stand-in) and hands it down to discovery, the live input's lookup and the
// opening of each stream; a test hands in a simulated one.
//
// Threading and lifetime: used from the thread that initialised COM through
// it; the object outlives every call made through it. PlatformAudioSystem has
// no state.
#pragma once

#include "base/com_scope.h"
#include "capture/core_audio.h"

namespace velmoravad {

class AudioSystem : public ComLibrary {
 public:
  // A new device enumerator: CoCreateInstance of MMDeviceEnumerator, CLSCTX_ALL.
  virtual HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) = 0;
  // The event a capture stream is registered with: CreateEventW with no security
  // attributes, automatic reset, not signalled, no name. Null on failure, with
  // the last error set.
  virtual HANDLE CreateCaptureEvent() = 0;

 protected:
  ~AudioSystem() = default;
};

// The platform's own calls.
class PlatformAudioSystem final : public AudioSystem {
 public:
  HRESULT InitializeCom() override;
  void UninitializeCom() override;
  HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) override;
  HANDLE CreateCaptureEvent() override;
};

}  // namespace velmoravad
