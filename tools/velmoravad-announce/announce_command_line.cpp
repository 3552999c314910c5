#include "velmoravad-announce/announce_command_line.h"

#include <algorithm>
#include <cstdlib>

#include "velmoravad-announce/clip_input.h"

namespace velmoravad {
namespace {

// Whole seconds from 0 to kLongestWaitSeconds, digits only.
std::optional<DWORD> ParseWaitSeconds(const std::wstring& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  DWORD seconds = 0;
  for (const wchar_t digit : text) {
    if (digit < L'0' || digit > L'9') return std::nullopt;
    seconds = seconds * 10 + static_cast<DWORD>(digit - L'0');
  }
  if (seconds > kLongestWaitSeconds) return std::nullopt;
  return seconds;
}

// A decimal number from `lowest` to `highest`: a sign, digits, and a point with
// digits after it; nothing more (no exponent, no locale's comma).
std::optional<double> ParseLevel(const std::wstring& text, double lowest, double highest) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::string narrow;
  bool digits = false;
  bool point = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const wchar_t character = text[index];
    if (character >= L'0' && character <= L'9') {
      digits = true;
    } else if (character == L'.' && digits && !point && index + 1 < text.size()) {
      point = true;
    } else if (!((character == L'-' || character == L'+') && index == 0)) {
      return std::nullopt;
    }
    narrow += static_cast<char>(character);
  }
  if (!digits) return std::nullopt;
  const double value = std::strtod(narrow.c_str(), nullptr);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// Takes a flag; false when it is not one, or given before.
bool TakeFlag(const std::wstring& option, AnnounceSettings& settings) {
  for (auto [name, flag] :
       {std::pair{L"--raw", &settings.raw}, std::pair{L"--quiet", &settings.quiet},
        std::pair{L"--check", &settings.check}}) {
    if (option == name && !*flag) {
      *flag = true;
      return true;
    }
  }
  return false;
}

// Options given with a value, each at most once.
struct ValuesGiven {
  bool wait = false;
  bool gain = false;
};

// Takes the option at `index` and its value; false when it is refused.
bool TakeOption(const std::vector<std::wstring>& arguments, std::size_t& index,
                AnnounceSettings& settings, ValuesGiven& given) {
  const std::wstring& option = arguments[index];
  if (TakeFlag(option, settings)) return true;
  if (index + 1 == arguments.size()) return false;
  const std::wstring& value = arguments[++index];
  if (option == L"--wait" && !given.wait) {
    const std::optional<DWORD> seconds = ParseWaitSeconds(value);
    settings.waitSeconds = seconds.value_or(0);
    given.wait = seconds.has_value();
    return given.wait;
  }
  if (option == L"--gain" && !given.gain) {
    const std::optional<double> gain = ParseLevel(value, -kGreatestGainDb, kGreatestGainDb);
    settings.gainDb = gain.value_or(0);
    given.gain = gain.has_value();
    return given.gain;
  }
  if (option == L"--loudness" && !settings.loudnessLufs) {
    settings.loudnessLufs = ParseLevel(value, kQuietestLoudnessLufs, 0);
    return settings.loudnessLufs.has_value();
  }
  if (option == L"--output" && !settings.output) {
    settings.output = value;
    return true;
  }
  return false;
}

}  // namespace

std::optional<AnnounceSettings> ParseAnnounceCommandLine(
    const std::vector<std::wstring>& arguments) {
  AnnounceSettings settings;
  if (arguments.size() == 1 && arguments[0] == L"--help") {
    settings.help = true;
    return settings;
  }
  ValuesGiven given;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::wstring& argument = arguments[index];
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == L'-';
    if (!isOption) {
      settings.files.push_back(argument);
    } else if (argument == L"--") {
      optionsEnded = true;
    } else if (!TakeOption(arguments, index, settings, given)) {
      return std::nullopt;
    }
  }
  const auto standardInputs =
      std::count(settings.files.begin(), settings.files.end(), kStandardInputArgument);
  // One level of each clip, and one place for the stream to go.
  const int destinations = int{given.wait} + int{settings.output.has_value()} + int{settings.check};
  if (settings.files.empty() || standardInputs > 1 || (given.gain && settings.loudnessLufs) ||
      destinations > 1) {
    return std::nullopt;
  }
  return settings;
}

}  // namespace velmoravad
