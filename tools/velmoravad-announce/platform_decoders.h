// The platform's decoders, made once by the program's entry and handed down:
// libsndfile on Linux (sndfile_decoder.cpp), Media Foundation's Source Reader
// on Windows (media_foundation_decoder.cpp), loaded when a clip first needs it.
//
// Threading and lifetime: used by the main thread; outlives every decoder it
// opens. On Windows it owns Media Foundation once started, and shuts it down.
#pragma once

#include <memory>

#include "velmoravad-announce/clip_decoder.h"

namespace velmoravad {

class PlatformDecoders final : public ClipDecoders {
 public:
  PlatformDecoders();
  PlatformDecoders(const PlatformDecoders&) = delete;
  PlatformDecoders& operator=(const PlatformDecoders&) = delete;
  ~PlatformDecoders();

  std::unique_ptr<ClipDecoder> Open(const EncodedClip& clip, std::string& problem) override;

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace velmoravad
