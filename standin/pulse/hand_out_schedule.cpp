#include "pulse/hand_out_schedule.h"

#include <pulse/timeval.h>

#include <algorithm>

namespace standin {
namespace {

// How much sooner than its buffer is due an exclusive stream looks: what a
// caller's late drain can take off the time between two drains.
constexpr pa_usec_t kLateDrain = 5 * PA_USEC_PER_MSEC;
// Drains closer together than this are a caller catching up, or polling.
constexpr pa_usec_t kBackToBack = 5 * PA_USEC_PER_MSEC;

}  // namespace

bool HandOutSchedule::DrainStarts(pa_usec_t now) {
  const bool backToBack = now - lastDrainStart_ < kBackToBack;
  lastDrainStart_ = now;
  if (bufferDuration_ == 0) return true;
  // A buffer that has not filled when due is looked for at every drain until it
  // has, or until it is a buffer's time late.
  cutsShort_ = now >= due_ + bufferDuration_;
  return backToBack || now + kLateDrain >= due_;
}

void HandOutSchedule::HandedOut(bool wholeBuffer) {
  if (bufferDuration_ == 0) return;
  // The buffers are due one period apart, from the first one's hand-out on, as
  // a device's clock would have them: one that came late does not make the
  // next one due later. A buffer cut short (its source had stopped) starts them
  // anew. Nor does a burst (a server catching up, each hand-out a period on)
  // make them due later than a period after the last hand-out (give or take a
  // late drain).
  if (!firstHandedOut_ || !wholeBuffer) {
    due_ = lastDrainStart_;
    firstHandedOut_ = true;
  }
  due_ = std::min(due_, lastDrainStart_ + kLateDrain) + bufferDuration_;
}

}  // namespace standin
