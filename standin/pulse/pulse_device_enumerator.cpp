/*
 * Implements the device enumerator over the process's shared PulseConnection, taken when the
 * enumerator is created. Listing and lookups run the endpoint queries on that connection, and each
 * endpoint found is wrapped in a new PulseDevice. Endpoint change notifications are not supported.
 */
#include "pulse/pulse_device_enumerator.h"

#include <memory>
#include <new>
#include <vector>

#include "text_conversion.h"
#include "pulse/com_object.h"
#include "pulse/pulse_connection.h"
#include "pulse/pulse_device.h"
#include "pulse/pulse_device_collection.h"
#include "pulse/pulse_endpoint.h"

namespace standin {
namespace {

class PulseDeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  explicit PulseDeviceEnumerator(std::shared_ptr<PulseConnection> connection)
      : connection_(std::move(connection)) {}

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                               IMMDeviceCollection** devices) override {
    if (devices == nullptr) return E_POINTER;
    *devices = nullptr;
    // eAll lists sinks and then sources in one collection; any other flow value is refused.
    if (dataFlow != eRender && dataFlow != eCapture && dataFlow != eAll) return E_INVALIDARG;
    // Bits outside DEVICE_STATEMASK_ALL are invalid. A mask of DEVICE_STATE_UNPLUGGED alone passes
    // this check but lists nothing below, which gives an empty collection.
    if ((stateMask & ~DEVICE_STATEMASK_ALL) != 0) return E_INVALIDARG;
    std::vector<PulseEndpoint> endpoints;
    // Every PulseAudio endpoint is active: a mask without ACTIVE selects none.
    if ((stateMask & DEVICE_STATE_ACTIVE) != 0) {
      // A failed query leaves *devices null and returns the query's error, such as
      // AUDCLNT_E_SERVICE_NOT_RUNNING once the connection is no longer ready.
      const HRESULT result = ListPulseEndpoints(*connection_, dataFlow, &endpoints);
      if (FAILED(result)) return result;
    }
    *devices = new (std::nothrow) PulseDeviceCollection(std::move(endpoints));
    return *devices != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The role is ignored: every role gets the server's default source or sink. Flows other than
  // eCapture and eRender fail with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole,
                                                    IMMDevice** endpoint) override {
    if (endpoint == nullptr) return E_POINTER;
    *endpoint = nullptr;
    PulseEndpoint found;
    const HRESULT result = FindDefaultPulseEndpoint(*connection_, dataFlow, &found);
    if (FAILED(result)) return result;
    return NewDevice(std::move(found), endpoint);
  }

  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
    // Both pointers are checked before anything is written, so a null id leaves *device untouched.
    if (device == nullptr || id == nullptr) return E_POINTER;
    *device = nullptr;
    PulseEndpoint found;
    // The wide id is converted to UTF-8 and matched as a source name first, then as a sink name.
    // An unknown name fails with HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
    const HRESULT result = FindPulseEndpoint(*connection_, Utf8FromWide(id), &found);
    if (FAILED(result)) return result;
    return NewDevice(std::move(found), device);
  }

  // Device changes are never reported, so registering a callback fails with E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }

 private:
  // Both lookups share this; their callers have already checked the out pointer.
  HRESULT NewDevice(PulseEndpoint endpoint, IMMDevice** device) {
    *device = new (std::nothrow) PulseDevice(std::move(endpoint));
    return *device != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  const std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

HRESULT CreatePulseDeviceEnumerator(IMMDeviceEnumerator** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  std::shared_ptr<PulseConnection> connection;
  // Creation takes the shared connection, connecting anew if none is ready, so it fails when the
  // server cannot be reached.
  const HRESULT result = PulseConnection::Acquire(&connection);
  if (FAILED(result)) return result;
  *enumerator = new (std::nothrow) PulseDeviceEnumerator(std::move(connection));
  return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace standin
