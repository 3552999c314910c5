// The Linux decoders: libsndfile (WAV of any kind, AIFF, CAF, FLAC, Ogg Vorbis
// and Opus, MP3 through libmpg123), reading through the clip's ByteSource. The
// libraries' own lines on standard error (libmpg123 writes some by itself) are
// kept off it while they run, so that every line of the tool is its own.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>

#include "velmoravad-announce/platform_decoders.h"

namespace velmoravad {
namespace {

// Standard error goes to /dev/null from construction to destruction.
class QuietStandardError {
 public:
  // saved_ is a duplicate of the real standard error, taken before the redirect so that the
  // destructor can put it back.
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    // Flushes stdio's buffer first, so that text written before the redirect still reaches the
    // real standard error and not /dev/null.
    std::fflush(stderr);
    // If /dev/null cannot be opened, standard error is left as it was; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      // Descriptor 2 now refers to /dev/null, so the temporary descriptor is no longer needed.
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  // Copying is deleted so that exactly one object restores and closes saved_.
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
  ~QuietStandardError() {
    // With no duplicate taken there is nothing to put back.
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// libsndfile's virtual I/O on a ByteSource, which keeps no position of its own.
struct SourceIo {
  ByteSource& source;
  // The offset libsndfile believes it is at: moved by Seek and Read, reported by Tell.
  sf_count_t position = 0;

  static sf_count_t Length(void* user) {
    // A source of unknown size, such as a pipe, reports a length of 0.
    return static_cast<sf_count_t>(static_cast<SourceIo*>(user)->source.Size().value_or(0));
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& io = *static_cast<SourceIo*>(user);
    // Works out the target from `whence`; for example, with position 100, SEEK_CUR and offset -20
    // it seeks to 80 and returns 80. A negative target or a refused seek returns -1 and leaves
    // position unchanged.
    const sf_count_t base = whence == SEEK_CUR   ? io.position
                            : whence == SEEK_END ? Length(user)
                                                 : 0;
    if (base + offset < 0 || !io.source.SeekTo(static_cast<std::uint64_t>(base + offset)))
      return -1;
    return io.position = base + offset;
  }
  static sf_count_t Read(void* buffer, sf_count_t count, void* user) {
    auto& io = *static_cast<SourceIo*>(user);
    std::size_t got = 0;
    // Counts only the bytes actually got; a short count is how libsndfile learns that the source
    // has ended.
    io.source.Read(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count), got);
    io.position += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
  }
  // The file is opened for reading only, so writes accept nothing.
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return static_cast<SourceIo*>(user)->position; }
};

// libsndfile's own name of a major format or a subtype.
std::string LibraryName(int format) {
  SF_FORMAT_INFO info{format, nullptr, nullptr};
  // SFC_GET_FORMAT_INFO fills in the name for the given format value; a null name falls back to
  // "other".
  sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info));
  return info.name != nullptr ? info.name : "other";
}

std::string ContainerOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    // WAV and WAVEX share one container name.
    case SF_FORMAT_WAVEX:
      return ContainerName(Container::kWav);
    case SF_FORMAT_RF64:
      return ContainerName(Container::kRf64);
    case SF_FORMAT_W64:
      return ContainerName(Container::kWave64);
    case SF_FORMAT_AIFF:
      return ContainerName(Container::kAiff);
    case SF_FORMAT_CAF:
      return ContainerName(Container::kCaf);
    case SF_FORMAT_AU:
      return ContainerName(Container::kAu);
    case SF_FORMAT_FLAC:
      return ContainerName(Container::kFlac);
    case SF_FORMAT_OGG:
      return ContainerName(Container::kOgg);
    case SF_FORMAT_MPEG:
      return ContainerName(Container::kMpegAudio);
    default:
      return LibraryName(format & SF_FORMAT_TYPEMASK);
  }
}

std::string CodecOf(int format) {
  // FLAC gives its sample size as the subtype.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    // Reuses the PCM names by posing as WAV with the same subtype, then drops their leading "PCM":
    // FLAC with PCM_16 gives "PCM 16-bit", whose substr(3) is " 16-bit", so "FLAC 16-bit".
    return "FLAC" + CodecOf(SF_FORMAT_WAV | (format & SF_FORMAT_SUBMASK)).substr(3);
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    // Signed and unsigned 8-bit samples share one name.
    case SF_FORMAT_PCM_U8:
      return "PCM 8-bit";
    case SF_FORMAT_PCM_16:
      return "PCM 16-bit";
    case SF_FORMAT_PCM_24:
      return "PCM 24-bit";
    case SF_FORMAT_PCM_32:
      return "PCM 32-bit";
    case SF_FORMAT_FLOAT:
      return "float 32-bit";
    case SF_FORMAT_DOUBLE:
      return "float 64-bit";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    case SF_FORMAT_OPUS:
      return "Opus";
    case SF_FORMAT_MPEG_LAYER_I:
      return "MP1";
    case SF_FORMAT_MPEG_LAYER_II:
      return "MP2";
    case SF_FORMAT_MPEG_LAYER_III:
      return "MP3";
    default:
      return LibraryName(format & SF_FORMAT_SUBMASK);
  }
}

Speaker SpeakerOf(int position) {
  switch (position) {
    // The plain left, right, mono and centre positions fold into the front speakers; any position
    // not listed is unknown.
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return Speaker::kFrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return Speaker::kFrontRight;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
      return Speaker::kFrontCentre;
    case SF_CHANNEL_MAP_LFE:
      return Speaker::kLowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT:
      return Speaker::kBackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT:
      return Speaker::kBackRight;
    case SF_CHANNEL_MAP_REAR_CENTER:
      return Speaker::kBackCentre;
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return Speaker::kSideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return Speaker::kSideRight;
    default:
      return Speaker::kUnknown;
  }
}

// Where each channel plays: as the file says, else the usual order of its
// container (Vorbis and Opus have their own), else unknown.
std::vector<Speaker> SpeakersOf(SNDFILE* file, const SF_INFO& info) {
  const auto channels = static_cast<std::size_t>(info.channels);
  // One int per channel; the size given to sf_command is in bytes. The map is used only when the
  // call returns SF_TRUE.
  std::vector<int> map(channels);
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    std::vector<Speaker> speakers;
    for (const int position : map) speakers.push_back(SpeakerOf(position));
    return speakers;
  }
  // An Ogg file carries Vorbis or Opus, whose channels follow the Vorbis order.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) return SpeakersInVorbisOrder(channels);
  // With no map and no Ogg container, the speakers come from SpeakersOfMask with an empty mask.
  return SpeakersOfMask(0, channels);
}

// Why libsndfile could not open a clip, in words.
std::string Reason(Container container) {
  // MP4 and ADTS clips get a message of their own; every other container uses RefusalReason.
  const bool aac = container == Container::kMp4 || container == Container::kAdts;
  return aac ? "AAC/M4A cannot be decoded on Linux" : RefusalReason(container);
}

class SndfileDecoder final : public ClipDecoder {
 public:
  // file_ stays null until Open succeeds.
  explicit SndfileDecoder(ByteSource& source) : io_{source} {}
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;
  ~SndfileDecoder() override {
    if (file_ != nullptr) sf_close(file_);
  }

  // libsndfile's message, or an empty string once it is open.
  std::string Open() {
    // The source may have been read from while the clip was sniffed; libsndfile must begin at byte
    // 0, which matches io_.position's starting value.
    io_.source.SeekTo(0);
    // The callbacks are given in SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
    SF_VIRTUAL_IO calls{&SourceIo::Length, &SourceIo::Seek, &SourceIo::Read, &SourceIo::Write,
                        &SourceIo::Tell};
    SF_INFO info{};
    {
      // The inner scope limits the silencing to the open call alone.
      const QuietStandardError quiet;
      file_ = sf_open_virtual(&calls, SFM_READ, &info, &io_);
    }
    // With a null handle, sf_strerror reports why the last open failed.
    if (file_ == nullptr) return sf_strerror(nullptr);
    format_ = AudioFormat{ContainerOf(info.format), CodecOf(info.format),
                          static_cast<std::uint32_t>(info.samplerate), SpeakersOf(file_, info),
                          std::nullopt};
    // libsndfile gives SF_COUNT_MAX when the length is unknown; that, or a count of 0 or less,
    // leaves frames empty.
    if (info.frames > 0 && info.frames != SF_COUNT_MAX) {
      format_.frames = static_cast<std::uint64_t>(info.frames);
    }
    return {};
  }

  const AudioFormat& Format() const override { return format_; }

  // Counts are in frames and samples are interleaved, so `samples` must hold frames × channels
  // floats.
  std::string Read(float* samples, std::size_t frames, std::size_t& got) override {
    sf_count_t read = 0;
    {
      const QuietStandardError quiet;
      read = sf_readf_float(file_, samples, static_cast<sf_count_t>(frames));
    }
    // A negative count from libsndfile becomes zero.
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    // Zero frames with no error set is the end of the clip, not a failure.
    if (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR) {
      return std::string("libsndfile: ") + sf_strerror(file_);
    }
    return {};
  }

 private:
  // The address of io_ is given to libsndfile as its user data, which is why copying is deleted:
  // it must stay put while file_ is open.
  SourceIo io_;
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
};

}  // namespace

// The Linux build keeps no state of its own.
struct PlatformDecoders::Platform {};

PlatformDecoders::PlatformDecoders() = default;
PlatformDecoders::~PlatformDecoders() = default;

// Each clip gets a fresh decoder on its own source; on failure the problem joins the sniffed
// container's reason with libsndfile's message in parentheses.
std::unique_ptr<ClipDecoder> PlatformDecoders::Open(const EncodedClip& clip, std::string& problem) {
  auto decoder = std::make_unique<SndfileDecoder>(clip.source);
  if (std::string message = decoder->Open(); !message.empty()) {
    problem = Reason(clip.sniffed.container) + " (libsndfile: " + message + ")";
    return nullptr;
  }
  return decoder;
}

}  // namespace velmoravad
