// Linux stand-in for the COM base: GUIDs, IUnknown, PROPVARIANT, task memory and
// apartment initialisation.
#pragma once

#include <windows.h>

// The field widths add up to the 16 bytes of a Windows GUID.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

// Compares field by field; constexpr, so the static InterfaceId values can be compared in constant
// expressions.
constexpr bool operator==(const GUID& left, const GUID& right) {
  if (left.Data1 != right.Data1 || left.Data2 != right.Data2 || left.Data3 != right.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (left.Data4[i] != right.Data4[i]) return false;
  }
  return true;
}
constexpr bool operator!=(const GUID& left, const GUID& right) { return !(left == right); }
inline bool IsEqualGUID(REFGUID left, REFGUID right) { return left == right; }

namespace standin {
// __uuidof(T) resolves through this table; each interface header specialises it.
template <class T>
struct InterfaceId;
}  // namespace standin
// The primary template is only declared, so __uuidof of an interface with no specialization fails
// to compile.
#define __uuidof(type) (::standin::InterfaceId<type>::value)

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Protected and non-virtual: an interface cannot be deleted through an IUnknown pointer, and its
  // lifetime goes through Release.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

template <>
struct standin::InterfaceId<IUnknown> {
  static constexpr GUID value = {
      0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};

using VARTYPE = WORD;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;

// vt tells which union member holds the value: lVal for VT_I4, ulVal for VT_UI4, the string
// pointers for VT_LPSTR and VT_LPWSTR.
struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    char* pszVal;
    LPWSTR pwszVal;
  };
};

// Overwrites the value with zeros, giving VT_EMPTY, without freeing anything it held; a value in
// use goes through PropVariantClear first.
inline void PropVariantInit(PROPVARIANT* value) { *value = PROPVARIANT{}; }
HRESULT PropVariantClear(PROPVARIANT* value);

LPVOID CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(LPVOID memory);

// Zero selects the multithreaded apartment in CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
// All four contexts, so any kind of server may be used.
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD STGM_READ = 0x0;

// The HRESULTs for a class that is not registered, for a call made before COM is initialised, and
// for initialising again in another apartment mode.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object);
