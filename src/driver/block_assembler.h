// Assembly of one output block: 480 frames, each holding every endpoint's
// channels in list order and then the two announcement channels. Touches no
// system call, so it is the same on every platform and cheap to measure.
//
// Every source, an endpoint or the announcement source, has the one shape of a
// FrameSource: it gives its oldest queued frames to the first frames of the
// block, one whole frame per output frame, and its channels hold zeros after
// those (an endpoint's also while its first packet is held back for the start
// margin); frames beyond 480 stay queued for the next tick. A missing
// announcement source gives zeros. Runs on the main thread, which owns the
// endpoints and their queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/endpoint_discovery.h"
#include "common/frame_source.h"

namespace velmoravad {

// Fills `block`, kFramesPerTick frames of `frameChannels` samples (the channels
// of every endpoint plus the two announcement channels), and removes what it
// used from the queues. `announcements` may be null.
void AssembleBlock(EndpointList& endpoints, FrameSource* announcements, std::size_t frameChannels,
                   std::int16_t* block);

}  // namespace velmoravad
