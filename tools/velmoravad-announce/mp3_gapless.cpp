/*
 * Finds the LAME header in an MP3's first frame and turns its encoder delay and padding into
 * frames to trim. EdgeTrim then applies such a trim to interleaved blocks as they are decoded.
 * ReadMp3Gapless reads by absolute offset: it skips an ID3v2 tag, checks the frame header, and
 * steps over the side information and the Xing or Info fields to the vendor tag and its figures.
 */
#include "velmoravad-announce/mp3_gapless.h"

#include <algorithm>
#include <cstring>

namespace velmoravad {
namespace {

// The decoder's own delay, which decoders after the ISO reference share.
constexpr std::uint64_t kDecoderDelay = 529;

std::uint32_t Big32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// `count` bytes of `source` from `offset`, fewer at its end.
std::vector<std::uint8_t> ReadAt(ByteSource& source, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  // A failed seek, or a true result from Read, yields no bytes; callers check the size before
  // indexing.
  if (!source.SeekTo(offset) || source.Read(bytes.data(), count, got)) got = 0;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<Mp3Gapless> ReadMp3Gapless(ByteSource& source) {
  std::uint64_t frame = 0;  // after an ID3v2 tag, its syncsafe size and a footer
  if (const std::vector<std::uint8_t> tag = ReadAt(source, 0, 10);
      tag.size() == 10 && std::memcmp(tag.data(), "ID3", 3) == 0) {
    // Syncsafe: seven bits per byte, so 00 00 02 01 gives 2 << 7 | 1 = 257.
    for (int at = 6; at < 10; ++at) frame = frame << 7 | (tag[at] & 0x7F);
    // The 10-byte header, plus a 10-byte footer when flag 0x10 is set: 257 becomes 267.
    frame += (tag[5] & 0x10) != 0 ? 20 : 10;
  }
  const std::vector<std::uint8_t> head = ReadAt(source, frame, 1024);
  if (head.size() < 4) return std::nullopt;
  const std::uint8_t* header = head.data();
  const int version = (header[1] >> 3) & 3;  // 3: MPEG-1; 2: MPEG-2; 0: MPEG-2.5
  const bool layer3 = ((header[1] >> 1) & 3) == 1;
  // Rejects a missing 11-bit sync, the reserved version 1, or any layer but III.
  if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || version == 1 || !layer3) {
    return std::nullopt;
  }
  const bool mono = (header[3] >> 6) == 3;
  // Side information is 32 or 17 bytes for MPEG-1 stereo or mono, and 17 or 9 for MPEG-2 and 2.5.
  const std::size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  std::size_t at = 4 + sideInfo;
  if (head.size() < at + 8 ||
      (std::memcmp(&head[at], "Xing", 4) != 0 && std::memcmp(&head[at], "Info", 4) != 0)) {
    return std::nullopt;
  }
  const std::uint32_t flags = Big32(&head[at + 4]);
  at += 8;
  // The frame count (flag 1) is required; the loop below skips it along with the other fields
  // present.
  if ((flags & 1) == 0 || head.size() < at + 4) return std::nullopt;
  const std::uint64_t mpegFrames = Big32(&head[at]);
  // The frame count, the byte count, the table of contents, the quality.
  for (const auto& [flag, bytes] : {std::pair{1u, 4}, {2u, 4}, {4u, 100}, {8u, 4}}) {
    if ((flags & flag) != 0) at += bytes;
  }
  const char* vendors[] = {"LAME", "Lavf", "Lavc"};
  // 24 bytes are needed because the figures sit at offsets 21 to 23.
  if (head.size() < at + 24 || std::none_of(std::begin(vendors), std::end(vendors), [&](auto v) {
        return std::memcmp(&head[at], v, 4) == 0;
      })) {
    return std::nullopt;
  }
  const std::uint8_t* figures = &head[at + 21];
  // Two 12-bit values in three bytes: 24 02 40 gives a delay of 576 and padding of 576, hence a
  // start of 1105 and an end of 47.
  const std::uint64_t delay = std::uint64_t{figures[0]} << 4 | figures[1] >> 4;
  const std::uint64_t padding = std::uint64_t{figures[1] & 0x0Fu} << 8 | figures[2];
  Mp3Gapless gapless{mpegFrames * (version == 3 ? 1152 : 576), delay + kDecoderDelay,
                     padding > kDecoderDelay ? padding - kDecoderDelay : 0};
  // Keeps the trimmed length non-negative, which DecoderTrims's subtraction relies on.
  if (gapless.startFrames + gapless.endFrames > gapless.decodedFrames) return std::nullopt;
  return gapless;
}

bool DecoderTrims(const Mp3Gapless& gapless, std::uint64_t reportedFrames) {
  const std::uint64_t trimmed = gapless.decodedFrames - gapless.startFrames - gapless.endFrames;
  // For 115200 decoded frames with 1105 and 47 trimmed, the midpoint is 114624; a report of 114048
  // means the decoder trims.
  return reportedFrames < (trimmed + gapless.decodedFrames) / 2;
}

void EdgeTrim::Apply(std::vector<float>& block) {
  const auto dropped =
      static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(startSamples_, block.size()));
  startSamples_ -= static_cast<std::uint64_t>(dropped);
  block.erase(block.begin(), block.begin() + dropped);
  // Once the length reaches zero, every later block comes out empty.
  block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(lengthSamples_, block.size())));
  lengthSamples_ -= block.size();
}

}  // namespace velmoravad
