#include "velmoravad-announce/clip_playback.h"

#include <array>

#include "velmoravad-announce/write_pacer.h"
#include "common/output_format.h"

namespace velmoravad {
namespace {

// A place in the clips: the clip, and the frames of it read or sent.
struct Position {
  std::size_t clip = 0;
  std::uint64_t frames = 0;
};

PlaybackEnd End(PlaybackEnd::Reason reason, const Position& at, DWORD error = ERROR_SUCCESS,
                std::string readFailure = {}) {
  return PlaybackEnd{reason, at.clip, at.frames, error, std::move(readFailure)};
}

}  // namespace

PlaybackEnd PlayClips(std::vector<ClipInput>& clips, ChunkWriter& pipe, ProgressLine& progress,
                      Clock& clock, Pace pace, const std::atomic<bool>& stop) {
  std::array<std::uint8_t, kFramesPerTick * kAnnouncementFrameBytes> chunk;
  WritePacer pacer(clock);
  Position read;
  Position sent;
  bool allRead = false;
  for (;;) {
    std::size_t filled = 0;  // frames
    while (filled < kFramesPerTick && !allRead) {
      std::size_t got = 0;
      std::string failure = clips[read.clip].reader->Read(
          chunk.data() + filled * kAnnouncementFrameBytes, kFramesPerTick - filled, got);
      if (!failure.empty()) return End(PlaybackEnd::Reason::kReadFailed, read, {}, failure);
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
        pipe.Write(chunk.data(), static_cast<DWORD>(filled * kAnnouncementFrameBytes));
    if (error != ERROR_SUCCESS) return End(PlaybackEnd::Reason::kPipeClosed, sent, error);
    sent = read;
    progress.Show(clips[sent.clip].name, sent.frames, clips[sent.clip].frames);
  }
}

}  // namespace velmoravad
