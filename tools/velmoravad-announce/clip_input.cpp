/*
 * Opens one input, a file or standard input, over a byte source and picks its decoder: raw input
 * or a WAV header goes to the WAV reader, and anything else goes to the platform's decoders. When
 * loudness is asked for, the whole clip is decoded once to measure it, then the source is rewound
 * and the decoder made again. Open must succeed before Read, which takes stereo floats from the
 * converter, applies the gain and writes 16-bit little-endian frames.
 */
#include "velmoravad-announce/clip_input.h"

#include <cmath>

#include "base/text_encoding.h"
#include "common/output_format.h"
#include "velmoravad-announce/announce_report.h"
#include "velmoravad-announce/byte_sources.h"
#include "velmoravad-announce/wav_decoder.h"

namespace velmoravad {

std::int16_t RoundedSample(float sample, float gain) {
  const float scaled = sample * gain * 32768.0f;
  // Compared before the conversion, which is undefined beyond the range (and
  // for NaN, which goes to silence).
  if (!(scaled > -32768.0f)) return scaled < 0.0f ? -32768 : 0;
  if (!(scaled < 32767.0f)) return 32767;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

ClipError ClipInput::Open(const std::wstring& argument, const ClipOptions& options,
                          ClipDecoders& decoders) {
  const bool standardInput = argument == kStandardInputArgument;
  // Set before the source is opened, so that a failure to open can still be reported under this
  // name.
  name = standardInput ? "standard input" : WideToUtf8(argument);
  std::unique_ptr<HandleByteSource> source;
  if (ClipError error = HandleByteSource::Open(argument, source)) return error;
  return Open(std::move(source), standardInput ? std::wstring() : argument, options, decoders);
}

ClipError ClipInput::Open(std::unique_ptr<ByteSource> source, std::wstring path,
                          const ClipOptions& options, ClipDecoders& decoders) {
  path_ = std::move(path);
  // A source with no known size, a pipe, is wrapped so that what it gives is kept for SeekTo;
  // kept_ points at the same object that source_ then owns.
  if (!source->Size()) {
    auto kept = std::make_unique<KeptByteSource>(std::move(source));
    kept_ = kept.get();
    source = std::move(kept);
  }
  source_ = std::move(source);
  bool streams = false;
  if (ClipError error = OpenDecoder(options, decoders, streams)) return error;
  double gainDb = options.gainDb;
  if (options.measure || options.loudnessLufs) {
    if (ClipError error = Measure(options, gainDb)) return error;
    // Measuring read the decoder to its end, so the source goes back to its start and the decoder
    // is made again.
    source_->SeekTo(0);
    if (ClipError error = OpenDecoder(options, decoders, streams)) return error;
  } else if (kept_ != nullptr && streams) {
    // The WAV reader reads straight through and is never rewound on this path, so the pipe's bytes
    // no longer need to be kept.
    kept_->StopKeeping();
  }
  format = decoder_->Format();
  // A measured length wins; otherwise the length the clip declares is used, converted to 48000 Hz.
  if (!frames && format.frames) frames = FramesAt48000(*format.frames, format.framesPerSecond);
  gain_ = GainFactor(gainDb);
  return ClipConverter::Create(*decoder_, converter_);
}

ClipError ClipInput::OpenDecoder(const ClipOptions& options, ClipDecoders& decoders,
                                 bool& streams) {
  streams = true;
  if (options.raw) {
    decoder_ = std::make_unique<WavDecoder>(*source_, WavData{2, 0, std::nullopt}, "raw");
    return NoError();
  }
  const WavHeader header = ReadWavHeader(*source_);
  if (header.data) {
    decoder_ = std::make_unique<WavDecoder>(*source_, *header.data, "WAV");
    return NoError();
  }
  // A header of kind kEmpty ends the search with the header reader's problem, before any platform
  // decoder is tried.
  if (header.kind == WavHeader::Kind::kEmpty) return {header.problem, ""};
  streams = false;
  // The platform's decoders may go anywhere in a clip: a pipe's, all of it.
  if (kept_ != nullptr) {
    if (ClipError error = kept_->ReadToEnd()) return error;
  }
  // Rewinds past the bytes the header reader took, so that the platform decoder sees the clip from
  // its start.
  source_->SeekTo(0);
  ClipError error = decoders.Open(
      {*source_, path_, kept_ != nullptr ? kept_->Bytes() : std::span<const std::uint8_t>()},
      decoder_);
  // What the WAV reader found says more of a WAV file than a decoder does.
  if (error && header.kind == WavHeader::Kind::kWav)
    return {error.Text() + "; " + header.problem, ""};
  return error;
}

ClipError ClipInput::Measure(const ClipOptions& options, double& gainDb) {
  std::unique_ptr<ClipConverter> converter;
  Loudness measured;
  if (ClipError error = ClipConverter::Create(*decoder_, converter)) return error;
  if (ClipError error = MeasureLoudness(*converter, measured)) return error;
  loudness = measured;
  frames = measured.frames;
  if (options.loudnessLufs) {
    const LoudnessGain gain = GainForLoudness(measured, *options.loudnessLufs);
    gainDb = gain.gainDb;
    if (gain.limited) note = FormatLoudnessHeldLine(name, gain.playedLufs, *options.loudnessLufs);
  }
  return NoError();
}

ClipError ClipInput::Read(std::uint8_t* frameBytes, std::size_t count, std::size_t& got) {
  stereo_.resize(count * kAnnouncementChannels);
  if (ClipError error = converter_->Read(stereo_.data(), count, got)) return error;
  for (std::size_t sample = 0; sample < got * kAnnouncementChannels; ++sample) {
    const auto bits = static_cast<std::uint16_t>(RoundedSample(stereo_[sample], gain_));
    frameBytes[sample * 2] = static_cast<std::uint8_t>(bits & 0xFF);
    frameBytes[sample * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return NoError();
}

}  // namespace velmoravad
