#include "velmoravad-announce/announce_run.h"

#include "base/text_encoding.h"
#include "base/unique_handle.h"
#include "velmoravad-announce/announce_command_line.h"
#include "velmoravad-announce/announce_report.h"
#include "velmoravad-announce/clip_input.h"
#include "velmoravad-announce/clip_playback.h"
#include "velmoravad-announce/pipe_connection.h"
#include "velmoravad-announce/progress_line.h"

namespace velmoravad {
namespace {

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Opens and checks every input; false after one error line for each that
// cannot be played.
bool OpenEveryInput(const AnnounceSettings& settings, ClipDecoders& decoders, std::FILE* error,
                    std::vector<ClipInput>& clips) {
  const ClipOptions options{settings.raw, settings.gainDb, settings.loudnessLufs, settings.check};
  bool allPlayable = true;
  for (const std::wstring& file : settings.files) {
    std::string errorLine;
    std::optional<ClipInput> clip = OpenClipInput(file, options, decoders, errorLine);
    if (clip) {
      clips.push_back(std::move(*clip));
    } else {
      Write(error, errorLine);
      allPlayable = false;
    }
  }
  return allPlayable;
}

int ReportConnectionFailure(const PipeConnection& connection, DWORD waitSeconds, std::FILE* error) {
  if (connection.stopped) return kAnnounceInterrupted;
  Write(error, connection.unavailable && connection.error == ERROR_SUCCESS
                   ? FormatPipeTimeoutLine(*connection.unavailable, waitSeconds)
                   : FormatPipeOpenFailureLine(connection.error));
  return kAnnounceFailed;
}

// `output` names the --output file; none for the pipe.
int ReportPlaybackEnd(const PlaybackEnd& end, const std::vector<ClipInput>& clips,
                      const std::optional<std::wstring>& output, std::FILE* error) {
  const ClipInput& clip = clips[end.clip];
  switch (end.reason) {
    case PlaybackEnd::Reason::kFinished:
      return kAnnounceSent;
    case PlaybackEnd::Reason::kStopped:
      return kAnnounceInterrupted;
    case PlaybackEnd::Reason::kPipeClosed:
      Write(error, output ? FormatOutputWriteFailureLine(WideToUtf8(*output), clip.name, end.frames,
                                                         end.error)
                          : FormatPipeClosedLine(clip.name, end.frames, clip.frames));
      return kAnnounceFailed;
    case PlaybackEnd::Reason::kReadFailed:
      Write(error, FormatReadFailureLine(clip.name, end.frames, end.readFailure));
      return kAnnounceFailed;
  }
  return kAnnounceFailed;
}

int SendToPipe(const AnnounceSettings& settings, std::vector<ClipInput>& clips,
               const AnnounceConsole& console, const AnnounceServices& services) {
  const PipeConnection connection = ConnectToAnnouncementPipe(services.writer, settings.waitSeconds,
                                                              services.clock, *console.stop);
  if (!connection.pipe.IsValid()) {
    return ReportConnectionFailure(connection, settings.waitSeconds, console.error);
  }
  ProgressLine progress(console.errorIsConsole && !settings.quiet ? console.error : nullptr);
  HandleChunkWriter pipe(services.writer, connection.pipe.Get());
  const PlaybackEnd end =
      PlayClips(clips, pipe, progress, services.clock, Pace::kOutput, *console.stop);
  progress.End();
  return ReportPlaybackEnd(end, clips, std::nullopt, console.error);
}

int SendToOutput(const AnnounceSettings& settings, std::vector<ClipInput>& clips,
                 const AnnounceConsole& console, const AnnounceServices& services) {
  const std::wstring& output = *settings.output;
  UniqueHandle file;  // the file made; standard output stays the process's
  HANDLE handle = services.writer.GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != L"-") {
    file = UniqueHandle(services.writer.CreateFile(output.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    handle = file.Get();
  }
  if (UniqueHandle::IsEmptyValue(handle)) {
    const DWORD error = GetLastError();
    Write(console.error,
          FormatOutputOpenFailureLine(WideToUtf8(output),
                                      error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE));
    return kAnnounceFailed;
  }
  ProgressLine progress(console.errorIsConsole && !settings.quiet ? console.error : nullptr);
  HandleChunkWriter writer(services.writer, handle);
  const PlaybackEnd end =
      PlayClips(clips, writer, progress, services.clock, Pace::kAsFastAsItGoes, *console.stop);
  progress.End();
  return ReportPlaybackEnd(end, clips, output, console.error);
}

}  // namespace

int RunAnnounce(const std::vector<std::wstring>& arguments, const AnnounceConsole& console,
                const AnnounceServices& services) {
  const std::optional<AnnounceSettings> settings = ParseAnnounceCommandLine(arguments);
  if (!settings) {
    Write(console.error, kAnnounceUsageLine);
    return kAnnounceRefused;
  }
  if (settings->help) {
    Write(console.output, kAnnounceHelp);
    return kAnnounceSent;
  }
  std::vector<ClipInput> clips;
  const bool allPlayable = OpenEveryInput(*settings, services.decoders, console.error, clips);
  if (settings->check) {
    for (const ClipInput& clip : clips)
      Write(console.output, FormatCheckLine(clip.name, clip.facts));
    return allPlayable ? kAnnounceSent : kAnnounceRefused;
  }
  if (!allPlayable) return kAnnounceRefused;
  for (const ClipInput& clip : clips) {
    if (!clip.note.empty()) Write(console.error, clip.note);
  }
  return settings->output ? SendToOutput(*settings, clips, console, services)
                          : SendToPipe(*settings, clips, console, services);
}

}  // namespace velmoravad
