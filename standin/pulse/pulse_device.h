// An IMMDevice for one PulseAudio source or sink, as the server described it when
// it was enumerated or looked up. Its id is the source or sink name. It asks
// the server nothing more: its audio client's stream connects on its own.
#pragma once

#include <mmdeviceapi.h>

#include "pulse/com_object.h"
#include "pulse/pulse_endpoint.h"

namespace standin {

class PulseDevice final : public ComObject<IMMDevice> {
 public:
  explicit PulseDevice(PulseEndpoint endpoint);

  // Only IAudioClient can be activated.
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* activationParams,
                                     void** object) override;
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** properties) override;
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override;

 private:
  const PulseEndpoint endpoint_;
};

}  // namespace standin
