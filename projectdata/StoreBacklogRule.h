#pragma once
// When a towed sounding is to stop because the project file does not keep up with it.
//
// A healthy disk that stalls for a few seconds (another program writing, the storage's own
// housekeeping) is ridden out: the repeats wait in memory and are written once it goes on.
// The sounding stops only
// - when the repeats waiting hold the memory bound,
// - when the oldest of them is so old that the file is clearly not in a stall (a disk that
//   has stopped writing altogether), or
// - when the disk is too slow for the rate: the file is behind, the writer keeps committing
//   and yet the backlog has not come down to the lowest it was at for a while, and has
//   grown by half over it. A time in which the writer finished no commit at all is a stall:
//   once it commits again the backlog is measured from where it stands then.
// The last is found within seconds, long before the memory bound at the highest rate.

#include <QtGlobal>

class StoreBacklogRule
{
public:
    struct Bounds {
        qint64 stopBytes = 256 << 20;  // the memory the waiting repeats may hold
        int stopLagMs = 30000;         // how old the oldest of them may grow, stall or not
        int behindMs = 2000;           // the backlog is watched from this lag on
        int stallMs = 2000;            // no commit for this long: the disk stalls
        int slowMs = 5000;             // above its low this long while committing: too slow
    };
    // How storing stands, at nowMs on a steady clock.
    struct Look {
        qint64 nowMs = 0;
        qint64 lagMs = 0;       // since the oldest waiting repeat was handed on
        int pending = 0;        // repeats waiting
        qint64 bytes = 0;       // the memory they hold
        quint64 doneSerial = 0; // the last job written: it moves with every commit
    };
    enum class Verdict { GoOn, MemoryFull, TooFarBehind, TooSlow };

    void setBounds(const Bounds &bounds) { m_bounds = bounds; }
    const Bounds &bounds() const { return m_bounds; }
    // A new sounding: nothing of the last one's watch carries over.
    void restart();
    Verdict look(const Look &look);

private:
    Bounds m_bounds;
    bool m_seen = false;      // a look since the restart
    quint64 m_done = 0;       // doneSerial at the last commit seen
    qint64 m_commitMs = 0;    // when it was seen
    bool m_behind = false;    // the lag is past behindMs
    int m_low = 0;            // the lowest backlog since the watch began or the last stall
    qint64 m_lowMs = 0;       // when it was there
};

// What a verdict means, for the log.
const char *storeBacklogReason(StoreBacklogRule::Verdict verdict);
