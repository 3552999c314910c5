// The log of what each block found of an endpoint's audio (delivery_log.h), as
// the record keeps it and writes it when it goes, and where the test build
// puts it.
#include "capture/delivery_log.h"

#include "capture/capture_endpoint.h"
#include "capture/fake_audio_system.h"
#include "capture/fake_com_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmoravad {
namespace {

using testing::FakeAudioSystem;
using testing::FakeEndpointScript;

// Reads the whole file as bytes; a missing file gives an empty string because the stream fails to
// open.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each test gets its own directory under the temp path, named from GetTickCount64. TearDown also
// clears the variable one test sets, so it cannot reach later tests.
class DeliveryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("delivery-log-test-" + std::to_string(GetTickCount64()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    SetEnvironmentVariableW(kDeliveryLogDirectoryVariable, nullptr);
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
};

TEST_F(DeliveryLogTest, EachBlockLogsWhatCameWhatWasQueuedAndWhatItTookOnceTheRecordGoes) {
  FakeAudioSystem system;
  FakeEndpointScript& script = system.AddEndpoint(L"Endpoint", L"id", 1);
  const std::filesystem::path path = directory_ / "id.txt";
  std::vector<CaptureEndpoint> records;
  records.emplace_back(1, script.friendlyName, script.id,
                       ComPtr<IMMDevice>::Adopt(testing::MakeFakeDevice(system, script)));
  CaptureEndpoint& endpoint = records.back();
  ASSERT_EQ(endpoint.OpenCaptureStream(system, CaptureRole::kApplicationEndpoint), S_OK);
  ASSERT_EQ(endpoint.StartStream(), S_OK);
  endpoint.LogDeliveriesTo(path.wstring());

  MonotonicClock::time_point tick{};
  std::vector<std::int16_t> block(kFramesPerTick);
  const auto tickOfTheLoop = [&] {
    tick += kTickPeriod;
    ASSERT_EQ(endpoint.DrainCapturePackets(tick), S_OK);
    endpoint.TakeFrames(block.data(), kFramesPerTick, 1);
  };
  // Lines come only from blocks taken, so this drain and discard, with no take, leave no line for
  // the 300 flushed frames.
  script.QueuePacket(std::vector<std::int16_t>(300, 1));  // the startup flush's, thrown away
  ASSERT_EQ(endpoint.DrainCapturePackets(tick), S_OK);
  endpoint.DiscardQueuedAudio();
  script.QueuePacket(std::vector<std::int16_t>(700, 1));
  tickOfTheLoop();  // held for the start margin
  tickOfTheLoop();
  script.QueuePacket(std::vector<std::int16_t>(100, 1));
  tickOfTheLoop();  // runs dry
  tickOfTheLoop();
  // A record moved elsewhere takes its log along, written once.
  records.emplace_back();
  records.emplace_back();
  EXPECT_FALSE(std::filesystem::exists(path));
  records.clear();
  // Each line gives frames that came, frames queued and frames taken. 700 arrive and are held for
  // the margin (700 700 0). A block of 480 is then taken (0 700 480). The 220 left plus 100 new
  // make 320, all taken as the queue runs dry (100 320 320). An empty tick gives 0 0 0.
  EXPECT_EQ(FileText(path), "700 700 0\n0 700 480\n100 320 320\n0 0 0\n");
}

TEST_F(DeliveryLogTest, TheTestBuildLogsInTheDirectoryTheEnvironmentNames) {
  // Without the variable the path is empty, and no log is asked for.
  EXPECT_EQ(DeliveryLogPathFor(L"id"), L"") << "not asked for";
  ASSERT_TRUE(SetEnvironmentVariableW(kDeliveryLogDirectoryVariable, directory_.wstring().c_str()));
  const std::wstring id = L"{0.0.1.00000000}.{guid}\\*?:\"<>|/\x01";
  const std::wstring path = DeliveryLogPathFor(id);
  EXPECT_EQ(path, directory_.wstring() + L"/{0.0.1.00000000}.{guid}__________.txt");
  { DeliveryLog log(path); }
  EXPECT_TRUE(std::filesystem::exists(path)) << "a log with no blocks is written empty";
}

}  // namespace
}  // namespace velmoravad
