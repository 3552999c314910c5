// The log of what the server gave a capture stream (pulse/received_audio_log.h),
// which process tests read to tell a server's loss from the program's.
#include "pulse/received_audio_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ReceivedAudioLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/received-audio-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    setenv("VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR", directory_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR");
    std::filesystem::remove_all(directory_);
  }
  std::string Logged(const std::string& source) const {
    std::ifstream file(directory_ / (source + ".raw"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path directory_;
};

TEST_F(ReceivedAudioLogTest, AppendsFragmentsAndHolesAsSilenceAcrossStreamsOfOneSource) {
  const std::string first = "abc";
  // A hole longer than the log's block of zeros.
  constexpr std::size_t kHole = 10000;
  {
    standin::ReceivedAudioLog log("app1");
    log.Append(first.data(), first.size());
    log.Append(nullptr, kHole);
  }
  standin::ReceivedAudioLog reopened("app1");  // a stream opened again goes on after it
  reopened.Append("de", 2);
  EXPECT_EQ(Logged("app1"), first + std::string(kHole, '\0') + "de");
}

TEST_F(ReceivedAudioLogTest, WritesNothingUnaskedOrOutsideItsDirectory) {
  unsetenv("VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR");
  standin::ReceivedAudioLog unasked("app1");
  unasked.Append("x", 1);
  setenv("VELMORAVAD_STANDIN_RECEIVED_AUDIO_DIR", directory_.c_str(), 1);
  standin::ReceivedAudioLog elsewhere("../escape");
  elsewhere.Append("x", 1);
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
  EXPECT_FALSE(std::filesystem::exists(directory_.parent_path() / "escape.raw"));
}

}  // namespace
