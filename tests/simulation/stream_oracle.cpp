/*
 * Each source is modelled as a queue of encoded frames. Arrived collects deliveries, and
 * CheckBlock takes them into the queue, where the one-second cap applies and the start-margin
 * state steps. It then works out how many frames the block owes from each source and compares
 * every sample with the frame pattern. At the first mismatch Explain words it, and Fail keeps that
 * first fault for Fault().
 */
#include "simulation/stream_oracle.h"

#include <algorithm>
#include <sstream>

#include "common/output_format.h"

namespace velmoravad::simulation {
namespace {

// The cap keeps one second of frames, the newest ones, per source.
constexpr std::size_t kCapFrames = kFramesPerSecond;
// Counts are microseconds (Ms divides by 1000). A tick beginning less than this after the one
// before it is a catch-up tick, not one the loop waited for.
constexpr SimulatedTime kBackToBack{5000};  // half a tick

double Ms(SimulatedTime time) { return static_cast<double>(time.count()) / 1000; }

}  // namespace

namespace {

// Mixes place and source so that neighbouring frames and different sources get unrelated hashes;
// the upper 32 bits are kept.
std::uint32_t FrameHash(std::size_t source, std::int64_t frame) {
  std::uint64_t mixed =
      static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull + source * 0xC2B2AE3D27D4EB4Full;
  mixed ^= mixed >> 29;
  mixed *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(mixed >> 32);
}

// Each channel is offset by a multiple of 40503 and cut to 16 bits. A 0 becomes 1, so no pattern
// sample equals silence and CheckColumn can tell audio from zeros.
std::int16_t ChannelOf(std::uint32_t frameHash, std::uint16_t channel) {
  const auto sample = static_cast<std::uint16_t>(frameHash + channel * 40503u);
  return static_cast<std::int16_t>(sample == 0 ? 1 : sample);
}

}  // namespace

void PatternFrame(std::size_t source, std::int64_t frame, std::uint16_t channels,
                  std::int16_t* samples) {
  const std::uint32_t hash = FrameHash(source, frame);
  for (std::uint16_t channel = 0; channel < channels; ++channel) {
    samples[channel] = ChannelOf(hash, channel);
  }
}

std::int16_t PatternSample(std::size_t source, std::int64_t frame, std::uint16_t channel) {
  return ChannelOf(FrameHash(source, frame), channel);
}

StreamOracle::StreamOracle(std::vector<Source> sources) {
  for (const Source& source : sources) {
    // Each model starts dry, with lastGiven -1 and no quiet ticks.
    models_.push_back(Model{source, {}, 0, {}, Start::kDry, -1, false});
    frameChannels_ += source.channels;
  }
}

void StreamOracle::Arrived(std::size_t source, std::int64_t first, std::size_t frames,
                           bool silent) {
  // Each frame is encoded as place * 2, plus 1 if silent. Frames 100 and 101 delivered silent
  // become 201 and 203. newestPacket keeps only the size of the latest delivery.
  std::vector<std::int64_t>& arrived = models_[source].arrived;
  models_[source].newestPacket = frames;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    arrived.push_back((first + static_cast<std::int64_t>(frame)) * 2 + (silent ? 1 : 0));
  }
}

void StreamOracle::TakeIn(Model& model, bool waitedFor) {
  if (model.start == Start::kHolding && waitedFor) model.start = Start::kGiving;
  // Audio that comes to a queue the last block emptied, after more quiet ticks
  // than a packet lasts and bringing less than those ticks owed, starts anew
  // after a pause; audio that only came late brings what it owes.
  const std::size_t brought = model.arrived.size();
  // After 3 quiet ticks, owed is 1440. With lastPacket 480 and 480 brought, 1440 ≥ 960 twice, so
  // the audio resumes; after 1 quiet tick, 480 < 960, and it only came late.
  const std::size_t owed = model.quietTicks * kFramesPerTick;
  const bool resumes = model.start == Start::kGiving && model.Queued() == 0 && brought > 0 &&
                       owed >= model.lastPacket + kFramesPerTick &&
                       owed >= model.lastPacket + brought;
  if (brought > 0) {
    model.quietTicks = 0;
    model.lastPacket = model.newestPacket;
  } else if (waitedFor) {
    ++model.quietTicks;
  }
  model.queue.insert(model.queue.end(), model.arrived.begin(), model.arrived.end());
  model.arrived.clear();
  // Over the cap, head skips forward so exactly the newest kCapFrames stay queued; the oldest are
  // the ones lost.
  if (model.Queued() > kCapFrames) model.head = model.queue.size() - kCapFrames;
  // Given-out frames are erased only once head passes the cap, so the vector is not shifted on
  // every block.
  if (model.head > kCapFrames) {
    model.queue.erase(model.queue.begin(),
                      model.queue.begin() + static_cast<std::ptrdiff_t>(model.head));
    model.head = 0;
  }
  // A source without a margin always gives; only margin sources move between dry and holding.
  if (!model.source.startMargin) {
    model.start = Start::kGiving;
  } else if ((model.start == Start::kDry && model.Queued() > 0) || resumes) {
    model.start = Start::kHolding;
  }
}

bool StreamOracle::CheckBlock(const std::int16_t* block, std::size_t samples,
                              SimulatedTime tickBegun) {
  ++blocks_;
  if (samples != frameChannels_ * kFramesPerTick) {
    return Fail("the output: block " + std::to_string(blocks_) + " holds " +
                std::to_string(samples) + " samples, not " +
                std::to_string(frameChannels_ * kFramesPerTick));
  }
  // The first check compares against the zero-initialised lastTickBegun_.
  const bool waitedFor = tickBegun - lastTickBegun_ >= kBackToBack;
  lastTickBegun_ = tickBegun;
  std::size_t offset = 0;
  for (std::size_t index = 0; index < models_.size(); ++index) {
    Model& model = models_[index];
    TakeIn(model, waitedFor);
    // Only a giving source owes frames, at most one tick's worth. A dry or holding source owes
    // none, so its whole column must be zeros.
    const std::size_t taken =
        model.start == Start::kGiving ? std::min<std::size_t>(kFramesPerTick, model.Queued()) : 0;
    if (!CheckColumn(model, index, block, frameChannels_, offset, taken)) {
      fault_ += " (the tick began " + std::to_string(Ms(tickBegun)) + " ms in)";
      return false;
    }
    // Decodes the place of the last frame given, whether it was silent or not.
    if (taken > 0) model.lastGiven = model.queue[model.head + taken - 1] / 2;
    model.head += taken;
    const bool full = taken == kFramesPerTick;
    // Set only on a change from a full block to a short one, not on each short block.
    model.ranDry = !full && model.full;
    model.full = full;
    // A short block sends a margin source back to dry, so its next audio is held again.
    if (model.source.startMargin && model.start == Start::kGiving && !full) {
      model.start = Start::kDry;
    }
    offset += model.source.channels;
  }
  return true;
}

bool StreamOracle::CheckColumn(const Model& model, std::size_t index, const std::int16_t* block,
                               std::size_t frameChannels, std::size_t offset, std::size_t taken) {
  const std::uint16_t channels = model.source.channels;
  for (std::size_t frame = 0; frame < kFramesPerTick; ++frame) {
    const std::int16_t* actual = block + frame * frameChannels + offset;
    // Past the taken frames the expected entry is 1, a silent frame, so those samples must be 0.
    const std::int64_t entry = frame < taken ? model.queue[model.head + frame] : 1;
    const bool silent = entry % 2 == 1;
    const std::uint32_t hash = silent ? 0 : FrameHash(index, entry / 2);
    for (std::uint16_t channel = 0; channel < channels; ++channel) {
      if (actual[channel] != (silent ? std::int16_t{0} : ChannelOf(hash, channel))) {
        return Fail(Explain(model, index, actual, frame, taken));
      }
    }
  }
  return true;
}

std::string StreamOracle::Explain(const Model& model, std::size_t index, const std::int16_t* frame,
                                  std::size_t due, std::size_t taken) const {
  std::ostringstream text;
  text << "block " << blocks_ << ", frame " << due << ", source " << index << " ("
       << (model.source.startMargin ? "endpoint" : "announcements") << ", " << model.source.channels
       << " ch, " << model.Queued() << " frames queued, "
       << (model.start == Start::kHolding  ? "holding"
           : model.start == Start::kGiving ? "giving"
                                           : "dry")
       << "): ";
  // Which frame came out, if any: a place near the ones this source has had.
  std::int64_t found = -2;
  // The search for the frame that did come out runs from one second before the last frame given up
  // to the newest queued. found stays -2 if no place matches.
  const std::int64_t newest = model.queue.empty() ? model.lastGiven : model.queue.back() / 2;
  for (std::int64_t place = std::max<std::int64_t>(0, model.lastGiven - 48000);
       place <= newest && found == -2; ++place) {
    bool same = true;
    for (std::uint16_t channel = 0; channel < model.source.channels && same; ++channel) {
      same = frame[channel] == PatternSample(index, place, channel);
    }
    if (same) found = place;
  }
  bool silence = true;
  for (std::uint16_t channel = 0; channel < model.source.channels; ++channel) {
    silence = silence && frame[channel] == 0;
  }
  // Inside the taken frames, the fault is told apart in this order: silence, a repeat, a skip,
  // mixed channels, then an unknown frame. Past them, audio came while held or beyond what was
  // queued.
  if (due < taken) {
    const std::int64_t place = model.queue[model.head + due] / 2;
    if (silence) {
      text << "nothing withheld: silence where frame " << place << " was free to go (" << taken
           << " of the block due)";
    } else if (found >= 0 && found < place) {
      text << "once, in order: frame " << found << " again where frame " << place << " was due";
    } else if (found > place) {
      text << "nothing lost: frame " << found << " where frame " << place
           << " was due, the frames between skipped";
    } else if (PatternSample(index, place, 0) == frame[0]) {
      text << "untorn: frame " << place << " came out with channels of another";
    } else {
      text << "in order: a frame never delivered where frame " << place << " was due";
    }
  } else if (model.start == Start::kHolding) {
    text << "the start margin: frame " << found << " given while held (it came to a dry queue, "
         << "and this tick follows the one before it back to back)";
  } else {
    text << "once: frame " << found << " given after the " << taken << " queued";
  }
  return text.str();
}

// Only the first fault is kept; later calls still return false.
bool StreamOracle::Fail(std::string fault) {
  if (fault_.empty()) fault_ = std::move(fault);
  return false;
}

}  // namespace velmoravad::simulation
