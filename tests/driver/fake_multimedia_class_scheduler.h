// A simulated multimedia class scheduler: records each registration's task
// name and index, and each revert; a registration can be made to fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/hresult.h"
#include "capture/fake_audio_system.h"
#include "common/allocation_counter.h"
#include "driver/pro_audio_thread.h"

namespace velmoravad::testing {

class FakeMultimediaClassScheduler final : public MultimediaClassScheduler {
 public:
  HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) override {
    const NotCounted bookkeeping;
    registeredTasks.push_back(Narrow(taskName) + " " + std::to_string(*taskIndex));
    if (refuse ||
        (injection != nullptr &&
         Failed(injection->FailureFor(nullptr, FakeCall::kAvSetMmThreadCharacteristicsW)))) {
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

  // Script.
  bool refuse = false;
  // When set, a registration is a call that can fail, counted in this audio
  // system's sequence of calls.
  FakeAudioSystem* injection = nullptr;
  // Called at each revert, before it takes effect.
  std::function<void()> onRevert;

  // Record.
  std::vector<std::string> registeredTasks;  // "<task name> <task index>"
  int registrations = 0;                     // not yet reverted
  int reverts = 0;                           // every revert call, valid or not
};

}  // namespace velmoravad::testing
