// When an exclusive stream's 100 ms buffers are looked for and handed out, on
// simulated time: drains at chosen moments, each expected to look for a
// buffer or not, and the buffers handed out where they had filled.
#include "pulse/hand_out_schedule.h"

#include <gtest/gtest.h>
#include <pulse/timeval.h>

#include <vector>

namespace standin {
namespace {

enum class HandOut { kNone, kWhole, kCutShort };

struct Drain {
  double atMilliseconds;
  bool looks;
  HandOut handOut = HandOut::kNone;  // what it hands out, when it looks
};

struct ScheduleCase {
  const char* name;
  std::vector<Drain> drains;  // capture starts at 0
};

void PrintTo(const ScheduleCase& schedule, std::ostream* out) { *out << schedule.name; }

class HandOutScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(HandOutScheduleTest, LooksWhenABufferIsDueAndHandsOutOnTheGridOfTheFirst) {
  constexpr pa_usec_t kBuffer = 100 * PA_USEC_PER_MSEC;
  HandOutSchedule schedule(kBuffer);
  schedule.Started(0);
  for (const Drain& drain : GetParam().drains) {
    SCOPED_TRACE(testing::Message() << "drain at " << drain.atMilliseconds << " ms");
    const auto at = static_cast<pa_usec_t>(drain.atMilliseconds * PA_USEC_PER_MSEC);
    EXPECT_EQ(schedule.DrainStarts(at), drain.looks);
    EXPECT_EQ(schedule.CutsShort(), drain.handOut == HandOut::kCutShort);
    if (drain.handOut != HandOut::kNone) schedule.HandedOut(drain.handOut == HandOut::kWhole);
  }
}

INSTANTIATE_TEST_SUITE_P(Drains, HandOutScheduleTest,
                         ::testing::Values(
                             // The second buffer fills 30 ms late; the third is still due at 300.
                             ScheduleCase{"ALateBufferKeepsTheGrid",
                                          {{90, false},
                                           {100, true, HandOut::kWhole},
                                           {190, false},
                                           {200, true},
                                           {210, true},
                                           {230, true, HandOut::kWhole},
                                           {290, false},
                                           {295, true, HandOut::kWhole}}},
                             // A caller catching up after a stall drains back to back; the server's
                             // burst has filled the next buffer before it is due, and it is taken.
                             ScheduleCase{"ACatchUpTakesABufferAlreadyFull",
                                          {{100, true, HandOut::kWhole},
                                           {200, true, HandOut::kWhole},
                                           {300, true, HandOut::kWhole},
                                           {300.03, true, HandOut::kWhole},
                                           {300.06, true},
                                           {310, false},
                                           {401, true, HandOut::kWhole}}},
                             // The source stopped: a period after the buffer was due it goes out as
                             // it is, and the periods start anew from there.
                             ScheduleCase{"ABufferStillShortAPeriodLateIsCutShort",
                                          {{100, true, HandOut::kWhole},
                                           {200, true},
                                           {290, true},
                                           {300, true, HandOut::kCutShort},
                                           {390, false},
                                           {400, true, HandOut::kWhole}}}),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace standin
