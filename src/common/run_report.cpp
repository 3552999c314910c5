/*
 * Names each run step and builds the status lines the run reports. Endpoint lines are built as
 * std::string, with name and id escaped so that no control character reaches the output. The
 * channel layout, flush and running lines are built in FixedLine's own buffer, where text that
 * does not fit is cut off rather than growing the buffer.
 */
#include "common/run_report.h"

#include <algorithm>
#include <charconv>

#include "base/text_encoding.h"

namespace velmoravad {
namespace {

// Both endpoint lines end with this tail, so every one of them closes with its newline.
std::string NameAndId(std::wstring_view name, std::wstring_view id) {
  return " name=" + EscapedForStatusLine(name) + " id=" + EscapedForStatusLine(id) + "\n";
}

// The C0 controls and DEL.
bool IsControlCharacter(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

const char* RunStepLabel(RunStep step) {
  switch (step) {
    case RunStep::kComInitialization:
      return "CoInitializeEx";
    case RunStep::kEndpointEnumeration:
      return "VelmoraDSP endpoint enumeration";
    case RunStep::kEndpointInitialization:
      return "Capture endpoint initialization";
    case RunStep::kLiveInputLookup:
      return "Live input endpoint lookup";
    case RunStep::kLiveInputInitialization:
      return "Live input initialization";
    case RunStep::kBinaryMode:
      return "stdout binary mode";
    case RunStep::kCaptureStart:
      return "Capture start";
    case RunStep::kStartupFlush:
      return "Capture startup flush";
    case RunStep::kCaptureRead:
      return "Capture read";
  }
  // Reached only for a value outside the enumerators.
  return "Run";
}

std::string EscapedForStatusLine(std::wstring_view text) {
  // UTF-8 encodes nothing but these characters themselves with bytes below 0x20
  // or 0x7F, so the escape can work on the encoded bytes.
  const std::string utf8 = WideToUtf8(text);
  std::string escaped;
  // The escaped text is at least as long as the input; each escape adds three bytes.
  escaped.reserve(utf8.size());
  for (const char character : utf8) {
    const auto byte = static_cast<unsigned char>(character);
    if (IsControlCharacter(byte)) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      escaped += "\\x";
      // The high nibble, then the low: a newline (0x0A) becomes the four characters \x0A, so a
      // name cannot break its line.
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0xF];
    } else {
      escaped += character;
    }
  }
  return escaped;
}

std::string FormatApplicationEndpointLine(std::int32_t slot, std::uint16_t channels,
                                          std::wstring_view name, std::wstring_view id) {
  // Slot 3 with 2 channels gives "slot=3 channels=2 name=... id=...", then the newline.
  return "slot=" + std::to_string(slot) + " channels=" + std::to_string(channels) +
         NameAndId(name, id);
}

std::string FormatLiveInputLine(std::uint16_t channels, std::wstring_view name,
                                std::wstring_view id) {
  return "live_input channels=" + std::to_string(channels) + NameAndId(name, id);
}

FixedLine& FixedLine::operator<<(std::string_view text) {
  // The text is cut to the room left, so length_ never passes the buffer's size and the rest of an
  // over-long line is dropped.
  const std::size_t room = sizeof text_ - length_;
  const std::size_t taken = std::min(text.size(), room);
  std::copy_n(text.data(), taken, text_ + length_);
  length_ += taken;
  return *this;
}

FixedLine& FixedLine::operator<<(std::uint64_t number) {
  // to_chars writes the whole number or fails with nothing taken; on failure length_ stays as it
  // was, so a number is never left half written.
  const std::to_chars_result result = std::to_chars(text_ + length_, text_ + sizeof text_, number);
  if (result.ec == std::errc()) length_ = static_cast<std::size_t>(result.ptr - text_);
  return *this;
}

// "channels" is Total(), which includes the announcement channels, while the three channel fields
// after it are the parts of that sum.
ChannelLayoutLine::ChannelLayoutLine(const ChannelTallies& tallies) {
  *this << "{\"endpoints\":" << tallies.ApplicationEndpoints()
        << ",\"channels\":" << tallies.Total()
        << ",\"applicationChannels\":" << tallies.ApplicationChannels()
        << ",\"liveInputChannels\":" << tallies.LiveInputChannels()
        << ",\"announcementChannels\":" << kAnnouncementChannels
        << ",\"sampleRate\":" << kFramesPerSecond << ",\"format\":\"S16LE\"}\n";
}

FlushedLine::FlushedLine(std::uint64_t milliseconds) {
  *this << "aggregate_flushed milliseconds=" << milliseconds << "\n";
}

// The same counts as the layout line, as key=value pairs.
RunningLine::RunningLine(const ChannelTallies& tallies) {
  *this << "aggregate_running endpoints=" << tallies.ApplicationEndpoints()
        << " application_channels=" << tallies.ApplicationChannels()
        << " live_input_channels=" << tallies.LiveInputChannels()
        << " announcement_channels=" << kAnnouncementChannels << " channels=" << tallies.Total()
        << " sample_rate=" << kFramesPerSecond << "\n";
}

}  // namespace velmoravad
