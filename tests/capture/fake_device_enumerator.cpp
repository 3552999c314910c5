// The simulated device enumerator and device collection.
#include "capture/fake_com_object.h"

#include <sstream>

namespace velmoravad::testing {
namespace {

// Holds the endpoint scripts that EnumAudioEndpoints matched, in the system's order. Its null
// owner files its scripted failures and its release record under the system itself.
class FakeDeviceCollection final : public FakeComObject<IMMDeviceCollection> {
 public:
  FakeDeviceCollection(FakeAudioSystem& system, std::vector<FakeEndpointScript*> endpoints)
      : FakeComObject(system, nullptr, "IMMDeviceCollection"), endpoints_(std::move(endpoints)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    const NotCounted bookkeeping;
    // The GetCount failure is scripted on the system rather than on an endpoint.
    const HRESULT failure = system_.FailureFor(nullptr, FakeCall::kGetCount);
    if (failure != S_OK) return failure;
    *count = static_cast<UINT>(endpoints_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
    const NotCounted bookkeeping;
    *device = nullptr;
    // An index past the end is rejected before the scripted failure lookup, so no script can
    // change this result.
    if (index >= endpoints_.size()) return E_INVALIDARG;
    // The failure is looked up on the indexed endpoint, with the index as the argument text.
    const HRESULT failure =
        system_.FailureFor(endpoints_[index], FakeCall::kItem, std::to_string(index));
    if (failure != S_OK) return failure;
    *device = MakeFakeDevice(system_, *endpoints_[index]);
    return S_OK;
  }

 private:
  std::vector<FakeEndpointScript*> endpoints_;
};

// eAll matches every flow; any other value matches only itself.
bool FlowMatches(EDataFlow wanted, EDataFlow flow) { return wanted == eAll || wanted == flow; }

class FakeDeviceEnumerator final : public FakeComObject<IMMDeviceEnumerator> {
 public:
  explicit FakeDeviceEnumerator(FakeAudioSystem& system)
      : FakeComObject(system, nullptr, "IMMDeviceEnumerator") {}

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                               IMMDeviceCollection** devices) override {
    const NotCounted bookkeeping;
    std::ostringstream arguments;
    // Both values are written as numbers, so the recorded text is fixed by the arguments alone.
    arguments << "flow=" << dataFlow << " mask=" << stateMask;
    *devices = nullptr;
    const HRESULT failure =
        system_.FailureFor(nullptr, FakeCall::kEnumAudioEndpoints, arguments.str());
    if (failure != S_OK) return failure;
    std::vector<FakeEndpointScript*> matching;
    for (FakeEndpointScript* endpoint : system_.Endpoints()) {
      // An endpoint is kept only if its state shares at least one bit with the mask, so a mask of
      // 0 yields an empty collection.
      if (FlowMatches(dataFlow, endpoint->flow) && (endpoint->state & stateMask) != 0) {
        matching.push_back(endpoint);
      }
    }
    *devices = system_.Make<FakeDeviceCollection>(std::move(matching));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice**) override {
    const NotCounted bookkeeping;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
    const NotCounted bookkeeping;
    *device = nullptr;
    const HRESULT failure = system_.FailureFor(nullptr, FakeCall::kGetDevice, Narrow(id));
    if (failure != S_OK) return failure;
    FakeEndpointScript* endpoint = system_.FindEndpoint(id);
    // The scripted failure is checked first; an id that no endpoint has is reported as
    // ERROR_NOT_FOUND only after that.
    if (endpoint == nullptr) return HresultFromWin32(ERROR_NOT_FOUND);
    *device = MakeFakeDevice(system_, *endpoint);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    const NotCounted bookkeeping;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    const NotCounted bookkeeping;
    return E_NOTIMPL;
  }
};

}  // namespace

IMMDeviceEnumerator* MakeFakeDeviceEnumerator(FakeAudioSystem& system) {
  return system.Make<FakeDeviceEnumerator>();
}

}  // namespace velmoravad::testing
