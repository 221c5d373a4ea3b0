#pragma once
// The transmitter's turn-off as the instrument records it, and the time base it gives the
// receivers.
//
// The turn-off record (500 samples at 2 MHz) starts at the instant the transmitter starts
// to switch off, which is also the instant the receivers count their gate times from.
// The instrument takes the turn-off to end where its record shows the current off: the
// running mean of the record (each value the mean of the four means before it and the new
// sample) stays at or below 0.3 A and changes by no more than 0.05 A a sample for five
// samples in a row; the turn-off ends in the middle of these five. A reading between 1.1
// and 30 us is not trusted and taken as 64.5 us, the turn-off the transmitter is built
// for. The running mean lags the current, so a ramp that is to read as T must reach zero
// a little before T: the simulator picks the linear ramp whose record reads closest to the
// turn-off it is set to, and the earth's response starts at that reading.

#include "iLibSend.h"

#include <QVector>

namespace SimTurnOff {
constexpr double SampleRateHz = 2000000.0;
constexpr int Samples = iLibSend::WaveformSamples;
// Levels of the instrument's test of a settled current, amperes.
constexpr double OffLevelA = 0.3;
constexpr double OffStepA = 0.05;

// The turn-off a record shows, microseconds from its first sample; 0 when the current
// never settles within the record.
double readOffTimeUs(const QVector<double> &record);

struct Ramp {
    int endSample = 0;       // the current reaches 0 here and stays there
    double offTimeUs = 0.0;  // the turn-off the record shows: the earth's response starts here
};

// The ramp from `current` down to 0 whose record reads closest to `offTimeUs` (the longer
// ramp on a tie). Settings the record cannot show (a current too small to tell from off,
// a turn-off too short for the current) give the closest reading there is.
Ramp rampFor(double current, double offTimeUs);

// The noise-free record of a ramp.
QVector<double> record(double current, const Ramp &ramp);
} // namespace SimTurnOff
