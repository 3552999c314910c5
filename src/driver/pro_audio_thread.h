// The calling thread registered with the multimedia class scheduler (MMCSS) as
// a "Pro Audio" task, so that a busy machine does not starve it, for as long as
// the object lives: the run holds one around its aggregation loop, from after
// the running line until before the streams are released. A registration that
// fails changes nothing: the thread runs on at normal priority, nothing is
// reported, and there is nothing to revert.
//
// The scheduler's calls are a seam of their own, made by the entry and handed
// down (the platform's avrt calls, the stand-in's on Linux), or a test's.
//
// Threading and lifetime: made, used and destroyed on the registered thread;
// the registration is reverted exactly once.
#pragma once

#include <windows.h>

namespace velmoravad {

class MultimediaClassScheduler {
 public:
  // AvSetMmThreadCharacteristicsW: registers the calling thread as a task of
  // `taskName`. Null on failure.
  virtual HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) = 0;
  // AvRevertMmThreadCharacteristics: ends a registration.
  virtual BOOL AvRevertMmThreadCharacteristics(HANDLE registration) = 0;

 protected:
  ~MultimediaClassScheduler() = default;
};

// The platform's own calls; no state.
class PlatformMultimediaClassScheduler final : public MultimediaClassScheduler {
 public:
  HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) override;
  BOOL AvRevertMmThreadCharacteristics(HANDLE registration) override;
};

class ProAudioThread {
 public:
  explicit ProAudioThread(MultimediaClassScheduler& scheduler);
  ProAudioThread(const ProAudioThread&) = delete;
  ProAudioThread& operator=(const ProAudioThread&) = delete;
  ~ProAudioThread();

  // Whether the thread runs as a "Pro Audio" task.
  bool Registered() const { return registration_ != nullptr; }

 private:
  MultimediaClassScheduler& scheduler_;
  HANDLE registration_;  // null when the registration failed
};

}  // namespace velmoravad
