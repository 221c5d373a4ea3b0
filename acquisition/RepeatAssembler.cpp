/*
 * Collects the transmitter's records and each used receiver's records, and decides when they make
 * a repeat to hand on. Each entry also carries an arrival stamp in nanoseconds and a hole mark. In
 * continuous mode check pairs the oldest entry of every list and removes it. In single mode it
 * waits until each list holds repeatsDone + 1 entries and copies the whole lists, so an upload
 * carries every repeat so far. awaitStart, startReplied and strayPush set the stamps that
 * resynchronise uses on the first transmitter record after a start.
 */
#include "RepeatAssembler.h"

#include <QtGlobal>
#include <algorithm>
#include <limits>

bool RepeatAssembler::Check::sizeDiff() const
{
    // Example: send 3 with receivers 2 and 2 reports a difference; receivers 2 and 3 do not,
    // because they disagree among themselves.
    if (verdict != Verdict::Waiting || recvCounts.isEmpty())
        return false;
    const int r = recvCounts.first();
    const bool receiversInStep = std::all_of(recvCounts.cbegin(), recvCounts.cend(), [r](int n) { return n == r; });
    return receiversInStep && sendCount > 0 && r > 0 && sendCount != r;
}

int RepeatAssembler::Check::fewest() const
{
    // recvCounts comes from sizes(), which appends at least one count since reset keeps
    // m_receivers at 1 or more.
    return std::min(sendCount, *std::min_element(recvCounts.cbegin(), recvCounts.cend()));
}

int RepeatAssembler::Check::most() const
{
    return std::max(sendCount, *std::max_element(recvCounts.cbegin(), recvCounts.cend()));
}

qint64 RepeatAssembler::stallLimitMs(int repeatLengthMs)
{
    // A negative repeat length counts as 0, so the floor MinStallMs applies; the qint64 product
    // cannot overflow for an int length.
    return qMax<qint64>(MinStallMs, qint64(StallRepeats) * qMax(0, repeatLengthMs));
}

qint64 RepeatAssembler::strayWindowMs(int repeatLengthMs)
{
    return qMax<qint64>(MinStrayMs, qint64(StrayRepeats) * qMax(0, repeatLengthMs));
}

void RepeatAssembler::reset(int receivers, bool continuous, int repeatLengthMs)
{
    // At least one receiver keeps every Check's recvCounts non-empty for fewest and most.
    m_receivers = qBound(1, receivers, ORVEX_Data::Channels);
    m_continuous = continuous;
    m_repeatLengthMs = qMax(0, repeatLengthMs);
    m_stallLimitMs = stallLimitMs(repeatLengthMs);
    m_newestStamp = 0;
    m_watchFrom = 0;
    m_lists.SendList.clear();
    m_sendHoles.clear();
    m_sendStamps.clear();
    for (auto &list : m_lists.RecvList)
        list.clear();
    for (auto &holes : m_recvHoles)
        holes.clear();
    for (auto &stamps : m_recvStamps)
        stamps.clear();
    m_awaitingFirstSend = false;
    m_startIndex = 0;
    m_replyStamp = -1;
}

void RepeatAssembler::awaitStart(qint64 stamp)
{
    m_awaitingFirstSend = true;
    // Records already held before this start sit below m_startIndex, and resynchronise never
    // touches them.
    m_startIndex = m_lists.SendList.size();
    m_replyStamp = -1;
    m_requestStamp = qMax<qint64>(0, stamp);
}

void RepeatAssembler::strayPush(qint64 stamp)
{
    const qint64 known = qMax<qint64>(0, stamp);
    // An unknown time stays unknown: it may be recent.
    m_strayStamp = m_strayStamp == 0 ? 0 : known == 0 ? 0 : qMax(m_strayStamp, known);
}

bool RepeatAssembler::earlierSoundingPossible() const
{
    if (m_strayStamp < 0)
        return false;
    // With either time unknown, an earlier sounding cannot be ruled out.
    if (m_strayStamp == 0 || m_requestStamp == 0)
        return true;
    // Stamps are in nanoseconds and the window in milliseconds, hence the factor 1000000.
    return m_strayStamp >= m_requestStamp - strayWindowMs(m_repeatLengthMs) * 1000000;
}

void RepeatAssembler::startReplied(qint64 stamp)
{
    m_replyStamp = stamp;
}

int RepeatAssembler::resynchronise(qint64 firstSendStamp)
{
    m_awaitingFirstSend = false;
    // Without a sign of an earlier sounding, an early read stamp only means we were late
    // reading: dropping on it would mislabel a whole healthy sounding.
    if (!earlierSoundingPossible())
        return 0;
    // Example: reply at 1000 and first transmitter record at 3000 give a cutoff of 2000. Without a
    // reply stamp, or with the record before the reply, the cutoff is the record's own stamp.
    const qint64 cutoff = m_replyStamp < 0 || firstSendStamp < m_replyStamp
        ? firstSendStamp
        : m_replyStamp + (firstSendStamp - m_replyStamp) / 2;
    int dropped = 0;
    for (int k = 0; k < m_receivers; ++k) {
        auto &stamps = m_recvStamps[size_t(k)];
        // Walking backwards keeps the indices of entries still to be checked valid after removeAt.
        for (int i = stamps.size() - 1; i >= m_startIndex; --i) {
            if (stamps.at(i) >= cutoff)
                continue;
            stamps.removeAt(i);
            m_lists.RecvList[size_t(k)].removeAt(i);
            m_recvHoles[size_t(k)].removeAt(i);
            ++dropped;
        }
    }
    return dropped;
}

void RepeatAssembler::noteArrival(qint64 stamp)
{
    if (stamp <= 0)
        return;
    // A gap of more than half the stall limit since the newest arrival restarts the watch.
    // Example: with a 1000 ms limit, a 600 ms pause moves m_watchFrom, so a pause of every device
    // is not read as one device stalling.
    if (m_newestStamp <= 0 || (stamp - m_newestStamp) / 1000000 > m_stallLimitMs / 2)
        m_watchFrom = stamp;
    m_newestStamp = qMax(m_newestStamp, stamp);
}

int RepeatAssembler::addSend(const st_TEMSendData &record, qint64 stamp)
{
    noteArrival(stamp);
    m_lists.SendList.append(record);
    m_sendHoles.append(false);
    m_sendStamps.append(stamp);
    // Only the first transmitter record after awaitStart resynchronises, since resynchronise
    // clears the flag.
    return m_awaitingFirstSend ? resynchronise(stamp) : 0;
}

bool RepeatAssembler::addRecv(int channel, const st_RecvData_RXB4470 &record, qint64 stamp)
{
    if (channel < 0 || channel >= m_receivers)
        return false;
    noteArrival(stamp);
    m_lists.RecvList[size_t(channel)].append(record);
    m_recvHoles[size_t(channel)].append(false);
    m_recvStamps[size_t(channel)].append(stamp);
    return true;
}

int RepeatAssembler::addSendHole(qint64 stamp)
{
    // A default record keeps the list aligned by index with the others, and the hole mark keeps it
    // from being handed on.
    const int dropped = addSend(st_TEMSendData(), stamp);
    m_sendHoles.last() = true;
    return dropped;
}

bool RepeatAssembler::addRecvHole(int channel, qint64 stamp)
{
    if (!addRecv(channel, st_RecvData_RXB4470(), stamp))
        return false;
    m_recvHoles[size_t(channel)].last() = true;
    return true;
}

RepeatAssembler::Check RepeatAssembler::sizes() const
{
    Check c;
    c.sendCount = m_lists.SendList.size();
    for (int k = 0; k < m_receivers; ++k)
        c.recvCounts.append(m_lists.RecvList[size_t(k)].size());
    return c;
}

bool RepeatAssembler::holeAt(int index) const
{
    if (m_sendHoles.value(index))
        return true;
    for (int k = 0; k < m_receivers; ++k) {
        if (m_recvHoles[size_t(k)].value(index))
            return true;
    }
    return false;
}

void RepeatAssembler::truncate(int count)
{
    auto cut = [count](auto &list) {
        while (list.size() > count)
            list.removeLast();
    };
    cut(m_lists.SendList);
    cut(m_sendHoles);
    cut(m_sendStamps);
    // m_startIndex must not point past the lists, or resynchronise would start beyond their end.
    m_startIndex = qMin(m_startIndex, count);
    for (int k = 0; k < m_receivers; ++k) {
        cut(m_lists.RecvList[size_t(k)]);
        cut(m_recvHoles[size_t(k)]);
        cut(m_recvStamps[size_t(k)]);
    }
}

void RepeatAssembler::dropFirst()
{
    // Precondition: every used list holds at least one entry; check calls this only when fewest is
    // above 0.
    m_lists.SendList.removeFirst();
    m_sendHoles.removeFirst();
    m_sendStamps.removeFirst();
    for (int k = 0; k < m_receivers; ++k) {
        m_lists.RecvList[size_t(k)].removeFirst();
        m_recvHoles[size_t(k)].removeFirst();
        m_recvStamps[size_t(k)].removeFirst();
    }
}

bool RepeatAssembler::stalled() const
{
    // Lists are in arrival order, so each one's first record has waited longest.
    qint64 oldest = std::numeric_limits<qint64>::max();
    auto consider = [&oldest](const QVector<qint64> &stamps) {
        // Unknown stamps (0 or below) are left out here; untimedBacklog handles lists that begin
        // with one.
        if (!stamps.isEmpty() && stamps.first() > 0)
            oldest = qMin(oldest, stamps.first());
    };
    consider(m_sendStamps);
    for (int k = 0; k < m_receivers; ++k)
        consider(m_recvStamps[size_t(k)]);
    if (oldest == std::numeric_limits<qint64>::max())
        return false;
    // The wait is measured from the later of the oldest record and the start of the watch.
    return (m_newestStamp - qMax(oldest, m_watchFrom)) / 1000000 > m_stallLimitMs;
}

bool RepeatAssembler::untimedBacklog() const
{
    // A list longer than MaxBacklog whose first entry has no known time counts as overdue, since
    // its age cannot be measured.
    auto past = [](const QVector<qint64> &stamps) { return stamps.size() > MaxBacklog && stamps.first() <= 0; };
    if (past(m_sendStamps))
        return true;
    for (int k = 0; k < m_receivers; ++k) {
        if (past(m_recvStamps[size_t(k)]))
            return true;
    }
    return false;
}

bool RepeatAssembler::overdue() const
{
    return stalled() || untimedBacklog();
}

bool RepeatAssembler::stallSuspected() const
{
    // Asked before each repeat is handed on: the times first, since they rarely point at a
    // stall, and then the sizes need not be taken.
    if (!m_continuous || !overdue())
        return false;
    const Check c = sizes();
    // A stall matters only when some list is empty while another holds records.
    return c.fewest() == 0 && c.most() > 0;
}

RepeatAssembler::Check RepeatAssembler::check(int repeatsDone, ORVEX_Data *upload)
{
    Check c = sizes();
    const int fewest = c.fewest();
    const int most = c.most();

    if (m_continuous) {
        if (fewest == 0) {
            // Everything held is discarded, not only the first entry, since nothing shows which
            // repeat each remaining record belongs to.
            if (most > 0 && overdue()) {
                // A device has stopped delivering: what the others hold can no longer be
                // paired with certainty.
                c.verdict = Verdict::Dropped;
                truncate(0);
            }
            return c;
        }
        // Each device delivers its repeats in order, so the oldest record of every list
        // belongs to the same repeat; later ones wait for theirs.
        if (holeAt(0)) {
            c.verdict = Verdict::Dropped;
            c.hole = true;
            dropFirst();
            return c;
        }
        upload->SendList = {m_lists.SendList.first()};
        // Channels at or above the receiver count are cleared, so an earlier upload's records
        // never linger in them.
        for (int k = 0; k < ORVEX_Data::Channels; ++k) {
            upload->RecvList[size_t(k)].clear();
            if (k < m_receivers)
                upload->RecvList[size_t(k)].append(m_lists.RecvList[size_t(k)].first());
        }
        dropFirst();
        c.verdict = Verdict::Complete;
        return c;
    }

    // Example: with one repeat done, each list must hold 2 entries; index 1 is this repeat's.
    const int expected = qMax(0, repeatsDone) + 1;
    if (fewest < expected)
        return c;
    if (most > expected) {
        // One device delivered more than once for this repeat: which of its records
        // belongs with the others' cannot be told.
        c.verdict = Verdict::Dropped;
        // Truncating to expected - 1 keeps the earlier repeats, which are already handed on, and
        // removes only this repeat's entries.
        truncate(expected - 1);
        return c;
    }
    // Earlier repeats were handed on whole, so only this one can hold a hole.
    if (holeAt(expected - 1)) {
        c.verdict = Verdict::Dropped;
        c.hole = true;
        truncate(expected - 1);
        return c;
    }
    // The whole lists are copied, not only this repeat's entries, so the upload carries every
    // repeat of the point.
    upload->SendList = m_lists.SendList;
    upload->RecvList = m_lists.RecvList;
    c.verdict = Verdict::Complete;
    return c;
}
