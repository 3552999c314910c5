// Assembly of one output block: 480 frames, each holding every source's
// channels in list order (the endpoints, then the two announcement channels).
// Touches no system call, so it is the same on every platform and cheap to
// measure.
//
// Each source gives its oldest queued frames to the first frames of the block,
// one whole frame per output frame, and its channels hold zeros after those
// (an endpoint's also while it holds its audio for the start margin); frames
// beyond 480 stay queued for the next tick. Runs on the main thread, which
// owns the endpoints and their queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/frame_source.h"

namespace velmoravad {

// Fills `block`, kFramesPerTick frames of `frameChannels` samples (the channels
// of every source in `sources`), and removes what it used from the sources.
void AssembleBlock(const SourceList& sources, std::size_t frameChannels, std::int16_t* block);

}  // namespace velmoravad
