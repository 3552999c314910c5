// The Linux decoders: FFmpeg's libavformat and libavcodec, reading through the
// clip's ByteSource, for every format FFmpeg reads (WAV and its kin, AIFF, CAF,
// FLAC, MP3, MP4/M4A with AAC or ALAC, Ogg Vorbis and Opus, ...), named as
// FFmpeg names them. FFmpeg itself trims an MP3's encoder delay and padding by
// its LAME header, an Ogg stream's pre-skip and end, and the priming an MP4's
// edit list names; the padding in the last frame of AAC is trimmed here, to the
// duration its packet gives (as an MP4 says it). FFmpeg's own log is kept off
// standard error.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <new>
#include <optional>

#include "velmoravad-announce/clip_converter.h"
#include "velmoravad-announce/library_handle.h"

namespace velmoravad {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
static_assert(AV_CH_FRONT_LEFT == SPEAKER_FRONT_LEFT &&
              AV_CH_TOP_BACK_RIGHT == SPEAKER_TOP_BACK_RIGHT);

ClipError FfmpegError(const std::string& reason, int error) {
  char message[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, message, sizeof(message));
  return {reason, std::string("FFmpeg: ") + message};
}

// FFmpeg's I/O on a ByteSource: reads, seeks from the start (avio_seek hands
// every seek over so) and the size where it is known.
int ReadSource(void* source, std::uint8_t* buffer, int size) {
  std::size_t got = 0;
  if (static_cast<ByteSource*>(source)->Read(buffer, static_cast<std::size_t>(size), got)) {
    return AVERROR(EIO);
  }
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t SeekSource(void* opaque, std::int64_t offset, int whence) {
  auto& source = *static_cast<ByteSource*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) return static_cast<std::int64_t>(source.Size().value_or(-1));
  const bool seeked = (whence & ~AVSEEK_FORCE) == SEEK_SET && offset >= 0 &&
                      source.SeekTo(static_cast<std::uint64_t>(offset));
  return seeked ? offset : AVERROR(EIO);
}

void FreeIo(AVIOContext* io) {
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// Where FFmpeg's channels play: in its own order they are the SDK's speaker
// bits, lowest first; in any other, the usual layout for their count.
std::vector<Speaker> SpeakersOf(const AVChannelLayout& layout) {
  const bool native = layout.order == AV_CHANNEL_ORDER_NATIVE;
  return SpeakersOfMask(native ? static_cast<DWORD>(layout.u.mask & 0x3FFFF) : 0,
                        static_cast<std::size_t>(std::max(layout.nb_channels, 0)));
}

// The form of FFmpeg's samples, planar or not, as the decoders take it.
std::optional<SampleKind> KindOf(AVSampleFormat format) {
  constexpr std::pair<AVSampleFormat, SampleKind> kKinds[] = {
      {AV_SAMPLE_FMT_U8, SampleKind::kUnsigned8},
      {AV_SAMPLE_FMT_S16, SampleKind::kSigned16},
      {AV_SAMPLE_FMT_S32, SampleKind::kSigned32},
      {AV_SAMPLE_FMT_FLT, SampleKind::kFloat32},
      {AV_SAMPLE_FMT_DBL, SampleKind::kFloat64}};
  for (const auto& [packed, kind] : kKinds) {
    if (packed == av_get_packed_sample_fmt(format)) return kind;
  }
  return std::nullopt;
}

class FfmpegDecoder final : public ClipDecoder {
 public:
  ClipError Open(ByteSource& source);

  const AudioFormat& Format() const override { return format_; }
  ClipError Next(std::vector<float>& block) override;

 private:
  ClipError OpenCodec();
  // Hands the decoder its next packet, or its end.
  ClipError SendPacket();
  ClipError TakeFrame(std::vector<float>& block);

  LibraryHandle<AVIOContext, FreeIo> io_;
  LibraryHandle<AVFormatContext, avformat_close_input> container_;
  LibraryHandle<AVCodecContext, avcodec_free_context> codec_;
  LibraryHandle<AVPacket, av_packet_free> packet_{av_packet_alloc()};
  LibraryHandle<AVFrame, av_frame_free> frame_{av_frame_alloc()};
  AVStream* stream_ = nullptr;
  AudioFormat format_;
  ClipError skipped_;  // why the last packet that could not be decoded was skipped
  bool decodedAny_ = false;
  bool ended_ = false;
};

ClipError FfmpegDecoder::Open(ByteSource& source) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  io_.reset(
      avio_alloc_context(buffer, kIoBufferBytes, 0, &source, ReadSource, nullptr, SeekSource));
  AVFormatContext* container = avformat_alloc_context();
  if (!io_ || container == nullptr || !packet_ || !frame_) {
    if (!io_) av_free(buffer);
    avformat_free_context(container);
    throw std::bad_alloc();
  }
  container->pb = io_.get();
  // On failure the context is freed there.
  if (const int result = avformat_open_input(&container, nullptr, nullptr, nullptr); result < 0) {
    return FfmpegError("not an audio file", result);
  }
  container_.reset(container);
  if (const int result = avformat_find_stream_info(container, nullptr); result < 0) {
    return FfmpegError("decoding it failed", result);
  }
  if (ClipError error = OpenCodec()) return error;
  const AVInputFormat& input = *container->iformat;
  format_.container = input.long_name != nullptr ? input.long_name : input.name;
  // Known for certain once the stream's first frames have been looked at.
  format_.framesPerSecond = static_cast<std::uint32_t>(std::max(codec_->sample_rate, 0));
  format_.speakers = SpeakersOf(codec_->ch_layout);
  if (stream_->duration > 0 && codec_->sample_rate > 0) {
    format_.frames = av_rescale_q(stream_->duration, stream_->time_base, {1, codec_->sample_rate});
  }
  return CheckFormat(format_);
}

ClipError FfmpegDecoder::OpenCodec() {
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(container_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index == AVERROR_DECODER_NOT_FOUND)
    return FfmpegError("its audio cannot be decoded here", index);
  if (index < 0) return FfmpegError("no audio in it", index);
  stream_ = container_->streams[index];
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) throw std::bad_alloc();
  format_.codec = codec->long_name != nullptr ? codec->long_name : codec->name;
  codec_->thread_count = 1;
  int result = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
  if (result >= 0) result = avcodec_open2(codec_.get(), codec, nullptr);
  if (result < 0) return FfmpegError("its " + format_.codec + " cannot be decoded here", result);
  return NoError();
}

ClipError FfmpegDecoder::Next(std::vector<float>& block) {
  block.clear();
  while (block.empty() && !ended_) {
    const int result = avcodec_receive_frame(codec_.get(), frame_.get());
    if (result == 0) {
      if (ClipError error = TakeFrame(block)) return error;
    } else if (result == AVERROR_EOF) {
      ended_ = true;
      // A clip of which nothing at all could be decoded is no clip.
      if (!decodedAny_ && skipped_) return skipped_;
    } else if (result == AVERROR(EAGAIN)) {
      if (ClipError error = SendPacket()) return error;
    } else if (result == AVERROR_INVALIDDATA) {
      skipped_ = FfmpegError("decoding it failed", result);
    } else {
      return FfmpegError("decoding it failed", result);
    }
  }
  return NoError();
}

ClipError FfmpegDecoder::SendPacket() {
  for (;;) {
    int result = av_read_frame(container_.get(), packet_.get());
    if (result == AVERROR_EOF) {
      avcodec_send_packet(codec_.get(), nullptr);
      return NoError();
    }
    if (result < 0) return FfmpegError("reading it failed", result);
    const bool ours = packet_->stream_index == stream_->index;
    if (ours) result = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // A damaged packet is passed over, as players do; what is left plays.
    if (result == AVERROR_INVALIDDATA) {
      skipped_ = FfmpegError("decoding it failed", result);
    } else if (result < 0) {
      return FfmpegError("decoding it failed", result);
    }
    if (ours) return NoError();
  }
}

ClipError FfmpegDecoder::TakeFrame(std::vector<float>& block) {
  const AVFrame& frame = *frame_;
  const std::size_t channels = format_.speakers.size();
  if (static_cast<std::uint32_t>(frame.sample_rate) != format_.framesPerSecond ||
      static_cast<std::size_t>(frame.ch_layout.nb_channels) != channels) {
    return {"its rate or channels changed mid-clip", ""};
  }
  const auto sampleFormat = static_cast<AVSampleFormat>(frame.format);
  const std::optional<SampleKind> kind = KindOf(sampleFormat);
  if (!kind) return {"its samples come in a form not taken here", "FFmpeg's sample format"};
  auto frames = static_cast<std::int64_t>(frame.nb_samples);
  if (frame.pkt_duration > 0 && codec_->codec_id == AV_CODEC_ID_AAC) {
    frames = std::min(frames,
                      av_rescale_q(frame.pkt_duration, stream_->time_base, {1, frame.sample_rate}));
  }
  // A frame of no samples gives nothing (Next decodes on); its planes may be null.
  if (frames <= 0) return NoError();
  block.resize(static_cast<std::size_t>(frames) * channels);
  decodedAny_ = true;
  if (!av_sample_fmt_is_planar(sampleFormat)) {
    ToFloats(frame.extended_data[0], *kind, block.size(), block.data());
    return NoError();
  }
  for (std::size_t channel = 0; channel < channels; ++channel) {
    ToFloats(frame.extended_data[channel], *kind, block.size() / channels, block.data() + channel,
             channels);
  }
  return NoError();
}

class FfmpegDecoders final : public ClipDecoders {
 public:
  FfmpegDecoders() { av_log_set_level(AV_LOG_QUIET); }
  ClipError Open(const EncodedClip& clip, std::unique_ptr<ClipDecoder>& decoder) override {
    auto ffmpeg = std::make_unique<FfmpegDecoder>();
    if (ClipError error = ffmpeg->Open(clip.source)) return error;
    decoder = std::move(ffmpeg);
    return NoError();
  }
};

}  // namespace

std::unique_ptr<ClipDecoders> MakePlatformDecoders() { return std::make_unique<FfmpegDecoders>(); }

}  // namespace velmoravad
