/*
 * Holds the endpoint list handed in at construction. Each Item call makes a fresh PulseDevice from
 * one entry, so two calls never return the same object.
 */
#include "pulse/pulse_device_collection.h"

#include <new>
#include <utility>

#include "pulse/pulse_device.h"

namespace standin {

PulseDeviceCollection::PulseDeviceCollection(std::vector<PulseEndpoint> endpoints)
    : endpoints_(std::move(endpoints)) {}

HRESULT PulseDeviceCollection::GetCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<UINT>(endpoints_.size());
  return S_OK;
}

HRESULT PulseDeviceCollection::Item(UINT index, IMMDevice** device) {
  if (device == nullptr) return E_POINTER;
  *device = nullptr;
  // An out-of-range index fails with *device left null.
  if (index >= endpoints_.size()) return E_INVALIDARG;
  *device = new (std::nothrow) PulseDevice(endpoints_[index]);
  return *device != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace standin
