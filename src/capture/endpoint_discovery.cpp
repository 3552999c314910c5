#include "capture/endpoint_discovery.h"

#include "base/co_task_mem_ptr.h"
#include "base/hresult.h"
#include "base/prop_variant.h"
#include "capture/audio_system.h"

#include <algorithm>

// The property key is defined, not just declared, in this one file.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

namespace velmoravad {
namespace {

// One endpoint of the collection as discovery reads it. The members go in
// reverse order: the id string, the value, the property store, then the device
// unless a record took it.
struct CollectionEndpoint {
  ComPtr<IMMDevice> device;
  ComPtr<IPropertyStore> properties;
  PropVariant friendlyName;
  CoTaskMemPtr<wchar_t> endpointId;

  // The id is read whatever the name, so that every endpoint makes the same calls.
  HRESULT Read(IMMDeviceCollection& collection, UINT index) {
    HRESULT result = collection.Item(index, device.Receive());
    if (!Failed(result)) result = device->OpenPropertyStore(STGM_READ, properties.Receive());
    if (!Failed(result))
      result = properties->GetValue(PKEY_Device_FriendlyName, friendlyName.Receive());
    if (!Failed(result)) result = device->GetId(CoTaskMemOut<wchar_t>(endpointId).Address());
    return result;
  }

  // A record of this endpoint with `slot`; it takes over the device. A name that
  // is not a string reads as empty.
  CaptureEndpoint TakeRecord(std::int32_t slot) {
    const wchar_t* name = friendlyName.WideStringOrNull();
    return CaptureEndpoint(slot, name != nullptr ? name : L"", endpointId ? endpointId.get() : L"",
                           std::move(device));
  }
};

// Reads every active capture endpoint in the collection's order and hands each
// to `visit`; the first failing call ends the walk. Everything but the devices
// that `visit` hands to records is released before returning.
template <class Visit>
HRESULT VisitActiveCaptureEndpoints(AudioSystem& audioSystem, Visit&& visit) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = audioSystem.CreateDeviceEnumerator(enumerator.Receive());
  if (Failed(result)) return result;

  ComPtr<IMMDeviceCollection> collection;
  result = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.Receive());
  if (Failed(result)) return result;

  UINT count = 0;
  result = collection->GetCount(&count);
  for (UINT index = 0; !Failed(result) && index < count; ++index) {
    CollectionEndpoint endpoint;
    result = endpoint.Read(*collection.Get(), index);
    if (!Failed(result)) visit(endpoint);
  }
  collection.Reset();
  enumerator.Reset();
  return result;
}

HRESULT AppendApplicationEndpoints(AudioSystem& audioSystem, EndpointList& endpoints) {
  const HRESULT result =
      VisitActiveCaptureEndpoints(audioSystem, [&](CollectionEndpoint& endpoint) {
        const std::int32_t slot = ParseApplicationSlot(endpoint.friendlyName.WideStringOrNull());
        if (slot >= 1) endpoints.push_back(endpoint.TakeRecord(slot));
      });
  if (Failed(result)) return result;

  std::sort(endpoints.begin(), endpoints.end(),
            [](const CaptureEndpoint& left, const CaptureEndpoint& right) {
              return left.Slot() < right.Slot();
            });
  if (FindSharedSlot(endpoints) != endpoints.end()) return kDuplicateSlot;
  if (endpoints.empty()) return kNoApplicationEndpoint;
  return S_OK;
}

HRESULT LookUpEndpoint(AudioSystem& audioSystem, const std::wstring& endpointId,
                       CaptureEndpoint& endpoint) {
  // Declared so that they go in this order: the value, the property store, the
  // device unless the record took it, the enumerator.
  ComPtr<IMMDeviceEnumerator> enumerator;
  ComPtr<IMMDevice> device;
  ComPtr<IPropertyStore> properties;
  PropVariant friendlyName;

  HRESULT result = audioSystem.CreateDeviceEnumerator(enumerator.Receive());
  if (!Failed(result)) result = enumerator->GetDevice(endpointId.c_str(), device.Receive());
  if (!Failed(result)) result = device->OpenPropertyStore(STGM_READ, properties.Receive());
  if (!Failed(result))
    result = properties->GetValue(PKEY_Device_FriendlyName, friendlyName.Receive());
  if (!Failed(result)) {
    const wchar_t* name = friendlyName.WideStringOrNull();
    if (name == nullptr) return E_INVALIDARG;
    endpoint = CaptureEndpoint(0, name, endpointId, std::move(device));
  }
  return result;
}

}  // namespace

HRESULT EnumerateApplicationEndpoints(AudioSystem& audioSystem, EndpointList& endpoints) {
  return CatchOutOfMemory([&] { return AppendApplicationEndpoints(audioSystem, endpoints); });
}

HRESULT EnumerateCaptureEndpoints(AudioSystem& audioSystem, EndpointList& endpoints) {
  return CatchOutOfMemory([&] {
    return VisitActiveCaptureEndpoints(audioSystem, [&](CollectionEndpoint& endpoint) {
      const std::int32_t slot = ParseApplicationSlot(endpoint.friendlyName.WideStringOrNull());
      endpoints.push_back(endpoint.TakeRecord(slot >= 1 ? slot : 0));
    });
  });
}

HRESULT FindEndpointById(AudioSystem& audioSystem, std::wstring_view endpointId,
                         CaptureEndpoint& endpoint) {
  return CatchOutOfMemory(
      [&] { return LookUpEndpoint(audioSystem, std::wstring(endpointId), endpoint); });
}

EndpointList::const_iterator FindSharedSlot(const EndpointList& endpoints) {
  return std::adjacent_find(endpoints.begin(), endpoints.end(),
                            [](const CaptureEndpoint& left, const CaptureEndpoint& right) {
                              return left.Slot() == right.Slot();
                            });
}

bool ContainsEndpointId(const EndpointList& endpoints, std::wstring_view endpointId) {
  return std::any_of(endpoints.begin(), endpoints.end(), [&](const CaptureEndpoint& endpoint) {
    return endpoint.EndpointId() == endpointId;
  });
}

}  // namespace velmoravad
