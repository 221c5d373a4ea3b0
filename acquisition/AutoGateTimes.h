#pragma once
// Edge times of the receiver's automatic TEM gates. The receiver computes the same gates
// on its side; the link needs them to give every received value its gate centre and width.

#include <QVector>

// End times in microseconds of the automatic gates for transmit frequency sendFs (Hz),
// receiver sample rate recvFs (Hz) and the requested gate count channelCount:
// logarithmically spaced up to a quarter of the transmit period, never closer than one
// sample and always on the sample grid. Returns an empty vector for inputs the device
// algorithm cannot handle (count below 2, non-positive or non-finite rates, or a linear
// head longer than the log part it replaces).
QVector<double> calcAutoGateTimes(double sendFs, double recvFs, int channelCount);
