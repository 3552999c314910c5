/*
 * Checks two readers of endpoint names against tables. ParseApplicationSlot gives the slot of a
 * name of the form "VelmoraDSP Application <slot> Output", or -1 where the name does not count.
 * ApplicationNameMiss gives the rule a near miss breaks, or an empty text. Each row pairs a name
 * with its expected result, and a failing row prints the name. Both also take nullptr, which
 * yields -1 and an empty text.
 */
#include "capture/endpoint_discovery.h"

#include <gtest/gtest.h>

namespace velmoravad {
namespace {

// One row: a name and the slot expected from it, -1 where the name does not count.
struct SlotCase {
  const wchar_t* name;
  std::int32_t slot;
};

// These are accepted: text after " Output", a leading zero, a plus sign and an extra blank before
// the number. These are refused: a missing blank, a change of case, text before the prefix, zero,
// negatives and hex. A number past 32 bits saturates to 2147483647 rather than wrapping.
TEST(ParseApplicationSlot, ReadsTheNumberBetweenPrefixAndOutput) {
  const SlotCase cases[] = {
      {L"VelmoraDSP Application 3 Output", 3},
      {L"VelmoraDSP Application 3 Output (2)", 3},
      {L"VelmoraDSP Application 3 Outputs", 3},
      {L"VelmoraDSP Application 03 Output", 3},
      {L"VelmoraDSP Application +3 Output", 3},
      {L"VelmoraDSP Application  3 Output", 3},
      {L"VelmoraDSP Application 3Output", -1},
      {L"VelmoraDSP Application3 Output", -1},
      {L"VelmoraDSP Application 3  Output", -1},
      {L"VelmoraDSP Application 3 output", -1},
      {L"VelmoraDSP Application 0 Output", -1},
      {L"VelmoraDSP Application -2 Output", -1},
      {L"VelmoraDSP Application Output", -1},
      {L"VelmoraDSP Application  Output", -1},
      {L"VelmoraDSP Application 3", -1},
      {L"VelmoraDSP Application ", -1},
      {L"VelmoraDSP Application", -1},
      {L"", -1},
      {L"velmoraDSP Application 3 Output", -1},
      {L"My VelmoraDSP Application 3 Output", -1},
      {L"VelmoraDSP Application 2147483647 Output", 2147483647},
      // Saturates at the 32-bit limits whatever the width of long.
      {L"VelmoraDSP Application 99999999999 Output", 2147483647},
      {L"VelmoraDSP Application 99999999999999999999999 Output", 2147483647},
      {L"VelmoraDSP Application -99999999999 Output", -1},
      {L"VelmoraDSP Application 0x10 Output", -1},
  };
  for (const SlotCase& slotCase : cases) {
    // PrintToString renders the wide name in the failure message, which a plain stream of wchar_t*
    // would not.
    EXPECT_EQ(ParseApplicationSlot(slotCase.name), slotCase.slot)
        << "name: " << ::testing::PrintToString(std::wstring(slotCase.name));
  }
  EXPECT_EQ(ParseApplicationSlot(nullptr), -1);
}

// One row: a name and the exact message expected, empty where the name counts or is nowhere near
// the pattern.
struct MissCase {
  const wchar_t* name;
  const char* miss;
};

// The message for -99999999999 reports slot -2147483648, so the low end saturates before the range
// check. "3.5" is read as the number 3 followed by something other than " Output". A name that
// counts, even with two blanks, a leading zero and a suffix, has no message.
TEST(ApplicationNameMiss, SaysWhichRuleANearMissBreaks) {
  const MissCase cases[] = {
      {L"VelmoraDSP Application3 Output", "no blank between \"Application\" and the slot number"},
      {L"velmoraDSP Application 3 Output",
       "the letter case differs from \"VelmoraDSP Application \""},
      {L"My VelmoraDSP Application 3 Output",
       "the name must begin with \"VelmoraDSP Application \""},
      {L"VELMORADSP announcements",
       "the name does not read \"VelmoraDSP Application <slot> Output\""},
      // The word alone, and the name at the very end of another.
      {L"VelmoraDSP Application",
       "the name does not read \"VelmoraDSP Application <slot> Output\""},
      {L"Studio VELMORADSP", "the name does not read \"VelmoraDSP Application <slot> Output\""},
      {L"VelmoraDSP Application Output", "no slot number after \"VelmoraDSP Application \""},
      {L"VelmoraDSP Application 0 Output", "slot 0: a slot must be 1 or more"},
      {L"VelmoraDSP Application -99999999999 Output", "slot -2147483648: a slot must be 1 or more"},
      {L"VelmoraDSP Application 3  Output",
       "more than one blank between the slot number and \"Output\""},
      {L"VelmoraDSP Application 3Output", "no blank between the slot number and \"Output\""},
      {L"VelmoraDSP Application 3 output", "the letter case differs from \" Output\""},
      {L"VelmoraDSP Application 3", "the slot number must be followed by \" Output\""},
      {L"VelmoraDSP Application 3.5 Output", "the slot number must be followed by \" Output\""},
      // Names that count, and names nowhere near, have nothing to say.
      {L"VelmoraDSP Application 3 Outputs", ""},
      {L"VelmoraDSP Application  03 Output (2)", ""},
      {L"Line In", ""},
      {L"", ""},
  };
  for (const MissCase& missCase : cases) {
    EXPECT_EQ(ApplicationNameMiss(missCase.name), missCase.miss)
        << "name: " << ::testing::PrintToString(std::wstring(missCase.name));
  }
  // A null name is neither a match nor a near miss.
  EXPECT_EQ(ApplicationNameMiss(nullptr), "");
}

}  // namespace
}  // namespace velmoravad
