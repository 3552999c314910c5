// When a record stream hands out its packets, as Windows hands them out: a
// shared stream's at every drain (its 10 ms period), an exclusive stream's
// whole buffer once a period, at the first drain after it is due and has
// filled. The periods run from the first buffer's hand-out on, as a device's
// clock would have them, so a buffer that fills late does not put off the ones
// after it; a buffer still not full a period after it was due (its source has
// stopped: a device would go on with silence) is handed out as it is. Drains
// that come back to back (a caller catching up after a stall, or polling)
// look at every drain, so that buffers already full are not left waiting.
//
// Pure logic: the caller reads the clock and passes the time in (microseconds
// of the monotonic clock). Not thread-safe: the record stream calls it under
// its connection's lock.
#pragma once

#include <pulse/sample.h>

namespace standin {

class HandOutSchedule {
 public:
  // `bufferDuration` 0: a shared stream.
  explicit HandOutSchedule(pa_usec_t bufferDuration) : bufferDuration_(bufferDuration) {}

  // Capture runs from `now`: the first buffer fills from then.
  void Started(pa_usec_t now) { due_ = now + bufferDuration_; }
  // A drain starts at `now`: whether it looks for a packet.
  bool DrainStarts(pa_usec_t now);
  // Whether the drain that started last hands out a buffer however full.
  bool CutsShort() const { return cutsShort_; }
  // The drain that started last handed out a packet: a whole buffer, or one
  // cut short.
  void HandedOut(bool wholeBuffer);

 private:
  const pa_usec_t bufferDuration_;
  pa_usec_t lastDrainStart_ = 0;
  pa_usec_t due_ = 0;  // when the next buffer is due
  bool firstHandedOut_ = false;
  bool cutsShort_ = false;
};

}  // namespace standin
