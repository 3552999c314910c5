#include "capture/stream_timing.h"

namespace velmoravad {

StreamTiming StreamTimingFor(CaptureRole role, bool testSharedMode) {
  switch (role) {
    case CaptureRole::kApplicationEndpoint:
      // The exclusive stream's slack, in the mode the test's audio system has.
      if (testSharedMode) return {AUDCLNT_SHAREMODE_SHARED, kExclusiveBufferDuration, 0};
      return {AUDCLNT_SHAREMODE_EXCLUSIVE, kExclusiveBufferDuration, kExclusiveBufferDuration};
    case CaptureRole::kProbe:  // opens no stream
    case CaptureRole::kLiveInput:
      break;
  }
  return {AUDCLNT_SHAREMODE_SHARED, 0, 0};
}

}  // namespace velmoravad
