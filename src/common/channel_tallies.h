// The channels of one output frame, counted by source as a run opens its
// endpoints: the application endpoints' (and how many endpoints there are),
// the live input's, and the two announcement channels. A frame holds at most
// 65535 channels, the announcement channels included; the endpoint that would
// push it past that is refused. The run and velmoravad-endpoints' verdict both
// count with this, so that they refuse the same endpoint.
//
// Threading and lifetime: a value, used by one thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/hresult.h"
#include "common/output_format.h"

namespace velmoravad {

// An endpoint's channels would take the frame past 65535 channels.
inline constexpr HRESULT kChannelCountOverflow =
    HresultFromWin32(ERROR_ARITHMETIC_OVERFLOW);  // 0x80070216

class ChannelTallies {
 public:
  // The most channels a frame holds.
  static constexpr std::uint32_t kFrameChannelsLimit = 0xFFFF;

  // Counts an application endpoint of `channels` channels; kChannelCountOverflow,
  // with nothing counted, when the frame would hold too many.
  HRESULT AddApplicationEndpoint(std::uint16_t channels) {
    if (!Fits(channels)) return kChannelCountOverflow;
    applicationChannels_ = static_cast<std::uint16_t>(applicationChannels_ + channels);
    ++applicationEndpoints_;
    return S_OK;
  }
  // Counts the live input, the same way.
  HRESULT AddLiveInput(std::uint16_t channels) {
    if (!Fits(channels)) return kChannelCountOverflow;
    liveInputChannels_ = channels;
    return S_OK;
  }

  std::size_t ApplicationEndpoints() const { return applicationEndpoints_; }
  std::uint16_t ApplicationChannels() const { return applicationChannels_; }
  std::uint16_t LiveInputChannels() const { return liveInputChannels_; }
  // The width of one output frame, in channels.
  std::uint32_t Total() const {
    return std::uint32_t{applicationChannels_} + liveInputChannels_ + kAnnouncementChannels;
  }

 private:
  bool Fits(std::uint16_t channels) const { return Total() + channels <= kFrameChannelsLimit; }

  std::size_t applicationEndpoints_ = 0;
  std::uint16_t applicationChannels_ = 0;
  std::uint16_t liveInputChannels_ = 0;
};

}  // namespace velmoravad
