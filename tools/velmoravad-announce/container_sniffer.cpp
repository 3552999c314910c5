/*
 * Names a clip's container, and its codec where the head shows it, from at most kSniffedBytes
 * leading bytes. It checks magic text at fixed offsets first, then MPEG frame-sync bit patterns.
 * Sniff runs the tests in a fixed order and returns the first match through Found. Found takes its
 * name from ContainerName, the same function RefusalReason uses, so a refusal names the container
 * that Sniff reported.
 */
#include "velmoravad-announce/container_sniffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velmoravad {
namespace {

// The bounds check comes before memcmp, so a head too short for the text fails the test instead of
// reading past its end.
bool At(const std::uint8_t* bytes, std::size_t size, std::size_t offset, std::string_view text) {
  return size >= offset + text.size() && std::memcmp(bytes + offset, text.data(), text.size()) == 0;
}

// Searches the whole head at any position, for text whose offset is not fixed.
bool Contains(const std::uint8_t* bytes, std::size_t size, std::string_view text) {
  const auto* end = bytes + size;
  return std::search(bytes, end, text.begin(), text.end()) != end;
}

// An MPEG audio frame header: 11 sync bits, a version, a layer other than 0.
bool IsMpegAudioFrame(const std::uint8_t* bytes, std::size_t size) {
  // Besides the sync and layer bits, this refuses the version value the mask excludes and a third
  // byte whose top four bits are all set. That narrows matches on arbitrary bytes.
  return size >= 4 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x18) != 0x08 &&
         (bytes[1] & 0x06) != 0 && (bytes[2] & 0xF0) != 0xF0;
}

// ADTS: 12 sync bits, then layer 0.
bool IsAdtsFrame(const std::uint8_t* bytes, std::size_t size) {
  // The 0xF6 mask checks the last four sync bits and requires both layer bits to be zero, ignoring
  // the version and protection bits. Seven bytes is the shortest ADTS header.
  return size >= 7 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
}

// Bits 1–2 of the second header byte are the layer. For example, 0xFB gives (0xFB >> 1) & 3 = 1,
// which is MP3.
std::string MpegLayer(std::uint8_t second) {
  switch ((second >> 1) & 3) {
    case 3:
      return "MP1";
    case 2:
      return "MP2";
    default:
      return "MP3";
  }
}

// The codec of an Ogg stream, from its first packet.
std::string OggCodec(const std::uint8_t* bytes, std::size_t size) {
  // Offset 28 is where the first packet starts when the 27-byte page header is followed by a
  // one-entry segment table. Any other codec, or a shorter head, gives an empty codec.
  if (At(bytes, size, 28, "\x01vorbis")) return "Vorbis";
  if (At(bytes, size, 28, "OpusHead")) return "Opus";
  // The literal is split so the F of FLAC is not read as a further hex digit of the escape.
  if (At(bytes, size, 28,
         "\x7F"
         "FLAC"))
    return "FLAC";
  return {};
}

// The codec of an MPEG-4 file, from its sample entry where the head holds it.
std::string Mp4Codec(const std::uint8_t* bytes, std::size_t size) {
  // If a head contains both names, AAC is reported, because mp4a is checked first.
  if (Contains(bytes, size, "mp4a")) return "AAC";
  if (Contains(bytes, size, "alac")) return "ALAC";
  return {};
}

Sniffed Found(Container container, std::string codec = {}) {
  return Sniffed{container, ContainerName(container), std::move(codec)};
}

}  // namespace

// kEmpty and kUnknown fall through to an empty name, matching Sniffed's empty name for unknown.
std::string ContainerName(Container container) {
  switch (container) {
    case Container::kWav:
      return "WAV";
    case Container::kRf64:
      return "RF64";
    case Container::kWave64:
      return "Wave64";
    case Container::kAiff:
      return "AIFF";
    case Container::kCaf:
      return "CAF";
    case Container::kAu:
      return "AU";
    case Container::kFlac:
      return "FLAC";
    case Container::kOgg:
      return "Ogg";
    case Container::kMp4:
      return "MP4";
    case Container::kAdts:
      return "ADTS";
    case Container::kMpegAudio:
      return "MPEG audio";
    case Container::kEmpty:
    case Container::kUnknown:
      break;
  }
  return {};
}

std::string RefusalReason(Container container) {
  // Only kUnknown gets this wording; every other value gets the second form, built from
  // ContainerName.
  if (container == Container::kUnknown) return "not an audio file";
  return "a damaged or unsupported " + ContainerName(container) + " file";
}

Sniffed Sniff(const std::uint8_t* bytes, std::size_t size) {
  // A larger buffer is looked at no further than kSniffedBytes, which also bounds Contains's
  // search.
  size = std::min(size, kSniffedBytes);
  // An empty clip is told apart from an unrecognised one.
  if (size == 0) return Found(Container::kEmpty);
  if (At(bytes, size, 0, "RIFF") && At(bytes, size, 8, "WAVE")) return Found(Container::kWav);
  if ((At(bytes, size, 0, "RF64") || At(bytes, size, 0, "BW64")) && At(bytes, size, 8, "WAVE")) {
    return Found(Container::kRf64);
  }
  if (At(bytes, size, 0, "riff\x2E\x91\xCF\x11")) return Found(Container::kWave64);
  if (At(bytes, size, 0, "FORM") && (At(bytes, size, 8, "AIFF") || At(bytes, size, 8, "AIFC"))) {
    return Found(Container::kAiff);
  }
  if (At(bytes, size, 0, "caff")) return Found(Container::kCaf);
  if (At(bytes, size, 0, ".snd")) return Found(Container::kAu);
  if (At(bytes, size, 0, "fLaC")) return Found(Container::kFlac, "FLAC");
  if (At(bytes, size, 0, "OggS")) return Found(Container::kOgg, OggCodec(bytes, size));
  // In MP4, the first box's 4-byte size comes before its type, which puts ftyp at offset 4.
  if (At(bytes, size, 4, "ftyp")) return Found(Container::kMp4, Mp4Codec(bytes, size));
  // A tagged file starts with the tag, not a frame, so the frame tests below would not match it.
  // It is taken as MP3 without looking further.
  if (At(bytes, size, 0, "ID3")) return Found(Container::kMpegAudio, "MP3");
  if (IsAdtsFrame(bytes, size)) return Found(Container::kAdts, "AAC");
  // Reading bytes[1] is in range because IsMpegAudioFrame required at least 4 bytes.
  if (IsMpegAudioFrame(bytes, size)) return Found(Container::kMpegAudio, MpegLayer(bytes[1]));
  return Found(Container::kUnknown);
}

}  // namespace velmoravad
