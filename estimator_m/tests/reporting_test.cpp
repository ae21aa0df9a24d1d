#include "estimator_m/reporting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "estimator_m/rate_constants.h"

namespace pmu {
namespace {

constexpr uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Time base

TEST(ReportInterval, SpansOneSecondDownToOneTwelveHundredth) {
  EXPECT_EQ(bits(reportInterval(1)), bits(1.0));
  EXPECT_EQ(bits(reportInterval(1200)), bits(1.0 / 1200.0));
}

TEST(TimeBase, NegativeTimeTagFallsInThePreviousSecond) {
  const TimeBase t = timeBase(0.0, 0.06, reportInterval(50), 0.0);
  EXPECT_EQ(bits(t.timeTag), bits(-0.06));
  EXPECT_EQ(t.second.whole, -1);
  EXPECT_EQ(bits(t.second.fraction), bits(0.94));
}

TEST(TimeBase, OffsetIsSignedDistanceFromTheNearestInstant) {
  const double h = reportInterval(4);  // instants every 0.25 s
  struct Case {
    double clock;
    int32_t slot;
    double offset;
  };
  const Case cases[] = {
      {3.5, 2, 0.0},        // on an instant
      {3.625, 3, -0.125},   // half-way: the next instant is the nearest
      {3.75, 3, 0.0},
      {3.875, 4, -0.125},   // the next instant, 4.0, starts the next second
      {4.0625, 0, 0.0625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    const TimeBase t = timeBase(c.clock, 0.0, h, 0.0);
    EXPECT_EQ(t.offset.slotCount, c.slot);
    EXPECT_EQ(bits(t.offset.reportOffset), bits(c.offset));
  }
}

// Half-way between instants y / h can round up to the next whole slot while
// y itself is short of it; the correction keeps the offset in [-h/2, h/2].
TEST(TimeBase, OffsetStaysWithinHalfAnIntervalWhereTheSlotRoundsUp) {
  const TimeBase t = timeBase(0.69, 0.0, reportInterval(50), 0.0);
  EXPECT_EQ(t.offset.slotCount, 35);
  EXPECT_EQ(bits(t.offset.reportOffset), bits(0.00999999999999989));
}

TEST(TimeBase, NaNClockGivesNaNThroughout) {
  const TimeBase t = timeBase(kNaN, 0.06, reportInterval(50), -0.001);
  EXPECT_TRUE(std::isnan(t.timeTag));
  EXPECT_EQ(t.second.whole, std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(std::isnan(t.second.fraction));
  EXPECT_TRUE(std::isnan(t.offset.reportOffset));
  EXPECT_TRUE(std::isnan(t.reportWeight));
  EXPECT_FALSE(reportStrobe(t.offset.reportOffset, -0.001, t.timeTag, 1.0, reportInterval(50)));
}

TEST(ReportWeight, DividesByTheOffsetStepRaisedToANanosecond) {
  EXPECT_EQ(bits(reportWeight(0.0, -0.0001)), bits(0.0));
  EXPECT_EQ(bits(reportWeight(0.0, 0.0)), bits(0.0));
  // A step of 5e-11 counts as 1e-9.
  EXPECT_EQ(bits(reportWeight(1e-10, 5e-11)), bits(1e-10 / 1e-9));
}

// ---------------------------------------------------------------------------
// Strobe

TEST(ReportStrobe, NeedsTheOffsetToCrossZeroWithASmallForwardStep) {
  const double h = 0.02;
  struct Case {
    double offset, previousOffset, timeTag, previousTimeTag;
    bool strobe;
  };
  const Case cases[] = {
      {0.0001, -0.0001, 0.0002, 0.0, true},
      {0.0, -0.0001, 0.0002, 0.0, true},        // exactly on the instant
      {0.0001, 0.0, 0.0002, 0.0, false},        // the offset was already non-negative
      {-0.0001, -0.0003, 0.0002, 0.0, false},   // not yet there
      {-0.0099, 0.0099, 0.0002, 0.0, false},    // the jump half-way between instants
      {0.0001, -0.0001, 0.0, 0.0, false},       // the clock stands still
      {0.0001, -0.0001, -0.0002, 0.0, false},   // the clock runs back
      {0.0001, -0.0001, 0.005, 0.0, false},     // dt = h / 4 exactly
      {0.0001, -0.0001, 0.0049, 0.0, true},     // just under h / 4
      {kNaN, -0.0001, 0.0002, 0.0, false},
      {0.0001, kNaN, 0.0002, 0.0, false},
      {0.0001, -0.0001, kNaN, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.previousOffset << " " << c.timeTag);
    EXPECT_EQ(reportStrobe(c.offset, c.previousOffset, c.timeTag, c.previousTimeTag, h), c.strobe);
  }
}

// ---------------------------------------------------------------------------
// Interpolator

// The interpolator fed on its own: clock = step * sampleTime, a constant
// group delay and rate, each step's results kept for the next step.
struct Interpolator {
  double reportOffset = 0.0;  // both copies of the previous offset
  ReportableValues previous{0.0, 0.0, 0.0, 0.0};
  ReportableValues held{0.0, 0.0, 0.0, 0.0};
};

struct Strobe {
  int step;
  ReportableValues reported;
};

// Magnitude, frequency and ROCOF are linear in the time tag, so the
// reported values must lie on the same lines at the instant.
ReportableValues lineValues(double timeTag) {
  return ReportableValues{timeTag, 1.0 + 2.0 * timeTag, 50.0 - timeTag, 3.0 * timeTag};
}

std::vector<Strobe> runInterpolator(const RateConstants& rc, int32_t rate, double groupDelay, int steps,
                                    bool* heldBeforeFirst = nullptr) {
  const double h = reportInterval(rate);
  Interpolator s;
  std::vector<Strobe> strobes;
  bool zeroUntilFirst = true;
  for (int n = 0; n < steps; ++n) {
    const TimeBase t = timeBase(static_cast<double>(n) * rc.sampleTime, groupDelay, h, s.reportOffset);
    const ReportableValues current = lineValues(t.timeTag);
    const ReportInterpolation r =
        interpolateReport(t, h, s.reportOffset, s.previous.timeTag, current, s.previous, s.held);
    if (r.strobe) {
      strobes.push_back(Strobe{n, r.reported});
    }
    if (strobes.empty()) {
      const ReportableValues out = selectOutputs(true, r.reported, current);
      zeroUntilFirst = zeroUntilFirst && out.timeTag == 0.0 && out.magnitude == 0.0 && out.frequency == 0.0 &&
                       out.rocof == 0.0;
    }
    s = Interpolator{t.offset.reportOffset, current, r.reported};
  }
  if (heldBeforeFirst != nullptr) {
    *heldBeforeFirst = zeroUntilFirst;
  }
  return strobes;
}

TEST(ReportInterpolator, ReportsOnWholeSecondAlignedSeventhsAt4800Hz) {
  bool heldZero = false;
  const std::vector<Strobe> strobes = runInterpolator(makeRateConstants(4800), 7, 0.06, 2300, &heldZero);
  ASSERT_EQ(strobes.size(), 3u);
  const int steps[] = {288, 974, 1660};
  const double tags[] = {6.938893903907228e-18, 0.14285714285714285, 0.28571428571428575};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(strobes[i].step, steps[i]);
    EXPECT_EQ(bits(strobes[i].reported.timeTag), bits(tags[i]));
    const ReportableValues line = lineValues(tags[i]);
    EXPECT_NEAR(strobes[i].reported.magnitude, line.magnitude, 1e-14);
    EXPECT_NEAR(strobes[i].reported.frequency, line.frequency, 1e-13);
    EXPECT_NEAR(strobes[i].reported.rocof, line.rocof, 1e-14);
  }
  // With the reported values chosen, the outputs hold their initial 0.0
  // until the first strobe.
  EXPECT_TRUE(heldZero);
}

// One strobe per interval, on the instants after the first time tag 0.0, at
// the two extreme rates. (At 4800 Hz a rate of 1200 leaves four samples per
// interval, and a step of the time tag as long as h / 4 suppresses strobes.)
TEST(ReportInterpolator, StrobesOncePerInterval) {
  struct Case {
    int32_t sampleRate, rate;
    int steps;
    size_t strobes;
  };
  for (const Case& c : {Case{4000, 1, 12002, 3}, Case{15360, 1200, 15362, 1200}}) {
    SCOPED_TRACE(c.rate);
    const double h = reportInterval(c.rate);
    const std::vector<Strobe> strobes = runInterpolator(makeRateConstants(c.sampleRate), c.rate, 0.0, c.steps);
    ASSERT_EQ(strobes.size(), c.strobes);
    for (size_t i = 0; i < strobes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(strobes[i].reported.timeTag, static_cast<double>(i + 1) * h, 1e-12);
    }
  }
}

TEST(ReportInterpolator, WeighsCurrentAndPreviousInItsOwnGrouping) {
  // ((1 - m) current) + (previous m); current + m (previous - current) would
  // give 2.82, current - m current + m previous 2.8200000000000003.
  EXPECT_EQ(bits(interpolateAtInstant(3.3, 1.7, 0.3)), bits(2.8199999999999994));
}

TEST(ReportInterpolator, InstantOnATimeTagReportsTheCurrentValuesOnce) {
  const double h = reportInterval(4);
  const TimeBase before = timeBase(0.49, 0.0, h, -0.02);
  ASSERT_GT(0.0, before.offset.reportOffset);
  const ReportableValues previous = lineValues(0.49);
  const ReportableValues held{9.0, 9.0, 9.0, 9.0};

  const TimeBase on = timeBase(0.5, 0.0, h, before.offset.reportOffset);
  EXPECT_EQ(bits(on.offset.reportOffset), bits(0.0));
  EXPECT_EQ(bits(on.reportWeight), bits(0.0));
  const ReportableValues current = lineValues(0.5);
  const ReportInterpolation r = interpolateReport(on, h, before.offset.reportOffset, 0.49, current, previous, held);
  EXPECT_TRUE(r.strobe);
  EXPECT_EQ(bits(r.reported.timeTag), bits(current.timeTag));
  EXPECT_EQ(bits(r.reported.magnitude), bits(current.magnitude));
  EXPECT_EQ(bits(r.reported.frequency), bits(current.frequency));
  EXPECT_EQ(bits(r.reported.rocof), bits(current.rocof));

  // The next step starts from an offset of 0.0 and raises no second strobe.
  const TimeBase after = timeBase(0.51, 0.0, h, on.offset.reportOffset);
  const ReportInterpolation next =
      interpolateReport(after, h, on.offset.reportOffset, 0.5, lineValues(0.51), current, r.reported);
  EXPECT_FALSE(next.strobe);
  EXPECT_EQ(bits(next.reported.magnitude), bits(current.magnitude));
}

TEST(ReportInterpolator, SuppressedStrobeKeepsTheHeldValues) {
  const double h = reportInterval(50);
  const TimeBase t = timeBase(1.0001, 0.0, h, -0.0001);
  const ReportableValues held{1.0, 2.0, 3.0, 4.0};
  // The time tag went back: dt < 0.
  const ReportInterpolation r = interpolateReport(t, h, -0.0001, 1.0002, lineValues(1.0001), lineValues(1.0002), held);
  EXPECT_FALSE(r.strobe);
  EXPECT_EQ(r.reported.timeTag, 1.0);
  EXPECT_EQ(r.reported.magnitude, 2.0);
  EXPECT_EQ(r.reported.frequency, 3.0);
  EXPECT_EQ(r.reported.rocof, 4.0);
}

TEST(ReportedAngle, InterpolatesAlongTheShortArc) {
  // Half-way from 3.0 to -3.1 through pi, not -0.05.
  EXPECT_EQ(bits(reportedAngle(true, 0.5, -3.1, 3.0, 0.0)), bits(3.091592653589793));
  EXPECT_EQ(bits(reportedAngle(true, 0.0, -3.1, 3.0, 0.0)), bits(-3.1));
  EXPECT_EQ(bits(reportedAngle(false, 0.5, -3.1, 3.0, 1.5)), bits(1.5));
}

TEST(SelectOutput, ChoosesHeldOrPerSampleValues) {
  EXPECT_EQ(selectOutput(true, 1.0, 2.0), 1.0);
  EXPECT_EQ(selectOutput(false, 1.0, 2.0), 2.0);
  const ReportableValues reported{1.0, 2.0, 3.0, 4.0}, perSample{5.0, 6.0, 7.0, 8.0};
  EXPECT_EQ(selectOutputs(true, reported, perSample).frequency, 3.0);
  EXPECT_EQ(selectOutputs(false, reported, perSample).frequency, 7.0);
}

}  // namespace
}  // namespace pmu
