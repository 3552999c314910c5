// One run of velmoravad-endpoints: the command line, COM, the survey, and the
// table (or with --json the JSON document) on standard output.
//
// Threading: runs on the calling thread, which it joins to COM's multithreaded
// apartment and leaves again before returning; nothing outlives the call.
#pragma once

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/standard_streams.h"
#include "capture/audio_system.h"

namespace velmoravad {

inline constexpr char kEndpointsUsageLine[] =
    "Usage: velmoravad-endpoints [--json] | --help | --version\n";

// `arguments` are those after the program's own name; the survey reaches the
// endpoints through `audioSystem`. Returns kExitSuccess when
// a run would open every application endpoint, kExitFailure when it would not
// (or the survey itself failed), kExitRefused for the usage line.
int RunEndpoints(const std::vector<std::wstring>& arguments, const StandardStreams& streams,
                 AudioSystem& audioSystem);

}  // namespace velmoravad
