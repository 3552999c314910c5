#include "velmoravad-announce/wav_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/output_format.h"

namespace velmoravad {
namespace {

constexpr std::uint32_t kStreamingSize = 0xFFFFFFFF;

// The format tag of an extensible format's subtype {tag-0000-0010-8000-00AA00389B71}.
WORD SubtypeTag(GUID subtype) {
  const DWORD tag = std::exchange(subtype.Data1, KSDATAFORMAT_SUBTYPE_PCM.Data1);
  return subtype == KSDATAFORMAT_SUBTYPE_PCM && tag <= 0xFFFF ? static_cast<WORD>(tag) : 0;
}

// What is wrong with `format` for a clip, as a phrase; empty when nothing is.
std::string FormatProblem(const WAVEFORMATEX& format, WORD tag) {
  if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == kBitsPerSample &&
      format.nSamplesPerSec == kFramesPerSecond &&
      (format.nChannels == 1 || format.nChannels == 2)) {
    if (format.nBlockAlign == format.nChannels * kBytesPerSample) return {};
    return "the fmt chunk gives " + std::to_string(format.nBlockAlign) + " bytes per frame for " +
           std::to_string(format.nChannels) + " channels of 16 bits";
  }
  char text[96];
  std::snprintf(text, sizeof(text), "found %s, %u-bit, %lu Hz, %u channel%s",
                tag == WAVE_FORMAT_PCM          ? "PCM"
                : tag == WAVE_FORMAT_IEEE_FLOAT ? "IEEE float"
                                                : "another encoding",
                unsigned{format.wBitsPerSample}, static_cast<unsigned long>(format.nSamplesPerSec),
                unsigned{format.nChannels}, format.nChannels == 1 ? "" : "s");
  return text;
}

// Reads the chunks of one source in order, keeping count of the position.
class HeaderParser {
 public:
  explicit HeaderParser(ByteSource& source) : source_(source) {}

  WavHeader Parse() {
    std::array<char, 12> riff;
    if (!Read(riff.data(), riff.size())) {
      if (position_ == 0) return {WavHeader::Kind::kEmpty, {}, "the file is empty"};
      return {WavHeader::Kind::kOther, {}, "not a RIFF/WAVE file: it ends inside the RIFF header"};
    }
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
      return {WavHeader::Kind::kOther, {}, "not a RIFF/WAVE file"};
    }
    while (!format_ || !dataStart_) {
      if (std::string problem = TakeChunk(); !problem.empty()) {
        return {WavHeader::Kind::kWav, {}, std::move(problem)};
      }
    }
    if (*dataStart_ != position_ && !SeekTo(*dataStart_)) {
      return {WavHeader::Kind::kWav,
              {},
              "the data chunk comes before the fmt chunk, and a pipe cannot go back to it"};
    }
    return {WavHeader::Kind::kWav, WavData{format_->nChannels, *dataStart_, DataBytes()}, {}};
  }

 private:
  // Reads exactly `count` bytes; false at the end of the source or on a failure.
  bool Read(void* buffer, std::size_t count) {
    std::size_t got = 0;
    const bool read = !source_.Read(static_cast<std::uint8_t*>(buffer), count, got);
    position_ += got;
    return read && got == count;
  }

  // Moves on past a chunk's `size` bytes and the pad byte after an odd one, of
  // which `read` are read already: by reading, where the source cannot seek
  // ahead. False when the source ends first.
  bool SkipChunk(std::uint32_t size, std::uint32_t read = 0) {
    std::uint64_t count = std::uint64_t{size} + (size & 1) - read;
    const std::optional<std::uint64_t> end = source_.Size();
    if (end && position_ + count > *end) return false;
    if (SeekTo(position_ + count)) return true;
    std::array<std::uint8_t, 4096> discarded;
    for (std::size_t step = 0; count > 0; count -= step) {
      step = static_cast<std::size_t>(std::min<std::uint64_t>(count, discarded.size()));
      if (!Read(discarded.data(), step)) return false;
    }
    return true;
  }

  bool SeekTo(std::uint64_t offset) {
    if (!source_.SeekTo(offset)) return false;
    position_ = offset;
    return true;
  }

  // Takes the next chunk; why the clip cannot play, or an empty string.
  std::string TakeChunk() {
    const std::uint64_t start = position_;
    char id[5] = {};
    std::uint32_t size = 0;
    const std::string endsInside =
        "the file ends inside the chunk at byte " + std::to_string(start);
    if (!Read(id, 4) || !Read(&size, sizeof(size))) {
      if (position_ > start) return endsInside;
      return format_ ? "no data chunk" : "no fmt chunk";
    }
    if (std::string_view(id) == "fmt " && !format_) return ReadFormat(size, endsInside);
    if (std::string_view(id) != "data" || dataStart_) {
      if (SkipChunk(size)) return {};
      for (char& character : id)
        character = character >= 0x20 && character < 0x7F ? character : '?';
      return "the '" + std::string(id, 4) + "' chunk of " + std::to_string(size) +
             " bytes at byte " + std::to_string(start) + " runs past the end of the file";
    }
    dataStart_ = position_;
    dataSize_ = size;
    // A data chunk before the fmt chunk is skipped, to be come back to.
    if (format_ || (DataBytes() && SkipChunk(size))) return {};
    return "the data chunk runs to the end of the file before any fmt chunk";
  }

  std::string ReadFormat(std::uint32_t size, const std::string& endsInside) {
    WAVEFORMATEXTENSIBLE format{};
    const std::uint32_t looked = std::min<std::uint32_t>(size, sizeof(format));
    if (!Read(&format, looked)) return endsInside;
    const bool isExtensible = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    if (looked < (isExtensible ? sizeof(format) : 16)) {
      return "the fmt chunk has only " + std::to_string(size) + " bytes";
    }
    const WORD tag = isExtensible ? SubtypeTag(format.SubFormat) : format.Format.wFormatTag;
    if (std::string problem = FormatProblem(format.Format, tag); !problem.empty()) return problem;
    if (!SkipChunk(size, looked)) return endsInside;
    format_ = format.Format;
    return {};
  }

  // The data chunk's length, or nothing when it runs to the end of the source.
  std::optional<std::uint64_t> DataBytes() const {
    const std::optional<std::uint64_t> end = source_.Size();
    if (dataSize_ == 0 || dataSize_ == kStreamingSize || (end && *dataStart_ + dataSize_ > *end)) {
      return std::nullopt;
    }
    return dataSize_;
  }

  ByteSource& source_;
  std::uint64_t position_ = 0;
  std::optional<WAVEFORMATEX> format_;
  std::optional<std::uint64_t> dataStart_;  // byte offset of the data
  std::uint32_t dataSize_ = 0;              // as the data chunk gives it
};

}  // namespace

WavHeader ReadWavHeader(ByteSource& source) { return HeaderParser(source).Parse(); }

WavDecoder::WavDecoder(ByteSource& source, const WavData& data, const char* container)
    : source_(source),
      format_{container, "PCM 16-bit", kFramesPerSecond, SpeakersOfMask(0, data.channels), {}},
      bytesLeft_(data.bytes) {
  const std::optional<std::uint64_t> size = source.Size();
  const std::optional<std::uint64_t> bytes = data.bytes ? data.bytes
                                             : size     ? std::optional(*size - data.offset)
                                                        : std::nullopt;
  if (bytes) format_.frames = *bytes / (data.channels * kBytesPerSample);
}

ClipError WavDecoder::Next(std::vector<float>& block) {
  const std::size_t channels = format_.speakers.size();
  std::size_t wanted = ended_ ? 0 : kFramesPerTick * channels * kBytesPerSample;
  if (bytesLeft_) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *bytesLeft_));
  std::size_t got = 0;
  bytes_.resize(wanted);
  if (ClipError error = source_.Read(bytes_.data(), wanted, got)) return error;
  if (bytesLeft_) *bytesLeft_ -= got;
  ended_ = got < wanted || wanted == 0;
  // Bytes of a frame cut short by the end of the clip are dropped.
  block.resize(got / (channels * kBytesPerSample) * channels);
  ToFloats(bytes_.data(), SampleKind::kSigned16, block.size(), block.data());
  return NoError();
}

}  // namespace velmoravad
