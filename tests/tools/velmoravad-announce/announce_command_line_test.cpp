/*
 * Runs a table of argument lists through ParseAnnounceCommandLine, where each row either expects
 * the settings it should yield or expects it to be refused. Settings and With build the expected
 * values, and the single parameterized test compares them field by field. A second test checks the
 * text of FormatProgressLine.
 */
#include "velmoravad-announce/announce_run.h"

#include <gtest/gtest.h>

#include "velmoravad-announce/clip_playback.h"

namespace velmoravad {
namespace {

struct CommandLineCase {
  std::vector<std::wstring> arguments;
  std::optional<AnnounceSettings> expected;  // nothing: refused
};

// Fields not set here (gain, loudness, output, check, help) keep AnnounceSettings' own defaults,
// so a row states only what its arguments change.
AnnounceSettings Settings(std::vector<std::wstring> files, bool raw = false, bool quiet = false,
                          DWORD waitSeconds = 10) {
  AnnounceSettings settings;
  settings.raw = raw;
  settings.quiet = quiet;
  settings.waitSeconds = waitSeconds;
  settings.files = std::move(files);
  return settings;
}

// Takes the settings by value, applies `change` and returns the copy, so one field can be set on
// Settings(...) inside a row's initializer.
template <class Change>
AnnounceSettings With(AnnounceSettings settings, Change change) {
  change(settings);
  return settings;
}

class AnnounceCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(AnnounceCommandLineTest, ParsesOrRefuses) {
  const std::optional<AnnounceSettings> parsed = ParseAnnounceCommandLine(GetParam().arguments);
  const std::optional<AnnounceSettings>& expected = GetParam().expected;
  // Asserted first so that a refused row stops here and the comparisons below never dereference an
  // empty optional.
  ASSERT_EQ(parsed.has_value(), expected.has_value());
  if (!parsed) return;
  // Compared field by field, so a failure names the setting that differs.
  EXPECT_EQ(parsed->raw, expected->raw);
  EXPECT_EQ(parsed->quiet, expected->quiet);
  EXPECT_EQ(parsed->waitSeconds, expected->waitSeconds);
  EXPECT_EQ(parsed->files, expected->files);
  EXPECT_EQ(parsed->gainDb, expected->gainDb);
  EXPECT_EQ(parsed->loudnessLufs, expected->loudnessLufs);
  EXPECT_EQ(parsed->output, expected->output);
  EXPECT_EQ(parsed->check, expected->check);
  EXPECT_EQ(parsed->help, expected->help);
}

// The rows pin down these rules. Each option may come once. "--" makes the rest files, even
// "--raw". "-" is taken once. --wait takes a whole number from 0 to 86400. --help stands alone.
// --gain excludes --loudness, and --output excludes --check and --wait. Gain goes down to -60,
// refusing 60.5, "1e1" and "1,5". Loudness lies in -70 to 0 or below, refusing -70.1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnnounceCommandLineTest,
    ::testing::Values(
        CommandLineCase{{L"a.wav"}, Settings({L"a.wav"})},
        CommandLineCase{{L"a.wav", L"--raw", L"-", L"--wait", L"0", L"--quiet", L"b"},
                        Settings({L"a.wav", L"-", L"b"}, true, true, 0)},
        CommandLineCase{{L"--wait", L"86400", L"--", L"--raw", L"-"},
                        Settings({L"--raw", L"-"}, false, false, 86400)},
        CommandLineCase{{}, std::nullopt}, CommandLineCase{{L"--quiet"}, std::nullopt},
        CommandLineCase{{L"-", L"-"}, std::nullopt},
        CommandLineCase{{L"--raw", L"--raw", L"a"}, std::nullopt},
        CommandLineCase{{L"--wait", L"1", L"--wait", L"2", L"a"}, std::nullopt},
        CommandLineCase{{L"a", L"--wait"}, std::nullopt},
        CommandLineCase{{L"--wait", L"86401", L"a"}, std::nullopt},
        CommandLineCase{{L"--wait", L"-1", L"a"}, std::nullopt},
        CommandLineCase{{L"--wait", L"1.5", L"a"}, std::nullopt},
        CommandLineCase{{L"--wait", L"", L"a"}, std::nullopt},
        CommandLineCase{{L"-q", L"a"}, std::nullopt},
        CommandLineCase{{L"--gain", L"-6.5", L"a"},
                        With(Settings({L"a"}), [](auto& s) { s.gainDb = -6.5; })},
        CommandLineCase{{L"--loudness", L"-23", L"--output", L"-", L"-"},
                        With(Settings({L"-"}),
                             [](auto& s) {
                               s.loudnessLufs = -23;
                               s.output = L"-";
                             })},
        CommandLineCase{{L"--check", L"a"},
                        With(Settings({L"a"}), [](auto& s) { s.check = true; })},
        CommandLineCase{{L"--help"}, With(Settings({}), [](auto& s) { s.help = true; })},
        CommandLineCase{{L"--help", L"a"}, std::nullopt},
        CommandLineCase{{L"--gain", L"3", L"--loudness", L"-23", L"a"}, std::nullopt},
        CommandLineCase{{L"--check", L"--output", L"x", L"a"}, std::nullopt},
        CommandLineCase{{L"--wait", L"1", L"--output", L"x", L"a"}, std::nullopt},
        // The documented limits are taken.
        CommandLineCase{{L"--gain", L"-60", L"a"},
                        With(Settings({L"a"}), [](auto& s) { s.gainDb = -60; })},
        CommandLineCase{{L"--loudness", L"-70", L"a"},
                        With(Settings({L"a"}), [](auto& s) { s.loudnessLufs = -70; })},
        CommandLineCase{{L"--gain", L"60.5", L"a"}, std::nullopt},
        CommandLineCase{{L"--gain", L"1e1", L"a"}, std::nullopt},
        CommandLineCase{{L"--gain", L"1,5", L"a"}, std::nullopt},
        CommandLineCase{{L"--loudness", L"-70.1", L"a"}, std::nullopt},
        CommandLineCase{{L"--loudness", L"1", L"a"}, std::nullopt}));

TEST(AnnounceProgressLine, ShowsTimesAndABarOrOnlyTheTimeOfAStream) {
  // At 48000 frames a second, 57600 of 144000 is 1.2 s of 3.0 s, and 57600/144000 = 0.4 fills 8 of
  // the bar's 20 marks.
  EXPECT_EQ(FormatProgressLine("clip.wav", 57600, 144000),
            "clip.wav  0:01.2 / 0:03.0  [########------------]");
  // 48000*61+4800 frames is 61.1 s, shown as 1:01.1. With no length known, no bar follows.
  EXPECT_EQ(FormatProgressLine("standard input", 48000 * 61 + 4800, std::nullopt),
            "standard input  1:01.1");
  // A clip that plays past the length its header stated fills the bar.
  EXPECT_EQ(FormatProgressLine("x", 96000, 48000), "x  0:02.0 / 0:01.0  [####################]");
  // A long name keeps its end, cut between characters rather than bytes.
  EXPECT_EQ(
      FormatProgressLine("/srv/announcements/2024/\xC3\xA9t\xC3\xA9/gare-du-nord.wav", 0, 0),
      "...nts/2024/\xC3\xA9t\xC3\xA9/gare-du-nord.wav  0:00.0 / 0:00.0  [--------------------]");
}

}  // namespace
}  // namespace velmoravad
