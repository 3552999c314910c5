// A simulated multimedia class scheduler: counts the registrations not yet
// reverted and every revert; a registration can be made to fail.
#pragma once

#include <functional>

#include "common/allocation_counter.h"
#include "driver/pro_audio_thread.h"

namespace velmoravad::testing {

class FakeMultimediaClassScheduler final : public MultimediaClassScheduler {
 public:
  HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR, LPDWORD) override {
    const NotCounted bookkeeping;
    if (failRegistration && failRegistration()) {
      SetLastError(1550);  // ERROR_INVALID_TASK_NAME
      return nullptr;
    }
    ++registrations;
    return &registrations;
  }
  BOOL AvRevertMmThreadCharacteristics(HANDLE registration) override {
    const NotCounted bookkeeping;
    ++reverts;
    if (onRevert) onRevert();
    if (registration != &registrations) return FALSE;
    --registrations;
    return TRUE;
  }

  // Script: asked at each registration, which fails when it answers true.
  std::function<bool()> failRegistration;
  // Called at each revert, before it takes effect.
  std::function<void()> onRevert;

  // Record.
  int registrations = 0;  // not yet reverted
  int reverts = 0;        // every revert call, valid or not
};

}  // namespace velmoravad::testing
