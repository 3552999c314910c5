// The private PulseAudio (or PipeWire) server a test runs against, reached
// through the scripts in tests/process: with_private_pulse_server.sh starts it
// and sets PRIVATE_PULSE_SCRIPT, which adds sources and feeds their FIFOs.
// The script runs with the process's environment, which ScopedEnvironment and
// ScopedSecondServer change: change it only while no BackgroundFeed runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin::testing {

// Runs the script with these arguments (each quoted for the shell); its
// standard output, or an empty string with *ok false when it failed.
std::string RunServerScript(const std::vector<std::string>& arguments, bool* ok);

// Output of a shell command, with *ok false when it failed.
std::string RunShell(const std::string& command, bool* ok);

// Number of lines of `pactl <arguments>` that contain `text`; -1 when pactl fails.
int CountPactlLines(const std::string& arguments, const std::string& text);

// Whether the test runs inside with_private_pulse_server.sh.
bool HasPrivateServer();

// Sets an environment variable for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Another private server of the same kind for one scope: clients and the
// script reach it instead of the test's own until the scope ends, which stops
// it. Started() is false when it did not come up.
class ScopedSecondServer {
 public:
  ScopedSecondServer();
  ScopedSecondServer(const ScopedSecondServer&) = delete;
  ScopedSecondServer& operator=(const ScopedSecondServer&) = delete;
  ~ScopedSecondServer();

  bool Started() const { return server_.has_value(); }
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
  std::optional<ScopedEnvironment> server_;
  std::optional<ScopedEnvironment> serverDirectory_;
};

// A feed through the script on a thread of its own, for feeds that take their
// time (a sink plays in real time); joined on destruction.
class BackgroundFeed {
 public:
  explicit BackgroundFeed(std::vector<std::string> arguments);
  BackgroundFeed(const BackgroundFeed&) = delete;
  BackgroundFeed& operator=(const BackgroundFeed&) = delete;
  ~BackgroundFeed();

  // Waits for the feed; whether it succeeded.
  bool Finish();

 private:
  std::thread thread_;
  bool ok_ = false;
};

// What the server gives a client of its own: parec recording a source in
// 10 ms fragments, its frames counted as they arrive, so that a test can set
// what a capture got beside what the server delivered in the same run. Stops
// parec on destruction.
class ServerClientRecording {
 public:
  ServerClientRecording(const std::string& source, int channels);
  ServerClientRecording(const ServerClientRecording&) = delete;
  ServerClientRecording& operator=(const ServerClientRecording&) = delete;
  ~ServerClientRecording();

  bool Started() const { return pid_ > 0; }
  // Frames that arrived in [from, to).
  std::size_t FramesBetween(std::chrono::steady_clock::time_point from,
                            std::chrono::steady_clock::time_point to);

 private:
  struct Arrival {
    std::chrono::steady_clock::time_point when;
    std::size_t bytes;
  };

  const std::size_t frameBytes_;
  pid_t pid_ = -1;
  int output_ = -1;
  std::thread reader_;
  std::mutex mutex_;  // guards arrivals_
  std::vector<Arrival> arrivals_;
};

}  // namespace standin::testing
