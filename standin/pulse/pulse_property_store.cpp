/*
 * A read-only property store that exposes one property, the device friendly name given at
 * construction. GetCount reports one key, GetAt maps index 0 to it, GetValue returns a freshly
 * allocated wide copy of the name, and SetValue and Commit refuse every write.
 */
#include "pulse/pulse_property_store.h"

#include <functiondiscoverykeys_devpkey.h>

#include "pulse/task_memory_string.h"

namespace standin {
namespace {

// Keys match only when both the format GUID and the property id match.
bool operator==(const PROPERTYKEY& left, const PROPERTYKEY& right) {
  return left.fmtid == right.fmtid && left.pid == right.pid;
}

}  // namespace

PulsePropertyStore::PulsePropertyStore(std::string friendlyName)
    : friendlyName_(std::move(friendlyName)) {}

HRESULT PulsePropertyStore::GetCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT PulsePropertyStore::GetAt(DWORD index, PROPERTYKEY* key) {
  if (key == nullptr) return E_POINTER;
  if (index != 0) return E_INVALIDARG;
  *key = PKEY_Device_FriendlyName;
  return S_OK;
}

HRESULT PulsePropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  PropVariantInit(value);
  // Any other key still succeeds, leaving the value empty as just initialised.
  if (!(key == PKEY_Device_FriendlyName)) return S_OK;
  LPWSTR name = NewTaskMemWideString(friendlyName_);
  if (name == nullptr) return E_OUTOFMEMORY;
  value->vt = VT_LPWSTR;
  value->pwszVal = name;
  return S_OK;
}

HRESULT PulsePropertyStore::SetValue(REFPROPERTYKEY, const PROPVARIANT&) {
  return STG_E_ACCESSDENIED;
}

HRESULT PulsePropertyStore::Commit() { return STG_E_ACCESSDENIED; }

}  // namespace standin
