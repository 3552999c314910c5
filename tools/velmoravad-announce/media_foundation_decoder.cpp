// The Windows decoders: Media Foundation's Source Reader over a byte stream on
// the file (or on standard input's bytes in memory), with the source resolver
// trying every handler whatever the file's name. The reader is asked for a
// partial type, float (or else PCM) at the clip's own rate and channels, which
// it gives without a converter; rate and channels are the converter's.
#include <windows.h>
// windows.h must come first.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include "base/com_ptr.h"
#include "velmoravad-announce/error_text.h"
#include "velmoravad-announce/media_foundation_library.h"
#include "velmoravad-announce/platform_decoders.h"

namespace velmoravad {
namespace {

constexpr DWORD kAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

std::string CodecOf(const GUID& subtype, UINT32 bits) {
  if (subtype == MFAudioFormat_PCM) return "PCM " + std::to_string(bits) + "-bit";
  if (subtype == MFAudioFormat_Float) return "float " + std::to_string(bits) + "-bit";
  if (subtype == MFAudioFormat_MP3) return "MP3";
  if (subtype == MFAudioFormat_MPEG) return "MP2";
  if (subtype == MFAudioFormat_AAC) return "AAC";
  if (subtype == MFAudioFormat_FLAC) return "FLAC";
  if (subtype == MFAudioFormat_ALAC) return "ALAC";
  if (subtype == MFAudioFormat_Opus) return "Opus";
  return "format " + std::to_string(subtype.Data1);
}

// Why the reader could not be had for a clip, in words.
std::string Reason(Container container) {
  if (container == Container::kOgg) return "Ogg needs the Web Media Extensions on Windows";
  return RefusalReason(container);
}

class MediaFoundationDecoder final : public ClipDecoder {
 public:
  // Why it cannot be decoded, in words, or an empty string once it can.
  std::string Open(MediaFoundationLibrary& library, const EncodedClip& clip);

  const AudioFormat& Format() const override { return format_; }
  std::string Read(float* samples, std::size_t frames, std::size_t& got) override;

 private:
  HRESULT OpenReader(MediaFoundationLibrary& library, const EncodedClip& clip);
  // `codecOfHead`: the codec the clip's head names, if any.
  HRESULT ChooseType(MediaFoundationLibrary& library, const std::string& codecOfHead);
  // The current type's rate, channels and sample form.
  HRESULT ReadType();
  // The next sample's frames into pending_, or the end.
  HRESULT NextSample();
  HRESULT TakeSample(IMFSample* sample);
  float SampleValue(const BYTE* bytes) const;

  ComPtr<IMFSourceReader> reader_;
  AudioFormat format_;
  bool float_ = false;
  UINT32 bits_ = 0;
  std::vector<float> pending_;  // a sample's frames, from pendingAt_ on not handed out
  std::size_t pendingAt_ = 0;   // samples
  bool ended_ = false;
  bool handedOut_ = false;  // frames have gone out
};

std::string MediaFoundationDecoder::Open(MediaFoundationLibrary& library, const EncodedClip& clip) {
  if (const HRESULT result = OpenReader(library, clip); FAILED(result)) {
    return Reason(clip.sniffed.container) + " (" + DescribeHresult(result) + ")";
  }
  format_.container = clip.sniffed.name.empty() ? "other" : clip.sniffed.name;
  HRESULT result = ChooseType(library, clip.sniffed.codec);
  if (SUCCEEDED(result)) result = ReadType();
  // The first sample may change the type (HE-AAC tells its full rate then).
  if (SUCCEEDED(result)) result = NextSample();
  if (FAILED(result)) {
    return "its " + format_.codec + " cannot be decoded here (" + DescribeHresult(result) + ")";
  }
  return {};
}

HRESULT MediaFoundationDecoder::OpenReader(MediaFoundationLibrary& library,
                                           const EncodedClip& clip) {
  ComPtr<IStream> stream;
  if (clip.path.empty()) {
    *stream.Receive() =
        SHCreateMemStream(clip.memory.data(), static_cast<UINT>(clip.memory.size()));
    if (!stream) return E_OUTOFMEMORY;
  } else {
    const HRESULT result =
        SHCreateStreamOnFileEx(clip.path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                               FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Receive());
    if (FAILED(result)) return result;
  }
  ComPtr<IMFByteStream> byteStream;
  ComPtr<IMFSourceResolver> resolver;
  ComPtr<IUnknown> object;
  ComPtr<IMFMediaSource> source;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  HRESULT result = library.createByteStreamOnStream(stream.Get(), byteStream.Receive());
  if (SUCCEEDED(result)) result = library.createSourceResolver(resolver.Receive());
  if (SUCCEEDED(result)) {
    result = resolver->CreateObjectFromByteStream(
        byteStream.Get(), clip.path.empty() ? nullptr : clip.path.c_str(),
        MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_READ |
            MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE,
        nullptr, &type, object.Receive());
  }
  if (SUCCEEDED(result)) result = object->QueryInterface(IID_PPV_ARGS(source.Receive()));
  if (FAILED(result)) return result;
  result = library.createSourceReaderFromMediaSource(source.Get(), nullptr, reader_.Receive());
  // The reader shuts its source down when it goes; without one, it is done here.
  if (FAILED(result)) source->Shutdown();
  return result;
}

HRESULT MediaFoundationDecoder::ChooseType(MediaFoundationLibrary& library,
                                           const std::string& codecOfHead) {
  HRESULT result = reader_->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
  if (SUCCEEDED(result)) result = reader_->SetStreamSelection(kAudio, TRUE);
  ComPtr<IMFMediaType> native;
  if (SUCCEEDED(result)) result = reader_->GetNativeMediaType(kAudio, 0, native.Receive());
  if (FAILED(result)) return result;
  GUID subtype = GUID_NULL;
  native->GetGUID(MF_MT_SUBTYPE, &subtype);
  format_.codec =
      CodecOf(subtype, MFGetAttributeUINT32(native.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0));
  // Wine's sources hand out what GStreamer decoded; the head says what it was.
  const bool decoded = subtype == MFAudioFormat_PCM || subtype == MFAudioFormat_Float;
  if (decoded && !codecOfHead.empty()) format_.codec = codecOfHead;
  for (const GUID& wanted : {MFAudioFormat_Float, MFAudioFormat_PCM}) {
    ComPtr<IMFMediaType> partial;
    result = library.createMediaType(partial.Receive());
    if (SUCCEEDED(result)) result = partial->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(result)) result = partial->SetGUID(MF_MT_SUBTYPE, wanted);
    if (SUCCEEDED(result)) result = reader_->SetCurrentMediaType(kAudio, nullptr, partial.Get());
    if (SUCCEEDED(result)) return result;
  }
  return result;
}

HRESULT MediaFoundationDecoder::ReadType() {
  ComPtr<IMFMediaType> current;
  const HRESULT result = reader_->GetCurrentMediaType(kAudio, current.Receive());
  if (FAILED(result)) return result;
  GUID subtype = GUID_NULL;
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  float_ = subtype == MFAudioFormat_Float;
  bits_ = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
  const UINT32 channels = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0);
  format_.framesPerSecond = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
  format_.speakers =
      SpeakersOfMask(MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_CHANNEL_MASK, 0), channels);
  const bool known = float_ ? bits_ == 32
                            : subtype == MFAudioFormat_PCM &&
                                  (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
  return known ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT MediaFoundationDecoder::NextSample() {
  pending_.clear();
  pendingAt_ = 0;
  const std::uint32_t rate = format_.framesPerSecond;
  const std::size_t channels = format_.speakers.size();
  while (pending_.empty() && !ended_) {
    DWORD flags = 0;
    ComPtr<IMFSample> sample;
    HRESULT result = reader_->ReadSample(kAudio, 0, nullptr, &flags, nullptr, sample.Receive());
    if (SUCCEEDED(result) && (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      result = ReadType();
      // The converter is made for one rate and layout once frames have gone out.
      const bool changed = rate != format_.framesPerSecond || channels != format_.speakers.size();
      if (SUCCEEDED(result) && changed && handedOut_) result = MF_E_INVALIDMEDIATYPE;
    }
    if (FAILED(result)) return result;
    ended_ = (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0;
    if (sample) result = TakeSample(sample.Get());
    if (FAILED(result)) return result;
  }
  return S_OK;
}

HRESULT MediaFoundationDecoder::TakeSample(IMFSample* sample) {
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT result = sample->ConvertToContiguousBuffer(buffer.Receive());
  BYTE* data = nullptr;
  DWORD length = 0;
  if (SUCCEEDED(result)) result = buffer->Lock(&data, nullptr, &length);
  if (FAILED(result)) return result;
  const std::size_t bytesPerSample = bits_ / 8;
  const std::size_t frameBytes = bytesPerSample * format_.speakers.size();
  const std::size_t count = length / frameBytes * format_.speakers.size();
  pending_.resize(count);
  for (std::size_t index = 0; index < count; ++index) {
    pending_[index] = SampleValue(data + index * bytesPerSample);
  }
  buffer->Unlock();
  return S_OK;
}

float MediaFoundationDecoder::SampleValue(const BYTE* bytes) const {
  if (float_) {
    float value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
  }
  if (bits_ == 8) return (static_cast<float>(bytes[0]) - 128.0f) / 128.0f;
  // Little-endian, sign-extended from the top byte.
  std::int32_t value = static_cast<std::int8_t>(bytes[bits_ / 8 - 1]);
  for (int byte = static_cast<int>(bits_ / 8) - 2; byte >= 0; --byte) {
    value = value * 256 + bytes[byte];
  }
  return static_cast<float>(static_cast<double>(value) / static_cast<double>(1u << (bits_ - 1)));
}

std::string MediaFoundationDecoder::Read(float* samples, std::size_t frames, std::size_t& got) {
  got = 0;
  const std::size_t channels = format_.speakers.size();
  while (got < frames) {
    if (pendingAt_ == pending_.size()) {
      if (ended_) break;
      if (const HRESULT result = NextSample(); FAILED(result)) {
        return "Media Foundation failed (" + DescribeHresult(result) + ")";
      }
      continue;
    }
    const std::size_t count = std::min(frames - got, (pending_.size() - pendingAt_) / channels);
    std::copy_n(pending_.data() + pendingAt_, count * channels, samples + got * channels);
    pendingAt_ += count * channels;
    got += count;
    handedOut_ = true;
  }
  return {};
}

}  // namespace

struct PlatformDecoders::Platform {
  bool loaded = false;  // tried
  std::unique_ptr<MediaFoundationLibrary> library;
  std::string problem;  // why it could not be loaded
};

PlatformDecoders::PlatformDecoders() : platform_(std::make_unique<Platform>()) {}
PlatformDecoders::~PlatformDecoders() = default;

std::unique_ptr<ClipDecoder> PlatformDecoders::Open(const EncodedClip& clip, std::string& problem) {
  if (!platform_->loaded) {
    platform_->library = MediaFoundationLibrary::Load(platform_->problem);
    platform_->loaded = true;
  }
  if (!platform_->library) {
    problem = platform_->problem;
    return nullptr;
  }
  auto decoder = std::make_unique<MediaFoundationDecoder>();
  problem = decoder->Open(*platform_->library, clip);
  if (!problem.empty()) return nullptr;
  return decoder;
}

}  // namespace velmoravad
