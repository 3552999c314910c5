#include "base/program_entry.h"

#include <cstdio>
#include <type_traits>

#include "base/exit_status.h"
#include "base/hresult.h"
#include "base/standard_streams.h"
#include "base/text_encoding.h"

namespace {

// An argument as a wide string: Windows hands them over so, Linux as UTF-8.
template <class Character>
std::wstring WideArgument(const Character* argument) {
  if constexpr (std::is_same_v<Character, char>) {
    return velmoravad::Utf8ToWide(argument);
  } else {
    return argument;
  }
}

template <class Character>
int RunWithArguments(int argc, Character** argv) {
  std::vector<std::wstring> arguments;
  const HRESULT copied = velmoravad::CatchOutOfMemory([&] {
    for (int index = 1; index < argc; ++index) arguments.push_back(WideArgument(argv[index]));
    return S_OK;
  });
  if (velmoravad::Failed(copied)) {
    velmoravad::WriteText(stderr, velmoravad::FailureReport("Command line", copied).Text());
    return velmoravad::kExitFailure;
  }
  return velmoravad::RunProgram(arguments);
}

}  // namespace

#ifdef _WIN32

int wmain(int argc, wchar_t** argv) { return RunWithArguments(argc, argv); }

#else

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return RunWithArguments(argc, argv);
}

#endif
