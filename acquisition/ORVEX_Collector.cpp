#include "ORVEX_Collector.h"

#include "CollectorStatusText.h"
#include "ILibRecv_RXB4470.h"
#include "RecvNum.h"
#include "SoundingProgress.h"
#include "WifiProbe.h"
#include "iLibSend.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QSignalTransition>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <utility>

namespace Status = CollectorStatusText;

// Start leads to the configuration only with parameters a sounding can run with; a
// refused start stays in SampleWaitParam and says why.
class StartTransition : public QSignalTransition
{
public:
    explicit StartTransition(ORVEX_Collector *collector)
        : QSignalTransition(collector, SIGNAL(onBtnSampleStart()))
        , m_collector(collector)
    {
    }

protected:
    bool eventTest(QEvent *event) override
    {
        return QSignalTransition::eventTest(event) && m_collector->startAllowed();
    }

private:
    ORVEX_Collector *m_collector;
};

ORVEX_Collector::ORVEX_Collector(QObject *parent)
    : HCollector(parent)
{
    qRegisterMetaType<ORVEX_Data>("ORVEX_Data");
    m_sendConnected = false;
    m_ContinueMode = Single;
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(SoundingProgress::TickMs);
    m_silenceTimer = new QTimer(this);
    m_silenceTimer->setInterval(SilenceCheckMs);
    m_setupWaitTimer = new QTimer(this);
    m_setupWaitTimer->setSingleShot(true);
    m_setupWaitTimer->setInterval(SetupWaitShownMs);

    m_DeviceIP_Send = QStringLiteral("192.168.0.9");
    m_DeviceIP_Recv = QStringLiteral("192.168.0.10");
    m_recvNum = RecvNum::value();
    deriveAddresses();

    m_SampleStatus = DISCONN;
    m_SampleMode = TEM;
    m_SendV = m_DeviceV = m_DeviceTemp = 0.0;
    m_ParamFs = 25.0;
    m_ParamPeriod = 25;
    m_ParamRepeat = 2;
    m_assembler.reset(m_recvNum, false);
    m_clock.start();

    connectLinks();
    buildMachine();
}

ORVEX_Collector::~ORVEX_Collector() = default;

void ORVEX_Collector::connectLinks()
{
    // Every slot gets its link, so a receiver count read later never reaches a missing one.
    for (int i = 0; i < ORVEX_Data::Channels; ++i) {
        auto *link = new ILibRecv_RXB4470(this);
        m_recv[size_t(i)] = link;
        m_recvConnected[size_t(i)] = false;
        watchLink(link, i);
        connect(link, &ILibRecv_RXB4470::onRecvData, this,
                [this, i](const st_RecvData_RXB4470 &data) { onDeviceData_Recv(data, i); });
        connect(link, &ILibRecv_RXB4470::onRecvDataDropped, this, [this, i] { onDeviceDataDropped_Recv(i); });
        connect(link, &ILibRecv_RXB4470::onRecvAutoChannel, this, [this, i](bool ok) {
            if (ok)
                onCollectRecvAutoChannel(i);
            else
                refuseSounding(Status::recvDevice(i), Status::stepAutoGates());
        });
        connect(link, &ILibRecv_RXB4470::onRecvConfiged, this, [this, i](bool ok) {
            if (ok)
                onCollectRecvConfiged(i);
            else
                refuseSounding(Status::recvDevice(i), Status::stepConfig());
        });
    }

    m_send = new iLibSend(this);
    m_StatusConnect = Status::notConnected();
    watchLink(m_send, SilenceWatch::Transmitter);
    connect(m_send, &iLibSend::TEM_Configed, this, [this](unsigned status) {
        if (status != 0)
            emit deviceConfiged();
        else
            refuseSounding(Status::sendDevice(), Status::stepConfig());
    });
    connect(m_send, &iLibSend::TEM_Strated, this, [this](bool ok) {
        if (!ok) {
            refuseSounding(Status::sendDevice(), Status::stepStart());
            return;
        }
        if (m_startState->active()) {
            // From here on the transmitter's records are this start's.
            m_startReplied = true;
            m_assembler.startReplied(arrivalStamp());
        }
        emit deviceStarted();
    });
    connect(m_send, &iLibSend::TEM_NewSendData, this, &ORVEX_Collector::onDeviceData_Send);
    connect(m_send, &iLibSend::TEM_SendDataDropped, this, &ORVEX_Collector::onDeviceDataDropped_Send);
    connect(m_send, &iLibSend::TEM_SendMonitor, this, &ORVEX_Collector::onDeviceData_Monitor);
    connect(m_progressTimer, &QTimer::timeout, this, &ORVEX_Collector::ProgressAdd);
    connect(m_silenceTimer, &QTimer::timeout, this, &ORVEX_Collector::checkSilence);
    connect(m_setupWaitTimer, &QTimer::timeout, this, &ORVEX_Collector::showSetupWait);
}

void ORVEX_Collector::buildMachine()
{
    AddState(QStringLiteral("DeviceWaitSet"));
    AddState(QStringLiteral("DeviceInit"));
    AddState(QStringLiteral("DeviceConnecting"));
    AddState(QStringLiteral("DeviceOnline"));
    AddChildState(QStringLiteral("SampleWaitParam"), QStringLiteral("DeviceOnline"), true);
    AddChildState(QStringLiteral("SampleSetParam"), QStringLiteral("DeviceOnline"));
    AddChildState(QStringLiteral("SetParam_ConfigChannel"), QStringLiteral("SampleSetParam"), true);
    AddChildState(QStringLiteral("SetParam_ConfigRecv"), QStringLiteral("SampleSetParam"));
    AddChildState(QStringLiteral("SetParam_ConfigSend"), QStringLiteral("SampleSetParam"));
    AddChildState(QStringLiteral("SetParam_Start"), QStringLiteral("SampleSetParam"));
    AddChildState(QStringLiteral("SampleDataUpload"), QStringLiteral("DeviceOnline"));
    AddChildState(QStringLiteral("SampleWaitSave"), QStringLiteral("DeviceOnline"));
    AddChildState(QStringLiteral("SampleDataSave"), QStringLiteral("DeviceOnline"));

    SetEntryMethod(QStringLiteral("DeviceWaitSet"), this, QStringLiteral("OnEntry_DeviceWait()"));
    SetEntryMethod(QStringLiteral("DeviceInit"), this, QStringLiteral("OnEntry_DeviceInit()"));
    SetEntryMethod(QStringLiteral("DeviceConnecting"), this, QStringLiteral("OnEntry_DeviceConnecting()"));
    SetExitMethod(QStringLiteral("DeviceConnecting"), this, QStringLiteral("OnExit_DeviceConnecting()"));
    SetEntryMethod(QStringLiteral("DeviceOnline"), this, QStringLiteral("OnEntry_DeviceOnline()"));
    SetEntryMethod(QStringLiteral("SampleWaitParam"), this, QStringLiteral("OnEntry_SampleWaitParam()"));
    SetEntryMethod(QStringLiteral("SampleSetParam"), this, QStringLiteral("OnEntry_SampleSetParam()"));
    SetEntryMethod(QStringLiteral("SetParam_ConfigChannel"), this, QStringLiteral("OnEntry_SetParam_ConfigChannel()"));
    SetEntryMethod(QStringLiteral("SetParam_ConfigRecv"), this, QStringLiteral("OnEntry_SetParam_ConfigRecv()"));
    SetEntryMethod(QStringLiteral("SetParam_ConfigSend"), this, QStringLiteral("OnEntry_SetParam_ConfigSend()"));
    SetEntryMethod(QStringLiteral("SetParam_Start"), this, QStringLiteral("OnEntry_SetParam_Start()"));
    SetEntryMethod(QStringLiteral("SampleDataUpload"), this, QStringLiteral("OnEntry_SampleDataUpload()"));
    SetEntryMethod(QStringLiteral("SampleWaitSave"), this, QStringLiteral("OnEntry_SampleWaitSave()"));
    SetEntryMethod(QStringLiteral("SampleDataSave"), this, QStringLiteral("OnEntry_SampleDataSave()"));

    AddSignalTransition(QStringLiteral("DeviceWaitSet"), QStringLiteral("DeviceInit"), this, &ORVEX_Collector::onBtnConnect);
    AddSignalTransition(QStringLiteral("DeviceInit"), QStringLiteral("DeviceWaitSet"), this, &ORVEX_Collector::onBtnDisconn);
    AddSignalTransition(QStringLiteral("DeviceInit"), QStringLiteral("DeviceConnecting"), this, &ORVEX_Collector::tryConnect);
    AddSignalTransition(QStringLiteral("DeviceConnecting"), QStringLiteral("DeviceWaitSet"), this, &ORVEX_Collector::onBtnDisconn);
    AddSignalTransition(QStringLiteral("DeviceConnecting"), QStringLiteral("DeviceInit"), this, &ORVEX_Collector::deviceDisconnect);
    AddSignalTransition(QStringLiteral("DeviceConnecting"), QStringLiteral("DeviceOnline"), this, &ORVEX_Collector::deviceConnected);
    SetStateTimeout(QStringLiteral("DeviceConnecting"), QStringLiteral("DeviceInit"), ConnectTimeoutMs);
    AddSignalTransition(QStringLiteral("DeviceOnline"), QStringLiteral("DeviceWaitSet"), this, &ORVEX_Collector::onBtnDisconn);
    AddSignalTransition(QStringLiteral("DeviceOnline"), QStringLiteral("DeviceInit"), this, &ORVEX_Collector::deviceDisconnect);
    AddTransition(QStringLiteral("SampleWaitParam"), QStringLiteral("SampleSetParam"), new StartTransition(this));
    AddSignalTransition(QStringLiteral("SampleSetParam"), QStringLiteral("SampleWaitParam"), this, &ORVEX_Collector::cmdSampleStop);
    AddSignalTransition(QStringLiteral("SampleSetParam"), QStringLiteral("SampleDataUpload"), this, &ORVEX_Collector::deviceStarted);
    AddSignalTransition(QStringLiteral("SampleDataUpload"), QStringLiteral("SampleWaitParam"), this, &ORVEX_Collector::cmdSampleStop);
    AddMethodTransition(QStringLiteral("SampleDataUpload"), QStringLiteral("SampleSetParam"), this,
                        QStringLiteral("HSample_UploadToSet(QEvent*)"));
    AddMethodTransition(QStringLiteral("SampleDataUpload"), QStringLiteral("SampleWaitSave"), this,
                        QStringLiteral("HSample_UploadToWaitsave(QEvent*)"));
    AddSignalTransition(QStringLiteral("SampleWaitSave"), QStringLiteral("SampleWaitParam"), this, &ORVEX_Collector::onBtnSaveCancel);
    AddSignalTransition(QStringLiteral("SampleWaitSave"), QStringLiteral("SampleDataSave"), this, &ORVEX_Collector::onBtnSaveOK);
    AddSignalTransition(QStringLiteral("SampleDataSave"), QStringLiteral("SampleWaitParam"), this, &ORVEX_Collector::cmdSaveOver);
    AddSignalTransition(QStringLiteral("SetParam_ConfigChannel"), QStringLiteral("SetParam_ConfigRecv"), this, &ORVEX_Collector::cmdConfigRecv);
    AddSignalTransition(QStringLiteral("SetParam_ConfigRecv"), QStringLiteral("SetParam_ConfigSend"), this, &ORVEX_Collector::cmdConfigSend);
    AddSignalTransition(QStringLiteral("SetParam_ConfigSend"), QStringLiteral("SetParam_Start"), this, &ORVEX_Collector::deviceConfiged);

    WorkInit(QStringLiteral("DeviceWaitSet"));
    // Asked for every record: looked up once.
    m_startState = State(QStringLiteral("SetParam_Start"));
    m_uploadState = State(QStringLiteral("SampleDataUpload"));
}

ILibRecv_RXB4470 *ORVEX_Collector::RecvLink(int index) const
{
    return index >= 0 && index < ORVEX_Data::Channels ? m_recv[size_t(index)] : nullptr;
}

void ORVEX_Collector::SetRetryTimeout(int ms)
{
    SetStateTimeout(QStringLiteral("DeviceConnecting"), QStringLiteral("DeviceInit"), ms);
}

void ORVEX_Collector::SetWifiReportProvider(WifiReportProvider report)
{
    m_wifiReport = std::move(report);
}

void ORVEX_Collector::SetArrivalClock(ArrivalClock clock)
{
    m_arrivalClock = std::move(clock);
}

// ---- addresses and connection -------------------------------------------------------

bool ORVEX_Collector::isValidIp(const QString &text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

QString ORVEX_Collector::DeriveRecvAddress(const QString &first, int index)
{
    QStringList fields = first.split(QLatin1Char('.'));
    bool ok = false;
    const int last = fields.last().toInt(&ok);
    if (fields.size() != 4 || !ok || last < 0 || index < 0 || last + index > 255)
        return QString();
    fields.last() = QString::number(last + index);
    return fields.join(QLatin1Char('.'));
}

void ORVEX_Collector::deriveAddresses()
{
    m_recvAddress.clear();
    for (int i = 0; i < m_recvNum; ++i)
        m_recvAddress << DeriveRecvAddress(m_DeviceIP_Recv, i);
}

bool ORVEX_Collector::allRecvConnected() const
{
    for (int i = 0; i < m_recvNum; ++i) {
        if (!deviceReady(i))
            return false;
    }
    return true;
}

bool ORVEX_Collector::allConnected() const
{
    return deviceReady(SilenceWatch::Transmitter) && allRecvConnected();
}

void ORVEX_Collector::handOnEveryComplete()
{
    if (!m_handingOn) {
        m_handingOn = true;
        handOnComplete(false);
        m_handingOn = false;
    }
}

void ORVEX_Collector::endSounding()
{
    // Repeats that were complete before the sounding ended are handed on, as they would
    // have been had the event loop come to them first.
    if (m_handOnScheduled)
        handOnEveryComplete();
    ++m_soundingSerial;
    m_progressTimer->stop();
    // A stale reply or a late re-send must not stop, start or configure a later sounding.
    for (ILibRecv_RXB4470 *link : m_recv)
        link->clearRequests();
    m_send->clearRequests();
}

void ORVEX_Collector::oweStops()
{
    if (!m_devicesRunning)
        return;
    qDebug() << "ORVEX_Collector" << "oweStops" << "sounding cut while the devices run: stop commands follow";
    oweEveryStop();
}

void ORVEX_Collector::oweEveryStop()
{
    m_devicesRunning = false;
    m_stops[size_t(SilenceWatch::Transmitter)] = StopState::Owed;
    for (int i = 0; i < m_recvNum; ++i)
        m_stops[size_t(i)] = StopState::Owed;
}

bool ORVEX_Collector::stopAwaited() const
{
    return std::any_of(m_stops.cbegin(), m_stops.cend(), [](StopState s) { return s == StopState::Sent; });
}

void ORVEX_Collector::sendOwedStops()
{
    // A stop stays owed until it is written: one that cannot go now goes first over the
    // link's next connection. A written one is awaited: a device that does not answer it
    // may hang with its connection open.
    for (int d = 0; d < SilenceWatch::Devices; ++d) {
        if (m_stops[size_t(d)] != StopState::Owed || !link(d)->isConnected())
            continue;
        const bool written = d == SilenceWatch::Transmitter ? m_send->TEM_Stop() : m_recv[size_t(d)]->RecvStop();
        if (!written) {
            qWarning() << "ORVEX_Collector" << "sendOwedStops" << "stop to" << deviceName(d)
                       << "not written; it goes first over the next connection";
            continue;
        }
        m_stops[size_t(d)] = StopState::Sent;
        armSilenceWatch();
    }
}

void ORVEX_Collector::clearProgress()
{
    setProgressMax(0);
    setProgress(0);
}

void ORVEX_Collector::showConnection(const QString &text)
{
    // A text saying why the sounding stopped is not hidden by the reconnection.
    if (!m_statusAlert)
        setStatusConnect(text);
}

void ORVEX_Collector::OnEntry_DeviceWait()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_DeviceWait";
    ++m_connectionEpoch;
    // The instrument keeps acquiring without its controller: it is stopped before the
    // links close (a device not connected now gets its stop when it next connects). The
    // replies are not waited for: the stops go before the requests are forgotten.
    oweStops();
    sendOwedStops();
    // The links close after the stops just written, which are not waited for.
    for (StopState &stop : m_stops) {
        if (stop == StopState::Sent)
            stop = StopState::None;
    }
    m_silenceToTell = false;
    endLateRecords("disconnected");
    endSounding();
    clearProgress();
    SetSampleStatus(DISCONN);
    m_statusAlert = false;
    setStatusConnect(Status::notConnected());
    for (size_t i = 0; i < m_recv.size(); ++i) {
        m_recvConnected[i] = false;
        m_recv[i]->close();
        m_recv[i]->abortConnect();
    }
    m_sendConnected = false;
    m_send->close();
    m_send->abortConnect();
}

void ORVEX_Collector::OnEntry_DeviceInit()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_DeviceInit" << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    ++m_connectionEpoch;
    const ORVEXSampleStatus was = m_SampleStatus;
    // A link dropped during a sounding: the devices still up are stopped at once, the
    // others as soon as they are connected again, before anything else reaches them.
    oweStops();
    sendOwedStops();
    endLateRecords("a link closed");
    endSounding();
    clearProgress();
    // Nothing can start until every link is back: the sampling panel leaves its sounding
    // state at once, and the crew is told that the sounding ended and why. That text
    // stays through the reconnection, until the next start.
    if (was != DISCONN)
        SetSampleStatus(DISCONN);
    if (std::exchange(m_silenceToTell, false)) {
        // Said whatever the state was: a device that did not answer its stop was taken for
        // connected until now.
        showAlert(Status::deviceSilent(silentNames(m_silentMask)));
    } else if (was != DISCONN && was != IDLE) {
        qWarning() << "ORVEX_Collector" << "OnEntry_DeviceInit" << "connection of" << m_lostDevice
                   << "lost during a sounding, sounding stopped; status was" << was;
        showAlert(Status::deviceLost(m_lostDevice));
    } else if (was == IDLE) {
        m_statusAlert = false;
    }
    showConnection(Status::initialising());

    // A written DeviceIP_Recv or receiver count takes effect here, at the next connection.
    m_recvNum = RecvNum::value();
    deriveAddresses();
    bool valid = isValidIp(m_DeviceIP_Send);
    for (const QString &address : qAsConst(m_recvAddress))
        valid = valid && isValidIp(address);
    if (!valid) {
        qWarning() << "ORVEX_Collector" << "OnEntry_DeviceInit" << "invalid device address: transmitter"
                   << m_DeviceIP_Send << "receivers from" << m_DeviceIP_Recv << "count" << m_recvNum;
        m_statusAlert = false;
        setStatusConnect(Status::invalidIp());
        return;
    }
    // A link is made again when it is down, or up but its owed stop could not be written
    // over it. One whose stop is awaited is left to the silence watch.
    for (int i = 0; i < m_recvNum; ++i) {
        if (m_recvConnected[size_t(i)] && m_stops[size_t(i)] != StopState::Owed)
            continue;
        m_recv[size_t(i)]->connectTo({m_recvAddress.at(i), DevicePort});
        m_recv[size_t(i)]->open();
    }
    if (!m_sendConnected || m_stops[size_t(SilenceWatch::Transmitter)] == StopState::Owed) {
        m_send->connectTo({m_DeviceIP_Send, DevicePort});
        m_send->open();
    }
    emit tryConnect();
}

void ORVEX_Collector::OnEntry_DeviceConnecting()
{
    showConnection(Status::connecting(deviceReady(SilenceWatch::Transmitter), allRecvConnected()));
    // Every link may already be up (only a dropped one was reconnected, or the attempts
    // completed before this state was entered): waiting for a ComConnected that has
    // already come would retry for ever.
    if (allConnected())
        emit deviceConnected();
}

void ORVEX_Collector::OnExit_DeviceConnecting()
{
    if (!allConnected())
        showConnection(Status::retry());
}

void ORVEX_Collector::OnEntry_DeviceOnline()
{
    // Connected again after a sounding was cut: both are shown, the reason until the next start.
    setStatusConnect(m_statusAlert ? Status::withReason(Status::online(), m_alertText) : Status::online());
}

void ORVEX_Collector::onDeviceConnected()
{
    if (IsActive(QStringLiteral("DeviceWaitSet"))) {
        qWarning() << "ORVEX_Collector" << "onDeviceConnected" << "connection while disconnected ignored";
        return;
    }
    if (allConnected())
        emit deviceConnected();
    else
        showConnection(Status::update(deviceReady(SilenceWatch::Transmitter), allRecvConnected()));
}

// ---- parameters ---------------------------------------------------------------------

void ORVEX_Collector::Start()
{
    WorkStart();
}

void ORVEX_Collector::onTestEvent()
{
    onStateEvent(new QEvent(RepeatEvent));
}

void ORVEX_Collector::SetSampleStatus(ORVEXSampleStatus status)
{
    if (status != SETPARAM)
        endSetupWait();
    m_SampleStatus = status;
    emit onSampleStatusChanged();
}

void ORVEX_Collector::SetParamFs(double fs)
{
    m_ParamFs = fs;
    emit onParamFsChanged();
}

void ORVEX_Collector::SetParamPeriod(int period)
{
    m_ParamPeriod = period;
    emit onParamPeriodChanged();
}

void ORVEX_Collector::SetParamRepeat(int repeat)
{
    m_ParamRepeat = repeat;
    emit onParamRepeatChanged();
}

void ORVEX_Collector::onLoad_Param(double SendFs, int SendPeriod, int ContinueMode)
{
    m_ParamFs = SendFs;
    emit onParamFsChanged();
    m_ParamPeriod = SendPeriod;
    emit onParamPeriodChanged();
    m_ContinueMode = ContinueMode != 0 ? Continue : Single;
    qDebug() << "ORVEX_Collector" << "onLoad_Param" << m_ContinueMode;
    emit onContinueModeChanged();
}

void ORVEX_Collector::setStatusConnect(const QString &text)
{
    if (m_StatusConnect == text)
        return;
    m_StatusConnect = text;
    emit statusConnectChanged(m_StatusConnect);
}

void ORVEX_Collector::showAlert(const QString &text)
{
    m_statusAlert = true;
    m_alertText = text;
    setStatusConnect(text);
}

void ORVEX_Collector::setProgress(int value)
{
    if (m_Progress == value)
        return;
    m_Progress = value;
    emit onProgressChanged(m_Progress);
}

void ORVEX_Collector::setProgressMax(int value)
{
    if (m_ProgressMax == value)
        return;
    m_ProgressMax = value;
    emit onProgressMaxChanged(m_ProgressMax);
}

// ---- Wi-Fi signal ---------------------------------------------------------------------

int ORVEX_Collector::getWifiSignal(const WifiReportProvider &report)
{
    return WifiProbe::parseSignal(report ? report() : WifiProbe::interfaceReport());
}

void ORVEX_Collector::updateWifiSignal()
{
    // The task gets its own copy of the provider and never touches the controller; the
    // watcher, our child, brings the result back to this thread or goes with us.
    const quint64 epoch = m_connectionEpoch;
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, epoch] {
        const int strength = watcher->result();
        watcher->deleteLater();
        onWifiSignal(strength, epoch);
    });
    const WifiReportProvider report = m_wifiReport;
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [report] { return getWifiSignal(report); }));
}

void ORVEX_Collector::onWifiSignal(int strength, quint64 epoch)
{
    if (epoch != m_connectionEpoch || !IsActive(QStringLiteral("DeviceOnline"))) {
        qDebug() << "ORVEX_Collector" << "updateWifiSignal" << "result after a connection change ignored:" << strength;
        return;
    }
    // A text saying why the sounding stopped stays until the operator starts again.
    if (strength <= 0 || m_statusAlert)
        return;
    // The instrument still waited for stays said: the signal shows when the wait is over.
    if (m_StatusConnect == Status::waitingForInstrument() || m_StatusConnect == Status::waitingForStops())
        m_statusBeforeWait = Status::wifiSignal(strength);
    else
        setStatusConnect(Status::wifiSignal(strength));
}
