#include "ORVEX_Collector.h"

#include "CollectorStatusText.h"
#include "ILibRecv_RXB4470.h"
#include "SoundingProgress.h"
#include "iLibSend.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <utility>

// The sounding cycle: the checks at Start, the set-up of the devices, the collection of
// their records into repeats, upload, save and stop. Construction, connection and the
// properties are in ORVEX_Collector.cpp.

namespace Status = CollectorStatusText;

namespace {
// Stores `value` and notifies when it differs, as a MEMBER property's write does.
template <typename T, typename Signal>
void assign(ORVEX_Collector *self, T &member, const T &value, Signal notify)
{
    if (member == value)
        return;
    member = value;
    emit(self->*notify)();
}
} // namespace

// ---- sounding -----------------------------------------------------------------------

bool ORVEX_Collector::startAllowed()
{
    if (m_lateRecords) {
        // The devices have not answered their stops yet: a start now would lose what they
        // still send, and a stop they take late would end the new sounding. The status
        // says what is waited for.
        qWarning() << "ORVEX_Collector" << "startAllowed"
                   << "start refused: the devices still send what they took before their stops";
        return false;
    }
    QString why;
    // The devices and the stored sounding get the frequency as a float: a value that is
    // positive as a double may still be 0 or infinite there.
    const float fs = float(m_ParamFs);
    if (!(std::isfinite(fs) && fs > 0.0f))
        why = Status::invalidFrequency();
    else if (m_ParamPeriod < 1)
        why = Status::invalidStacking();
    else if (m_ContinueMode == Single && m_ParamRepeat < 1)
        // A single sounding always runs one repeat at least: it would be stored as having
        // none.
        why = Status::invalidRepeat();
    if (why.isEmpty())
        return true;
    qWarning() << "ORVEX_Collector" << "startAllowed" << "start refused: ParamFs" << m_ParamFs << "ParamPeriod"
               << m_ParamPeriod << "ParamRepeat" << m_ParamRepeat << "ContinueMode" << m_ContinueMode;
    showAlert(why);
    return false;
}

void ORVEX_Collector::OnEntry_SampleWaitParam()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SampleWaitParam";
    endSounding();
    // Storing's stop: what the devices send until they answer their stops is still taken.
    m_lateRecords = std::exchange(m_keepLate, false) && stopAwaited();
    if (m_lateRecords)
        qDebug() << "ORVEX_Collector" << "OnEntry_SampleWaitParam" << "records sent before the stops are still taken";
    else
        m_assembler.reset(m_recvNum, false);
    setProgressMax(0);
    setProgress(0);
    m_repeatsDone = 0;
    m_autoChannelAnswered.fill(false);
    m_configAnswered.fill(false);
    m_soundingTaken = false;
    m_progressShown = false;
    m_repeatEventDeferred = false;
    m_repeatConcluded = false;
    if (!m_lateRecords) {
        SetSampleStatus(IDLE);
        emit dataSave(false);
        return;
    }
    // The sounding goes on for the panel until the devices have stopped (no start, no line
    // edit, so that every repeat still coming is stored where the sounding's are), and the
    // status says why.
    SetSampleStatus(SAMPLING);
    m_statusBeforeWait = m_StatusConnect;
    setStatusConnect(Status::waitingForStops());
}

void ORVEX_Collector::endLatePhase(const char *why)
{
    if (!m_lateRecords)
        return;
    endLateRecords(why);
    if (m_StatusConnect == Status::waitingForStops())
        setStatusConnect(m_statusBeforeWait);
    SetSampleStatus(IDLE);
}

void ORVEX_Collector::endLateRecords(const char *why)
{
    m_keepLate = false;
    if (!m_lateRecords)
        return;
    // Repeats complete by now are handed on before the rest is dropped: all of them, not
    // only a slice that is due, since the stop may have come while a slice handed on a
    // backlog, and no record need follow to schedule the next one.
    handOnEveryComplete();
    m_lateRecords = false;
    const ORVEX_Data &held = m_assembler.lists();
    int left = held.SendList.size();
    for (const auto &list : held.RecvList)
        left += list.size();
    if (left > 0)
        qWarning() << "ORVEX_Collector" << "endLateRecords" << why << "- records of incomplete repeats dropped:" << left;
    else
        qDebug() << "ORVEX_Collector" << "endLateRecords" << why << "- every record sent before the stops handed on";
    m_assembler.reset(m_recvNum, false);
    emit dataSave(false);
}

void ORVEX_Collector::OnEntry_SampleSetParam()
{
    if (!m_soundingTaken) {
        m_run.fs = m_ParamFs;
        m_run.period = m_ParamPeriod;
        m_run.repeat = m_ParamRepeat;
        m_run.sampleMode = m_SampleMode;
        m_run.continueMode = m_ContinueMode;
        m_run.repeatLength = SoundingProgress::repeatLengthMs(m_run.fs, m_run.period);
        m_soundingTaken = true;
        m_repeatDrops = 0;
        m_assembler.reset(m_recvNum, m_run.continueMode == Continue, m_run.repeatLength);
        if (m_statusAlert) {
            m_statusAlert = false;
            setStatusConnect(Status::online());
        }
    }
    qDebug() << "ORVEX_Collector::" << "OnEntry_SampleSetParam" << m_run.fs << m_run.period << m_run.repeat;
    m_autoChannelAnswered.fill(false);
    m_configAnswered.fill(false);
    m_repeatEventDeferred = false;
    m_repeatConcluded = false;
    m_startReplied = false;
    SetSampleStatus(SETPARAM);
    armSilenceWatch();
    m_setupWaitTimer->start();
}

void ORVEX_Collector::showSetupWait()
{
    // Why a sounding stopped stays in view; a set-up that is over needs no word.
    if (m_SampleStatus != SETPARAM || m_statusAlert)
        return;
    m_statusBeforeWait = m_StatusConnect;
    setStatusConnect(Status::waitingForInstrument());
}

void ORVEX_Collector::endSetupWait()
{
    m_setupWaitTimer->stop();
    if (m_StatusConnect == Status::waitingForInstrument())
        setStatusConnect(m_statusBeforeWait);
}

void ORVEX_Collector::OnEntry_SetParam_ConfigChannel()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SetParam_ConfigChannel";
    // The receivers keep the gates of the sounding's first repeat.
    if (m_run.sampleMode == SelfCheck || m_repeatsDone >= 1) {
        emit cmdConfigRecv();
        return;
    }
    st_ConfigAutoTimeChannel_RXB4470 param;
    param.SendFs = float(m_run.fs);
    param.ChannelCount = AutoChannelCount;
    for (int i = 0; i < m_recvNum; ++i)
        m_recv[size_t(i)]->RecvConfig_AutoChannel(&param);
}

void ORVEX_Collector::OnEntry_SetParam_ConfigRecv()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SetParam_ConfigRecv" << m_run.sampleMode << m_run.fs << m_run.period;
    st_RecvParam param;
    param.SendFs = float(m_run.fs);
    param.SendPeriod = m_run.period;
    param.ContinueMode = m_run.continueMode;
    param.SampleMode = m_run.sampleMode;
    param.StartTime = QDateTime::currentMSecsSinceEpoch();
    param.RateCode = 0;
    // The receivers start acquiring with their parameters: from here on they are owed a
    // stop if the sounding is cut.
    m_devicesRunning = true;
    for (int i = 0; i < m_recvNum; ++i)
        m_recv[size_t(i)]->RecvConfig(&param);
}

void ORVEX_Collector::OnEntry_SetParam_ConfigSend()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SetParam_ConfigSend";
    st_TEMSendInfo info;
    info.SendFs = float(m_run.fs);
    info.SendPeriod = m_run.period;
    info.ContinueMode = m_run.continueMode;
    m_send->TEM_Config(&info);
    updateWifiSignal();
}

void ORVEX_Collector::OnEntry_SetParam_Start()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SetParam_Start";
    m_startReplied = false;
    m_assembler.awaitStart(arrivalStamp());
    m_devicesRunning = true;
    m_send->TEM_Strat();
}

void ORVEX_Collector::OnEntry_SampleDataUpload()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SampleDataUpload";
    SetSampleStatus(SAMPLING);
    armSilenceWatch();
    const bool continuous = m_run.continueMode == Continue;
    if (!m_progressShown) {
        m_progressShown = true;
        setProgressMax(SoundingProgress::progressMax(m_run.repeatLength, m_run.repeat, continuous));
        setProgress(qMin(SoundingProgress::repeatEnd(m_repeatsDone, m_run.repeatLength), m_ProgressMax));
    }
    if (std::exchange(m_repeatEventDeferred, false)) {
        // The repeat's records came in before the start reply was handled, while no state
        // could take its event. (This state counts as active only after its entry.)
        onStateEvent(new QEvent(RepeatEvent));
        return;
    }
    if (continuous || m_repeatsDone < m_run.repeat)
        m_progressTimer->start();
}

void ORVEX_Collector::OnEntry_SampleWaitSave()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SampleWaitSave";
    endSounding();
    m_devicesRunning = false;  // a single sounding's devices stop after each repeat
    setProgress(m_ProgressMax);
    SetSampleStatus(UPLOAD);
}

void ORVEX_Collector::OnEntry_SampleDataSave()
{
    qDebug() << "ORVEX_Collector" << "OnEntry_SampleDataSave";
    SetSampleStatus(SAVING);
    emit dataSave(true);
}

bool ORVEX_Collector::HSample_UploadToSet(QEvent *event)
{
    if (!event || event->type() != RepeatEvent)
        return false;
    qDebug() << "ORVEX_Collector" << "HSample_UploadToSet" << m_run.repeat << m_repeatsDone;
    return m_repeatsDone < m_run.repeat;
}

bool ORVEX_Collector::HSample_UploadToWaitsave(QEvent *event)
{
    if (!event || event->type() != RepeatEvent)
        return false;
    qDebug() << "ORVEX_Collector" << "HSample_UploadToWaitsave" << m_run.repeat << m_repeatsDone;
    return m_repeatsDone >= m_run.repeat;
}

bool ORVEX_Collector::collectAnswer(std::array<bool, ORVEX_Data::Channels> &marks, int channel,
                                    const char *state, const char *function)
{
    if (channel < 0 || channel >= m_recvNum || !IsActive(QLatin1String(state))) {
        qWarning() << "ORVEX_Collector" << function << "answer of receiver" << channel << "outside" << state
                   << "ignored";
        return false;
    }
    marks[size_t(channel)] = true;
    for (int i = 0; i < m_recvNum; ++i) {
        if (!marks[size_t(i)])
            return false;
    }
    marks.fill(false);
    return true;
}

void ORVEX_Collector::onCollectRecvAutoChannel(int channel)
{
    if (collectAnswer(m_autoChannelAnswered, channel, "SetParam_ConfigChannel", "onCollectRecvAutoChannel"))
        emit cmdConfigRecv();
}

void ORVEX_Collector::onCollectRecvConfiged(int channel)
{
    if (collectAnswer(m_configAnswered, channel, "SetParam_ConfigRecv", "onCollectRecvConfiged"))
        emit cmdConfigSend();
}

void ORVEX_Collector::refuseSounding(const QString &device, const QString &step)
{
    if (!IsActive(QStringLiteral("SampleSetParam"))) {
        qWarning() << "ORVEX_Collector" << "refuseSounding" << device << step
                   << "refused outside the configuration, ignored";
        return;
    }
    qWarning() << "ORVEX_Collector" << "refuseSounding" << device << step << "answered with status 0, sounding stopped";
    showAlert(Status::deviceRefused(device, step));
    stopSounding();
}

void ORVEX_Collector::onBtnSampleStop()
{
    qDebug() << "ORVEX_Collector" << "onBtnSampleStop";
    if (m_lateRecords) {
        // The devices have their stops: the operator gives up what they still send.
        endLatePhase("stopped by the operator");
        return;
    }
    stopSounding();
}

void ORVEX_Collector::onStoringHalt()
{
    qDebug() << "ORVEX_Collector" << "onStoringHalt";
    m_keepLate = m_run.continueMode == Continue && m_soundingTaken && m_uploadState->active();
    // Taken by the entry to SampleWaitParam that the stop leads to; a lost link before it
    // clears it (endLateRecords).
    stopSounding();
}

void ORVEX_Collector::stopSounding()
{
    oweEveryStop();
    sendOwedStops();
    m_progressTimer->stop();
    emit cmdSampleStop();
}

bool ORVEX_Collector::acceptingRecords(bool transmitter) const
{
    // Records belong to a sounding only from its start request on; anything else is a
    // push from a stopped or an earlier sounding. The transmitter's own come after its
    // start reply, over the same connection: one before it is an earlier sounding's.
    // Every refused push is told to the assembler (strayPush): only such a push shows
    // that a start may meet an earlier sounding's records.
    if (m_lateRecords)
        return true;
    if (m_repeatConcluded || (transmitter && !m_startReplied))
        return false;
    return m_startState->active() || m_uploadState->active();
}

void ORVEX_Collector::logEarlierRecordsDropped(int count)
{
    if (count > 0)
        qWarning() << "ORVEX_Collector" << "onDeviceData_Send" << count
                   << "receiver records that came before this start's first repeat dropped";
}

void ORVEX_Collector::onDeviceData_Send(st_TEMSendData data)
{
    if (!acceptingRecords(true)) {
        qDebug() << "ORVEX_Collector" << "onDeviceData_Send" << "record outside a sounding dropped";
        m_assembler.strayPush(arrivalStamp());
        return;
    }
    logEarlierRecordsDropped(m_assembler.addSend(data, arrivalStamp()));
    DeviceDataUploaded();
}

void ORVEX_Collector::onDeviceData_Recv(st_RecvData_RXB4470 data, int channel)
{
    if (!acceptingRecords(false)) {
        qDebug() << "ORVEX_Collector" << "onDeviceData_Recv" << "record of receiver" << channel
                 << "outside a sounding dropped";
        m_assembler.strayPush(arrivalStamp());
        return;
    }
    if (!m_assembler.addRecv(channel, data, arrivalStamp())) {
        qWarning() << "ORVEX_Collector" << "onDeviceData_Recv" << "record of unused receiver" << channel << "dropped";
        return;
    }
    DeviceDataUploaded();
}

// A lost push still takes its place in the device's list, as a hole: without it that list
// would fall a repeat behind for good, and every later repeat would pair the devices'
// records of different repeats.
void ORVEX_Collector::onDeviceDataDropped_Send()
{
    if (!acceptingRecords(true)) {
        qDebug() << "ORVEX_Collector" << "onDeviceDataDropped_Send" << "lost record outside a sounding ignored";
        m_assembler.strayPush(arrivalStamp());
        return;
    }
    logEarlierRecordsDropped(m_assembler.addSendHole(arrivalStamp()));
    DeviceDataUploaded();
}

void ORVEX_Collector::onDeviceDataDropped_Recv(int channel)
{
    if (!acceptingRecords(false)) {
        qDebug() << "ORVEX_Collector" << "onDeviceDataDropped_Recv" << "lost record of receiver" << channel
                 << "outside a sounding ignored";
        m_assembler.strayPush(arrivalStamp());
        return;
    }
    if (!m_assembler.addRecvHole(channel, arrivalStamp())) {
        qWarning() << "ORVEX_Collector" << "onDeviceDataDropped_Recv" << "lost record of unused receiver" << channel
                   << "ignored";
        return;
    }
    DeviceDataUploaded();
}

void ORVEX_Collector::onDeviceData_Monitor(st_TEMSendMonitor monitor)
{
    assign(this, m_SendV, double(monitor.SendV), &ORVEX_Collector::onSendVChanged);
    assign(this, m_DeviceV, double(monitor.DeviceV), &ORVEX_Collector::onDeviceVChanged);
    assign(this, m_DeviceTemp, double(monitor.DeviceTemp), &ORVEX_Collector::onDeviceTempChanged);
    qDebug() << "ORVEX_Collector" << "onDeviceData_Monitor" << m_SendV << m_DeviceV << m_DeviceTemp;
}

void ORVEX_Collector::DeviceDataUploaded()
{
    // Records that readEveryLink brings are paired by the check that called it, or by the
    // next slice.
    if (m_run.continueMode == Continue && (!m_handingOn || m_readingLinks)) {
        scheduleHandOn();
        return;
    }
    handOnComplete();
}

void ORVEX_Collector::scheduleHandOn()
{
    if (m_handOnScheduled)
        return;
    m_handOnScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_handOnScheduled = false;
        m_handingOn = true;
        handOnComplete();
        m_handingOn = false;
    });
}

void ORVEX_Collector::handOnComplete(bool sliced)
{
    const bool continuous = m_run.continueMode == Continue;
    const quint64 serial = m_soundingSerial;
    QElapsedTimer slice;
    slice.start();
    // In continuous mode records that came early may already make the next repeat.
    for (;;) {
        if (sliced && m_assembler.stallSuspected()) {
            readEveryLink();
            if (serial != m_soundingSerial)
                return;  // a link closed meanwhile and the sounding ended
        }
        const RepeatAssembler::Check check = m_assembler.check(m_repeatsDone, &m_data);
        const int s = check.sendCount;
        const int r = check.recvCounts.value(0);
        if (check.verdict == RepeatAssembler::Verdict::Waiting) {
            if (check.sizeDiff())
                qDebug() << "ORVEX_Collector" << "DeviceDataUploaded" << tr("ERROR SizeDiff S:%1 R:%2").arg(s).arg(r);
            return;
        }
        if (check.verdict == RepeatAssembler::Verdict::Dropped) {
            qCritical() << "ORVEX_Collector" << "DeviceDataUploaded"
                        << (check.hole ? "ERROR record of a device lost, repeat dropped: S"
                                       : "ERROR lists disagree, repeat dropped: S")
                        << s << "R" << check.recvCounts << "repeats done" << m_repeatsDone;
            // Continuous mode disagrees only when a device has stopped delivering (nothing
            // from it while another's records waited past the stall limit); a device
            // that keeps delivering out of step or keeps losing its records would drop every
            // repeat: going on would lose them all without the crew noticing.
            const bool pileUp = continuous && !check.hole;
            if (m_lateRecords)
                continue;  // stopped already: the repeats after it still pair
            if (pileUp || ++m_repeatDrops >= MaxRepeatDrops) {
                qCritical() << "ORVEX_Collector" << "DeviceDataUploaded" << "records out of step, repeats dropped"
                            << (pileUp ? 1 : m_repeatDrops) << "times, sounding stopped";
                showAlert(Status::outOfStep());
                stopSounding();
                return;
            }
            if (continuous) {
                // Only this repeat is lost: the lists are still in step, so the towed
                // sounding goes on with the next one.
                restartRepeatProgress();
                continue;
            }
            // Run the repeat again rather than wait for records that will not come.
            m_progressTimer->stop();
            setProgress(SoundingProgress::repeatEnd(m_repeatsDone, m_run.repeatLength));
            postRepeatEvent();
            return;
        }
        m_repeatDrops = 0;

        qDebug() << "ORVEX_Collector" << "DeviceDataUploaded"
                 << tr("SUCCESS Repeat:%1 S:%2 R:%3")
                        .arg(continuous ? m_ParamRepeat : m_run.repeat)
                        .arg(m_data.SendList.size())
                        .arg(m_data.RecvList[0].size());
        m_data.LineNo = 0;
        m_data.PointNo = 0;
        m_data.ParamFs = float(m_run.fs);
        m_data.SampleMode = uint8_t(m_run.sampleMode);
        m_data.ParamPeriod = m_run.period;
        m_data.ParamRepeat = m_run.repeat;
        if (continuous) {
            assign(this, m_ParamRepeat, 1, &ORVEX_Collector::onParamRepeatChanged);
            m_data.ParamRepeat = 1;
        }
        m_data.ContinueMode = uint8_t(m_run.continueMode);
        const qint64 handOnStart = clockNs();
        const bool goOn = handOn(continuous, serial);
        m_handOnNs += clockNs() - handOnStart;
        if (!goOn)
            return;
        if (sliced && slice.elapsed() >= HandOnSliceMs) {
            scheduleHandOn();
            return;
        }
    }
}

bool ORVEX_Collector::handOn(bool continuous, quint64 serial)
{
    emit dataUpload(m_data);
    if (serial != m_soundingSerial)
        return false;  // a receiver of the upload ended the sounding

    if (!continuous) {
        ++m_repeatsDone;
        m_progressTimer->stop();
        if (m_repeatsDone < m_run.repeat) {
            setProgress(SoundingProgress::repeatEnd(m_repeatsDone, m_run.repeatLength));
        } else {
            if (qobject_cast<QApplication *>(QCoreApplication::instance()))
                QApplication::beep();
            setProgress(m_ProgressMax);
        }
        postRepeatEvent();
        return false;
    }

    emit dataSave(true);
    if (serial != m_soundingSerial)
        return false;
    if (!m_lateRecords)
        restartRepeatProgress();
    return true;
}

void ORVEX_Collector::restartRepeatProgress()
{
    setProgressMax(m_run.repeatLength);
    setProgress(0);
    m_progressTimer->start();
}

void ORVEX_Collector::postRepeatEvent()
{
    // A single-mode device pushes once per start: until the next start, more records can
    // only be stale.
    m_repeatConcluded = true;
    if (IsActive(QStringLiteral("SampleDataUpload"))) {
        onStateEvent(new QEvent(RepeatEvent));
        return;
    }
    qDebug() << "ORVEX_Collector" << "postRepeatEvent" << "repeat in before the start reply, event held";
    m_repeatEventDeferred = true;
}

void ORVEX_Collector::ProgressAdd()
{
    const SoundingProgress::Tick t = SoundingProgress::tick(m_Progress, m_repeatsDone, m_run.repeatLength);
    if (t.stop)
        m_progressTimer->stop();
    setProgress(t.progress);
}
