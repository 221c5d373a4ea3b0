#pragma once
// Pairs the records of a sounding into repeats: one transmitter record and one record of
// every used receiver make a repeat. Single mode keeps every repeat of the sounding (the
// n-th upload carries n records per list); continuous mode hands on one repeat at a time,
// oldest first, and keeps records that arrived early for the next one.
//
// Records of different repeats are never put side by side: a list that runs ahead of the
// others is never cut to fit, the repeat is dropped instead and the caller decides what
// follows (the controller logs it and, in single mode, runs the repeat again).
//
// A push that a link received but could not read still stands for its device's record of
// that repeat: it is kept as a hole, so the lists stay in step, and a repeat with a hole
// is dropped rather than handed on.
//
// A start can find the devices still sending an earlier sounding (one that no stop
// ended). The transmitter's records are taken only once it has answered the start, so
// its list begins with the start's first repeat. The receivers' records reach us over
// their own connections, with their own delays: when the transmitter's first record
// comes, every receiver record of this start that arrived before the middle between the
// start reply and that record is dropped as an earlier sounding's. A new repeat ends a
// whole repeat after the start reply, an earlier one before it, so this holds while the
// receivers' records arrive within half a repeat of the transmitter's.
//
// That judgement is made only when an earlier sounding can be running: some device's
// push was refused as outside a sounding (strayPush) shortly before the start request or
// since. The stamps are the times we read the records, not when they came: a reader a few
// milliseconds late at the start reads the start reply, the transmitter's first record
// and the receivers' first records in one burst, in any order, and at fast rates the
// receivers' genuine first records would look early and be dropped, pairing the whole
// sounding one device's repeat n with another's n+3. Devices that were quiet when the
// start went out send nothing but this start's records, so all of them are kept.

#include "ORVEX_Data.h"

#include <QVector>
#include <array>

class RepeatAssembler
{
public:
    // Continuous mode judges a device that stopped pushing by time: it is stalled once
    // another device's oldest held record has waited longer than the stall limit while
    // this one's list stayed empty. Counting records cannot tell a stalled device from a
    // reader that was late: after a busy moment of the GUI thread, the first connection
    // read hands on dozens of records while the others are not read yet.
    //
    // The limit is the larger of MinStallMs and StallRepeats repeat lengths: far above the
    // few milliseconds by which the devices' records of one repeat reach us apart, also at
    // slow rates where a repeat lasts seconds, while a stalled device still stops the towed
    // sounding within about a second at the usual rates. Pauses of the reader itself are
    // left out of the reckoning (m_watchFrom).
    static constexpr int MinStallMs = 1000;
    static constexpr int StallRepeats = 32;
    // Records one list may hold while another has none where their arrival times are
    // unknown (stamp 0): keeps memory bounded when no stall can be timed. Timed records are
    // judged by the stall limit alone: after the reader was held, one connection's read can
    // bring seconds of records at once (at 375 Hz, 8 s held is 3000 a list) while the
    // others' wait unread, which no count tells from a stalled device.
    static constexpr int MaxBacklog = 2048;
    // Stall limit in ms for a repeat length in ms.
    static qint64 stallLimitMs(int repeatLengthMs);
    // A push refused this long before a start request, or later, shows that an earlier
    // sounding may still be running: the larger of MinStrayMs and StrayRepeats repeat
    // lengths, so a device that pushes once every few seconds is not taken for quiet.
    static constexpr int MinStrayMs = 1000;
    static constexpr int StrayRepeats = 4;
    static qint64 strayWindowMs(int repeatLengthMs);

    enum class Verdict {
        Waiting,   // some device has not delivered this repeat yet
        Complete,  // *upload holds the lists to hand on
        Dropped,   // the lists disagree or hold a hole: the records of this repeat are discarded
    };
    struct Check {
        Verdict verdict = Verdict::Waiting;
        int sendCount = 0;          // transmitter records held when checked
        QVector<int> recvCounts;    // records held per used receiver when checked
        // Dropped because a device's record of the repeat is a hole: the lists stay in
        // step, so what follows pairs as usual.
        bool hole = false;
        // Waiting with the receivers in step but the transmitter not (the usual moment
        // between the transmitter's record and the receivers' ones).
        bool sizeDiff() const;
        // The fewest and the most records a list held (the transmitter's or a receiver's).
        int fewest() const;
        int most() const;
    };

    // Empties every list for a sounding with `receivers` used channels (1..5) whose repeat
    // lasts `repeatLengthMs` (0: unknown, the stall limit is MinStallMs).
    void reset(int receivers, bool continuous, int repeatLengthMs = 0);
    int receivers() const { return m_receivers; }
    bool continuous() const { return m_continuous; }

    // A start request went out at `stamp`. Receiver records kept from now on are judged
    // when the transmitter's first record of this start comes, if a stray push was seen.
    void awaitStart(qint64 stamp = 0);
    // The transmitter answered the start at `stamp`.
    void startReplied(qint64 stamp);
    // A device's push (or a push its link could not read) came outside a sounding at
    // `stamp` and was refused. Remembered across reset: it tells about the devices, not
    // about one sounding.
    void strayPush(qint64 stamp);

    // Stamps are arrival times in nanoseconds on one monotonic clock, taken when the record
    // is read (0: unknown; such records are never judged by time). addSend and
    // addSendHole return how many receiver records the transmitter's first record of a
    // start showed to be an earlier sounding's (dropped).
    int addSend(const st_TEMSendData &record, qint64 stamp = 0);
    // False (nothing kept) for a channel outside the used ones.
    bool addRecv(int channel, const st_RecvData_RXB4470 &record, qint64 stamp = 0);
    // The device's record of its next repeat was lost on the way in.
    int addSendHole(qint64 stamp = 0);
    bool addRecvHole(int channel, qint64 stamp = 0);

    // Continuous mode: the next check would judge a device stopped (its list empty while
    // another's records waited past the stall limit, or past MaxBacklog untimed). Records
    // still unread in a connection are no silence: the caller reads them first.
    bool stallSuspected() const;

    // Single mode: `repeatsDone` repeats are already handed on and stay in the lists.
    // Continuous mode ignores it. On Complete, *upload's lists are filled (its header is
    // left alone).
    Check check(int repeatsDone, ORVEX_Data *upload);

    // Every record held, per list; a hole is a default record in its place.
    const ORVEX_Data &lists() const { return m_lists; }

private:
    Check sizes() const;
    void noteArrival(qint64 stamp);
    bool stalled() const;
    bool untimedBacklog() const;
    // A held record waited past the stall limit, or a list grew past MaxBacklog untimed.
    bool overdue() const;
    int resynchronise(qint64 firstSendStamp);
    bool earlierSoundingPossible() const;
    bool holeAt(int index) const;
    void truncate(int count);
    void dropFirst();

    ORVEX_Data m_lists;
    // Parallel to the lists: true where the entry is a hole.
    QVector<bool> m_sendHoles;
    QVector<qint64> m_sendStamps;
    std::array<QVector<bool>, ORVEX_Data::Channels> m_recvHoles;
    std::array<QVector<qint64>, ORVEX_Data::Channels> m_recvStamps;
    bool m_awaitingFirstSend = false;  // a start went out, its first transmitter record not in
    int m_startIndex = 0;              // where that start's records begin in the lists
    qint64 m_replyStamp = -1;          // when the start was answered; -1: not yet
    qint64 m_requestStamp = 0;         // when the start went out; 0: unknown
    qint64 m_strayStamp = -1;          // the latest refused push; -1: none yet, 0: time unknown
    int m_repeatLengthMs = 0;
    int m_receivers = 1;
    bool m_continuous = false;
    qint64 m_stallLimitMs = MinStallMs;
    qint64 m_newestStamp = 0;  // the latest arrival of any device
    // Stalls are timed from here at the earliest: the first arrival after a pause of every
    // device longer than half the stall limit. Such a pause means the reader was away (or
    // every device was quiet), so it is no evidence against one device, and the records
    // held from before it would otherwise look old the moment the reader is back.
    qint64 m_watchFrom = 0;
};
