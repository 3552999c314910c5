// Turns the fragments of a PulseAudio record stream into capture packets of whole
// frames. Every fragment is copied, so that the record stream can drop it at
// once: a fragment still held is a block of the server's shared memory, and when
// the connection dies libpulse waits until every such block is given back, which
// would hang every later call. A hole (no data, only a length) becomes zeros, and
// a packet made of holes alone is silent.
//
// A shared stream's packet is what the fragments offered since the last packet
// complete: the record stream offers one at a time, so a packet is a fragment's
// whole frames. An exclusive stream's packets are its whole buffer, a fixed
// number of frames, as Windows hands them out: fragments gather until a buffer
// is full, and what is beyond it waits for the next; a buffer can be cut short
// (when its source has stopped). Either way a partial frame waits for the next
// fragment, so no caller ever sees part of a frame.
// Touches no libpulse state: the record stream peeks and drops for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

class CapturePacketAssembler {
 public:
  // `packetFrames` 0: packets of whatever whole frames are held (shared);
  // otherwise packets of exactly that many frames (exclusive).
  CapturePacketAssembler(std::size_t frameBytes, std::uint32_t packetFrames);

  bool HasPacket() const { return PacketFrames() > 0; }
  // The frames of a whole exclusive buffer; 0 for a shared stream's packets.
  std::uint32_t FullPacketFrames() const { return packetFrames_; }
  std::uint32_t PacketFrames() const;
  bool PacketIsSilent() const;
  // PacketFrames() × frame size readable bytes, valid until the next Offer or
  // Release; zeros where they came from holes.
  const std::uint8_t* PacketData() const { return held_.data(); }

  // Offers the next fragment, which is copied; `data` null is a hole of `bytes`
  // bytes. A fragment that completes no packet leaves HasPacket false.
  void Offer(const void* data, std::size_t bytes);

  // Makes the whole frames held now a packet, should they be fewer than a
  // buffer (what comes later waits for the next).
  void CutShort() { cutFrames_ = static_cast<std::uint32_t>(held_.size() / frameBytes_); }

  // Ends the packet; what is held beyond it stays for the next.
  void Release();

 private:
  struct Run {
    std::size_t bytes;
    bool hole;
  };

  const std::size_t frameBytes_;
  const std::uint32_t packetFrames_;
  std::vector<std::uint8_t> held_;  // offered and not yet released, oldest first
  std::vector<Run> runs_;           // held_ as runs of data and of holes, oldest first
  std::uint32_t cutFrames_ = 0;     // of a buffer cut short; 0 when none is
};

}  // namespace standin
