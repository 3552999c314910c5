// The texts a run writes, in one place for the aggregator and for
// velmoravad-endpoints, which tells what a run would write: the status lines
// and the failure report, labelled by the run's step, on standard error, and
// the channel layout on standard output. Every status line is one line: names
// and ids go out as UTF-8, bare, except that each C0 control character and DEL
// in them is written as \x and two upper-case hexadecimal digits, so that no
// name can end a line or forge another one.
//
// Lines without names are formatted without allocating; the name lines allocate
// and throw std::bad_alloc when memory runs out, inside the step that prints
// them. Pure text: nothing here touches a stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hresult.h"
#include "common/channel_tallies.h"

namespace velmoravad {

// The steps of a run, in the order it takes them; a failure report names the
// step that failed.
enum class RunStep {
  kComInitialization,
  kEndpointEnumeration,
  kEndpointInitialization,
  kLiveInputLookup,
  kLiveInputInitialization,
  kBinaryMode,
  kCaptureStart,
  kStartupFlush,
  kCaptureRead,
};

// The step's label in the failure report, such as "Capture read".
const char* RunStepLabel(RunStep step);

// "<label> failed: 0x<code>\n", the one report of a failed run.
inline FailureReport StepFailure(RunStep step, HRESULT result) {
  return FailureReport(RunStepLabel(step), result);
}

inline constexpr char kLiveInputConflictLine[] =
    "Live input cannot be a VelmoraDSP application endpoint.\n";
inline constexpr char kStoppedLine[] = "aggregate_stopped reason=stdout_closed\n";

// `text` as UTF-8 with every C0 control character and DEL written as \xHH.
std::string EscapedForStatusLine(std::wstring_view text);

// "slot=%d channels=%u name=%ls id=%ls\n"
std::string FormatApplicationEndpointLine(std::int32_t slot, std::uint16_t channels,
                                          std::wstring_view name, std::wstring_view id);
// "live_input channels=%u name=%ls id=%ls\n"
std::string FormatLiveInputLine(std::uint16_t channels, std::wstring_view name,
                                std::wstring_view id);

// A line of at most a few hundred characters, put together in place.
class FixedLine {
 public:
  std::string_view Text() const { return {text_, length_}; }

  FixedLine& operator<<(std::string_view text);
  FixedLine& operator<<(std::uint64_t number);

 private:
  char text_[256] = {};
  std::size_t length_ = 0;
};

// The one-line JSON description of the channel layout.
struct ChannelLayoutLine : FixedLine {
  explicit ChannelLayoutLine(const ChannelTallies& tallies);
};
// "aggregate_flushed milliseconds=%lu\n"
struct FlushedLine : FixedLine {
  explicit FlushedLine(std::uint64_t milliseconds);
};
// "aggregate_running endpoints=%zu application_channels=%u live_input_channels=%u
// announcement_channels=%u channels=%u sample_rate=%u\n"
struct RunningLine : FixedLine {
  explicit RunningLine(const ChannelTallies& tallies);
};

}  // namespace velmoravad
