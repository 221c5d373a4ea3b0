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

#include "ORVEX_Data.h"

#include <QVector>
#include <array>

class RepeatAssembler
{
public:
    // Continuous mode: records one device may hold while another has none before the
    // queues count as out of step (a device that stopped pushing).
    static constexpr int MaxBacklog = 32;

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
    };

    // Empties every list for a sounding with `receivers` used channels (1..5).
    void reset(int receivers, bool continuous);
    int receivers() const { return m_receivers; }
    bool continuous() const { return m_continuous; }

    // A start request went out. Receiver records kept from now on are judged when the
    // transmitter's first record of this start comes.
    void awaitStart();
    // The transmitter answered the start at `stamp`.
    void startReplied(qint64 stamp);

    // Stamps are arrival times in nanoseconds on one monotonic clock. addSend and
    // addSendHole return how many receiver records the transmitter's first record of a
    // start showed to be an earlier sounding's (dropped).
    int addSend(const st_TEMSendData &record, qint64 stamp = 0);
    // False (nothing kept) for a channel outside the used ones.
    bool addRecv(int channel, const st_RecvData_RXB4470 &record, qint64 stamp = 0);
    // The device's record of its next repeat was lost on the way in.
    int addSendHole(qint64 stamp = 0);
    bool addRecvHole(int channel, qint64 stamp = 0);

    // Single mode: `repeatsDone` repeats are already handed on and stay in the lists.
    // Continuous mode ignores it. On Complete, *upload's lists are filled (its header is
    // left alone).
    Check check(int repeatsDone, ORVEX_Data *upload);

    // Every record held, per list; a hole is a default record in its place.
    const ORVEX_Data &lists() const { return m_lists; }

private:
    Check sizes() const;
    int resynchronise(qint64 firstSendStamp);
    bool holeAt(int index) const;
    void truncate(int count);
    void dropFirst();

    ORVEX_Data m_lists;
    // Parallel to the lists: true where the entry is a hole.
    QVector<bool> m_sendHoles;
    std::array<QVector<bool>, ORVEX_Data::Channels> m_recvHoles;
    std::array<QVector<qint64>, ORVEX_Data::Channels> m_recvStamps;
    bool m_awaitingFirstSend = false;  // a start went out, its first transmitter record not in
    int m_startIndex = 0;              // where that start's records begin in the lists
    qint64 m_replyStamp = -1;          // when the start was answered; -1: not yet
    int m_receivers = 1;
    bool m_continuous = false;
};
