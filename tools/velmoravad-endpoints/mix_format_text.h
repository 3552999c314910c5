// A wave format in words, as the check shows an endpoint's own mix format when
// the endpoint refuses the requested one: "32-bit float, 44100 Hz, 2 channels".
#pragma once

#include "capture/capture_endpoint.h"
#include "capture/core_audio.h"

#include <string>

namespace velmoravad {

std::string DescribeWaveFormat(const WAVEFORMATEX& format);

// The mix format of an opened endpoint in words; empty when it cannot be read.
std::string DescribeMixFormat(const CaptureEndpoint& endpoint);

}  // namespace velmoravad
