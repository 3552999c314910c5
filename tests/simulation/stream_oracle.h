// What a listener and a reader of the stream rely on, checked block by block:
// a model of every source's queue, fed with what the source's audio system or
// writer delivered, says exactly what each source's channels of each block
// must hold.
//
// - In order, untorn, once, nothing lost: a source's channels carry its
//   oldest queued frames, whole, each once, in delivery order; a frame is lost
//   only to the one-second cap (newest 48000 frames kept) or before delivery.
// - Nothing withheld: a source gives every queued frame it may give, up to
//   480, and zeros only after them. All it may not give is the audio that came
//   to a dry queue (at the start, or after a tick it could not fill), or to a
//   queue the last tick emptied after its device paused (nothing came in more
//   waited-for ticks than a packet lasts, and then less than they owed), until the
//   next tick the loop waited for (one that begins at least half a tick after
//   the tick before it, not one of a catch-up's back-to-back ticks); so a frame
//   leaves at the latest with that tick, unless older frames fill the blocks
//   before.
// - The start margin is kept: that audio is held that long, no shorter (no
//   click while a queue fills), once per start of audio (latency never adds
//   up). The announcement channels have no margin.
// - The output itself: one block per tick of every source's channels.
//
// Frames carry a pattern that names their source, their place in its stream
// and their channel, so a wrong frame is told apart from the right one.
//
// Threading: used by the simulation's main thread only; Arrived may be called
// while the pipe thread is held (the simulation runs them in lock-step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simulation/scenario.h"

namespace velmoravad::simulation {

// The `channels` samples of frame `frame` (its place in the source's stream)
// of source `source`, none of them 0; PatternSample is one of them.
void PatternFrame(std::size_t source, std::int64_t frame, std::uint16_t channels,
                  std::int16_t* samples);
std::int16_t PatternSample(std::size_t source, std::int64_t frame, std::uint16_t channel);

class StreamOracle {
 public:
  struct Source {
    std::uint16_t channels;
    bool startMargin;  // a capture endpoint's; the announcement source has none
  };
  explicit StreamOracle(std::vector<Source> sources);

  // Frames `first`..`first + frames - 1` of source `source` were delivered to
  // it, as zeros when `silent`; they go out from the next block on.
  void Arrived(std::size_t source, std::int64_t first, std::size_t frames, bool silent);

  // Checks the block of `samples` samples written by the tick that began at
  // `tickBegun`. False at the first fault, which Fault() then describes.
  bool CheckBlock(const std::int16_t* block, std::size_t samples, SimulatedTime tickBegun);

  const std::string& Fault() const { return fault_; }
  std::size_t Blocks() const { return blocks_; }
  // Of the last block checked: whether source `source` ran dry in it (gave
  // fewer frames than the block holds, after a block it filled), and the place
  // of the newest frame it has given (-1 before the first).
  bool RanDry(std::size_t source) const { return models_[source].ranDry; }
  std::int64_t LastGiven(std::size_t source) const { return models_[source].lastGiven; }

 private:
  enum class Start { kDry, kHolding, kGiving };
  struct Model {
    Source source;
    // Frames as place * 2, plus 1 for a silent one; oldest first.
    std::vector<std::int64_t> queue;
    std::size_t head = 0;
    std::vector<std::int64_t> arrived;  // since the last block
    Start start = Start::kDry;
    std::int64_t lastGiven = -1;   // the place of the newest frame given
    bool full = false;             // the last block: it gave all 480 frames
    bool ranDry = false;           // in the last block, after a full one
    std::size_t newestPacket = 0;  // frames of the newest delivery
    std::size_t lastPacket = 0;    // of the newest delivery before this block's
    std::size_t quietTicks = 0;    // waited-for ticks since it came
    std::size_t Queued() const { return queue.size() - head; }
  };

  // Takes in what arrived, with the cap, and the margin's state in a tick that
  // the loop waited for, or not.
  static void TakeIn(Model& model, bool waitedFor);
  // Checks the model's channels of `block`, which start at `offset`; `taken`
  // frames are due from the queue.
  bool CheckColumn(const Model& model, std::size_t index, const std::int16_t* block,
                   std::size_t frameChannels, std::size_t offset, std::size_t taken);
  // Words for a frame that came out where another was due.
  std::string Explain(const Model& model, std::size_t index, const std::int16_t* frame,
                      std::size_t due, std::size_t taken) const;
  bool Fail(std::string fault);

  std::vector<Model> models_;
  std::size_t frameChannels_ = 0;
  std::size_t blocks_ = 0;
  SimulatedTime lastTickBegun_{};  // the loop's first reading of its clock, then each tick's
  std::string fault_;
};

}  // namespace velmoravad::simulation
