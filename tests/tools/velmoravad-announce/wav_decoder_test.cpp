// The WAV reader on hand-made files, read as a file, as a pipe that cannot go
// back and as one kept as the tool keeps standard input: what each plays (its
// 16-bit samples, exactly), or what it is refused for.
#include "velmoravad-announce/wav_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/velmoravad-announce/memory_byte_source.h"
#include "tools/velmoravad-announce/wav_builder.h"
#include "velmoravad-announce/byte_sources.h"

namespace velmoravad::testing {
namespace {

// A case for a file goes for a kept pipe too, which can go back as a file can.
enum class ReadAs { kFile, kPipe, kBoth };
// The kind of ByteSource a run reads through: a seekable MemoryByteSource, one that cannot seek,
// or one that cannot seek wrapped in a KeptByteSource.
enum class Source { kFile, kPipe, kKeptPipe };

// One row of the table: `file` is the whole byte image given to ReadWavHeader, and `readAs` picks
// which source kinds run it.
struct WavCase {
  const char* name;
  std::vector<std::uint8_t> file;
  ReadAs readAs;
  // Announcement frames it plays, as bytes; unused when it is refused.
  std::vector<std::uint8_t> played;
  const char* problem;  // a part of the refusal; null when it plays
};

// gtest calls this to print a case, so failures name the row rather than dumping its byte vectors.
void PrintTo(const WavCase& wav, std::ostream* stream) { *stream << wav.name; }

// Every sample of a clip, as the file's 16-bit little-endian bytes.
std::vector<std::uint8_t> PlayAll(ByteSource& source, const WavData& data) {
  WavDecoder decoder(source, data, "WAV");
  std::vector<std::uint8_t> played;
  std::vector<float> block;
  // Next is called until it hands back an empty block. Every call, the last one included, must
  // report no error. The empty block adds no bytes.
  do {
    EXPECT_FALSE(decoder.Next(block));
    for (const float sample : block) {
      // Scaling back by 32768 and rounding restores the 16-bit value, and the cast keeps its
      // two's-complement bits. For example, -0.5 gives -16384, which is 0xC000, stored as 0x00
      // then 0xC0. Writing the low byte first matches the file's little-endian order, so `played`
      // compares byte for byte with the data chunk.
      const auto bits = static_cast<std::uint16_t>(std::lrint(sample * 32768));
      played.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      played.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
  } while (!block.empty());
  return played;
}

std::unique_ptr<ByteSource> SourceOf(const std::vector<std::uint8_t>& bytes, Source kind) {
  // Only kFile is seekable. Both pipe kinds start from a source whose Size is nullopt and whose
  // SeekTo fails.
  auto memory = std::make_unique<MemoryByteSource>(bytes, kind == Source::kFile);
  if (kind != Source::kKeptPipe) return memory;
  // The kept source takes ownership of the memory source it wraps.
  return std::make_unique<KeptByteSource>(std::move(memory));
}

class WavHeaderTest : public ::testing::TestWithParam<WavCase> {};

// Each allowed source kind gets a fresh source over the same bytes, so one run's reading position
// cannot leak into the next.
TEST_P(WavHeaderTest, PlaysWhatAClipHoldsOrSaysWhatWasFound) {
  const WavCase& wav = GetParam();
  for (const Source kind : {Source::kFile, Source::kPipe, Source::kKeptPipe}) {
    // kBoth runs all three kinds. kPipe runs only the plain pipe. kFile runs the file and the kept
    // pipe, since only the plain pipe differs from it.
    if (wav.readAs != ReadAs::kBoth && (wav.readAs == ReadAs::kPipe) != (kind == Source::kPipe)) {
      continue;
    }
    // The trace shows the kind as its number: 0 for file, 1 for pipe, 2 for kept pipe.
    SCOPED_TRACE(static_cast<int>(kind));
    const std::unique_ptr<ByteSource> source = SourceOf(wav.file, kind);
    // The same source goes on to PlayAll, so decoding starts from wherever header reading left it.
    // A pipe must already stand at the samples.
    const WavHeader header = ReadWavHeader(*source);
    if (wav.problem != nullptr) {
      EXPECT_FALSE(header.data);
      // Only a fragment of the refusal is matched, so the rest of the message can change without
      // breaking the cases.
      EXPECT_NE(header.problem.find(wav.problem), std::string::npos) << header.problem;
    } else {
      // A failed ASSERT returns from the whole test, so the remaining source kinds of that case
      // are not tried.
      ASSERT_TRUE(header.data) << header.problem;
      EXPECT_EQ(PlayAll(*source, *header.data), wav.played);
    }
  }
}

// At 2 channels of 16 bits a frame is 4 bytes, so 24 bytes are 6 frames.
const std::vector<std::uint8_t> kStereo = Counting(24);     // 6 frames
const Chunk kList{"LIST", Counting(7, 100), std::nullopt};  // odd: padded
std::vector<std::uint8_t> Concatenated(std::vector<std::uint8_t> first,
                                       const std::vector<std::uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
// Copies up to the first NUL, so a literal gives its bytes without the terminator.
std::vector<std::uint8_t> Bytes(const char* text) { return {text, text + std::strlen(text)}; }
// Cuts the bytes to `count`, leaving a file that ends partway through its headers.
std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

// Expected bytes follow from frame size. In PartialLastFrameDropped, 7 data bytes hold one whole
// 4-byte frame, so only Counting(4) plays and the last 3 bytes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Clips, WavHeaderTest,
    ::testing::Values(
        WavCase{"Stereo", Wav({Pcm(2), Data(kStereo)}), ReadAs::kBoth, kStereo, nullptr},
        WavCase{"Mono", Wav({Pcm(1), Data(Counting(6))}), ReadAs::kBoth, Counting(6), nullptr},
        WavCase{"ExtensiblePcm", Wav({Fmt(0, 2, 48000, 16, 1), Data(kStereo)}), ReadAs::kBoth,
                kStereo, nullptr},
        WavCase{"OddChunksPaddedAndSkipped", Wav({kList, Pcm(2), kList, Data(kStereo), kList}),
                ReadAs::kBoth, kStereo, nullptr},
        WavCase{"OddFmtPadded",
                Wav({Chunk{"fmt ", Concatenated(Pcm(2).body, {0x77}), std::nullopt},
                     Data(kStereo)}),
                ReadAs::kBoth, kStereo, nullptr},
        WavCase{"DataBeforeFmtInAFile", Wav({Data(Counting(7)), kList, Pcm(2)}), ReadAs::kFile,
                Counting(4), nullptr},
        WavCase{"PartialLastFrameDropped", Wav({Pcm(2), Data(Counting(7))}), ReadAs::kBoth,
                Counting(4), nullptr},
        WavCase{"StreamingSizeZeroRunsToTheEnd",
                Concatenated(Wav({Pcm(2), Data({}, 0)}), kStereo), ReadAs::kBoth, kStereo,
                nullptr},
        WavCase{"StreamingSizeMaxRunsToTheEnd",
                Concatenated(Wav({Pcm(2), Data({}, 0xFFFFFFFF)}), kStereo), ReadAs::kBoth,
                kStereo, nullptr},
        WavCase{"SizePastTheEndRunsToTheEnd", Wav({Pcm(2), Data(kStereo, 4000)}), ReadAs::kFile,
                kStereo, nullptr},
        WavCase{"EmptyData", Wav({Pcm(2), Data({})}), ReadAs::kBoth, {}, nullptr},
        WavCase{"DataBeforeFmtInAPipe", Wav({Data(kStereo), Pcm(2)}), ReadAs::kPipe, {},
                "a pipe cannot go back"},
        WavCase{"StreamingDataBeforeFmt", Wav({Data(kStereo, 0), Pcm(2)}), ReadAs::kFile, {},
                "runs to the end of the file before any fmt chunk"},
        WavCase{"Empty", {}, ReadAs::kBoth, {}, "the file is empty"},
        WavCase{"TruncatedRiffHeader", Bytes("RIFF\x24"), ReadAs::kBoth, {},
                "it ends inside the RIFF header"},
        WavCase{"TruncatedChunkHeader",
                FirstBytes(Wav({Pcm(2)}), 16),
                ReadAs::kBoth, {}, "ends inside the chunk at byte 12"},
        WavCase{"TruncatedFmt",
                FirstBytes(Wav({Pcm(2)}), 30),
                ReadAs::kBoth, {}, "ends inside the chunk at byte 12"},
        WavCase{"NotRiff", Bytes("ID3\x04 and what an MP3 file holds"), ReadAs::kBoth, {},
                "not a RIFF/WAVE file"},
        WavCase{"RiffOfAnotherForm",
                [] {
                  // A complete, valid WAV whose only change is its form type, so the refusal can
                  // come only from that field.
                  std::vector<std::uint8_t> avi = Wav({Pcm(2), Data(kStereo)});
                  // Bytes 8 to 11 follow "RIFF" and the 4-byte size and hold the form type. copy_n
                  // writes the four letters without the literal's NUL.
                  std::copy_n("AVI ", 4, avi.begin() + 8);
                  return avi;
                }(),
                ReadAs::kBoth, {}, "not a RIFF/WAVE file"},
        WavCase{"NoData", Wav({Pcm(2), kList}), ReadAs::kBoth, {}, "no data chunk"},
        WavCase{"NoFmt", Wav({kList}), ReadAs::kBoth, {}, "no fmt chunk"},
        WavCase{"ShortFmt", Wav({Chunk{"fmt ", Counting(14), std::nullopt}, Data(kStereo)}),
                ReadAs::kBoth, {}, "the fmt chunk has only 14 bytes"},
        WavCase{"ShortExtensibleFmt",
                Wav({Chunk{"fmt ", FirstBytes(Fmt(0, 2, 48000, 16, 1).body, 38), std::nullopt},
                     Data(kStereo)}),
                ReadAs::kBoth, {}, "the fmt chunk has only 38 bytes"},
        WavCase{"ChunkPastTheEnd", Wav({Pcm(2), Chunk{"LIST", Counting(4), 5000}, Data(kStereo)}),
                ReadAs::kBoth, {}, "the 'LIST' chunk of 5000 bytes at byte 36 runs past the end"},
        WavCase{"TwentyFourBit", Wav({Pcm(2, 24), Data(Counting(12))}), ReadAs::kBoth, {},
                "found PCM, 24-bit, 48000 Hz, 2 channels"},
        WavCase{"CdRate", Wav({Pcm(2, 16, 44100), Data(kStereo)}), ReadAs::kBoth, {},
                "found PCM, 16-bit, 44100 Hz, 2 channels"},
        WavCase{"SixChannels", Wav({Pcm(6), Data(kStereo)}), ReadAs::kBoth, {},
                "found PCM, 16-bit, 48000 Hz, 6 channels"},
        WavCase{"NoChannels", Wav({Pcm(0), Data(kStereo)}), ReadAs::kBoth, {},
                "found PCM, 16-bit, 48000 Hz, 0 channels"},
        WavCase{"Float", Wav({Fmt(3, 2, 48000, 32), Data(kStereo)}), ReadAs::kBoth, {},
                "found IEEE float, 32-bit"},
        WavCase{"ExtensibleFloat", Wav({Fmt(0, 2, 48000, 32, 3), Data(kStereo)}), ReadAs::kBoth,
                {}, "found IEEE float, 32-bit"},
        WavCase{"Compressed", Wav({Fmt(0x55, 2, 48000, 0), Data(kStereo)}), ReadAs::kBoth, {},
                "found another encoding, 0-bit"},
        WavCase{"WrongBlockAlign",
                [] {
                  // In the standard fmt body, byte 12 is the low byte of the block align. That
                  // byte comes after the format tag, channel count, sample rate and byte rate.
                  Chunk fmt = Pcm(2);
                  // Stereo 16-bit needs 4 bytes per frame, so 2 conflicts with the channel count
                  // and bit depth. The refusal quotes that mismatch.
                  fmt.body[12] = 2;
                  return Wav({fmt, Data(kStereo)});
                }(),
                ReadAs::kBoth, {}, "gives 2 bytes per frame for 2 channels"}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmoravad::testing
