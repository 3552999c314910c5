// What the audio system delivered to one endpoint, block by block, as the
// shared-mode test build (stream_timing.h) records it for the streaming tiers
// under Wine: for each block, the frames the endpoint's packets brought since
// the block before, the frames queued when the block took its share, and the
// frames it took. Wine's driver moves each stream's audio on a thread of the
// stream's own, which a loaded machine can hold up alone: that endpoint runs
// dry for a tick or two while the others do not. The log tells such a silence,
// where nothing had come, from one of the program's own.
//
// A log records into storage made when it starts, so that a tick allocates
// nothing, up to kDeliveryLogBlocks blocks, and writes the lines
// "brought queued taken" to its file when it is destroyed. Every build can
// record; only the test build asks for logs (DeliveryLogPathFor).
//
// Threading: the aggregation loop's thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmoravad {

// The environment variable naming the directory of the test build's logs.
inline constexpr wchar_t kDeliveryLogDirectoryVariable[] = L"VELMORAVAD_TEST_DELIVERY_LOG_DIR";
// The blocks a log holds: five minutes of the stream.
inline constexpr std::size_t kDeliveryLogBlocks = 30'000;

class DeliveryLog {
 public:
  // Makes the storage (std::bad_alloc when it cannot); writes to `path`.
  explicit DeliveryLog(std::wstring path);
  DeliveryLog(const DeliveryLog&) = delete;
  DeliveryLog& operator=(const DeliveryLog&) = delete;
  // Writes the log; a file that cannot be written is left out.
  ~DeliveryLog();

  void NoteBrought(std::size_t frames) { brought_ += frames; }
  // What came before a discard (the startup flush) is no block's.
  void NoteDiscarded() { brought_ = 0; }
  // Ends a block that found `queued` frames and took `taken` of them.
  void NoteBlock(std::size_t queued, std::size_t taken);

  // The lines of the blocks recorded so far.
  std::string Text() const;

 private:
  struct Block {
    std::uint32_t brought;
    std::uint32_t queued;
    std::uint32_t taken;
  };

  std::wstring path_;
  std::vector<Block> blocks_;
  std::size_t brought_ = 0;
};

// Where the test build logs endpoint `endpointId`: a file named after the id
// (characters a file name cannot hold as '_') in the directory the
// environment names; empty when it names none.
std::wstring DeliveryLogPathFor(const std::wstring& endpointId);

}  // namespace velmoravad
