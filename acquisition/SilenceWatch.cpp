/*
 * Keeps each device's silence time. heard() sets a flag, and each look() consumes the flags, adds
 * the bounded time since the previous look to devices that still owe something, and reports those
 * past their limit plus any near it.
 */
#include "SilenceWatch.h"

#include <utility>

void SilenceWatch::heard(int device)
{
    if (device >= 0 && device < Devices)
        m_heard[size_t(device)] = true;
}

QVector<int> SilenceWatch::look(qint64 nowNs, const Limits &limits, qint64 togetherMs)
{
    // The first look after reset counts no time. A backwards clock adds 0, and a 5 s gap with a 1
    // s maxStep adds only 1 s.
    const qint64 step = m_lastLookNs < 0 ? 0 : qBound<qint64>(0, nowNs - m_lastLookNs, m_maxStepNs);
    m_lastLookNs = nowNs;
    bool anyPast = false;
    for (size_t d = 0; d < size_t(Devices); ++d) {
        const bool heard = std::exchange(m_heard[d], false);
        const bool owedBefore = std::exchange(m_owing[d], limits[d] >= 0);
        if (!m_owing[d])
            continue;
        m_silentNs[d] = heard || !owedBefore ? 0 : m_silentNs[d] + step;
        anyPast = anyPast || m_silentNs[d] > limits[d] * 1000000;
    }
    QVector<int> silent;
    if (!anyPast)
        return silent;
    for (size_t d = 0; d < size_t(Devices); ++d) {
        if (m_owing[d] && m_silentNs[d] > (limits[d] - togetherMs) * 1000000)
            silent << int(d);
    }
    return silent;
}

void SilenceWatch::reset()
{
    m_lastLookNs = -1;
    m_owing.fill(false);
    m_heard.fill(false);
    m_silentNs.fill(0);
}
