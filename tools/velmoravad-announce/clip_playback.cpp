#include "velmoravad-announce/clip_playback.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "base/standard_streams.h"
#include "common/output_format.h"

namespace velmoravad {
namespace {
constexpr std::chrono::milliseconds kRedrawPeriod{250};
constexpr std::size_t kBarWidth = 20;
constexpr std::size_t kLongestName = 32;  // characters; a longer name keeps its end

// "m:ss.t"
std::string Minutes(std::uint64_t frames) {
  const std::uint64_t tenths = frames / (kFramesPerSecond / 10);
  char text[32];
  std::snprintf(text, sizeof(text), "%llu:%02u.%u", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned>(tenths / 10 % 60), static_cast<unsigned>(tenths % 10));
  return text;
}

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t CharacterCount(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char byte) { return !IsContinuationByte(byte); }));
}

// The name, or "..." and its last characters when it is too long.
std::string ShortName(const std::string& name) {
  std::size_t characters = CharacterCount(name);
  std::size_t start = 0;
  while (characters > kLongestName - 3) {
    do ++start;
    while (start < name.size() && IsContinuationByte(name[start]));
    --characters;
  }
  return start == 0 ? name : "..." + name.substr(start);
}

// The longest single wait: an absent pipe appears when the aggregator has
// finished its start-up, a busy one is free again once the other writer has
// left and the aggregator has made a new instance; `stop` is looked at between.
constexpr std::chrono::milliseconds kRetryPeriod{20};

// Waits while the pipe is unavailable for `error`. A busy pipe is waited for
// with WaitNamedPipe, which returns as soon as an instance is free; where that
// wait fails early (the instance went away meanwhile), the clock's pause
// follows, as for an absent pipe, and the next attempt tells what it is now.
void WaitForThePipe(WriterSystem& system, DWORD error, DWORD milliseconds, Clock& clock) {
  if (error == ERROR_PIPE_BUSY && (system.WaitNamedPipe(kAnnouncementPipeName, milliseconds) ||
                                   GetLastError() == ERROR_SEM_TIMEOUT)) {
    return;
  }
  clock.Wait(milliseconds);
}

// A place in the clips: the clip, and the frames of it read or sent.
struct Position {
  std::size_t clip = 0;
  std::uint64_t frames = 0;
};

PlaybackEnd End(PlaybackEnd::Reason reason, const Position& at, DWORD error = ERROR_SUCCESS,
                ClipError readFailure = {}) {
  return PlaybackEnd{reason, at.clip, at.frames, error, std::move(readFailure)};
}

// Writes all of `bytes`; the Windows error when the output broke, else ERROR_SUCCESS.
DWORD WriteAll(const ChunkOutput& output, const std::uint8_t* bytes, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!output.system.WriteFile(output.handle, bytes, count, &written)) {
      const DWORD error = GetLastError();
      return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    // A write that takes nothing would never end.
    if (written == 0) return ERROR_NO_DATA;
    bytes += written;
    count -= written;
  }
  return ERROR_SUCCESS;
}

}  // namespace

PipeConnection ConnectToAnnouncementPipe(WriterSystem& system, DWORD waitSeconds, Clock& clock,
                                         const std::atomic<bool>& stop) {
  const MonotonicClock::time_point deadline = clock.Now() + std::chrono::seconds(waitSeconds);
  PipeConnection connection;
  for (;;) {
    if (stop) {
      connection.stopped = true;
      return connection;
    }
    connection.pipe = UniqueHandle(system.CreateFile(kAnnouncementPipeName, GENERIC_WRITE, 0,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (connection.pipe.IsValid()) return connection;
    const DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) {
      connection.error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
      return connection;
    }
    connection.unavailable =
        error == ERROR_PIPE_BUSY ? PipeUnavailable::kBusy : PipeUnavailable::kAbsent;
    const MonotonicClock::duration remaining = deadline - clock.Now();
    if (remaining <= MonotonicClock::duration::zero()) return connection;
    const DWORD wait =
        MillisecondsToSleep(std::min<MonotonicClock::duration>(remaining, kRetryPeriod));
    WaitForThePipe(system, error, wait, clock);
  }
}

std::string FormatProgressLine(const std::string& name, std::uint64_t playedFrames,
                               std::optional<std::uint64_t> totalFrames) {
  std::string line = ShortName(name) + "  " + Minutes(playedFrames);
  if (!totalFrames) return line;
  const std::uint64_t total = std::max<std::uint64_t>(*totalFrames, 1);
  const auto filled =
      static_cast<std::size_t>(std::min<std::uint64_t>(playedFrames, total) * kBarWidth / total);
  return line + " / " + Minutes(*totalFrames) + "  [" + std::string(filled, '#') +
         std::string(kBarWidth - filled, '-') + "]";
}

void ProgressLine::Show(const std::string& name, std::uint64_t playedFrames,
                        std::optional<std::uint64_t> totalFrames) {
  if (console_ == nullptr) return;
  line_ = FormatProgressLine(name, playedFrames, totalFrames);
  Draw(std::exchange(name_, name) != name);
}

void ProgressLine::End() {
  if (console_ == nullptr || line_.empty()) return;
  Draw(true);
  WriteText(console_, "\n");
  line_.clear();
  name_.clear();
  shownLength_ = 0;
}

void ProgressLine::Draw(bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - shownAt_ < kRedrawPeriod) return;
  const std::size_t length = CharacterCount(line_);
  // Blanks over whatever of a longer line before is still on screen.
  WriteText(console_,
            "\r" + line_ + std::string(shownLength_ - std::min(shownLength_, length), ' '));
  shownLength_ = length;
  shownAt_ = time;
}

bool WritePacer::WaitForNextChunk(const std::atomic<bool>& stop) {
  // Chunk n is due at the start plus n - kLeadTicks ticks: the first
  // kLeadTicks + 1 go at once, then one a tick.
  if (chunks_++ <= kLeadTicks) return !stop;
  return WaitUntil(clock_, schedule_.Advance(), &stop);
}

PlaybackEnd PlayClips(std::vector<ClipInput>& clips, const ChunkOutput& output,
                      ProgressLine& progress, Clock& clock, Pace pace,
                      const std::atomic<bool>& stop) {
  std::array<std::uint8_t, kFramesPerTick * kAnnouncementFrameBytes> chunk;
  WritePacer pacer(clock);
  Position read;
  Position sent;
  bool allRead = false;
  for (;;) {
    std::size_t filled = 0;  // frames
    while (filled < kFramesPerTick && !allRead) {
      std::size_t got = 0;
      ClipError failure = clips[read.clip].Read(chunk.data() + filled * kAnnouncementFrameBytes,
                                                kFramesPerTick - filled, got);
      if (failure) return End(PlaybackEnd::Reason::kReadFailed, read, {}, std::move(failure));
      filled += got;
      read.frames += got;
      if (got > 0) continue;
      allRead = read.clip + 1 == clips.size();
      if (!allRead) read = Position{read.clip + 1, 0};
    }
    if (filled == 0) return End(PlaybackEnd::Reason::kFinished, sent);
    const bool going = pace == Pace::kOutput ? pacer.WaitForNextChunk(stop) : !stop;
    if (!going) return End(PlaybackEnd::Reason::kStopped, sent);
    const DWORD error =
        WriteAll(output, chunk.data(), static_cast<DWORD>(filled * kAnnouncementFrameBytes));
    if (error != ERROR_SUCCESS) return End(PlaybackEnd::Reason::kPipeClosed, sent, error);
    sent = read;
    progress.Show(clips[sent.clip].name, sent.frames, clips[sent.clip].frames);
  }
}

}  // namespace velmoravad
