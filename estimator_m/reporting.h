// Time base and reporting.
//
// The time tag is the sample time less the group delay of the bank in use.
// The report instants are the times whose fraction of the second is a whole
// multiple of the report interval, so every second starts with one. In the
// step in which the time tag passes an instant, the interpolator draws a
// straight line from the previous step's values to this step's, takes the
// values at the instant and holds them until the next one; the output mode
// then chooses between held and per-sample values.
//
// Every function is pure; the previous values of the state records come in
// as values, and the caller stores the results for the next step.
#ifndef PMU_ESTIMATOR_M_REPORTING_H
#define PMU_ESTIMATOR_M_REPORTING_H

#include <cstdint>

#include "estimator_m/numeric.h"

namespace pmu {

// ---------------------------------------------------------------------------
// Time base

// The rate in use is never 0, so h lies in [1/1200, 1.0].
constexpr double reportInterval(int32_t reportRateInUse) { return 1.0 / static_cast<double>(reportRateInUse); }

struct ReportOffset {
  int32_t slotCount;    // report slots since the start of the second
  double reportOffset;  // seconds
};

// The signed time from the nearest report instant to the time tag, in
// [-h/2, h/2]: negative before the instant, 0.0 on it, positive after it.
// Shifting by h/2 first puts the instant in the middle of its slot.
constexpr ReportOffset reportOffset(double secondFraction, double reportInterval) {
  const double half = 0.5 * reportInterval;
  const double y = secondFraction + half;
  const int32_t k = tolerantFloorClampedToInt32(y / reportInterval);
  double e = y - (static_cast<double>(k) * reportInterval);
  if (0.0 > e) {
    e = e + reportInterval;
  } else if (e > reportInterval) {
    e = e - reportInterval;
  }
  return ReportOffset{k, e - half};
}

// The weight of the previous step at the report instant:
// offset / (offset - previous offset), the difference raised to at least
// 1e-9. At a strobe it lies in [0, 1).
constexpr double reportWeight(double reportOffset, double previousReportOffset) {
  double d = reportOffset - previousReportOffset;
  d = (1e-9 > d) ? 1e-9 : d;
  return reportOffset / d;
}

struct TimeBase {
  double timeTag;
  WholeSecondSplit second;  // whole seconds of the time tag and secondFraction
  ReportOffset offset;
  double reportWeight;
};

// groupDelay is that of the bank in use; previousReportOffset is the copy of
// reportOffset that the weight reads. A NaN clock or delay makes everything
// after the time tag NaN (the whole seconds INT32_MIN).
constexpr TimeBase timeBase(double sampleClock, double groupDelay, double reportInterval,
                            double previousReportOffset) {
  const double tag = sampleClock - groupDelay;
  const WholeSecondSplit second = splitWholeSecond(tag);
  const ReportOffset offset = reportOffset(second.fraction, reportInterval);
  return TimeBase{tag, second, offset, reportWeight(offset.reportOffset, previousReportOffset)};
}

// ---------------------------------------------------------------------------
// Report interpolator

// True in the step in which the time tag passed a report instant: the offset
// has just turned non-negative (the one non-strict test, so an instant
// exactly on a tag counts), and the tag moved forward by less than a quarter
// interval. So neither the offset's jump half-way between instants, nor a
// clock that stands still, runs back or jumps, raises it; nor does a NaN.
constexpr bool reportStrobe(double reportOffset, double previousReportOffset, double timeTag,
                            double previousTimeTag, double reportInterval) {
  const double dt = timeTag - previousTimeTag;
  return (reportOffset >= 0.0) && (0.0 > previousReportOffset) && (dt > 0.0) && ((0.25 * reportInterval) > dt);
}

// The values that are reported, in the order of their state records.
struct ReportableValues {
  double timeTag, magnitude, frequency, rocof;
};

// The straight line between the previous and the current value, at the
// instant that weight places between them.
constexpr double interpolateAtInstant(double current, double previous, double weight) {
  return ((1.0 - weight) * current) + (previous * weight);
}

// At a strobe the four values interpolated to the instant, else the held
// ones. previous holds last step's per-sample values.
constexpr ReportableValues reportedValues(bool strobe, double weight, const ReportableValues& current,
                                          const ReportableValues& previous, const ReportableValues& held) {
  if (!strobe) {
    return held;
  }
  return ReportableValues{interpolateAtInstant(current.timeTag, previous.timeTag, weight),
                          interpolateAtInstant(current.magnitude, previous.magnitude, weight),
                          interpolateAtInstant(current.frequency, previous.frequency, weight),
                          interpolateAtInstant(current.rocof, previous.rocof, weight)};
}

struct ReportInterpolation {
  bool strobe;
  ReportableValues reported;
};

// The strobe and the four reported values of the step. previousReportOffset
// and previousTimeTag are the copies that the strobe reads; current.timeTag
// is time.timeTag.
constexpr ReportInterpolation interpolateReport(const TimeBase& time, double reportInterval,
                                                double previousReportOffset, double previousTimeTag,
                                                const ReportableValues& current, const ReportableValues& previous,
                                                const ReportableValues& held) {
  const bool strobe =
      reportStrobe(time.offset.reportOffset, previousReportOffset, time.timeTag, previousTimeTag, reportInterval);
  return ReportInterpolation{strobe, reportedValues(strobe, time.reportWeight, current, previous, held)};
}

// The angle interpolated along the shorter arc, in [-pi, pi], at a strobe;
// else the held angle.
constexpr double reportedAngle(bool strobe, double weight, double angle, double previousAngle,
                               double heldAngle) {
  return strobe ? wrapToPi((wrapToPi(previousAngle - angle) * weight) + angle) : heldAngle;
}

// ---------------------------------------------------------------------------
// Output selection

constexpr double selectOutput(bool holdReported, double reported, double perSample) {
  return holdReported ? reported : perSample;
}

// Ports 0, 1, 3 and 4 (time tag, magnitude, frequency, ROCOF); the angle's
// port is chosen on its own with selectOutput, after the angle is formed.
constexpr ReportableValues selectOutputs(bool holdReported, const ReportableValues& reported,
                                         const ReportableValues& perSample) {
  return holdReported ? reported : perSample;
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_REPORTING_H
