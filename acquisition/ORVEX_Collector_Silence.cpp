#include "ORVEX_Collector.h"

#include "CollectorStatusText.h"
#include "ComDevice.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>
#include <algorithm>

// The state of each device link as the controller sees it: up or down, a stop owed or
// awaited, and how long a device has been silent while it owed something. A device that
// hangs keeps its connection open; only its silence shows it.

namespace Status = CollectorStatusText;

void ORVEX_Collector::SetSilenceMargin(int ms)
{
    m_silenceMarginMs = qMax(0, ms);
}

Communication *ORVEX_Collector::link(int device) const
{
    if (device == SilenceWatch::Transmitter)
        return m_send;
    return m_recv[size_t(device)];
}

bool ORVEX_Collector::linkUp(int device) const
{
    return device == SilenceWatch::Transmitter ? m_sendConnected : m_recvConnected[size_t(device)];
}

bool ORVEX_Collector::usedLinkUp(int device) const
{
    return (device == SilenceWatch::Transmitter || device < m_recvNum) && linkUp(device);
}

QString ORVEX_Collector::deviceName(int device) const
{
    return device == SilenceWatch::Transmitter ? Status::sendDevice() : Status::recvDevice(device);
}

bool ORVEX_Collector::deviceReady(int device) const
{
    return linkUp(device) && m_stops[size_t(device)] == StopState::None;
}

void ORVEX_Collector::watchLink(Communication *link, int device)
{
    connect(link, &Communication::ComConnected, this, [this, device] { onLinkConnected(device); });
    connect(link, &Communication::ComClosed, this, [this, device] { onLinkClosed(device); });
    connect(link, &Communication::ComHeard, this,
            [this, device](unsigned command, bool reply) { onLinkHeard(device, command, reply); });
}

void ORVEX_Collector::onLinkConnected(int device)
{
    if (device == SilenceWatch::Transmitter)
        m_sendConnected = true;
    else
        m_recvConnected[size_t(device)] = true;
    sendOwedStops();
    onDeviceConnected();
}

void ORVEX_Collector::onLinkClosed(int device)
{
    if (device == SilenceWatch::Transmitter)
        m_sendConnected = false;
    else
        m_recvConnected[size_t(device)] = false;
    // Whether the device got the stop is not known: it goes again over the next connection.
    if (m_stops[size_t(device)] == StopState::Sent)
        m_stops[size_t(device)] = StopState::Owed;
    m_lostDevice = deviceName(device);
    endLateRecords("a link closed");
    emit deviceDisconnect();
}

void ORVEX_Collector::onLinkHeard(int device, unsigned command, bool reply)
{
    const bool stopCommand = command == (device == SilenceWatch::Transmitter ? unsigned(iLibSend::CmdStop)
                                                                               : unsigned(ILibRecv_RXB4470::CmdStop));
    if (m_stops[size_t(device)] != StopState::Sent) {
        m_silence.heard(device);
        return;
    }
    // While a stop is awaited only its answer counts: a device that pushes on but never
    // answers it is not stopped.
    if (!reply || !stopCommand)
        return;
    m_stops[size_t(device)] = StopState::None;
    m_silence.heard(device);
    // The records read with this answer may still wait for their slice of handing on: the
    // end comes after it.
    if (m_lateRecords && !stopAwaited())
        QTimer::singleShot(0, this, [this] { endLatePhase("every device answered its stop"); });
    if (IsActive(QStringLiteral("DeviceConnecting")) || IsActive(QStringLiteral("DeviceInit")))
        onDeviceConnected();
}

void ORVEX_Collector::readEveryLink()
{
    if (m_readingLinks)
        return;
    m_readingLinks = true;
    for (int d = 0; d < SilenceWatch::Devices; ++d) {
        if (usedLinkUp(d))
            link(d)->device()->readWaiting();
    }
    m_readingLinks = false;
}

void ORVEX_Collector::armSilenceWatch()
{
    if (!m_silenceTimer->isActive())
        m_silenceTimer->start();
}

SilenceWatch::Limits ORVEX_Collector::silenceLimits() const
{
    SilenceWatch::Limits limits;
    limits.fill(SilenceWatch::NotOwing);
    // The devices push once a repeat and answer a stop at once: a repeat's length and the
    // margin is more than any of them takes, also at slow rates and high stacking.
    const qint64 allowed = qint64(qMax(0, m_run.repeatLength)) + m_silenceMarginMs;
    const qint64 setupAllowed = qMax<qint64>(allowed, SetupSilenceMs);
    const bool sampling = m_uploadState->active() && m_soundingTaken && !m_repeatConcluded;
    const bool configuring = IsActive(QStringLiteral("SampleSetParam"));
    const ORVEX_Data &held = m_assembler.lists();
    for (int d = 0; d < SilenceWatch::Devices; ++d) {
        if (!usedLinkUp(d))
            continue;
        bool owes = m_stops[size_t(d)] == StopState::Sent;
        if (!owes && sampling) {
            // A single sounding's device pushes once a start: one that has is done.
            const int records = d == SilenceWatch::Transmitter ? held.SendList.size() : held.RecvList[size_t(d)].size();
            owes = m_run.continueMode == Continue || records <= m_repeatsDone;
        }
        if (owes)
            limits[size_t(d)] = allowed;
        else if (configuring && link(d)->pendingCount() > 0)
            limits[size_t(d)] = setupAllowed;
    }
    return limits;
}

void ORVEX_Collector::checkSilence()
{
    const SilenceWatch::Limits limits = silenceLimits();
    if (std::all_of(limits.cbegin(), limits.cend(), [](qint64 l) { return l < 0; })) {
        m_silenceTimer->stop();
        m_silence.reset();
        return;
    }
    // A device heard within the last half margin is alive; one silent longer falls with
    // those found silent.
    QVector<int> silent = m_silence.look(clockNs(), limits, m_silenceMarginMs / 2);
    if (silent.isEmpty())
        return;
    // Bytes still waiting are no silence: a device that this read hears (or whose link it
    // finds closed) is not dropped.
    readEveryLink();
    silent.erase(std::remove_if(silent.begin(), silent.end(),
                                [this](int d) { return m_silence.heardSinceLook(d) || !linkUp(d); }),
                 silent.end());
    if (!silent.isEmpty())
        dropSilent(silent, limits);
}

void ORVEX_Collector::dropSilent(const QVector<int> &devices, const SilenceWatch::Limits &limits)
{
    // Devices found silent one after another while the status already says so (their
    // stops unanswered on every retry) are added to it, not put in its place.
    const QString shown = Status::deviceSilent(silentNames(m_silentMask));
    if (!m_statusAlert || m_alertText != shown)
        m_silentMask = 0;
    unsigned found = 0;
    qint64 allowed = 0;
    for (int d : devices) {
        found |= 1u << d;
        allowed = qMax(allowed, limits[size_t(d)]);
    }
    m_silentMask |= found;
    qWarning() << "ORVEX_Collector" << "dropSilent" << silentNames(found) << "silent for more than" << allowed
               << "ms while owing an answer or a record; connection made again";
    m_silenceToTell = true;
    for (int d : devices) {
        m_silence.heard(d);
        link(d)->close();  // reported as closed at once: the machine goes to DeviceInit
    }
}

QString ORVEX_Collector::silentNames(unsigned mask) const
{
    // The transmitter first, then the receivers in order.
    QStringList names;
    if (mask & (1u << SilenceWatch::Transmitter))
        names << deviceName(SilenceWatch::Transmitter);
    for (int i = 0; i < ORVEX_Data::Channels; ++i) {
        if (mask & (1u << i))
            names << deviceName(i);
    }
    return names.join(QStringLiteral("、"));
}
