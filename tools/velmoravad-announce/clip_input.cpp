#include "velmoravad-announce/clip_input.h"

#include <functional>
#include <vector>

#include "base/text_encoding.h"
#include "common/output_format.h"
#include "velmoravad-announce/announce_report.h"
#include "velmoravad-announce/handle_byte_source.h"
#include "velmoravad-announce/memory_byte_source.h"
#include "velmoravad-announce/pcm_decoder.h"
#include "velmoravad-announce/standard_input.h"
#include "velmoravad-announce/wav_header.h"

namespace velmoravad {
namespace {

// The length in frames of the WAV reader's audio, where known beforehand.
std::optional<std::uint64_t> PcmFrames(const WavData& data, std::optional<std::uint64_t> size) {
  const std::optional<std::uint64_t> bytes = data.bytes ? data.bytes
                                             : size     ? std::optional(*size - data.offset)
                                                        : std::nullopt;
  if (!bytes) return std::nullopt;
  return *bytes / (data.channels * kBytesPerSample);
}

// Makes a decoder at the start of the clip, again for each pass over it.
using DecoderMaker = std::function<std::unique_ptr<ClipDecoder>(std::string& problem)>;

// Opens one input into a ClipInput; each step returns why it cannot play, or
// an empty string.
class ClipOpener {
 public:
  ClipOpener(ClipInput& input, std::wstring path, const ClipOptions& options,
             ClipDecoders& decoders)
      : input_(input), path_(std::move(path)), options_(options), decoders_(decoders) {}

  std::string Open() {
    // Standard input, or a named pipe given as a file, is read once.
    if (!input_.source->Size()) {
      auto recording = std::make_unique<RecordingByteSource>(std::move(input_.source));
      recording_ = recording.get();
      input_.source = std::move(recording);
      // Measuring takes two passes, so the whole input is needed.
      if (MeasuresFirst()) {
        if (std::string problem = ToMemory(); !problem.empty()) return problem;
      }
    }
    if (options_.raw) return OpenPcm(WavData{kAnnouncementChannels, 0, std::nullopt}, "raw");
    const WavHeader header = ReadWavHeader(*input_.source);
    if (header.data) return OpenPcm(*header.data, "WAV");
    if (recording_ != nullptr) {
      if (std::string problem = ToMemory(); !problem.empty()) return problem;
    }
    return OpenDecoded(header.problem);
  }

 private:
  bool MeasuresFirst() const { return options_.measure || options_.loudnessLufs.has_value(); }

  // Standard input from its start, all in memory in place of the recording.
  std::string ToMemory() {
    std::string problem;
    std::optional<std::vector<std::uint8_t>> bytes = recording_->ReadWhole(problem);
    if (!bytes) return problem;
    auto memory = std::make_unique<MemoryByteSource>(std::move(*bytes));
    memory_ = memory.get();
    recording_ = nullptr;
    input_.source = std::move(memory);
    return {};
  }

  std::string OpenPcm(const WavData& data, const char* container) {
    input_.facts = ClipFacts{container, "PCM 16-bit", kFramesPerSecond, data.channels, {}};
    input_.frames = PcmFrames(data, input_.source->Size());
    if (recording_ != nullptr) recording_->StopRecording();
    if (!MeasuresFirst() && options_.gainDb == 0) {
      input_.reader = std::make_unique<PcmClipFrames>(
          std::make_unique<ClipReader>(*input_.source, data.channels, data.bytes));
      return {};
    }
    ByteSource& source = *input_.source;
    const std::optional<std::uint64_t> frames = input_.frames;
    return OpenConverted([&source, data, frames](std::string&) {
      // A pipe stands there already, and is read once.
      source.SeekTo(data.offset);
      return std::make_unique<PcmDecoder>(
          std::make_unique<ClipReader>(source, data.channels, data.bytes), frames);
    });
  }

  std::string OpenDecoded(const std::string& wavProblem) {
    std::vector<std::uint8_t> head(kSniffedBytes);
    std::size_t got = 0;
    input_.source->SeekTo(0);
    input_.source->Read(head.data(), head.size(), got);
    const EncodedClip clip{memory_ != nullptr ? std::wstring() : path_, *input_.source,
                           memory_ != nullptr ? memory_->Bytes() : std::span<const std::uint8_t>(),
                           Sniff(head.data(), got)};
    if (clip.sniffed.container == Container::kEmpty) return "the file is empty";
    return OpenConverted([this, clip, wavProblem](std::string& problem) {
      std::unique_ptr<ClipDecoder> decoder = decoders_.Open(clip, problem);
      // What the WAV reader found says more of a WAV file than a decoder does.
      if (!decoder && clip.sniffed.container == Container::kWav) problem += "; " + wavProblem;
      if (decoder && input_.facts.container.empty()) input_.facts = FactsOf(decoder->Format());
      return decoder;
    });
  }

  static ClipFacts FactsOf(const AudioFormat& format) {
    return ClipFacts{
        format.container, format.codec, format.framesPerSecond, format.speakers.size(), {}};
  }

  std::string OpenConverted(const DecoderMaker& make);
  // The loudness of what `decoder` gives; nothing, with why not in `problem`.
  std::optional<Loudness> Measure(ClipDecoder& decoder, std::string& problem);

  ClipInput& input_;
  const std::wstring path_;  // empty for standard input
  const ClipOptions& options_;
  ClipDecoders& decoders_;
  RecordingByteSource* recording_ = nullptr;  // the input's source while a pipe is read through it
  MemoryByteSource* memory_ = nullptr;        // the input's source once standard input is in memory
};

std::string ClipOpener::OpenConverted(const DecoderMaker& make) {
  std::string problem;
  std::unique_ptr<ClipDecoder> decoder = make(problem);
  if (!decoder) return problem;
  double gainDb = options_.gainDb;
  if (MeasuresFirst()) {
    const std::optional<Loudness> loudness = Measure(*decoder, problem);
    if (!loudness) return problem;
    input_.facts.loudness = loudness;
    input_.frames = loudness->frames;
    if (options_.loudnessLufs) {
      const LoudnessGain gain = GainForLoudness(*loudness, *options_.loudnessLufs);
      gainDb = gain.gainDb;
      if (gain.limited) {
        input_.note = FormatLoudnessHeldLine(input_.name, gain.playedLufs, *options_.loudnessLufs);
      }
    }
    decoder = make(problem);
    if (!decoder) return problem;
  } else if (!input_.frames && decoder->Format().frames) {
    input_.frames = FramesAt48000(*decoder->Format().frames, decoder->Format().framesPerSecond);
  }
  std::unique_ptr<ClipConverter> converter = ClipConverter::Create(*decoder, problem);
  if (!converter) return problem;
  input_.reader = std::make_unique<ConvertedClipFrames>(std::move(converter), GainFactor(gainDb));
  input_.decoder = std::move(decoder);
  return {};
}

std::optional<Loudness> ClipOpener::Measure(ClipDecoder& decoder, std::string& problem) {
  std::unique_ptr<ClipConverter> converter = ClipConverter::Create(decoder, problem);
  if (!converter) return std::nullopt;
  std::string failure;
  std::optional<Loudness> loudness = MeasureLoudness(*converter, failure);
  if (!loudness) problem = "decoding it failed: " + failure;
  return loudness;
}

}  // namespace

std::optional<ClipInput> OpenClipInput(const std::wstring& argument, const ClipOptions& options,
                                       ClipDecoders& decoders, std::string& errorLine) {
  const bool standardInput = argument == kStandardInputArgument;
  ClipInput input;
  input.name = standardInput ? "standard input" : WideToUtf8(argument);
  auto source = standardInput ? std::make_unique<HandleByteSource>()
                              : std::make_unique<HandleByteSource>(argument);
  if (!source->IsOpen()) {
    errorLine = FormatOpenFailureLine(input.name, source->OpenError());
    return std::nullopt;
  }
  input.source = std::move(source);
  ClipOpener opener(input, standardInput ? std::wstring() : argument, options, decoders);
  if (std::string problem = opener.Open(); !problem.empty()) {
    errorLine = FormatInputProblemLine(input.name, problem);
    return std::nullopt;
  }
  return input;
}

}  // namespace velmoravad
