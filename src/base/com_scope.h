// COM for the calling thread as a scope. The scope makes the initialisation
// itself and owns it: CoUninitialize comes exactly once, at the end of the
// scope, and only after an initialisation that succeeded. Declared before
// everything that holds a COM reference, the scope is destroyed after all of
// it, so "every reference released before COM goes" holds on every way out.
//
// Threading and lifetime: made and destroyed on the thread it initialises;
// the ComLibrary must outlive it.
#pragma once

#include <windows.h>
// windows.h must come first.
#include <objbase.h>

namespace velmoravad {

// COM's start and end for the calling thread, as a seam: the platform's
// CoInitializeEx and CoUninitialize, or a test's.
class ComLibrary {
 public:
  // CoInitializeEx(nullptr, COINIT_MULTITHREADED) for the calling thread.
  virtual HRESULT InitializeCom() = 0;
  // CoUninitialize, once per successful InitializeCom.
  virtual void UninitializeCom() = 0;

 protected:
  ~ComLibrary() = default;
};

// The platform's own calls, for a program that needs COM and nothing more of
// the audio system (velmoravad-announce's Media Foundation).
class PlatformComLibrary final : public ComLibrary {
 public:
  HRESULT InitializeCom() override { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void UninitializeCom() override { CoUninitialize(); }
};

class ComScope {
 public:
  explicit ComScope(ComLibrary& com) : com_(com), result_(com.InitializeCom()) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (result_ >= 0) com_.UninitializeCom();
  }

  // What the initialisation returned: COM is there when it is not negative.
  HRESULT Result() const { return result_; }

 private:
  ComLibrary& com_;
  HRESULT result_;
};

}  // namespace velmoravad
