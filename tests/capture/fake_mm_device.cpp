// The simulated endpoint device and its property store.
#include "capture/fake_com_object.h"

#include <sstream>

namespace velmoravad::testing {
namespace {

// Matches only when both the format GUID and the property id equal the fixed key.
bool IsFriendlyNameKey(REFPROPERTYKEY key) {
  const PROPERTYKEY expected = {
      {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
  return IsEqualGUID(key.fmtid, expected.fmtid) && key.pid == expected.pid;
}

class FakePropertyStore final : public FakeComObject<IPropertyStore> {
 public:
  FakePropertyStore(FakeAudioSystem& system, FakeEndpointScript& endpoint)
      : FakeComObject(system, &endpoint, "IPropertyStore"), endpoint_(endpoint) {}

  // Reports one property without consulting any failure script.
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    const NotCounted bookkeeping;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    const NotCounted bookkeeping;
    // The variant is initialised before any return, so it is left empty even on a scripted failure
    // or an unknown key.
    PropVariantInit(value);
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kGetValue,
                                               IsFriendlyNameKey(key) ? "FriendlyName" : "other");
    if (failure != S_OK) return failure;
    // A key other than the friendly name succeeds and leaves the variant empty.
    if (!IsFriendlyNameKey(key)) return S_OK;
    // When the script says the name is not a string, a VT_UI4 value is returned instead, so a
    // caller has to check vt before reading pwszVal.
    if (endpoint_.friendlyNameIsString) {
      value->vt = VT_LPWSTR;
      // The string is a fresh copy in task memory, which belongs to the caller to free.
      value->pwszVal = CoTaskMemString(endpoint_.friendlyName);
    } else {
      value->vt = VT_UI4;
      value->ulVal = 7;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, const PROPVARIANT&) override {
    const NotCounted bookkeeping;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }

 private:
  FakeEndpointScript& endpoint_;
};

// Shares its endpoint script with the property stores and audio clients it makes, so failures
// scripted on the endpoint reach all of them.
class FakeDevice final : public FakeComObject<IMMDevice> {
 public:
  FakeDevice(FakeAudioSystem& system, FakeEndpointScript& endpoint)
      : FakeComObject(system, &endpoint, "IMMDevice"), endpoint_(endpoint) {}

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* activationParams,
                                     void** object) override {
    const NotCounted bookkeeping;
    std::ostringstream arguments;
    // The text is reduced to whether the interface is IAudioClient, the context value, and whether
    // parameters were passed.
    arguments << (IsEqualGUID(iid, __uuidof(IAudioClient)) ? "IAudioClient" : "other")
              << " context=" << context
              << (activationParams == nullptr ? " params=null" : " params");
    *object = nullptr;
    // The scripted failure is checked before the interface, so a script decides the result even
    // when another interface is asked for.
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kActivate, arguments.str());
    if (failure != S_OK) return failure;
    // Only IAudioClient can be activated; every other interface gives E_NOINTERFACE.
    if (!IsEqualGUID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
    *object = MakeFakeAudioClient(system_, endpoint_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** properties) override {
    const NotCounted bookkeeping;
    *properties = nullptr;
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kOpenPropertyStore,
                                               "access=" + std::to_string(access));
    if (failure != S_OK) return failure;
    *properties = system_.Make<FakePropertyStore>(endpoint_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    const NotCounted bookkeeping;
    *id = nullptr;
    const HRESULT failure = system_.FailureFor(&endpoint_, FakeCall::kGetId);
    if (failure != S_OK) return failure;
    *id = CoTaskMemString(endpoint_.id);
    return S_OK;
  }

  // Reads the script's state with no failure lookup, so this call cannot be made to fail.
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    const NotCounted bookkeeping;
    *state = endpoint_.state;
    return S_OK;
  }

 private:
  FakeEndpointScript& endpoint_;
};

}  // namespace

IMMDevice* MakeFakeDevice(FakeAudioSystem& system, FakeEndpointScript& endpoint) {
  return system.Make<FakeDevice>(endpoint);
}

}  // namespace velmoravad::testing
