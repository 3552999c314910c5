/*
 * Implements the pa_mainloop_api table over plain lists of io, timer and deferred events, so
 * libpulse runs on a loop the caller steps one Iterate at a time. Each Iterate runs the enabled
 * deferred events and then polls the enabled descriptors, or takes readiness from bytes already
 * read ahead. It then fires the timers that are due and the ready descriptors' callbacks. Freeing
 * an event only marks it; the lists are pruned and destroy callbacks run at the end of an
 * iteration or in the destructor, so callbacks may free events, even their own, while the lists
 * are walked. Read-ahead, once switched on, covers every descriptor added later, until
 * StopReadingAhead.
 */
#include "pulse/pulse_event_loop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "pulse/socket_read_ahead.h"

namespace standin {
namespace {

// libpulse marks a time on the monotonic clock (pa_context_rttime_new) with
// this bit of tv_usec; a time without it is on the wall clock.
constexpr long kMonotonicTag = 1L << 30;

// This is PA_USEC_INVALID, the largest pa_usec_t. It marks a disabled timer, and std::min against
// it always picks any real time.
constexpr pa_usec_t kNoTimer = PA_USEC_INVALID;

// A timer's time on the monotonic clock.
pa_usec_t MonotonicTime(const struct timeval& when) {
  // A tagged time is already monotonic once the tag bit is cleared.
  if ((when.tv_usec & kMonotonicTag) != 0) {
    struct timeval untagged = when;
    untagged.tv_usec &= ~kMonotonicTag;
    return pa_timeval_load(&untagged);
  }
  // A wall-clock time is moved to the monotonic clock by its distance from the wall clock now. For
  // example, a time 2 s ahead becomes pa_rtclock_now() + 2 s.
  struct timeval wallNow {};
  gettimeofday(&wallNow, nullptr);
  const pa_usec_t wall = pa_timeval_load(&when);
  const pa_usec_t wallNowUsec = pa_timeval_load(&wallNow);
  const pa_usec_t now = pa_rtclock_now();
  // A past time is clamped at zero rather than wrapping. A time 5 s past, with the monotonic clock
  // at 3 s, gives 0, so the timer fires at once.
  return wall > wallNowUsec ? now + (wall - wallNowUsec) : now - std::min(now, wallNowUsec - wall);
}

short PollEventsOf(pa_io_event_flags_t events) {
  short polled = 0;
  if ((events & PA_IO_EVENT_INPUT) != 0) polled |= POLLIN;
  if ((events & PA_IO_EVENT_OUTPUT) != 0) polled |= POLLOUT;
  return polled;
}

pa_io_event_flags_t IoEventsOf(short revents) {
  int events = 0;
  if ((revents & POLLIN) != 0) events |= PA_IO_EVENT_INPUT;
  if ((revents & POLLOUT) != 0) events |= PA_IO_EVENT_OUTPUT;
  // Hangup and error are passed on though never asked for, since poll reports them regardless.
  if ((revents & POLLHUP) != 0) events |= PA_IO_EVENT_HANGUP;
  if ((revents & (POLLERR | POLLNVAL)) != 0) events |= PA_IO_EVENT_ERROR;
  return static_cast<pa_io_event_flags_t>(events);
}

// Removes the events freed from `events`, calling each one's destroy callback
// with the opaque type libpulse knows it by.
template <class Opaque, class Events>
void RemoveFreed(pa_mainloop_api* api, Events& events) {
  // The index advances only past kept events, because erase shifts the next one into place.
  for (std::size_t index = 0; index < events.size();) {
    if (!events[index]->freed) {
      ++index;
      continue;
    }
    // The event leaves the list before its destroy callback runs, and is deleted when `event` goes
    // out of scope afterwards.
    auto event = std::move(events[index]);
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(index));
    if (event->destroy != nullptr) {
      event->destroy(api, reinterpret_cast<Opaque*>(event.get()), event->userdata);
    }
  }
}

}  // namespace

// libpulse sees only pointers to these, cast to its opaque event types.
struct PulseEventLoop::IoEvent {
  // The free functions get only the event, so this back pointer lets them flag the owning loop.
  PulseEventLoop* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  // IoFree sets this. The event stays in the list, skipped by polling and dispatch, until
  // RemoveFreedEvents.
  bool freed = false;
};

struct PulseEventLoop::TimeEvent {
  PulseEventLoop* loop;
  pa_usec_t due;  // on the monotonic clock; kNoTimer while disabled
  // This is the time as libpulse gave it, passed back unchanged to the callback.
  struct timeval when;
  pa_time_event_cb_t callback;
  void* userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool freed = false;
};

struct PulseEventLoop::DeferEvent {
  PulseEventLoop* loop;
  // DeferNew creates deferred events enabled; each one runs at every iteration until disabled.
  bool enabled;
  pa_defer_event_cb_t callback;
  void* userdata;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool freed = false;
};

// api_.userdata is this loop, which each static callback casts back. The loop must stay at this
// address while libpulse holds api_.
PulseEventLoop::PulseEventLoop()
    : api_{this,
           IoNew,
           IoEnable,
           IoFree,
           IoSetDestroy,
           TimeNew,
           TimeRestart,
           TimeFree,
           TimeSetDestroy,
           DeferNew,
           DeferEnable,
           DeferFree,
           DeferSetDestroy,
           Quit} {}

// Every event is marked freed so each destroy callback still runs once. Read-ahead is stopped
// first so no descriptor keeps read-ahead state past the loop.
PulseEventLoop::~PulseEventLoop() {
  StopReadingAhead();
  for (auto& event : ioEvents_) event->freed = true;
  for (auto& event : timeEvents_) event->freed = true;
  for (auto& event : deferEvents_) event->freed = true;
  eventsFreed_ = true;
  RemoveFreedEvents();
}

int PulseEventLoop::Iterate(pa_usec_t wait) {
  // A deferred event that ran means more work may be pending, so this iteration does not block.
  int dispatched = RunDeferEvents();
  if (dispatched > 0) wait = 0;
  // The clock is read only while a timer runs: a pass through PipeWire makes
  // two iterations a message, and none has a timer in steady state.
  const bool timing = AnyTimerEnabled();
  // The wait is capped so the next timer fires on time; a timer already due makes it zero.
  if (timing) wait = std::min(wait, UntilNextTimer(pa_rtclock_now()));

  // polled_ and polledEvents_ run in parallel: entry i of one belongs to entry i of the other,
  // which RunReadyDescriptors relies on.
  polled_.clear();
  polledEvents_.clear();
  for (auto& event : ioEvents_) {
    // Freed or disabled descriptors are left out of the poll entirely.
    if (event->freed || event->events == PA_IO_EVENT_NULL) continue;
    polled_.push_back({event->fd, PollEventsOf(event->events), 0});
    polledEvents_.push_back(event.get());
  }
  // Bytes already read ahead count as readable. When any are there, ppoll is skipped and the other
  // descriptors go unchecked this iteration.
  int ready = ReadyFromReadAhead();
  if (ready == 0) {
    struct timespec timeout {};
    timeout.tv_sec = static_cast<time_t>(wait / PA_USEC_PER_SEC);
    // For example, a wait of 1,500,000 us becomes 1 s and 500,000,000 ns.
    timeout.tv_nsec = static_cast<long>(wait % PA_USEC_PER_SEC * PA_NSEC_PER_USEC);
    ready = ppoll(polled_.data(), polled_.size(), &timeout, nullptr);
    // An interrupted poll is not an error: no descriptor runs, but due timers still do. Any other
    // failure returns -1, which ends the callers' loops.
    if (ready < 0 && errno != EINTR) return -1;
  }

  // The clock is read again after the wait, so timers that came due during it fire now.
  if (timing) dispatched += RunDueTimers(pa_rtclock_now());
  if (ready > 0) dispatched += RunReadyDescriptors();
  RemoveFreedEvents();
  // This is the count of callbacks run; 0 tells the caller nothing was pending.
  return dispatched;
}

int PulseEventLoop::ReadyFromReadAhead() {
  if (!readsAhead_) return 0;
  int ready = 0;
  for (pollfd& polled : polled_) {
    // Only descriptors polled for input can be satisfied from read-ahead, and their revents
    // becomes POLLIN alone.
    if ((polled.events & POLLIN) != 0 && HasReadAhead(polled.fd)) {
      polled.revents = POLLIN;
      ++ready;
    }
  }
  return ready;
}

// This turns read-ahead on for descriptors already open; IoNew covers those added later.
void PulseEventLoop::ReadAhead() {
  readsAhead_ = true;
  for (const auto& event : ioEvents_) {
    if (!event->freed) ReadAheadOn(event->fd);
  }
}

void PulseEventLoop::ReadAheadOn(int fd) {
  // Each descriptor is enabled once, however often it is added.
  if (std::find(readAheadFds_.begin(), readAheadFds_.end(), fd) != readAheadFds_.end()) return;
  EnableReadAhead(fd);
  readAheadFds_.push_back(fd);
}

void PulseEventLoop::StopReadingAhead() {
  readsAhead_ = false;
  // Each descriptor is switched off and forgotten, so a later ReadAhead can enable it again.
  for (const int fd : readAheadFds_) DisableReadAhead(fd);
  readAheadFds_.clear();
}

int PulseEventLoop::RunDeferEvents() {
  int dispatched = 0;
  // A callback may add events: those run at the next iteration.
  const std::size_t count = deferEvents_.size();
  // Indexing rather than iterators keeps the walk valid should a callback's push_back reallocate
  // the vector.
  for (std::size_t index = 0; index < count; ++index) {
    DeferEvent& event = *deferEvents_[index];
    if (event.freed || !event.enabled) continue;
    event.callback(&api_, reinterpret_cast<pa_defer_event*>(&event), event.userdata);
    ++dispatched;
  }
  return dispatched;
}

int PulseEventLoop::RunDueTimers(pa_usec_t now) {
  int dispatched = 0;
  // As with deferred events, timers added by a callback wait for the next iteration.
  const std::size_t count = timeEvents_.size();
  for (std::size_t index = 0; index < count; ++index) {
    TimeEvent& event = *timeEvents_[index];
    if (event.freed || event.due == kNoTimer || event.due > now) continue;
    event.due = kNoTimer;  // fires once, unless restarted
    // due is cleared before the callback, so a callback that restarts its own timer keeps the new
    // time.
    event.callback(&api_, reinterpret_cast<pa_time_event*>(&event), &event.when, event.userdata);
    ++dispatched;
  }
  return dispatched;
}

int PulseEventLoop::RunReadyDescriptors() {
  int dispatched = 0;
  for (std::size_t index = 0; index < polled_.size(); ++index) {
    // polledEvents_ may point at events freed earlier in this loop; they are still alive because
    // pruning waits until all callbacks have run.
    IoEvent& event = *polledEvents_[index];
    const short revents = polled_[index].revents;
    // An earlier callback of this iteration may have freed or disabled it.
    if (revents == 0 || event.freed || event.events == PA_IO_EVENT_NULL) continue;
    event.callback(&api_, reinterpret_cast<pa_io_event*>(&event), event.fd, IoEventsOf(revents),
                   event.userdata);
    ++dispatched;
  }
  return dispatched;
}

bool PulseEventLoop::AnyTimerEnabled() const {
  // Freed and disabled timers do not count.
  return std::any_of(timeEvents_.begin(), timeEvents_.end(),
                     [](const auto& event) { return !event->freed && event->due != kNoTimer; });
}

pa_usec_t PulseEventLoop::UntilNextTimer(pa_usec_t now) const {
  pa_usec_t until = kNoTimer;
  for (const auto& event : timeEvents_) {
    if (event->freed || event->due == kNoTimer) continue;
    // An overdue timer gives 0, so the iteration does not block.
    until = std::min(until, event->due > now ? event->due - now : 0);
  }
  return until;
}

void PulseEventLoop::RemoveFreedEvents() {
  // A destroy callback may free further events: again until none is left.
  while (eventsFreed_) {
    // The flag is cleared before pruning, so frees made by destroy callbacks set it again and
    // force another round.
    eventsFreed_ = false;
    RemoveFreed<pa_io_event>(&api_, ioEvents_);
    RemoveFreed<pa_time_event>(&api_, timeEvents_);
    RemoveFreed<pa_defer_event>(&api_, deferEvents_);
  }
}

pa_io_event* PulseEventLoop::IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events,
                                   pa_io_event_cb_t callback, void* userdata) {
  auto* loop = static_cast<PulseEventLoop*>(api->userdata);
  loop->ioEvents_.push_back(
      std::make_unique<IoEvent>(IoEvent{loop, fd, events, callback, userdata}));
  // A descriptor added while read-ahead is on is read ahead too.
  if (loop->readsAhead_) loop->ReadAheadOn(fd);
  return reinterpret_cast<pa_io_event*>(loop->ioEvents_.back().get());
}

void PulseEventLoop::IoEnable(pa_io_event* event, pa_io_event_flags_t events) {
  // This changes only what the next Iterate polls for. PA_IO_EVENT_NULL drops the event from
  // polling without freeing it.
  reinterpret_cast<IoEvent*>(event)->events = events;
}

void PulseEventLoop::IoFree(pa_io_event* event) {
  auto* io = reinterpret_cast<IoEvent*>(event);
  // The event is only marked here, since a list walk may be passing it; it is removed at the end
  // of the iteration.
  io->freed = true;
  io->loop->eventsFreed_ = true;
}

void PulseEventLoop::IoSetDestroy(pa_io_event* event, pa_io_event_destroy_cb_t callback) {
  reinterpret_cast<IoEvent*>(event)->destroy = callback;
}

pa_time_event* PulseEventLoop::TimeNew(pa_mainloop_api* api, const struct timeval* when,
                                       pa_time_event_cb_t callback, void* userdata) {
  auto* loop = static_cast<PulseEventLoop*>(api->userdata);
  loop->timeEvents_.push_back(
      std::make_unique<TimeEvent>(TimeEvent{loop, kNoTimer, {}, callback, userdata}));
  auto* event = reinterpret_cast<pa_time_event*>(loop->timeEvents_.back().get());
  TimeRestart(event, when);
  return event;
}

void PulseEventLoop::TimeRestart(pa_time_event* event, const struct timeval* when) {
  auto* time = reinterpret_cast<TimeEvent*>(event);
  // A null time disables the timer.
  time->due = when != nullptr ? MonotonicTime(*when) : kNoTimer;
  // On a null time the last `when` is kept and only the due time is cleared.
  if (when != nullptr) time->when = *when;
}

void PulseEventLoop::TimeFree(pa_time_event* event) {
  auto* time = reinterpret_cast<TimeEvent*>(event);
  time->freed = true;
  time->loop->eventsFreed_ = true;
}

void PulseEventLoop::TimeSetDestroy(pa_time_event* event, pa_time_event_destroy_cb_t callback) {
  reinterpret_cast<TimeEvent*>(event)->destroy = callback;
}

pa_defer_event* PulseEventLoop::DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t callback,
                                         void* userdata) {
  auto* loop = static_cast<PulseEventLoop*>(api->userdata);
  loop->deferEvents_.push_back(
      std::make_unique<DeferEvent>(DeferEvent{loop, true, callback, userdata}));
  return reinterpret_cast<pa_defer_event*>(loop->deferEvents_.back().get());
}

void PulseEventLoop::DeferEnable(pa_defer_event* event, int enabled) {
  // Any non-zero value enables the event.
  reinterpret_cast<DeferEvent*>(event)->enabled = enabled != 0;
}

void PulseEventLoop::DeferFree(pa_defer_event* event) {
  auto* defer = reinterpret_cast<DeferEvent*>(event);
  defer->freed = true;
  defer->loop->eventsFreed_ = true;
}

void PulseEventLoop::DeferSetDestroy(pa_defer_event* event, pa_defer_event_destroy_cb_t callback) {
  reinterpret_cast<DeferEvent*>(event)->destroy = callback;
}

}  // namespace standin
