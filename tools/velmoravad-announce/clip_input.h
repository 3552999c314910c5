// One input of the announce tool, opened and checked before anything is sent:
// "-" is the standard input. A WAV file of 16-bit PCM at 48000 Hz (or, with
// --raw, headerless stereo PCM) plays through the WAV reader byte for byte; any
// other clip the platform decodes, converted to stereo at 48000 Hz. A gain, a
// loudness target or --check send even the first kind through the converter;
// a loudness target or --check measure each clip first, one whole decode.
//
// Threading and lifetime: used by one thread; move-only, as it owns its
// source, decoder and reader, each freed once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velmoravad-announce/byte_source.h"
#include "velmoravad-announce/clip_decoder.h"
#include "velmoravad-announce/clip_frames.h"
#include "velmoravad-announce/loudness.h"

namespace velmoravad {

// How the inputs play.
struct ClipOptions {
  bool raw = false;                    // --raw
  double gainDb = 0;                   // --gain
  std::optional<double> loudnessLufs;  // --loudness
  bool measure = false;                // --check: measure every clip
};

// What was found in an input, for --check.
struct ClipFacts {
  std::string container;
  std::string codec;
  std::uint32_t framesPerSecond = 0;
  std::size_t channels = 0;
  std::optional<Loudness> loudness;  // where measured
};

struct ClipInput {
  std::string name;  // for messages, UTF-8: the path as given, or "standard input"
  // Declared in the order they are made, so that each goes before what it reads.
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<ClipDecoder> decoder;  // none for the WAV reader's byte-for-byte path
  std::unique_ptr<ClipFrames> reader;
  std::optional<std::uint64_t> frames;  // the length at 48000 Hz, where known beforehand
  ClipFacts facts;
  std::string note;  // a line to show before it plays (a loudness held by the peak)
};

inline constexpr wchar_t kStandardInputArgument[] = L"-";

// Opens `argument` and checks that it can play. Nothing, with the error line in
// `errorLine`, when it cannot.
std::optional<ClipInput> OpenClipInput(const std::wstring& argument, const ClipOptions& options,
                                       ClipDecoders& decoders, std::string& errorLine);

}  // namespace velmoravad
