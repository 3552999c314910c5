/*
 * Answers one endpoint's COM queries from the PulseEndpoint given at construction, without asking
 * the server anything. Each call that hands out an object builds a new one from that endpoint.
 */
#include "pulse/pulse_device.h"

#include <audioclient.h>

#include <new>
#include <utility>

#include "pulse/pulse_audio_client.h"
#include "pulse/pulse_property_store.h"
#include "pulse/task_memory_string.h"

namespace standin {
PulseDevice::PulseDevice(PulseEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

HRESULT PulseDevice::Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The activation context and parameters are ignored. Any other interface fails with *object
  // already null.
  if (iid != __uuidof(IAudioClient)) return E_NOINTERFACE;
  auto* client = new (std::nothrow) PulseAudioClient(endpoint_);
  if (client == nullptr) return E_OUTOFMEMORY;
  *object = static_cast<IAudioClient*>(client);
  return S_OK;
}

HRESULT PulseDevice::OpenPropertyStore(DWORD access, IPropertyStore** properties) {
  if (properties == nullptr) return E_POINTER;
  *properties = nullptr;
  // Only exactly STGM_READ passes; STGM_READWRITE or any added flag is refused.
  if (access != STGM_READ) return E_ACCESSDENIED;  // the store is read-only
  auto* store = new (std::nothrow) PulsePropertyStore(endpoint_.description);
  if (store == nullptr) return E_OUTOFMEMORY;
  *properties = store;
  return S_OK;
}

HRESULT PulseDevice::GetId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = NewTaskMemWideString(endpoint_.name);
  return *id != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT PulseDevice::GetState(DWORD* state) {
  if (state == nullptr) return E_POINTER;
  *state = DEVICE_STATE_ACTIVE;
  return S_OK;
}

}  // namespace standin
