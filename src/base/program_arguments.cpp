/*
 * Copies the arguments after the program's name into wide strings and runs the program. Memory
 * that runs out in either step becomes a labelled report and status 1.
 */
#include <type_traits>

#include "base/exit_status.h"
#include "base/hresult.h"
#include "base/program_entry.h"
#include "base/standard_streams.h"
#include "base/text_encoding.h"

namespace velmoravad {
namespace {

// An argument as a wide string: Windows hands them over so, Linux as UTF-8.
template <class Character>
std::wstring WideArgument(const Character* argument) {
  // Only the narrow form needs converting; the wide one is copied as it is.
  if constexpr (std::is_same_v<Character, char>) {
    return Utf8ToWide(argument);
  } else {
    return argument;
  }
}

template <class Character>
int RunWithArguments(int argc, Character** argv, std::FILE* error) {
  std::vector<std::wstring> arguments;
  HRESULT result = CatchOutOfMemory([&] {
    // Starting at 1 leaves out the program's name.
    for (int index = 1; index < argc; ++index) arguments.push_back(WideArgument(argv[index]));
    return S_OK;
  });
  if (Failed(result)) {
    WriteText(error, FailureReport("Command line", result).Text());
    return kExitFailure;
  }
  int status = kExitFailure;
  result = CatchOutOfMemory([&] {
    status = RunProgram(arguments);
    return S_OK;
  });
  // Only a bad_alloc or length_error escaping RunProgram reaches here; the program's own failures
  // come back as its status.
  if (Failed(result)) {
    WriteText(error, FailureReport("Run", result).Text());
    return kExitFailure;
  }
  return status;
}

}  // namespace

int RunProgramWithArguments(int argc, char** argv, std::FILE* error) {
  return RunWithArguments(argc, argv, error);
}

int RunProgramWithArguments(int argc, wchar_t** argv, std::FILE* error) {
  return RunWithArguments(argc, argv, error);
}

}  // namespace velmoravad
