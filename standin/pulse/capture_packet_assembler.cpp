/*
 * Copies offered fragments into held_ and mirrors them in runs_ as merged stretches of data or
 * holes, so both always cover the same bytes in the same order. PacketFrames sizes the packet,
 * PacketIsSilent reads the oldest run, and Release drops that packet from both and clears any cut.
 */
#include "pulse/capture_packet_assembler.h"

#include <algorithm>

namespace standin {

CapturePacketAssembler::CapturePacketAssembler(std::size_t frameBytes, std::uint32_t packetFrames)
    : frameBytes_(frameBytes), packetFrames_(packetFrames) {}

std::uint32_t CapturePacketAssembler::PacketFrames() const {
  // Frame counts fit 32 bits: a shared stream holds at most a fragment and a
  // partial frame, and a fragment is bounded by the stream's 32-bit maxlength.
  const auto whole = static_cast<std::uint32_t>(held_.size() / frameBytes_);
  if (packetFrames_ == 0) return whole;
  // With 480-frame buffers and 4-byte frames, 2000 held bytes give 500 whole frames and so a
  // packet of 480; 1000 bytes give only cutFrames_, which is 0 until CutShort.
  return whole >= packetFrames_ ? packetFrames_ : cutFrames_;
}

bool CapturePacketAssembler::PacketIsSilent() const {
  const std::size_t bytes = std::size_t{PacketFrames()} * frameBytes_;
  // Offer merges adjacent runs of the same kind, so a packet made of holes alone lies wholly
  // within the front run.
  return bytes > 0 && runs_.front().hole && runs_.front().bytes >= bytes;
}

void CapturePacketAssembler::Offer(const void* data, std::size_t bytes) {
  if (bytes == 0) return;
  const auto* bytesIn = static_cast<const std::uint8_t*>(data);
  const bool hole = bytesIn == nullptr;
  if (hole) {
    held_.resize(held_.size() + bytes, 0);
  } else {
    held_.insert(held_.end(), bytesIn, bytesIn + bytes);
  }
  if (!runs_.empty() && runs_.back().hole == hole) {
    runs_.back().bytes += bytes;
  } else {
    runs_.push_back({bytes, hole});
  }
}

void CapturePacketAssembler::Release() {
  std::size_t bytes = std::size_t{PacketFrames()} * frameBytes_;
  cutFrames_ = 0;
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(bytes));
  while (bytes > 0) {
    Run& oldest = runs_.front();
    const std::size_t taken = std::min(bytes, oldest.bytes);
    oldest.bytes -= taken;
    bytes -= taken;
    if (oldest.bytes == 0) runs_.erase(runs_.begin());
  }
}

}  // namespace standin
