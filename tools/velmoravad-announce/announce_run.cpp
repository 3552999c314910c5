/*
 * Runs one invocation of the announce tool. It parses the command line, and on refusal writes the
 * usage line; on --help it writes the help. Otherwise it opens every input, writing a line for
 * each one that cannot play. With --check it writes each playable clip's findings. Without it, the
 * clips' notes go to standard error, then the clips are played into the announcement pipe or the
 * --output target. Every input is opened before any connection is tried, so an unplayable input
 * refuses the run before the pipe or the output is touched. Each outcome becomes one exit status.
 */
#include "velmoravad-announce/announce_run.h"

#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "base/text_encoding.h"
#include "base/unique_handle.h"
#include "velmoravad-announce/announce_report.h"
#include "velmoravad-announce/clip_playback.h"

namespace velmoravad {
namespace {

// Opens and checks every input; false after one error line for each that
// cannot be played.
bool OpenEveryInput(const AnnounceSettings& settings, ClipDecoders& decoders, std::FILE* error,
                    std::vector<ClipInput>& clips) {
  // A missing --gain is passed as 0 dB; --loudness is passed on as it is, absent or not.
  const ClipOptions options{settings.raw, settings.gainDb.value_or(0), settings.loudnessLufs,
                            settings.check};
  bool allPlayable = true;
  // The loop goes on after a failure, so each bad input gets its own line. Only playable clips
  // reach `clips`.
  for (const std::wstring& file : settings.files) {
    ClipInput clip;
    if (ClipError problem = clip.Open(file, options, decoders)) {
      WriteText(error, FormatInputProblemLine(clip.name, problem));
      allPlayable = false;
    } else {
      clips.push_back(std::move(clip));
    }
  }
  return allPlayable;
}

int ReportConnectionFailure(const PipeConnection& connection, DWORD waitSeconds, std::FILE* error) {
  // A stop during the wait ends the run as interrupted, with no line written.
  if (connection.stopped) return kExitInterrupted;
  // The timeout line is written only when the pipe was absent or busy and no Windows error was
  // recorded. Any other failure writes the open-failure line with `connection.error`.
  WriteText(error, connection.unavailable && connection.error == ERROR_SUCCESS
                       ? FormatPipeTimeoutLine(*connection.unavailable, waitSeconds)
                       : FormatPipeOpenFailureLine(connection.error));
  return kExitFailure;
}

// `output` names the --output file; none for the pipe.
int ReportPlaybackEnd(const PlaybackEnd& end, const std::vector<ClipInput>& clips,
                      const std::optional<std::wstring>& output, std::FILE* error) {
  // `end.clip` is read before the switch, so it must index `clips` for every reason, kFinished
  // included.
  const ClipInput& clip = clips[end.clip];
  switch (end.reason) {
    case PlaybackEnd::Reason::kFinished:
      return kExitSuccess;
    case PlaybackEnd::Reason::kStopped:
      return kExitInterrupted;
    case PlaybackEnd::Reason::kPipeClosed:
      // With --output, a closed handle is a write failure of that file, naming the clip and the
      // Windows error. For the pipe, the line says how many of the clip's frames were played.
      WriteText(error, output ? FormatOutputWriteFailureLine(WideToUtf8(*output), clip.name,
                                                             end.frames, end.error)
                              : FormatPipeClosedLine(clip.name, end.frames, clip.frames));
      return kExitFailure;
    case PlaybackEnd::Reason::kReadFailed:
      WriteText(error, FormatReadFailureLine(clip.name, end.frames, end.readFailure));
      return kExitFailure;
  }
  // Reached only for a reason value outside the four handled cases.
  return kExitFailure;
}

// Plays the clips into `handle`: the pipe's, or `output`'s.
int Play(const AnnounceSettings& settings, std::vector<ClipInput>& clips, HANDLE handle,
         const AnnounceConsole& console, const AnnounceServices& services) {
  // The progress line goes to standard error only when that is a console and --quiet is absent;
  // otherwise progress has no stream.
  ProgressLine progress(console.errorIsConsole && !settings.quiet ? console.error : nullptr);
  const PlaybackEnd end =
      PlayClips(clips, {services.writer, handle}, progress, services.clock,
                settings.output ? Pace::kAsFastAsItGoes : Pace::kOutput, *console.stop);
  // Ended before the report, so the progress line is finished before any error line is written to
  // the same stream.
  progress.End();
  return ReportPlaybackEnd(end, clips, settings.output, console.error);
}

int SendToPipe(const AnnounceSettings& settings, std::vector<ClipInput>& clips,
               const AnnounceConsole& console, const AnnounceServices& services) {
  const PipeConnection connection = ConnectToAnnouncementPipe(services.writer, settings.waitSeconds,
                                                              services.clock, *console.stop);
  // The connection owns the pipe's handle and outlives Play, so the handle given to Play stays
  // open throughout.
  if (!connection.pipe.IsValid()) {
    return ReportConnectionFailure(connection, settings.waitSeconds, console.error);
  }
  return Play(settings, clips, connection.pipe.Get(), console, services);
}

int SendToOutput(const AnnounceSettings& settings, std::vector<ClipInput>& clips,
                 const AnnounceConsole& console, const AnnounceServices& services) {
  const std::wstring& output = *settings.output;
  UniqueHandle file;  // the file made; standard output stays the process's
  // For "-" this standard-output handle is used as it is and is not closed here. A created file is
  // held by `file` and closed when this returns, after Play.
  HANDLE handle = services.writer.GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != L"-") {
    file = UniqueHandle(services.writer.CreateFile(output.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    handle = file.Get();
  }
  // This covers both a failed CreateFile and a process with no standard output. A last error of
  // ERROR_SUCCESS is reported as ERROR_GEN_FAILURE, so the line never names success.
  if (UniqueHandle::IsEmptyValue(handle)) {
    const DWORD error = GetLastError();
    WriteText(console.error,
              FormatOutputOpenFailureLine(WideToUtf8(output),
                                          error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE));
    return kExitFailure;
  }
  return Play(settings, clips, handle, console, services);
}

}  // namespace

int RunAnnounce(const std::vector<std::wstring>& arguments, const AnnounceConsole& console,
                const AnnounceServices& services) {
  const std::optional<AnnounceSettings> settings = ParseAnnounceCommandLine(arguments);
  if (!settings) {
    // A refused command line writes only the usage line and exits as refused.
    WriteText(console.error, kAnnounceUsageLine);
    return kExitRefused;
  }
  if (settings->help) {
    WriteText(console.output, kAnnounceHelp);
    return kExitSuccess;
  }
  std::vector<ClipInput> clips;
  const bool allPlayable = OpenEveryInput(*settings, services.decoders, console.error, clips);
  // Problem lines were already written to standard error during opening. The findings for the
  // clips that opened go to standard output, and one bad input makes the exit refused.
  if (settings->check) {
    for (const ClipInput& clip : clips) {
      WriteText(console.output, FormatCheckLine(clip.name, clip.format, *clip.loudness));
    }
    return allPlayable ? kExitSuccess : kExitRefused;
  }
  // Nothing is sent unless every input can play.
  if (!allPlayable) return kExitRefused;
  for (const ClipInput& clip : clips) {
    if (!clip.note.empty()) WriteText(console.error, clip.note);
  }
  return settings->output ? SendToOutput(*settings, clips, console, services)
                          : SendToPipe(*settings, clips, console, services);
}

}  // namespace velmoravad
