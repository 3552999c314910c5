// The main loop that a PulseAudio connection's context runs on: libpulse's
// main loop interface (pa_mainloop_api), driven by its caller alone. libpulse's
// own pa_mainloop can be woken from other threads, and to be so it writes to
// a pipe of its own whenever an event is enabled or a deferred one queued, and
// reads that pipe back at every iteration: four system calls an iteration
// that a loop only ever run by whoever holds its connection's lock does
// without. Each iteration polls the context's descriptors once, unless bytes
// read ahead on one of them wait (see ReadAhead): those count as readable, and
// the poll waits for the next iteration.
//
// Threading and lifetime: not thread-safe; the owning connection runs every
// call under its mainloop lock (libpulse's callbacks, run inside Iterate, call
// back into the loop). Events that libpulse frees inside a callback are
// removed after the iteration, their destroy callbacks called then; the
// destructor frees the events still alive the same way. The context must be
// gone before its loop.
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>
#include <pulse/sample.h>

#include <memory>
#include <vector>

namespace standin {

class PulseEventLoop {
 public:
  PulseEventLoop();
  PulseEventLoop(const PulseEventLoop&) = delete;
  PulseEventLoop& operator=(const PulseEventLoop&) = delete;
  ~PulseEventLoop();

  pa_mainloop_api* Api() { return &api_; }

  // One iteration: runs the deferred events that are enabled, then polls the
  // descriptors for at most `wait` (none when a deferred event ran, and never
  // beyond the next timer) and runs the timers due and the descriptors ready.
  // The number of callbacks run, or -1 when the poll failed.
  int Iterate(pa_usec_t wait);

  // Reads ahead (socket_read_ahead.h) on every descriptor the loop polls, now
  // and from now on (libpulse frees a descriptor's event and makes a new one as
  // it goes), until StopReadingAhead.
  void ReadAhead();
  // Ends the read-ahead and drops what was read ahead: to be called before the
  // descriptors close (the destructor does, too late for a context that closes
  // its socket itself, as one that fails does).
  void StopReadingAhead();

 private:
  struct IoEvent;
  struct TimeEvent;
  struct DeferEvent;

  // Marks the descriptors polled that have bytes read ahead as readable; how
  // many.
  int ReadyFromReadAhead();
  void ReadAheadOn(int fd);
  int RunDeferEvents();
  int RunDueTimers(pa_usec_t now);
  int RunReadyDescriptors();
  bool AnyTimerEnabled() const;
  // How long the poll may wait at most: until the next enabled timer.
  pa_usec_t UntilNextTimer(pa_usec_t now) const;
  void RemoveFreedEvents();

  // pa_mainloop_api's entries.
  static pa_io_event* IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events,
                            pa_io_event_cb_t callback, void* userdata);
  static void IoEnable(pa_io_event* event, pa_io_event_flags_t events);
  static void IoFree(pa_io_event* event);
  static void IoSetDestroy(pa_io_event* event, pa_io_event_destroy_cb_t callback);
  static pa_time_event* TimeNew(pa_mainloop_api* api, const struct timeval* when,
                                pa_time_event_cb_t callback, void* userdata);
  static void TimeRestart(pa_time_event* event, const struct timeval* when);
  static void TimeFree(pa_time_event* event);
  static void TimeSetDestroy(pa_time_event* event, pa_time_event_destroy_cb_t callback);
  static pa_defer_event* DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t callback,
                                  void* userdata);
  static void DeferEnable(pa_defer_event* event, int enabled);
  static void DeferFree(pa_defer_event* event);
  static void DeferSetDestroy(pa_defer_event* event, pa_defer_event_destroy_cb_t callback);
  static void Quit(pa_mainloop_api*, int) {}

  pa_mainloop_api api_;
  std::vector<std::unique_ptr<IoEvent>> ioEvents_;
  std::vector<std::unique_ptr<TimeEvent>> timeEvents_;
  std::vector<std::unique_ptr<DeferEvent>> deferEvents_;
  bool eventsFreed_ = false;  // some event waits for RemoveFreedEvents
  bool readsAhead_ = false;
  std::vector<int> readAheadFds_;
  // The poll's descriptors and their events, kept so that an iteration
  // allocates nothing.
  std::vector<pollfd> polled_;
  std::vector<IoEvent*> polledEvents_;
};

}  // namespace standin
