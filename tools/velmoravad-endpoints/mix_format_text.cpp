/*
 * Describes a wave format in words. AsExtensible decides whether the extensible fields may be
 * read, SampleFormatTag reduces an extensible subtype to a plain tag when it has one, and
 * DescribeWaveFormat joins valid bits, sample kind, rate and channels. DescribeMixFormat returns
 * an empty string when the mix format cannot be read, and the advice then adds nothing.
 */
#include "velmoravad-endpoints/mix_format_text.h"

#include <cstdio>
#include <cstring>

#include "base/co_task_mem_ptr.h"
#include "base/hresult.h"

namespace velmoravad {
namespace {

constexpr WORD kExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

const WAVEFORMATEXTENSIBLE* AsExtensible(const WAVEFORMATEX& format) {
  // An extensible tag whose cbSize is too small for the extensible fields is read as a plain
  // WAVEFORMATEX, so no bytes past the declared size are touched.
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < kExtensibleExtraBytes) {
    return nullptr;
  }
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(&format);
}

// The plain format tag of the samples. An extensible format's subtype for a
// plain tag is the PCM subtype with the tag in place of its first field.
WORD SampleFormatTag(const WAVEFORMATEX& format) {
  const WAVEFORMATEXTENSIBLE* extensible = AsExtensible(format);
  if (extensible == nullptr) return format.wFormatTag;
  const GUID& subtype = extensible->SubFormat;
  const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
  // Data1 must fit in 16 bits to become a tag. Any other subtype is reported under the extensible
  // tag itself.
  const bool plainTag = subtype.Data1 <= 0xFFFF && subtype.Data2 == pcm.Data2 &&
                        subtype.Data3 == pcm.Data3 &&
                        std::memcmp(subtype.Data4, pcm.Data4, sizeof pcm.Data4) == 0;
  return plainTag ? static_cast<WORD>(subtype.Data1) : WAVE_FORMAT_EXTENSIBLE;
}

std::string SampleKind(WORD tag) {
  if (tag == WAVE_FORMAT_PCM) return "PCM";
  if (tag == WAVE_FORMAT_IEEE_FLOAT) return "float";
  // A WORD prints as at most four hex digits, so the text always fits this buffer.
  char text[sizeof "format 0x1234"];
  std::snprintf(text, sizeof text, "format 0x%04X", static_cast<unsigned>(tag));
  return text;
}

}  // namespace

std::string DescribeWaveFormat(const WAVEFORMATEX& format) {
  const WAVEFORMATEXTENSIBLE* extensible = AsExtensible(format);
  const WORD containerBits = format.wBitsPerSample;
  // A valid-bits field of zero falls back to the container size. For example, 24 valid bits in
  // 32-bit containers gives "24-bit PCM in 32-bit samples, 48000 Hz, 2 channels".
  const WORD validBits = extensible != nullptr && extensible->Samples.wValidBitsPerSample != 0
                             ? extensible->Samples.wValidBitsPerSample
                             : containerBits;
  std::string text = std::to_string(validBits) + "-bit " + SampleKind(SampleFormatTag(format));
  if (validBits != containerBits) text += " in " + std::to_string(containerBits) + "-bit samples";
  text += ", " + std::to_string(format.nSamplesPerSec) + " Hz, " +
          std::to_string(format.nChannels) + (format.nChannels == 1 ? " channel" : " channels");
  return text;
}

std::string DescribeMixFormat(const CaptureEndpoint& endpoint) {
  CoTaskMemPtr<WAVEFORMATEX> mixFormat;
  const HRESULT result = endpoint.GetMixFormat(mixFormat);
  if (Failed(result) || !mixFormat) return {};
  return DescribeWaveFormat(*mixFormat);
}

}  // namespace velmoravad
