#pragma once
// The acquisition controller: one link per receiver and one to the transmitter, the
// connection and the sounding run as one named-state machine, parameters and status
// published as Qt properties for the panels.

#include "DeviceRecords.h"
#include "HCollector.h"
#include "ORVEX_Data.h"
#include "RepeatAssembler.h"
#include "SilenceWatch.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class Communication;
class ILibRecv_RXB4470;
class iLibSend;
class QTimer;

class ORVEX_Collector : public HCollector
{
    Q_OBJECT
    Q_PROPERTY(QString DeviceIP_Send MEMBER m_DeviceIP_Send READ DeviceIP_Send NOTIFY sendIPChanged)
    Q_PROPERTY(QString DeviceIP_Recv MEMBER m_DeviceIP_Recv READ DeviceIP_Recv NOTIFY recvIPChanged)
    Q_PROPERTY(QString StatusConnect MEMBER m_StatusConnect READ StatusConnect NOTIFY statusConnectChanged)
    Q_PROPERTY(double ParamFs READ ParamFs WRITE SetParamFs NOTIFY onParamFsChanged)
    Q_PROPERTY(int ParamPeriod READ ParamPeriod WRITE SetParamPeriod NOTIFY onParamPeriodChanged)
    Q_PROPERTY(int ParamRepeat MEMBER m_ParamRepeat READ ParamRepeat NOTIFY onParamRepeatChanged)
    Q_PROPERTY(ORVEXSampleMode SampleMode MEMBER m_SampleMode READ SampleMode NOTIFY onSampleModeChanged)
    Q_PROPERTY(ORVEXSampleStatus SampleStatus READ SampleStatus WRITE SetSampleStatus NOTIFY onSampleStatusChanged)
    Q_PROPERTY(double SendV MEMBER m_SendV READ SendV NOTIFY onSendVChanged)
    Q_PROPERTY(double DeviceV MEMBER m_DeviceV READ DeviceV NOTIFY onDeviceVChanged)
    Q_PROPERTY(double DeviceTemp MEMBER m_DeviceTemp READ DeviceTemp NOTIFY onDeviceTempChanged)
    Q_PROPERTY(int Progress MEMBER m_Progress READ Progress NOTIFY onProgressChanged)
    Q_PROPERTY(int ProgressMax MEMBER m_ProgressMax READ ProgressMax NOTIFY onProgressMaxChanged)
    Q_PROPERTY(ORVEXContinueMode ContinueMode MEMBER m_ContinueMode READ ContinueMode NOTIFY onContinueModeChanged)

public:
    enum ORVEXSampleStatus { DISCONN = 0, IDLE = 1, SETPARAM = 2, SAMPLING = 3, UPLOAD = 4, SAVING = 5 };
    Q_ENUM(ORVEXSampleStatus)
    enum ORVEXSampleMode { TEM = 0, SelfCheck = 1 };
    Q_ENUM(ORVEXSampleMode)
    enum ORVEXContinueMode { Single = 0, Continue = 1 };
    Q_ENUM(ORVEXContinueMode)

    static constexpr int DevicePort = 12345;
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int AutoChannelCount = 1250;
    static constexpr QEvent::Type RepeatEvent = QEvent::Type(1000);
    // Repeats dropped in a row before the sounding stops: single mode runs the repeat
    // again after its records disagreed or one was lost; continuous mode goes on with the
    // next repeat after a lost record.
    static constexpr int MaxRepeatDrops = 3;
    // Continuous mode pairs and hands on complete repeats from the event loop, after the
    // connections with bytes waiting have been read, for at most this long at a time; the
    // rest follow once the event loop has read the devices and drawn again. After a busy
    // moment hundreds of repeats can be complete at once: handing them all on from the
    // connection that completed them would keep the others unread, and the window still,
    // for as long.
    static constexpr int HandOnSliceMs = 20;
    // A device that owes a record of the running repeat, a reply during the set-up or the
    // answer to a stop, and stays silent for a repeat's length and this much more (a set-up
    // reply: at least SetupSilenceMs), is taken for hung: its link is made again as after a
    // drop. It may keep its connection open (a frozen device's system still takes
    // connections and bytes).
    static constexpr int SilenceMarginMs = 5000;
    // A set-up reply (automatic gates, configuration, start) is waited for at least this
    // long: the instrument may take seconds over one, and a radio link may stall for a few,
    // while the request itself is kept for far longer. A hung instrument is still found
    // within half a minute.
    static constexpr int SetupSilenceMs = 20000;
    // How often silence is looked at while something is owed.
    static constexpr int SilenceCheckMs = 250;
    // A set-up reply this late has the status say that the instrument is waited for: the
    // replies come within a fraction of this, and a late one may take many seconds.
    static constexpr int SetupWaitShownMs = 1000;

    // Gives the Wi-Fi report ("Name : value" lines); runs on a pool thread.
    using WifiReportProvider = std::function<QString()>;
    // Monotonic nanoseconds, positive, for the arrival times of the records.
    using ArrivalClock = std::function<qint64()>;

    explicit ORVEX_Collector(QObject *parent = nullptr);
    ~ORVEX_Collector() override;

    QString DeviceIP_Send() const { return m_DeviceIP_Send; }
    QString DeviceIP_Recv() const { return m_DeviceIP_Recv; }
    QString StatusConnect() const { return m_StatusConnect; }
    double ParamFs() const { return m_ParamFs; }
    int ParamPeriod() const { return m_ParamPeriod; }
    int ParamRepeat() const { return m_ParamRepeat; }
    ORVEXSampleMode SampleMode() const { return m_SampleMode; }
    ORVEXSampleStatus SampleStatus() const { return m_SampleStatus; }
    double SendV() const { return m_SendV; }
    double DeviceV() const { return m_DeviceV; }
    double DeviceTemp() const { return m_DeviceTemp; }
    int Progress() const { return m_Progress; }
    int ProgressMax() const { return m_ProgressMax; }
    ORVEXContinueMode ContinueMode() const { return m_ContinueMode; }

    // True when the text is an IPv4 address.
    static bool isValidIp(const QString &text);
    // Receiver `index`'s address: `first` with `index` added to its last field; empty
    // when `first` is not four dotted fields or the field would pass 255.
    static QString DeriveRecvAddress(const QString &first, int index);
    // Signal strength in the Wi-Fi report, -1 when none; blocking.
    static int getWifiSignal(const WifiReportProvider &report);

    // Receivers in use for the current connection (the process-wide count when it began).
    int RecvCount() const { return m_recvNum; }
    QString RecvAddress(int index) const { return m_recvAddress.value(index); }
    int RepeatsDone() const { return m_repeatsDone; }
    ILibRecv_RXB4470 *RecvLink(int index) const;
    iLibSend *SendLink() const { return m_send; }
    // How long a connection attempt may take before it is made again.
    void SetRetryTimeout(int ms);
    void SetWifiReportProvider(WifiReportProvider report);
    // Replaces the clock that stamps arriving records (an empty one restores the steady
    // clock), so that a stalled device can be shown without waiting for it.
    void SetArrivalClock(ArrivalClock clock);
    // The silence allowed beyond a repeat's length (SilenceMarginMs by default).
    void SetSilenceMargin(int ms);

signals:
    void onBtnConnect();
    void onBtnDisconn();
    void tryConnect();
    void onBtnSampleStart();
    void cmdSampleStop();
    void cmdConfigRecv();
    void cmdConfigSend();
    void onBtnSaveOK();
    void onBtnSaveCancel();
    void cmdSaveOver();
    void deviceDisconnect();
    void deviceConnected();
    void deviceConfiged();
    void deviceStarted();
    void dataUpload(ORVEX_Data data);
    void dataSave(bool save);

    void onContinueModeChanged();
    void sendIPChanged(QString ip);
    void recvIPChanged(QString ip);
    void statusConnectChanged(QString status);
    void onParamFsChanged();
    void onParamPeriodChanged();
    void onParamRepeatChanged();
    void onSampleStatusChanged();
    void onSendVChanged();
    void onDeviceVChanged();
    void onDeviceTempChanged();
    void onProgressChanged(int progress);
    void onProgressMaxChanged(int progressMax);
    void onSampleModeChanged();

public slots:
    void Start();
    void onTestEvent();
    void onBtnSampleStop();
    // Storing stops a towed sounding (the disk does not keep up, or the file refused it):
    // as Stop, but the repeats the devices send whole before their stops take effect are
    // still handed on and saved, since the crew is told that what was collected is written.
    // Until then SampleStatus stays SAMPLING (a start is refused) and StatusConnect says what
    // is waited for; Stop gives up what is still to come.
    void onStoringHalt();
    void onLoad_Param(double SendFs, int SendPeriod, int ContinueMode = 0);
    void SetSampleStatus(ORVEXSampleStatus status);
    void ProgressAdd();
    void SetParamFs(double fs);
    void SetParamPeriod(int period);
    void SetParamRepeat(int repeat);

private slots:
    void onDeviceConnected();
    void onDeviceData_Send(st_TEMSendData data);
    void onDeviceData_Monitor(st_TEMSendMonitor monitor);
    void onDeviceData_Recv(st_RecvData_RXB4470 data, int channel = 0);
    // A link threw away a data push: the device's record of that repeat is lost.
    void onDeviceDataDropped_Send();
    void onDeviceDataDropped_Recv(int channel = 0);
    void onCollectRecvAutoChannel(int channel = 0);
    void onCollectRecvConfiged(int channel = 0);

private:
    friend class StartTransition;

    // The parameters of one sounding, taken at Start; edits apply to the next sounding.
    struct Sounding {
        double fs = 0.0;
        int period = 0;
        int repeat = 0;
        ORVEXSampleMode sampleMode = TEM;
        ORVEXContinueMode continueMode = Single;
        int repeatLength = 0;  // ms
    };

    Q_INVOKABLE void OnEntry_DeviceWait();
    Q_INVOKABLE void OnEntry_DeviceInit();
    Q_INVOKABLE void OnEntry_DeviceConnecting();
    Q_INVOKABLE void OnExit_DeviceConnecting();
    Q_INVOKABLE void OnEntry_DeviceOnline();
    Q_INVOKABLE void OnEntry_SampleWaitParam();
    Q_INVOKABLE void OnEntry_SampleSetParam();
    Q_INVOKABLE void OnEntry_SampleDataUpload();
    Q_INVOKABLE void OnEntry_SampleWaitSave();
    Q_INVOKABLE void OnEntry_SampleDataSave();
    Q_INVOKABLE bool HSample_UploadToSet(QEvent *event);
    Q_INVOKABLE bool HSample_UploadToWaitsave(QEvent *event);
    Q_INVOKABLE void OnEntry_SetParam_ConfigChannel();
    Q_INVOKABLE void OnEntry_SetParam_ConfigRecv();
    Q_INVOKABLE void OnEntry_SetParam_ConfigSend();
    Q_INVOKABLE void OnEntry_SetParam_Start();

    void buildMachine();
    void connectLinks();
    void deriveAddresses();
    bool allConnected() const;
    bool allRecvConnected() const;
    // A sounding or connection ends: progress stops and no request of a link stays pending.
    void endSounding();
    bool startAllowed();
    // Whether a record of the transmitter or of a receiver belongs to the running start.
    bool acceptingRecords(bool transmitter) const;
    qint64 clockNs() const { return m_arrivalClock ? m_arrivalClock() : m_clock.nsecsElapsed(); }
    // Arrival times leave out the time spent handing repeats on (plots, storing), when no
    // connection is read: a device is judged silent only by time we were listening, so a
    // controller that falls behind with its records does not take a device for stalled.
    qint64 arrivalStamp() const { return qMax<qint64>(1, clockNs() - m_handOnNs); }
    void logEarlierRecordsDropped(int count);
    // The devices were started and no stop has ended the run: each one is owed a stop,
    // sent at once over a link that is up and as the first frame over one that comes up.
    void oweStops();
    // Every device in use is owed a stop, whether or not it was started.
    void oweEveryStop();
    void sendOwedStops();
    // A stop was written that its device has not answered yet.
    bool stopAwaited() const;
    // Marks receiver `channel`'s answer in `state`; true once every receiver has answered.
    bool collectAnswer(std::array<bool, ORVEX_Data::Channels> &marks, int channel, const char *state,
                       const char *function);
    void DeviceDataUploaded();
    // Pairs the records held and hands on the complete repeats (for one slice at most in
    // continuous mode, when sliced).
    void handOnComplete(bool sliced = true);
    // A slice of handing on is due from the event loop.
    void scheduleHandOn();
    // Reads what waits unread in the connection of every device in use, before one is taken
    // for stalled or silent: after the GUI thread was held, the connections read first
    // would otherwise make the others look silent. Records it brings are paired by the
    // check that follows.
    void readEveryLink();
    // Hands the complete repeat in m_data on; false when no further repeat is to be
    // looked for now (single mode, or the sounding ended meanwhile).
    bool handOn(bool continuous, quint64 serial);
    // Continuous mode: the bar starts over for the next repeat.
    void restartRepeatProgress();
    void postRepeatEvent();
    void stopSounding();
    // After onStoringHalt: the records the devices still send until they answer their stops
    // are taken and complete repeats handed on; ends once every device in use has answered
    // (its records before the answer are in: one connection keeps their order), the
    // operator stops or a link closes. Whatever is left incomplete then is dropped and
    // logged, and dataSave(false) told.
    void endLateRecords(const char *why);
    // The same, ending the wait of the panel: the controller is idle again.
    void endLatePhase(const char *why);
    // Hands on now every repeat that is complete (not from inside a slice that runs).
    void handOnEveryComplete();
    void refuseSounding(const QString &device, const QString &step);
    void updateWifiSignal();
    void onWifiSignal(int strength, quint64 epoch);
    void setStatusConnect(const QString &text);
    // A connection text, shown unless StatusConnect says why a sounding stopped.
    void showConnection(const QString &text);
    // Devices by the silence watch's numbering: receivers 0..4, then the transmitter.
    Communication *link(int device) const;
    bool linkUp(int device) const;
    // The device is in use (the transmitter or one of the receivers counted) and its link up.
    bool usedLinkUp(int device) const;
    QString deviceName(int device) const;
    // Connected and owing no answer to a stop: a device that does not answer its stop is not
    // taken for connected, it may hang with its connection open.
    bool deviceReady(int device) const;
    void watchLink(Communication *link, int device);
    void onLinkConnected(int device);
    void onLinkClosed(int device);
    void onLinkHeard(int device, unsigned command, bool reply);
    // The silence watch looks while something is owed.
    void armSilenceWatch();
    void checkSilence();
    SilenceWatch::Limits silenceLimits() const;
    // The devices have been silent longer than their limits: their links are made again, and
    // the status says so.
    void dropSilent(const QVector<int> &devices, const SilenceWatch::Limits &limits);
    QString silentNames(unsigned mask) const;
    void clearProgress();
    void showAlert(const QString &text);
    // While a set-up reply is late, StatusConnect says the instrument is waited for; the
    // text before it (or a Wi-Fi signal read meanwhile) comes back once the set-up is over.
    void showSetupWait();
    void endSetupWait();
    void setProgress(int value);
    void setProgressMax(int value);

    std::array<ILibRecv_RXB4470 *, ORVEX_Data::Channels> m_recv{};
    iLibSend *m_send = nullptr;
    RepeatAssembler m_assembler;  // the records of the running sounding
    ORVEX_Data m_data;            // the upload being handed on
    QString m_DeviceIP_Send;
    QString m_DeviceIP_Recv;
    QStringList m_recvAddress;
    QString m_StatusConnect;
    double m_ParamFs = 25.0;
    int m_ParamPeriod = 25;
    int m_ParamRepeat = 2;
    int m_repeatsDone = 0;
    double m_SendV = 0.0;
    double m_DeviceV = 0.0;
    double m_DeviceTemp = 0.0;
    ORVEXSampleStatus m_SampleStatus = DISCONN;
    int m_Progress = 0;
    int m_ProgressMax = 0;
    bool m_sendConnected = false;
    std::array<bool, ORVEX_Data::Channels> m_recvConnected{};
    std::array<bool, ORVEX_Data::Channels> m_autoChannelAnswered{};
    std::array<bool, ORVEX_Data::Channels> m_configAnswered{};
    QTimer *m_progressTimer = nullptr;
    ORVEXSampleMode m_SampleMode = TEM;
    ORVEXContinueMode m_ContinueMode = Single;

    int m_recvNum = 1;
    Sounding m_run;
    bool m_soundingTaken = false;    // m_run holds the running sounding's parameters
    bool m_progressShown = false;    // ProgressMax set for the running sounding
    bool m_repeatEventDeferred = false;
    int m_repeatDrops = 0;           // the running repeat's records disagreed so often
    bool m_repeatConcluded = false;  // single mode: this start's repeat is in or dropped
    bool m_keepLate = false;         // the stop on its way is storing's: keep the late records
    bool m_lateRecords = false;      // taking the records sent before the devices' stops
    bool m_startReplied = false;     // the transmitter answered this start
    bool m_devicesRunning = false;   // a start went out that no stop has ended
    // A stop per device (SilenceWatch numbering): owed until written, then awaited until
    // the device answers it.
    enum class StopState { None, Owed, Sent };
    std::array<StopState, SilenceWatch::Devices> m_stops{};
    SilenceWatch m_silence{2 * SilenceCheckMs};
    QTimer *m_silenceTimer = nullptr;
    QTimer *m_setupWaitTimer = nullptr;
    QString m_statusBeforeWait;      // StatusConnect to show when the set-up or stop wait is over
    int m_silenceMarginMs = SilenceMarginMs;
    unsigned m_silentMask = 0;       // the devices the status names as silent, by bit
    bool m_silenceToTell = false;    // links were closed for silence: the status is to say so
    QElapsedTimer m_clock;           // arrival times of the records
    ArrivalClock m_arrivalClock;     // stands in for m_clock where set
    qint64 m_handOnNs = 0;           // clock time spent handing repeats on
    bool m_handOnScheduled = false;  // a slice of handing on is due from the event loop
    bool m_handingOn = false;        // that slice runs
    bool m_readingLinks = false;     // readEveryLink runs
    bool m_statusAlert = false;      // StatusConnect shows why a sounding stopped
    QString m_alertText;             // that text
    QString m_lostDevice;            // the device whose link closed last
    quint64 m_connectionEpoch = 0;   // bumped whenever the connection state starts over
    quint64 m_soundingSerial = 0;    // bumped whenever a sounding ends
    WifiReportProvider m_wifiReport;
    QState *m_startState = nullptr;
    QState *m_uploadState = nullptr;
};
