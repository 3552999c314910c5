// On Linux, socat is the writer the README names:
//   socat - ABSTRACT-CONNECT:VelmoraDSPAnnouncement
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "announcement/announcement_source.h"
#include "announcement/pipe_writer.h"
#include "announcement/served_connection.h"

namespace velmoravad {
namespace {

// Writes the samples into a temporary file, has socat copy that file into the abstract
// announcement socket, and expects exactly those samples back as frames of two samples each.
TEST(AnnouncementSocatWriter, SocatFeedsThePipeFromItsStandardInput) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  const std::vector<std::int16_t> samples = testing::Sequence(-300, 602);
  const std::vector<std::uint8_t> bytes = testing::BytesOf(samples);
  char path[] = "/tmp/announcement-socat-XXXXXX";
  // mkstemp replaces the X's in path with a unique name and opens the file. The file is unlinked
  // only after the server has finished.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);

  PlatformPipeSystem pipes;
  PlatformClock pipeClock;

  AnnouncementSource source(pipes, pipeClock);
  {
    testing::ServedConnection server(source);
    // socat tries once: let the server create its instance first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls in 100 ms waits until an instance is available or ten seconds pass. A timeout does not
    // fail the test here; the socat status and the server's finish do.
    while (!WaitNamedPipeW(kAnnouncementPipeName, 100) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string command =
        std::string("socat - ABSTRACT-CONNECT:VelmoraDSPAnnouncement < ") + path;
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(server.FinishesWithin(std::chrono::seconds(10)));
  }
  unlink(path);
  // A zero timeout: every frame must already be in the source once the server finished. Half of
  // samples.size() is used because each frame holds two samples.
  EXPECT_EQ(testing::TakeArrivingFrames(source, samples.size() / 2, std::chrono::seconds(0)),
            samples);
  EXPECT_TRUE(testing::HoldsNoFrame(source));
}

}  // namespace
}  // namespace velmoravad
