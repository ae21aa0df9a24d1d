// Host-side records of one filter bank for the stage tests: the unit delays,
// rings and write indices that the block's work records hold, with the copy
// that mdlUpdate makes after each step. Memory starts cleared, as after
// mdlStart and mdlInitializeConditions.
#ifndef PMU_ESTIMATOR_M_TESTS_STAGE_RECORDS_H
#define PMU_ESTIMATOR_M_TESTS_STAGE_RECORDS_H

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "estimator_m/bank_frequency.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/polar_smoothing.h"
#include "estimator_m/rate_constants.h"

namespace pmu::test {

struct RingRecord {
  std::vector<double> data;
  int32_t index = 0;

  explicit RingRecord(int32_t length) : data(static_cast<size_t>(length), 0.0) {}
  Ring view() { return Ring{data.data(), &index, static_cast<int32_t>(data.size())}; }
};

struct BoxcarRecords {
  RingRecord sums;
  RingRecord inputs;
  double previousInput = 0.0;
  double previousSum = 0.0;

  explicit BoxcarRecords(int32_t length) : sums(length), inputs(length) {}
  FractionalBoxcarView view() { return {previousInput, previousSum, sums.view(), inputs.view()}; }
  void store(const FractionalBoxcarStep& s) {
    previousInput = s.input;
    previousSum = s.runningSum;
  }
};

struct DemodulationPhaseRecords {
  BoxcarRecords sine1, sine2, cosine1, cosine2;

  explicit DemodulationPhaseRecords(const RateConstants& rc)
      : sine1(rc.shortRingLength), sine2(rc.shortRingLength), cosine1(rc.shortRingLength),
        cosine2(rc.shortRingLength) {}
  DemodulationPhaseView view() { return {sine1.view(), sine2.view(), cosine1.view(), cosine2.view()}; }
  void store(const DemodulatedPhase& d) {
    sine1.store(d.sine1);
    sine2.store(d.sine2);
    cosine1.store(d.cosine1);
    cosine2.store(d.cosine2);
  }
  std::vector<const RingRecord*> rings() const {
    return {&sine1.sums, &sine1.inputs, &sine2.sums, &sine2.inputs,
            &cosine1.sums, &cosine1.inputs, &cosine2.sums, &cosine2.inputs};
  }
};

struct SmoothingPhaseRecords {
  BoxcarRecords magnitude1, magnitude2, angle1, angle2;
  UnwrapView unwrap1{0.0, 0.0};
  UnwrapView unwrap2{0.0, 0.0};

  explicit SmoothingPhaseRecords(const RateConstants& rc)
      : magnitude1(rc.longRingLength), magnitude2(rc.longRingLength), angle1(rc.longRingLength),
        angle2(rc.longRingLength) {}
  PolarSmoothingView view() {
    return {magnitude1.view(), magnitude2.view(), unwrap1, angle1.view(), unwrap2, angle2.view()};
  }
  void store(const SmoothedPhase& s) {
    magnitude1.store(s.magnitude1);
    magnitude2.store(s.magnitude2);
    unwrap1 = UnwrapView{s.phaseAngle, s.unwrapped1};
    angle1.store(s.angle1);
    unwrap2 = UnwrapView{s.rewrapped.angle, s.unwrapped2};
    angle2.store(s.angle2);
  }
  std::vector<const RingRecord*> rings() const {
    return {&magnitude1.sums, &magnitude1.inputs, &magnitude2.sums, &magnitude2.inputs,
            &angle1.sums, &angle1.inputs, &angle2.sums, &angle2.inputs};
  }
};

struct FrequencyPathRecords {
  RingRecord sum1, sum2, inputs;
  int32_t pulseCounter = 0;
  double previousBankAngle = 0.0;
  double previousAveragedFrequency = 0.0;
  StaggeredBoxcarState averaging{0.0, 0.0, 0.0, 0.0, false, false};

  explicit FrequencyPathRecords(const RateConstants& rc)
      : sum1(rc.shortRingLength), sum2(rc.shortRingLength), inputs(rc.shortRingLength) {}
  FrequencyPathView view() {
    return {previousBankAngle, previousAveragedFrequency, averaging, sum1.view(), sum2.view(), inputs.view()};
  }
  void store(const BankFrequency& f, bool pulse) {
    previousBankAngle = f.bankAngle;
    previousAveragedFrequency = f.averagedFrequency;
    averaging = StaggeredBoxcarState{f.instantaneousFrequency, f.averaging.sum1, f.instantaneousFrequency,
                                     f.averaging.sum2, pulse, !pulse};
  }
};

// A balanced set A cos(theta + phi - 2 pi k / 3), on the oscillator's own
// phase theta, so that the signal sits exactly at the tuning frequency.
inline std::array<double, 3> balancedSamples(double amplitude, double theta, double phi) {
  const double third = 2.0943951023931953;
  return {amplitude * std::cos(theta + phi), amplitude * std::cos((theta + phi) - third),
          amplitude * std::cos((theta + phi) + third)};
}

// What one bank is tuned to; constant over a test run (no restarts).
struct BankTuning {
  double tuningFrequency = 50.0;
  double nominalFrequency = 50.0;
  double baseWindow = 0.02;
  double windowMultiplier = 1.0;
  double filterSpan = 6.0;
  double averagingMultiplier = 0.5;
};

struct MBankStep {
  double oscillatorPhase;
  BankDemodulation demodulation;
  SmoothingWindows windows;
  BankSmoothing smoothing;
  bool pulse;
  BankFrequency frequency;
};

// One M-class bank on its own records: oscillator, demodulation and
// smoothing of the three phases, frequency path; then the unit-delay copies.
struct MBankRecords {
  const RateConstants rc;
  double oscillatorPhase = 0.0;
  std::vector<DemodulationPhaseRecords> demodulation;
  std::vector<SmoothingPhaseRecords> smoothing;
  FrequencyPathRecords frequency;

  explicit MBankRecords(const RateConstants& rates)
      : rc(rates), demodulation(3, DemodulationPhaseRecords(rates)), smoothing(3, SmoothingPhaseRecords(rates)),
        frequency(rates) {}

  MBankStep step(const std::array<double, 3>& samples, const BankTuning& t, bool reset = false) {
    MBankStep s{};
    s.oscillatorPhase = advanceOscillator(t.tuningFrequency, oscillatorPhase, rc);
    const OscillatorRotor rotor = oscillatorRotor(s.oscillatorPhase);
    s.pulse = pulseGenerator(&frequency.pulseCounter, rc);
    s.demodulation = demodulateBank(samples, rotor, t.tuningFrequency, t.baseWindow, reset,
                                    {demodulation[0].view(), demodulation[1].view(), demodulation[2].view()}, rc);
    s.windows = smoothingWindows(t.baseWindow, t.windowMultiplier, t.filterSpan, rc);
    s.smoothing = smoothBank(s.demodulation, reset, s.windows,
                             {smoothing[0].view(), smoothing[1].view(), smoothing[2].view()});
    s.frequency = bankFrequency(s.smoothing.phasePhasors, rotor, t.nominalFrequency, t.baseWindow,
                                t.averagingMultiplier, s.pulse, frequency.view(), rc);

    oscillatorPhase = s.oscillatorPhase;
    for (int k = 0; k < 3; ++k) {
      demodulation[k].store(s.demodulation.phases[k]);
      smoothing[k].store(s.smoothing.phases[k]);
    }
    frequency.store(s.frequency, s.pulse);
    return s;
  }

  // A balanced set at exactly the tuning frequency: on this step's
  // advanced oscillator phase, shifted by phi.
  MBankStep stepBalanced(double amplitude, double phi, const BankTuning& t) {
    const double theta = advanceOscillator(t.tuningFrequency, oscillatorPhase, rc);
    return step(balancedSamples(amplitude, theta, phi), t);
  }

  // A balanced set at signalFrequency (sample n at time (n + 1) Ts, as the
  // oscillator's first phase), for steps steps; returns the last step.
  MBankStep runAtFrequency(double signalFrequency, double phi, int steps, const BankTuning& t) {
    MBankStep s{};
    for (int n = 0; n < steps; ++n) {
      const double signalPhase = 6.283185307179586 * signalFrequency * (static_cast<double>(n + 1) * rc.sampleTime);
      s = step(balancedSamples(1.0, signalPhase, phi), t);
    }
    return s;
  }

  std::vector<const RingRecord*> rings() const {
    std::vector<const RingRecord*> all;
    for (int k = 0; k < 3; ++k) {
      for (const RingRecord* r : demodulation[k].rings()) all.push_back(r);
      for (const RingRecord* r : smoothing[k].rings()) all.push_back(r);
    }
    all.push_back(&frequency.sum1);
    all.push_back(&frequency.sum2);
    all.push_back(&frequency.inputs);
    return all;
  }
};

inline constexpr std::array<int32_t, 5> kSampleRates{4000, 4800, 10000, 12800, 15360};

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_STAGE_RECORDS_H
