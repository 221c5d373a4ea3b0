#pragma once
// How long each device has stayed silent while it owed us something (a reply, its record
// of the running repeat), so that a device that hangs with its connection open is noticed.
//
// Silence is counted in time we were listening: the time between two looks counts as at
// most the maxStepMs given. A pause of our own (the GUI thread busy, the machine suspended) leaves
// the devices' bytes waiting unread; it is no evidence against them.

#include "ORVEX_Data.h"

#include <QVector>
#include <QtGlobal>
#include <array>

class SilenceWatch
{
public:
    static constexpr int Devices = ORVEX_Data::Channels + 1;
    static constexpr int Transmitter = ORVEX_Data::Channels;  // receivers are 0 .. Channels-1
    // Per device: the silence allowed in ms, or NotOwing when it owes nothing now.
    static constexpr qint64 NotOwing = -1;
    using Limits = std::array<qint64, Devices>;

    explicit SilenceWatch(int maxStepMs) : m_maxStepNs(qint64(maxStepMs) * 1000000) {}

    // A frame came from the device: at the next look it has been silent for no time.
    void heard(int device);
    // One look at `nowNs` (a monotonic clock): a device that owes something, owed it at the
    // previous look too and was not heard since has been silent that much longer; one that
    // begins to owe now starts from 0. Returns the devices whose silence passed their
    // limit, and with them those within `togetherMs` of it: devices that fell silent
    // together (a whole instrument hung) are found together, even where a look fell
    // between their last frames.
    QVector<int> look(qint64 nowNs, const Limits &limits, qint64 togetherMs = 0);
    // Nothing is owed any more: the next look starts afresh.
    void reset();
    qint64 silentMs(int device) const { return m_silentNs[size_t(device)] / 1000000; }
    // The device was heard after the last look.
    bool heardSinceLook(int device) const { return m_heard[size_t(device)]; }

private:
    qint64 m_maxStepNs;
    qint64 m_lastLookNs = -1;
    std::array<qint64, Devices> m_silentNs{};
    std::array<bool, Devices> m_owing{};
    std::array<bool, Devices> m_heard{};  // since the last look
};
