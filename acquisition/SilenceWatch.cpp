#include "SilenceWatch.h"

void SilenceWatch::heard(int device)
{
    if (device >= 0 && device < Devices)
        m_silentNs[size_t(device)] = 0;
}

QVector<int> SilenceWatch::look(qint64 nowNs, const Limits &limits)
{
    const qint64 step = m_lastLookNs < 0 ? 0 : qBound<qint64>(0, nowNs - m_lastLookNs, m_maxStepNs);
    m_lastLookNs = nowNs;
    QVector<int> silent;
    for (size_t d = 0; d < size_t(Devices); ++d) {
        if (limits[d] < 0) {
            m_owing[d] = false;
            continue;
        }
        if (!m_owing[d]) {
            m_owing[d] = true;
            m_silentNs[d] = 0;
        } else {
            m_silentNs[d] += step;
        }
        if (m_silentNs[d] > limits[d] * 1000000)
            silent << int(d);
    }
    return silent;
}

void SilenceWatch::reset()
{
    m_lastLookNs = -1;
    m_owing.fill(false);
    m_silentNs.fill(0);
}
