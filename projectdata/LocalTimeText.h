#pragma once
// Acquisition times as the program shows them, in local time. A towed sounding shows a
// handful of them per repeat, hundreds of times a second; converting to local time reads
// the time zone each time and costs far more than the text, while the offset only ever
// changes at a whole second: each thread converts once per second and adds the
// milliseconds itself.

#include <QString>
#include <QtGlobal>

// "yyyy.MM.dd hh:mm:ss.zzz" of a time in ms since the epoch; without milliseconds, to the
// second: "yyyy.MM.dd hh:mm:ss".
QString localTimeText(qint64 msSinceEpoch, bool milliseconds = true);
