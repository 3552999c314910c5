/*
 * Forwards the scheduler seam to the avrt calls. ProAudioThread registers the thread that
 * constructs it as a "Pro Audio" task, and its destructor reverts the registration only when a
 * handle came back.
 */
#include "driver/pro_audio_thread.h"

#include <avrt.h>

namespace velmoravad {

HANDLE PlatformMultimediaClassScheduler::AvSetMmThreadCharacteristicsW(LPCWSTR taskName,
                                                                       LPDWORD taskIndex) {
  return ::AvSetMmThreadCharacteristicsW(taskName, taskIndex);
}

BOOL PlatformMultimediaClassScheduler::AvRevertMmThreadCharacteristics(HANDLE registration) {
  return ::AvRevertMmThreadCharacteristics(registration);
}

ProAudioThread::ProAudioThread(MultimediaClassScheduler& scheduler) : scheduler_(scheduler) {
  DWORD taskIndex = 0;  // 0: a task of its own
  // A null handle is kept as it is: Registered reports false and the destructor makes no revert
  // call.
  registration_ = scheduler_.AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
}

ProAudioThread::~ProAudioThread() {
  if (registration_ != nullptr) scheduler_.AvRevertMmThreadCharacteristics(registration_);
}

}  // namespace velmoravad
