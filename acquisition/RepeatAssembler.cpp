#include "RepeatAssembler.h"

#include <QtGlobal>
#include <algorithm>

bool RepeatAssembler::Check::sizeDiff() const
{
    if (verdict != Verdict::Waiting || recvCounts.isEmpty())
        return false;
    const int r = recvCounts.first();
    const bool receiversInStep = std::all_of(recvCounts.cbegin(), recvCounts.cend(), [r](int n) { return n == r; });
    return receiversInStep && sendCount > 0 && r > 0 && sendCount != r;
}

void RepeatAssembler::reset(int receivers, bool continuous)
{
    m_receivers = qBound(1, receivers, ORVEX_Data::Channels);
    m_continuous = continuous;
    m_lists.SendList.clear();
    for (auto &list : m_lists.RecvList)
        list.clear();
}

void RepeatAssembler::addSend(const st_TEMSendData &record)
{
    m_lists.SendList.append(record);
}

bool RepeatAssembler::addRecv(int channel, const st_RecvData_RXB4470 &record)
{
    if (channel < 0 || channel >= m_receivers)
        return false;
    m_lists.RecvList[size_t(channel)].append(record);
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

void RepeatAssembler::truncate(int count)
{
    auto cut = [count](auto &list) {
        while (list.size() > count)
            list.removeLast();
    };
    cut(m_lists.SendList);
    for (int k = 0; k < m_receivers; ++k)
        cut(m_lists.RecvList[size_t(k)]);
}

RepeatAssembler::Check RepeatAssembler::check(int repeatsDone, ORVEX_Data *upload)
{
    Check c = sizes();
    const int fewest = std::min(c.sendCount, *std::min_element(c.recvCounts.cbegin(), c.recvCounts.cend()));
    const int most = std::max(c.sendCount, *std::max_element(c.recvCounts.cbegin(), c.recvCounts.cend()));

    if (m_continuous) {
        if (fewest == 0) {
            if (most > MaxBacklog) {
                // A device has stopped delivering: what the others hold can no longer be
                // paired with certainty.
                c.verdict = Verdict::Dropped;
                truncate(0);
            }
            return c;
        }
        // Each device delivers its repeats in order, so the oldest record of every list
        // belongs to the same repeat; later ones wait for theirs.
        upload->SendList = {m_lists.SendList.takeFirst()};
        for (int k = 0; k < ORVEX_Data::Channels; ++k) {
            upload->RecvList[size_t(k)].clear();
            if (k < m_receivers)
                upload->RecvList[size_t(k)].append(m_lists.RecvList[size_t(k)].takeFirst());
        }
        c.verdict = Verdict::Complete;
        return c;
    }

    const int expected = qMax(0, repeatsDone) + 1;
    if (fewest < expected)
        return c;
    if (most > expected) {
        // One device delivered more than once for this repeat: which of its records
        // belongs with the others' cannot be told.
        c.verdict = Verdict::Dropped;
        truncate(expected - 1);
        return c;
    }
    upload->SendList = m_lists.SendList;
    upload->RecvList = m_lists.RecvList;
    c.verdict = Verdict::Complete;
    return c;
}
