/*
 * Test helpers that drive PulseAudio servers through shell commands and child processes. Commands
 * run through popen and report success through a bool out-parameter. The script named by
 * PRIVATE_PULSE_SCRIPT starts, stops and feeds servers. ScopedSecondServer starts a server tagged
 * with this process id, reads its directory from the script's output, and points PULSE_SERVER and
 * PRIVATE_PULSE_DIR at it through ScopedEnvironment until it is destroyed. BackgroundFeed runs a
 * feed on its own thread, and ServerClientRecording spawns parec and timestamps every chunk of its
 * output so that frames can be counted per time window.
 */
#include "standin/pulse_test_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace standin::testing {
namespace {

// Wraps text in single quotes so the shell reads it as one literal word. Each embedded quote
// becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string RunShell(const std::string& command, bool* ok) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *ok = false;
    return output;
  }
  // Output is collected even on failure. ok is true only when pclose reports exit status zero.
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  *ok = pclose(pipe) == 0;
  return output;
}

std::string RunServerScript(const std::vector<std::string>& arguments, bool* ok) {
  const char* script = std::getenv("PRIVATE_PULSE_SCRIPT");
  if (script == nullptr) {
    *ok = false;
    return {};
  }
  std::string command = ShellQuoted(script);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  return RunShell(command, ok);
}

// Returns -1 when pactl fails or exceeds the 5 second timeout. Otherwise it returns the number of
// output lines that contain text anywhere. The arguments are spliced into the shell command
// unquoted.
int CountPactlLines(const std::string& arguments, const std::string& text) {
  bool ok = false;
  const std::string output = RunShell("timeout 5 pactl " + arguments, &ok);
  std::istringstream lines(output);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return ok ? count : -1;
}

bool HasPrivateServer() {
  return std::getenv("PRIVATE_PULSE_SCRIPT") != nullptr && std::getenv("PULSE_SERVER") != nullptr;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  // Keeps the previous value so the destructor can restore it, or can unset the variable if it was
  // absent.
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

ScopedSecondServer::ScopedSecondServer() {
  bool ok = false;
  const std::string exports = RunServerScript({"start", "--owner", std::to_string(getpid())}, &ok);
  const std::string key = "export PRIVATE_PULSE_DIR=";
  const std::size_t at = exports.find(key);
  // On failure directory_ stays empty, so the environment is left untouched and the destructor
  // stops nothing.
  if (!ok || at == std::string::npos) return;
  // Takes the value after the key up to the next newline. For example, "export
  // PRIVATE_PULSE_DIR=/tmp/x\n" yields "/tmp/x". If there is no newline, substr clamps to the end
  // of the string.
  directory_ = exports.substr(at + key.size(), exports.find('\n', at) - at - key.size());
  server_.emplace("PULSE_SERVER", "unix:" + directory_ + "/pulse.sock");
  serverDirectory_.emplace("PRIVATE_PULSE_DIR", directory_);
}

ScopedSecondServer::~ScopedSecondServer() {
  // Restores the environment in the reverse of the order it was set, before stopping the server.
  serverDirectory_.reset();
  server_.reset();
  bool ok = false;
  if (!directory_.empty()) RunServerScript({"stop", directory_}, &ok);
}

BackgroundFeed::BackgroundFeed(std::vector<std::string> arguments)
    : thread_([this, arguments = std::move(arguments)] {
        std::vector<std::string> command{"feed"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        RunServerScript(command, &ok_);
      }) {}

BackgroundFeed::~BackgroundFeed() { Finish(); }

// Joining before reading ok_ orders the feed thread's write before this read.
bool BackgroundFeed::Finish() {
  if (thread_.joinable()) thread_.join();
  return ok_;
}

ServerClientRecording::ServerClientRecording(const std::string& source, int channels)
    : frameBytes_(static_cast<std::size_t>(channels) * 2) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the write end. Closing the read end in the child leaves only the
  // parent holding it.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  const std::string device = "--device=" + source;
  const std::string channelCount = "--channels=" + std::to_string(channels);
  const char* arguments[] = {"parec",
                             device.c_str(),
                             "--format=s16le",
                             "--rate=48000",
                             channelCount.c_str(),
                             "--latency-msec=10",
                             "--raw",
                             nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char* const*>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never return 0 after parec exits.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return;
  }
  pid_ = pid;
  output_ = pipeEnds[0];
  reader_ = std::thread([this] {
    char buffer[65536];
    ssize_t read = 0;
    while ((read = ::read(output_, buffer, sizeof buffer)) > 0) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> guard(mutex_);
      arrivals_.push_back({now, static_cast<std::size_t>(read)});
    }
  });
}

ServerClientRecording::~ServerClientRecording() {
  if (pid_ <= 0) return;
  // Once parec is terminated and reaped, the pipe reaches EOF, the reader loop ends, and join
  // returns.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  reader_.join();
  close(output_);
}

std::size_t ServerClientRecording::FramesBetween(std::chrono::steady_clock::time_point from,
                                                 std::chrono::steady_clock::time_point to) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t bytes = 0;
  for (const Arrival& arrival : arrivals_) {
    if (arrival.when >= from && arrival.when < to) bytes += arrival.bytes;
  }
  // Sums the bytes of chunks that arrived in [from, to) and divides by the frame size. A whole
  // chunk counts at its arrival time: 4410 bytes with 4-byte frames gives 1102 frames.
  return bytes / frameBytes_;
}

}  // namespace standin::testing
