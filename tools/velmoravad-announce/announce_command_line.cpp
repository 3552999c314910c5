#include "velmoravad-announce/announce_run.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "velmoravad-announce/clip_input.h"

namespace velmoravad {
namespace {

// A decimal number from `lowest` to `highest`: a sign, digits, and a point
// with digits after it; nothing more (no exponent, no locale's comma).
std::optional<double> ParseLevel(const std::wstring& text, double lowest, double highest) {
  static const std::wregex kDecimal(L"[+-]?[0-9]+(\\.[0-9]+)?");
  if (text.size() > 12 || !std::regex_match(text, kDecimal)) return std::nullopt;
  const double value = std::wcstod(text.c_str(), nullptr);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// Takes the option at `index`, and its value where it has one; false when it
// is refused or given before.
bool TakeOption(const std::vector<std::wstring>& arguments, std::size_t& index,
                AnnounceSettings& settings, bool& waitGiven) {
  const std::wstring& option = arguments[index];
  for (auto [name, flag] :
       {std::pair{L"--raw", &settings.raw}, std::pair{L"--quiet", &settings.quiet},
        std::pair{L"--check", &settings.check}}) {
    if (option == name) return !std::exchange(*flag, true);
  }
  if (index + 1 == arguments.size()) return false;
  const std::wstring& value = arguments[++index];
  std::optional<double> number;
  if (option == L"--wait" && !std::exchange(waitGiven, true)) {
    number = value.size() <= 6 && std::all_of(value.begin(), value.end(),
                                              [](wchar_t c) { return c >= L'0' && c <= L'9'; })
                 ? ParseLevel(value, 0, kLongestWaitSeconds)
                 : std::nullopt;
    settings.waitSeconds = static_cast<DWORD>(number.value_or(0));
  } else if (option == L"--gain" && !settings.gainDb) {
    settings.gainDb = number = ParseLevel(value, -kGreatestGainDb, kGreatestGainDb);
  } else if (option == L"--loudness" && !settings.loudnessLufs) {
    settings.loudnessLufs = number = ParseLevel(value, kQuietestLoudnessLufs, 0);
  } else if (option == L"--output" && !settings.output) {
    settings.output = value;
    return true;
  }
  return number.has_value();
}

}  // namespace

std::optional<AnnounceSettings> ParseAnnounceCommandLine(
    const std::vector<std::wstring>& arguments) {
  AnnounceSettings settings;
  if (arguments.size() == 1 && arguments[0] == L"--help") {
    settings.help = true;
    return settings;
  }
  bool waitGiven = false;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::wstring& argument = arguments[index];
    if (optionsEnded || argument.size() < 2 || argument[0] != L'-') {
      settings.files.push_back(argument);
    } else if (argument == L"--") {
      optionsEnded = true;
    } else if (!TakeOption(arguments, index, settings, waitGiven)) {
      return std::nullopt;
    }
  }
  const auto standardInputs =
      std::count(settings.files.begin(), settings.files.end(), kStandardInputArgument);
  // One level of each clip, and one place for the stream to go.
  const int destinations = int{waitGiven} + int{settings.output.has_value()} + int{settings.check};
  if (settings.files.empty() || standardInputs > 1 || (settings.gainDb && settings.loudnessLufs) ||
      destinations > 1) {
    return std::nullopt;
  }
  return settings;
}

}  // namespace velmoravad
