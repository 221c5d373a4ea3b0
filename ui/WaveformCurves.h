#pragma once
// The curves of the transmitter panels: one transmit period of the current waveform and
// the turn-off ramp, as the monitor page draws them. Each returns false, leaving x and y
// empty, for a waveform that cannot be drawn; `why` then says what was wrong. A sample
// that is no number stays so in y (the plot leaves it out) and counts in no mean.

#include <QString>
#include <QVector>

namespace WaveformCurves {

// Rates above this are not a transmitter's (the current graph ignores them).
constexpr double MaxRate = 1e8;
// The ramp's baseline is the mean of this many last samples.
constexpr int BaselineSamples = 5;

// x in milliseconds across one period of `fsSend` Hz, y the samples less their mean.
bool sendCurve(double fsSend, const QVector<double> &data, QVector<double> *x, QVector<double> *y,
               QString *why = nullptr);
// x in microseconds at `fsSampleOff` Hz, y the samples less the mean of the last five;
// with `straighten` the start of the ramp is drawn as linearizeRampStart makes it.
bool offCurve(double fsSampleOff, const QVector<double> &data, bool straighten, QVector<double> *x,
              QVector<double> *y, QString *why = nullptr);
// The first 32 % of the ramp replaced by a straight line through the sample at 32 %, with
// 0.91 times the mean slope between 12 % and 32 %.
QVector<double> linearizeRampStart(const QVector<double> &x, QVector<double> y);

} // namespace WaveformCurves
