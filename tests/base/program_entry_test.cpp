// The entry's work on the arguments, with a RunProgram of the test's: UTF-8
// arguments arrive decoded, and memory that runs out, while they are copied or
// in the program, is reported with status 1.
#include "base/program_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "common/allocation_counter.h"

namespace velmoravad {

// What the program does in each test.
std::function<int(const std::vector<std::wstring>&)> program;

int RunProgram(const std::vector<std::wstring>& arguments) { return program(arguments); }

namespace {

// The status of the entry's run on `argv`, and what it wrote to standard error;
// allocation `failAt` of the run fails, where given.
std::pair<int, std::string> RunEntry(std::vector<std::string> argv,
                                     std::optional<std::size_t> failAt = std::nullopt) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  std::FILE* error = std::tmpfile();
  int status = 0;
  {
    const testing::AllocationCounter counter(failAt);
    status = RunProgramWithArguments(static_cast<int>(pointers.size()), pointers.data(), error);
  }
  std::string text(256, '\0');
  std::rewind(error);
  text.resize(std::fread(text.data(), 1, text.size(), error));
  std::fclose(error);
  return {status, text};
}

TEST(ProgramEntry, DecodesUtf8ArgumentsAndReturnsTheProgramsStatus) {
  std::vector<std::wstring> received;
  program = [&](const std::vector<std::wstring>& arguments) {
    received = arguments;
    return 7;
  };
  // "gare-é.wav" and a character beyond 16 bits, as the shell hands them over.
  EXPECT_EQ(RunEntry({"program", "gare-\xC3\xA9.wav", "\xF0\x9F\x94\x94"}),
            std::pair(7, std::string()));
  const std::wstring bell =
      sizeof(wchar_t) == 2 ? L"\xD83D\xDD14" : std::wstring(1, wchar_t(0x1F514));
  EXPECT_EQ(received, (std::vector<std::wstring>{L"gare-\xE9.wav", bell}));
}

TEST(ProgramEntry, ReportsMemoryThatRunsOutWhereverItDoes) {
  program = [](const std::vector<std::wstring>&) -> int { throw std::bad_alloc(); };
  EXPECT_EQ(RunEntry({"program"}), std::pair(1, std::string("Run failed: 0x8007000E\n")));
  program = [](const std::vector<std::wstring>&) { return 0; };
  EXPECT_EQ(RunEntry({"program", "a much longer argument than a short string holds"}, 1),
            std::pair(1, std::string("Command line failed: 0x8007000E\n")));
}

}  // namespace
}  // namespace velmoravad
