// The Windows decoders: Media Foundation's Source Reader over a byte stream on
// the file (or a pipe's bytes in memory), the source resolver trying every
// handler whatever the file's name, asked for float (or else PCM) at the clip's
// own rate and channels, which it gives without a converter. An MP3's encoder
// delay and padding, which it keeps, are trimmed by the file's LAME header.
// Media Foundation is loaded when a clip first needs it, not imported, so that
// the .exe starts where it is absent (Windows N editions, a Wine without
// GStreamer); its GUIDs are static data (mfuuid).
#include <windows.h>
// windows.h must come first.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <cstring>

#include "base/com_ptr.h"
#include "base/prop_variant.h"
#include "velmoravad-announce/clip_converter.h"
#include "base/com_scope.h"
#include "velmoravad-announce/library_handle.h"
#include "velmoravad-announce/mp3_gapless.h"

namespace velmoravad {
namespace {

constexpr DWORD kAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

void ReleaseModule(HMODULE module) { FreeLibrary(module); }

// Media Foundation once loaded and started: the two modules, the thread's COM
// and MFStartup, undone when it goes, after every object of it.
class MediaFoundationLibrary {
 public:
  // Loads and starts it, or says why it cannot.
  static ClipError Load(std::unique_ptr<MediaFoundationLibrary>& library);
  ~MediaFoundationLibrary() {
    if (shutdown_ != nullptr) shutdown_();
  }

  HRESULT(WINAPI* createMediaType)(IMFMediaType** type) = nullptr;
  HRESULT(WINAPI* createSourceResolver)(IMFSourceResolver** resolver) = nullptr;
  HRESULT(WINAPI* createByteStreamOnStream)(IStream* stream, IMFByteStream** byteStream) = nullptr;
  HRESULT(WINAPI* createSourceReaderFromMediaSource)
  (IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader) = nullptr;

 private:
  // The modules stay until COM has gone, which may still call into them.
  LibraryHandle<HINSTANCE__, ReleaseModule> platform_;   // mfplat.dll
  LibraryHandle<HINSTANCE__, ReleaseModule> readWrite_;  // mfreadwrite.dll
  PlatformComLibrary com_;
  ComScope comScope_{com_};
  HRESULT(WINAPI* shutdown_)() = nullptr;  // MFShutdown, once MFStartup succeeded
};

// GetProcAddress's result as the function type of `target`.
template <class Function>
bool Find(HMODULE module, const char* name, Function& target) {
  target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return target != nullptr;
}

ClipError MediaFoundationLibrary::Load(std::unique_ptr<MediaFoundationLibrary>& library) {
  auto loaded = std::make_unique<MediaFoundationLibrary>();
  loaded->platform_.reset(LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (loaded->platform_) {
    loaded->readWrite_.reset(
        LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  }
  if (!loaded->readWrite_) return WindowsError("Media Foundation is not installed", GetLastError());
  HRESULT(WINAPI * startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI * shutdown)() = nullptr;
  HMODULE platform = loaded->platform_.get();
  if (!Find(platform, "MFStartup", startup) || !Find(platform, "MFShutdown", shutdown) ||
      !Find(platform, "MFCreateMediaType", loaded->createMediaType) ||
      !Find(platform, "MFCreateSourceResolver", loaded->createSourceResolver) ||
      !Find(platform, "MFCreateMFByteStreamOnStream", loaded->createByteStreamOnStream) ||
      !Find(loaded->readWrite_.get(), "MFCreateSourceReaderFromMediaSource",
            loaded->createSourceReaderFromMediaSource)) {
    return WindowsError("Media Foundation is not installed whole", GetLastError());
  }
  if (const HRESULT result = startup(MF_VERSION, MFSTARTUP_NOSOCKET); FAILED(result)) {
    return HresultError("Media Foundation did not start", result);
  }
  loaded->shutdown_ = shutdown;
  library = std::move(loaded);
  return NoError();
}
constexpr std::uint64_t kHundredNanosecondsPerSecond = 10000000;

// Media Foundation's own name of a subtype.
std::string CodecOf(const GUID& subtype, UINT32 bits) {
  const std::pair<const GUID*, const char*> kNames[] = {
      {&MFAudioFormat_MP3, "MP3"},   {&MFAudioFormat_MPEG, "MPEG audio"},
      {&MFAudioFormat_AAC, "AAC"},   {&MFAudioFormat_FLAC, "FLAC"},
      {&MFAudioFormat_ALAC, "ALAC"}, {&MFAudioFormat_Opus, "Opus"}};
  for (const auto& [known, name] : kNames) {
    if (subtype == *known) return name;
  }
  const std::string size = std::to_string(bits) + "-bit";
  if (subtype == MFAudioFormat_PCM) return "PCM " + size;
  if (subtype == MFAudioFormat_Float) return "float " + size;
  return "format " + std::to_string(subtype.Data1);
}

class MediaFoundationDecoder final : public ClipDecoder {
 public:
  ClipError Open(MediaFoundationLibrary& library, const EncodedClip& clip);

  const AudioFormat& Format() const override { return format_; }
  ClipError Next(std::vector<float>& block) override;

 private:
  HRESULT OpenReader(MediaFoundationLibrary& library, const EncodedClip& clip);
  HRESULT ChooseType(MediaFoundationLibrary& library);
  // The current type's rate, channels and sample form.
  ClipError ReadType();
  // The clip's length as the reader says it, and the trim of an MP3 that it
  // does not make gapless itself.
  void ReadLength(ByteSource& source);
  // The next sample's frames, trimmed; empty at the end.
  ClipError ReadBlock(std::vector<float>& block);

  ComPtr<IMFSourceReader> reader_;
  AudioFormat format_;
  SampleKind kind_ = SampleKind::kFloat32;
  std::optional<EdgeTrim> trim_;
  std::vector<float> first_;  // the first block, read to learn the type
  bool ended_ = false;
  bool handedOut_ = false;  // frames have gone out
};

ClipError MediaFoundationDecoder::Open(MediaFoundationLibrary& library, const EncodedClip& clip) {
  if (const HRESULT result = OpenReader(library, clip); FAILED(result)) {
    std::uint8_t head[4] = {};
    std::size_t got = 0;
    const bool ogg = clip.source.SeekTo(0) && !clip.source.Read(head, 4, got) &&
                     std::memcmp(head, "OggS", 4) == 0;
    return HresultError(ogg ? "Ogg needs the Web Media Extensions on Windows" : "not an audio file",
                        result);
  }
  HRESULT result = ChooseType(library);
  if (FAILED(result)) return HresultError("its audio cannot be decoded here", result);
  if (ClipError error = ReadType()) return error;
  ReadLength(clip.source);
  // The first sample may change the type (HE-AAC tells its full rate then).
  return ReadBlock(first_);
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

HRESULT MediaFoundationDecoder::ChooseType(MediaFoundationLibrary& library) {
  HRESULT result = reader_->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
  if (SUCCEEDED(result)) result = reader_->SetStreamSelection(kAudio, TRUE);
  ComPtr<IMFMediaType> native;
  if (SUCCEEDED(result)) result = reader_->GetNativeMediaType(kAudio, 0, native.Receive());
  if (FAILED(result)) return result;
  GUID subtype = GUID_NULL;
  native->GetGUID(MF_MT_SUBTYPE, &subtype);
  format_.codec =
      CodecOf(subtype, MFGetAttributeUINT32(native.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0));
  // Float first: a quiet clip under a gain keeps the precision 16 bits lose.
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

ClipError MediaFoundationDecoder::ReadType() {
  ComPtr<IMFMediaType> current;
  if (const HRESULT result = reader_->GetCurrentMediaType(kAudio, current.Receive());
      FAILED(result)) {
    return HresultError("its audio cannot be decoded here", result);
  }
  GUID subtype = GUID_NULL;
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  const UINT32 bits = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
  const UINT32 channels = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0);
  format_.framesPerSecond = MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
  format_.speakers =
      SpeakersOfMask(MFGetAttributeUINT32(current.Get(), MF_MT_AUDIO_CHANNEL_MASK, 0), channels);
  if (subtype == MFAudioFormat_Float && bits == 32) {
    kind_ = SampleKind::kFloat32;
  } else if (subtype == MFAudioFormat_PCM && bits % 8 == 0 && bits >= 8 && bits <= 32) {
    kind_ = static_cast<SampleKind>(bits / 8 - 1);  // 8-bit unsigned, 16, 24, 32-bit signed
  } else {
    return HresultError("Media Foundation gives its audio in a form not taken here",
                        MF_E_INVALIDMEDIATYPE);
  }
  // A type of no channel or no rate is refused before anything divides by it.
  return CheckFormat(format_);
}

void MediaFoundationDecoder::ReadLength(ByteSource& source) {
  PropVariant duration;
  if (SUCCEEDED(reader_->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION,
                                                  duration.Receive())) &&
      duration.Get().vt == VT_UI8) {
    format_.frames =
        duration.Get().uhVal.QuadPart * format_.framesPerSecond / kHundredNanosecondsPerSecond;
  }
  const std::optional<Mp3Gapless> gapless = ReadMp3Gapless(source);
  if (!gapless || (format_.frames && DecoderTrims(*gapless, *format_.frames))) return;
  format_.frames = gapless->decodedFrames - gapless->startFrames - gapless->endFrames;
  trim_.emplace(gapless->startFrames, *format_.frames, format_.speakers.size());
}

ClipError MediaFoundationDecoder::Next(std::vector<float>& block) {
  if (!first_.empty()) {
    block.swap(first_);
    first_.clear();
  } else if (ClipError error = ReadBlock(block)) {
    return error;
  }
  handedOut_ = handedOut_ || !block.empty();
  return NoError();
}

ClipError MediaFoundationDecoder::ReadBlock(std::vector<float>& block) {
  block.clear();
  while (block.empty() && !ended_) {
    DWORD flags = 0;
    ComPtr<IMFSample> sample;
    const HRESULT result =
        reader_->ReadSample(kAudio, 0, nullptr, &flags, nullptr, sample.Receive());
    if (FAILED(result)) return HresultError("Media Foundation failed", result);
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      const AudioFormat before = format_;
      if (ClipError error = ReadType()) return error;
      // The converter is made for one rate and layout once frames have gone out.
      if (handedOut_ && (before.framesPerSecond != format_.framesPerSecond ||
                         before.speakers.size() != format_.speakers.size())) {
        return {"its rate or channels changed mid-clip", ""};
      }
    }
    ended_ = (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0;
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT taken = sample ? sample->ConvertToContiguousBuffer(buffer.Receive()) : S_OK;
    if (sample && SUCCEEDED(taken)) taken = buffer->Lock(&data, nullptr, &length);
    if (FAILED(taken)) return HresultError("Media Foundation failed", taken);
    const std::size_t channels = format_.speakers.size();
    block.resize(length / BytesPerSample(kind_) / channels * channels);
    ToFloats(data, kind_, block.size(), block.data());
    if (data != nullptr) buffer->Unlock();
    if (trim_) trim_->Apply(block);
  }
  return NoError();
}

// Loads Media Foundation when a clip first needs it.
class MediaFoundationDecoders final : public ClipDecoders {
 public:
  ClipError Open(const EncodedClip& clip, std::unique_ptr<ClipDecoder>& decoder) override {
    if (!library_ && !problem_) problem_ = MediaFoundationLibrary::Load(library_);
    if (!library_) return problem_;
    auto mediaFoundation = std::make_unique<MediaFoundationDecoder>();
    if (ClipError error = mediaFoundation->Open(*library_, clip)) return error;
    decoder = std::move(mediaFoundation);
    return NoError();
  }

 private:
  std::unique_ptr<MediaFoundationLibrary> library_;
  ClipError problem_;  // why it could not be loaded, once tried
};

}  // namespace

std::unique_ptr<ClipDecoders> MakePlatformDecoders() {
  return std::make_unique<MediaFoundationDecoders>();
}

}  // namespace velmoravad
