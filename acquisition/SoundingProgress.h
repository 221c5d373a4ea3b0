#pragma once
// Progress of a sounding in milliseconds, for the progress bar: computed in 64 bits and
// clamped to int, so no frequency or stacking count can overflow it.

#include <QtGlobal>

namespace SoundingProgress {

constexpr int TickMs = 200;

// trunc(period x 1000 / fs): the time the transmitter needs for `period` periods;
// 0 when fs is not a positive finite number or period is below 1.
int repeatLengthMs(double fs, int period);
// The bar's end: every repeat of a single sounding, one repeat in continuous mode.
int progressMax(int repeatLength, int repeats, bool continuous);
// `repeatsDone` x `repeatLength`, where the bar stands when a repeat has come in.
int repeatEnd(int repeatsDone, int repeatLength);

struct Tick {
    int progress = 0;
    bool stop = false;  // the running repeat's end is reached: wait for its data
};
// One timer tick: advance by TickMs, but stop just short of the end of the running
// repeat until its data are in.
Tick tick(int progress, int repeatsDone, int repeatLength);

} // namespace SoundingProgress
