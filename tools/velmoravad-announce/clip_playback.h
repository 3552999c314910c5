// Opens the announcement pipe, waiting while it is absent (the aggregator still
// starting) or busy (another writer holds its one instance), and plays the
// clips into it (or the --output file) with no gap: a chunk of one tick may hold
// the end of one clip and the start of the next, and goes out whole, on the
// absolute tick schedule (48000 frames a second, a few ticks ahead of the
// aggregator's need), or for --output as fast as it goes. On a console, a
// progress line is redrawn in place a few times a second:
//   clip.wav  0:01.2 / 0:03.0  [########------------]
// (without the length and bar where the length is not known, a stream).
//
// Threading: runs on the main thread; `stop` may be set from another.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <optional>
#include <vector>

#include "base/unique_handle.h"
#include "common/clock.h"
#include "common/tick_schedule.h"
#include "velmoravad-announce/announce_report.h"
#include "velmoravad-announce/clip_input.h"
#include "velmoravad-announce/writer_system.h"

namespace velmoravad {

struct PipeConnection {
  UniqueHandle pipe;                           // open for writing, when connected
  std::optional<PipeUnavailable> unavailable;  // at the last attempt, when the wait ran out
  DWORD error = ERROR_SUCCESS;                 // any other failure to open it
  bool stopped = false;                        // `stop` was set during the wait
};

// Opens the announcement pipe for writing through `system`, for up to
// `waitSeconds` of `clock` while it is absent or busy, looking at `stop` before
// each try: an absent pipe is tried again every 20 ms; for a busy one the wait
// is WaitNamedPipe's, 20 ms at a time, which ends as soon as an instance is free.
PipeConnection ConnectToAnnouncementPipe(WriterSystem& system, DWORD waitSeconds, Clock& clock,
                                         const std::atomic<bool>& stop);

// The line for `playedFrames` of a clip `totalFrames` long, without the return.
std::string FormatProgressLine(const std::string& name, std::uint64_t playedFrames,
                               std::optional<std::uint64_t> totalFrames);

// The progress line drawn on `console` (nothing where it is null): redrawn
// when a clip starts and otherwise at most every 250 ms; End ends it.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* console) : console_(console) {}
  void Show(const std::string& name, std::uint64_t playedFrames,
            std::optional<std::uint64_t> totalFrames);
  void End();

 private:
  void Draw(bool now);

  std::FILE* console_;
  std::string line_;             // the last state given to Show
  std::string name_;             // its clip
  std::size_t shownLength_ = 0;  // characters of the line on screen
  std::chrono::steady_clock::time_point shownAt_;
};

// The tick schedule from `clock`'s reading at construction, kLeadTicks (40 ms)
// ahead.
class WritePacer {
 public:
  static constexpr std::int64_t kLeadTicks = 4;
  explicit WritePacer(Clock& clock) : clock_(clock), schedule_(clock.Now()) {}
  // Waits until the next chunk is due, looking at `stop` at least once a tick;
  // false when it was set first.
  bool WaitForNextChunk(const std::atomic<bool>& stop);

 private:
  Clock& clock_;
  TickSchedule schedule_;
  std::int64_t chunks_ = 0;  // chunks let through so far
};

struct PlaybackEnd {
  enum class Reason { kFinished, kPipeClosed, kReadFailed, kStopped };
  Reason reason = Reason::kFinished;
  // Where it ended: the clip, and its frames sent (or read, for a read failure).
  std::size_t clip = 0;
  std::uint64_t frames = 0;
  DWORD error = ERROR_SUCCESS;  // of the failed write
  ClipError readFailure;
};

// Where the chunks go: `handle` (the caller's), through `system`.
struct ChunkOutput {
  WriterSystem& system;
  HANDLE handle;
};

enum class Pace { kOutput, kAsFastAsItGoes };

PlaybackEnd PlayClips(std::vector<ClipInput>& clips, const ChunkOutput& output,
                      ProgressLine& progress, Clock& clock, Pace pace,
                      const std::atomic<bool>& stop);

}  // namespace velmoravad
