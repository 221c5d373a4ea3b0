#pragma once
#include "Data_Line.h"
#include "Data_Point.h"
#include "Data_Project.h"
#include "Data_Sample.h"
#include "FileLock.h"
#include "LineMatrixTask.h"
#include "ORVEX_Data.h"
#include "ProjectDb.h"
#include "ProjectRecords.h"
#include "StoreBacklogRule.h"
#include "StoreWriter.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Data_Calc;
class QTextStream;

// The project tree: owns the open project file at run time (its connection, the project
// row, the loaded lines with their points and samples, the settings) and shows it as a
// tree of lines, points and samples. The order of the loaded lines is the order of the
// top-level items, and the order of a line's points that of its item's children.
//
// Opening, creating, upgrading and closing a project: DataModel_Index.cpp and
// DataModel_Index_Open.cpp. Storing soundings and the selection side of the tree come
// as files of their own beside these.
class DataModel_Index : public QTreeWidget
{
    Q_OBJECT
    Q_PROPERTY(QString SendI READ GetSendI WRITE SetSendI NOTIFY onSendIChanged)
    Q_PROPERTY(double SendOff READ GetSendOff WRITE SetSendOff NOTIFY onSendOffChanged)
    Q_PROPERTY(QString ParamFs READ GetParamFs WRITE SetParamFs NOTIFY onParamFsChanged)
    Q_PROPERTY(int ParamPeriod READ GetParamPeriod WRITE SetParamPeriod NOTIFY onParamPeriodChanged)
    Q_PROPERTY(int ParamRepeat READ GetParamRepeat WRITE SetParamRepeat NOTIFY onParamRepeatChanged)
    Q_PROPERTY(double LineNo MEMBER m_LineNo NOTIFY onLineNoChanged)
    Q_PROPERTY(double PointNo MEMBER m_PointNo NOTIFY onPointNoChanged)
    Q_PROPERTY(double PointNoStep MEMBER m_PointNoStep NOTIFY onPointNoStepChanged)
    // How storing keeps up, for the status panel: empty while it does.
    Q_PROPERTY(QString StoreStatus READ storeStatus NOTIFY storeStatusChanged)

public:
    explicit DataModel_Index(QWidget *parent = nullptr);
    ~DataModel_Index() override;

    // Opens the project file at path, creating its tables and project row when missing,
    // and shows it. False, with nothing open, when the file is damaged, is not a project
    // database, cannot be read or its project cannot be created, or when another running
    // copy of the program has it open (told to the user; the file is left untouched).
    bool setHORM(const QString &path);
    // Whether the last setHORM found the file open in another copy of the program.
    bool openedElsewhere() const { return m_openedElsewhere; }
    // Drops the tree, the loaded lines and the connection.
    void closeProject();
    bool isProjectOpen() const { return m_db.isOpen(); }

    void setDataCalc(Data_Calc *calc) { m_dataCalc = calc; }
    void setDivI(int divI) { m_divI = divI != 0; }

    // The data access of the open project (also for work on other threads: each thread
    // gets its own connection).
    ProjectDb &projectDb() { return m_db; }
    const QVector<std::shared_ptr<Data_Line>> &lines() const { return m_lines; }
    std::shared_ptr<Data_Project> project() const { return m_project; }
    st_ProjectConfig projectConfig() const { return m_projectConfig; }

    QString GetSendI() const { return m_SendI; }
    double GetSendOff() const { return m_SendOff; }
    QString GetParamFs() const { return m_ParamFs; }
    int GetParamPeriod() const { return m_ParamPeriod; }
    int GetParamRepeat() const { return m_ParamRepeat; }

public slots:
    // Runs the upgrade statements on the open file.
    void updateDatabase();
    void onSetTowPoints(int num) { m_towPoints = num; }
    // Follows a typed line number: the point number to go on with, and whether the line
    // is new.
    void slotLineNoChanged(double line);

    // Each setter stores the value and always emits its signal.
    void SetSendI(QString value);
    // One decimal when the fraction is 0.1 or more, else none.
    void SetSendI(double value);
    void SetSendOff(double value);
    void SetParamFs(QString value);
    // As many decimals (up to three) as the frequency needs.
    void SetParamFs(double value);
    void SetParamPeriod(int value);
    void SetParamRepeat(int value);

    // ---- Selection, properties, edits and exports (DataModel_Index_Select.cpp,
    // DataModel_Index_Export.cpp) ----
public:
    // Shows the selected line (point -1), point (sample -1) or sample: its data through
    // the decay processor, a line's matrix, the map mark and track, the display properties.
    void setIndex(int line, int point, int sample);
    // Computes and emits the matrix of the points from..to of a loaded line.
    void loadLineGraph(Data_Line &line, int from, int to, int selected, int lineNo, int channel = 0);
    // Stores a point's new number; a failure is reported to the user.
    void changePointName(int lineRow, int pointRow, double name);
    int towPoints() const { return m_towPoints; }
    // How long a selection, an edit or the USF export waits for the file while the writer
    // holds it (a commit on a stalled disk): while a sounding runs, short enough that the
    // window goes on serving the devices even where the wait is unseen after all (see
    // FileAction); otherwise as long as any other connection waits. The action waits once,
    // in view where it can (FileAction), then says that the disk is busy.
    static constexpr int SoundingFileWaitMs = 1000;

public slots:
    void onDoubleClicked(const QModelIndex &index);
    // Context-menu rename of the point item at pos (viewport coordinates).
    void onChangePointNameDl(const QPoint &pos);
    // Appends text to the NOTE of the selected sample, point or line.
    void onNewLog(QString log);
    // Sets the USE flag of the selected sample, point or line.
    void onNewUse(bool use);
    // Keeps and stores the project settings; the stored SSID stays as it is.
    void setProjectConfig(st_ProjectConfig config);

    // The used soundings in the Universal Sounding Format.
    void onExportData_USF(QTextStream &out);
    // Lines and points with either point averages (exportDep 0) or samples (1).
    void onExportData(QTextStream &out, int exportType, int exportDep);
    void onExportLog(QTextStream &out);
    void onExportPointTime(QTextStream &out);

signals:
    void onSelectLine(int lineType);
    void onCurUse(bool use);
    void onLoadLog(QString log);
    // A line's matrix: title, the points' NAMEs (one per column), the gate times, one row
    // per gate, the selected column (-1 none), the receiver channel and, for a towed
    // line, each column's acquisition time (ms since the epoch; empty otherwise), by
    // which the plot shows where repeats are missing.
    void onData_Recv_Line(QString title, QVector<double> y, QVector<double> names,
                          QVector<QVector<double> > matrix, int selected, int channel = 0,
                          QVector<double> times = QVector<double>());
    // Progress of an export: items written so far of the total.
    void onExport(int done, int total);
    // Progress of the USF export while it writes soundings (every 50 ms at most), by which a
    // long one is shown.
    void exportingSoundings(int done, int total);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // SoundingFileWaitMs while a sounding runs, else FileTurns::OtherLimitMs.
    int fileWaitMs() const;
    // An action of the operator's on the file from the window's thread beside the writer
    // (DataModel_Index_FileAction.cpp). The writer's commit keeps it out of the file, on a
    // stalled disk as long as the stall: before it begins, and between the statements of an
    // export, it waits for the writer in the event loop, in view, rather than in a read.
    enum class FileWait {
        Free,       // the writer keeps it out no longer (or never did)
        PastLimit,  // it still does after limitMs
        Gone,       // the project was closed meanwhile
    };
    // While the writer keeps out an action that writes (its transaction) or reads (its
    // commit), waits for it at most limitMs: a moment unseen (StoreBlindWaitMs), then with
    // the event loop running (commitWait), the operator's input thrown away.
    FileWait waitForWriter(bool writes, int limitMs);
    // What an action does on the file: reads in a moment (a selection), writes (an edit), or
    // reads at length, its statements letting the writer in between them (the USF export).
    enum class FileUse { Read, Write, ReadAtLength };
    // One action (a selection, an edit, the USF export) while it lives: it wants the file
    // (FileTurns::actionWants) and waits for the writer first, within fileWaitMs(), and the
    // writer leaves it the file then; one that reads at length so before each statement it
    // begins. It runs as one ProjectDb::ActionWait, which meets the held file at once once
    // a wait ran out. A wait runs the event loop: the caller reads what it acts on anew
    // afterwards (what was stored meanwhile has been added), and does nothing once the
    // project is gone.
    class FileAction
    {
    public:
        FileAction(DataModel_Index &tree, FileUse use);
        ~FileAction();
        FileAction(const FileAction &) = delete;
        FileAction &operator=(const FileAction &) = delete;
        // Whether the project it began on is still open.
        bool projectStays() const;
        bool metBusy() const { return FileTurns::actionMetBusy(); }
        // An action that reads at length, before a statement it begins while none of its own
        // runs: wants the file until statementBegun() and waits for the writer. PastLimit:
        // the rest of the action meets the held file at once.
        FileWait beforeStatement();
        void statementBegun();

    private:
        FileWait look();
        void wantNoMore();

        DataModel_Index &m_tree;
        const quint64 m_generation;
        const bool m_writes;
        const int m_limitMs;
        bool m_wants = false;
        std::optional<ProjectDb::ActionWait> m_wait;
    };
    // Runs an edit's reads and writes as one FileAction: true when the edit says it was
    // written; otherwise *busy tells whether the file was held, and *gone that the project
    // was closed during the wait for the writer, so that nothing was run.
    bool editFile(const std::function<bool()> &edit, bool *busy, bool *gone);
    void showLine(Data_Line &line, int lineNo);
    void showPoint(Data_Line &line, int pointIndex, int lineNo, int previousLine);
    void showSample(Data_Point &point, const Data_SampleLight &sample, int lineNo, int sampleMode);
    void showChannels(const Data_Line &line, int pointIndex, int from, int to, int lineNo, int sampleMode,
                      const QString &title);
    void showNothing(const QString &title, int channel);
    void markTrack(Data_Line &line);
    void emitLineMatrix(const LineMatrix &matrix, int selected, int lineNo, int channel);
    // Stored data that cannot be read when it is asked for (a damaged page, or the file held
    // by the writer past the wait) is logged here and reported to the user once the action
    // that met it is done, never shown as zeros: a held file as a busy disk, not as damage.
    void reportUnreadable(const char *function, const Data_Point &point);
    void warnIfUnreadable();
    // An edit the file did not take: the user is told that it was not saved, and why.
    void warnNotSaved(bool busy);
    // Ends an export at a point that cannot be read: the stream is marked failed.
    void stopExport(QTextStream &out, const char *function, const Data_Point &point);
    // Whether the USF export may go on: false (logged) once its stream failed to write.
    static bool writable(const QTextStream &out, int done, int total);
    void startLineMatrixTask(const Data_Line &line, int last, int lineNo);
    // The loaded line of that number (within kNameTolerance), the first of them; none: null.
    Data_Line *lineNamed(double name) const;
    bool isLineShown(const Data_Line *line) const;

    LineMatrixJobs m_lineMatrixJobs;
    // Counts openings and closings: a pool result of another project is dropped.
    quint64 m_projectGeneration = 0;
    int m_lastLineRow = -1;
    bool m_unreadable = false;  // met by the action under way, reported at its end
    bool m_fileBusy = false;    // the same, the file held rather than damaged
    // ---- end of selection, edits and exports ----

signals:
    void loadProjectConfig(st_ProjectConfig config);
    // Whether the line number typed last names a line the project does not have.
    bool isNewLineChanged(bool isNew);
    // Frequency, stacking count and line type to go on with.
    void onLoad_Param(double fs, int period, int lineType);
    // The type of the line concerned: 0 single, 1 continuous.
    void onSelectPoint(int lineType);
    // While setHORM reads the file: the rows read so far, every few hundred, by which a
    // long opening is shown.
    void openingRows(qint64 rows);

    void onSendIChanged(QString value);
    void onSendOffChanged(double value);
    void onParamFsChanged(QString value);
    void onParamPeriodChanged(int value);
    void onParamRepeatChanged(int value);
    void onLineNoChanged(double value);
    void onPointNoChanged(double value);
    void onPointNoStepChanged(double value);

private:
    // Where the last stored sounding of an opened project left off: the line and point
    // numbers, frequency, stacking count and line type to go on with.
    struct Resume {
        double lineName = 0.0;
        int lineType = 0;
        double fs = 25.0;
        int period = 500;
        double pointBase = 0.0;
    };
    // Reads (creating when missing) the project row, then the lines with their points
    // and samples and where the last sounding left off, inside one transaction. False,
    // rolled back, with error telling why.
    bool readProject(QVector<std::shared_ptr<Data_Line>> *lines, bool *created, Resume *resume, QSqlError *error);
    bool openProjectRow(bool *created, QSqlError *error);
    bool readResume(const QVector<std::shared_ptr<Data_Line>> &lines, Resume *resume, QSqlError *error);
    void buildTree(const Resume &resume);
    // Closes the project; a damaged file is also reported to the user.
    void refuseDamagedFile();
    void refuseOnError(const QSqlError &error);

    ProjectDb m_db;
    FileLock m_fileLock;  // held while the file is open: no other copy of the program opens it
    bool m_openedElsewhere = false;
    QVector<std::shared_ptr<Data_Line>> m_lines;
    std::shared_ptr<Data_Project> m_project;
    int m_curLine = -1;
    int m_curPoint = -1;
    int m_curSample = -1;
    Data_Calc *m_dataCalc = nullptr;
    bool m_sortedLoad = true;
    int m_towPoints = 60;
    bool m_divI = false;

    QString m_SendI;
    double m_SendOff = 0.0;
    QString m_ParamFs;
    int m_ParamPeriod = 0;
    int m_ParamRepeat = 0;
    double m_LineNo = 10.0;
    double m_PointNo = 0.0;
    // Replaced by every opening.
    double m_PointNoStep = 10.0;

    st_ProjectConfig m_projectConfig;

    // ---- Storing soundings (DataModel_Index_Store.cpp; how it keeps up,
    // DataModel_Index_StoreBacklog.cpp) --------------------------------------------------
public:
    // Gives the Wi-Fi report of the computer ("SSID : name" lines); runs on a pool thread.
    using WifiReportProvider = std::function<QString()>;

    // The Wi-Fi network name in the provider's report (the system's when none is given),
    // "None" when there is none. Blocking, bounded to a few seconds: never on the GUI thread.
    static QString getWifiName(const WifiReportProvider &report = WifiReportProvider());
    void setWifiReportProvider(WifiReportProvider report) { m_wifiReport = std::move(report); }
    // The last upload of the controller, kept until the next one or a drop.
    const ORVEX_Data &keptUpload() const { return m_upload; }

    // How often written stores are taken into the tree, at most.
    static constexpr int StoresShownMs = 100;
    // Soundings waiting to be written that are worth a line in the log (at 375 Hz, about
    // three seconds' worth).
    static constexpr int StoreBacklogLogged = 1000;
    // How far the file may fall behind the soundings handed on (the lag: the oldest one
    // still waiting to be written was handed on this long ago). Past the first bound the
    // status panel says that the disk falls behind (until the lag is down to half of it).
    // A disk that stalls is ridden out; the running sounding is stopped only when the
    // soundings waiting hold the memory bound, when the lag reaches the second bound (not
    // a stall any more), or when the disk is too slow for the rate: behind, committing,
    // and yet the backlog has stayed over its low for StoreSlowStopMs and grown by half
    // (StoreBacklogRule, whose bounds these are). What was handed on is still written. At
    // 375 Hz with five receivers a towed repeat holds about 50 KB, some 18 MB a second: a
    // disk that writes nothing reaches the memory bound in about 14 s.
    static constexpr int StoreLagToldMs = StoreBacklogRule::Bounds{}.behindMs;
    static constexpr int StoreLagStopMs = StoreBacklogRule::Bounds{}.stopLagMs;
    static constexpr qint64 StoreBacklogStopBytes = StoreBacklogRule::Bounds{}.stopBytes;
    static constexpr int StoreStallMs = StoreBacklogRule::Bounds{}.stallMs;  // no commit for this long: a stall
    static constexpr int StoreSlowStopMs = StoreBacklogRule::Bounds{}.slowMs;
    void setStoreBacklogBounds(int toldLagMs, int stopLagMs, qint64 stopBytes, int slowStopMs = StoreSlowStopMs,
                               int stallMs = StoreStallMs);
    // How long a wait for the writer may hold the window before it goes on serving the
    // devices and drawing while it waits (and says so, by storeWait).
    static constexpr int StoreBlindWaitMs = 50;
    // Waits until every sounding handed to the writer so far is written (or rolled back),
    // and shows what was written. The operator's input given while the event loop runs for
    // the wait is thrown away.
    void finishStoring();
    // The same, and also for what is handed on while it waits, until the writer has nothing
    // left: closing the project or the window (the sounding stopped first), after which no
    // wait for the writer may be left to a moment the window does not show.
    void finishAllStoring();
    // Jobs handed to the writer and not yet written: stores (a sounding, or a towed repeat
    // on every receiver's line) and the Wi-Fi name, which is a job of its own.
    int pendingStores() const;
    // About how much memory they hold (for the tests and benchmarks that watch the
    // backlog; the backlog rule and the status row read the writer itself), and how long
    // ago the oldest of them was handed on.
    qint64 pendingStoreBytes() const;
    qint64 storeLagMs() const;
    QString storeStatus() const { return m_storeStatus; }

public slots:
    // Keeps the upload and shows it.
    void dataUpload(ORVEX_Data data);
    // True stores the kept upload, false drops it. onSaveOver follows once a single
    // sounding is written, and at once for a towed repeat or an upload that cannot be
    // stored.
    void dataSave(bool save);
    // Records the current Wi-Fi network name in the open project: asked off the GUI thread,
    // written by the writer in order with the stores; a name the file holds already is not
    // written again.
    void setWifiName();

signals:
    // Saving is over, whatever came of it: the controller leaves its save state.
    void onSaveOver();
    // A sounding handed to the writer was written (true) or rolled back (false); the loaded
    // lines and points hold it, and so does the tree but for the lines' point counts,
    // which follow with the last of the stores taken in together.
    void storeDone(bool committed);
    // Storing cannot go on with the running sounding (the file refused a towed repeat, or
    // the disk falls too far behind): the sounding is to stop. The operator is told why.
    void stopSounding();
    // A wait for the writer (a save, an export, closing, quitting) has gone on so long that
    // it runs the event loop: from its start and then as it goes on, written of total points
    // (one per receiver channel of a sounding) are in. What it waits for may also be, or be
    // only, the project's own record (the Wi-Fi name), which counts no point: written ==
    // total does not end it, and total may be 0. storeWaitOver ends it.
    void storeWait(int written, int total);
    // A selection, an edit or the USF export waits in view for the storing thread, whose
    // commit (or, for an edit, transaction) keeps it out of the file: from the wait's start
    // and then as it goes on. storeWaitOver ends it too.
    void commitWait();
    void storeWaitOver();
    void storeStatusChanged(QString text);

private:
    // What the tree shows of a planned store once it is written, and what the operator is
    // told then.
    struct StoredItem {
        // A new towed repeat's item is made from its point when the view asks for it, as
        // an opened project's are: no text of it is kept. Its tooltip is the position it
        // was stored at, when one was known.
        bool towed = false;
        bool atPosition = false;
        QString label;  // of a new point's item, unless towed
        QString toolTip;
        bool sampleItems = false;  // one item per sample under the point
    };
    struct PlannedStore {
        quint64 serial = 0;
        quint64 sounding = 0;  // the sounding it is of
        bool single = false;  // the controller waits for onSaveOver
        double lineNo = 0.0;
        double pointNo = 0.0;
        QStringList notStored;
        QVector<StoredItem> items;  // per job channel: one point each
        qint64 pointsTo = 0;        // points handed to the writer up to and with this store
        // A job that records the Wi-Fi name, and no sounding.
        bool wifiName = false;
        QString name;
    };
    // Plans the kept upload and hands it to the writer; true when onSaveOver is to follow
    // its outcome.
    bool saveUploadedData();
    // Takes the line and point numbers shown as the sounding's, unless it has them.
    void takePlace(bool continuous);
    // After a store: where the sounding's next one goes, and what the panel shows next
    // when it still holds the sounding's line.
    void showNextPlace(const ORVEX_Data &stored, bool continuous);
    void planLine(const ORVEX_Data &header, const QString &note, StoreJob::Channel *channel) const;
    void addSinglePoint(const ORVEX_Data &header, const QList<st_RecvData_RXB4470> &records, int sampleMode,
                        StoreJob::Channel *channel, StoredItem *item);
    void addSamplesToPoint(const ORVEX_Data &header, const st_RecvData_RXB4470 &record, StoreJob::Channel *channel,
                           StoredItem *item);
    void noteStoreBacklog();
    // The first upload after the controller dropped its records: a new sounding.
    void beginSounding();
    // Waits for the stores up to target while the event loop runs; untilIdle: also for those
    // handed on meanwhile.
    void waitInView(quint64 target, bool untilIdle);
    void finishStoring(bool untilIdle);
    // Why storing ended a sounding.
    enum class StoreHalt { None, Backlog, Failed };
    // The last sounding ends for that reason (the caller tells the operator): the
    // controller is asked to stop it while it runs, and the status says why until the
    // next one begins.
    void haltSounding(StoreHalt why, StoreOutcome::Why refused = StoreOutcome::Why::Refused);
    // What the operator is told of a store the file refused: why, and whether a towed
    // sounding stopped for it; empty for a towed store whose sounding's failure was told
    // already (it is told once, whether it comes before or after the sounding's end).
    // Refusals of a file the writer gave up come by the hundred: a towed sounding's are
    // counted and told with their count once the outcomes at hand are taken (tellLost);
    // those of every sounding, when not told yet, whenever storing is waited for
    // (tellLostInAll).
    QString refusal(const PlannedStore &planned, const StoreOutcome &outcome);
    void countLost(const PlannedStore &planned, StoreOutcome::Why why);
    void tellLost();
    void tellLostInAll();
    // Shows how storing stands from one reading of the writer's backlog.
    void refreshStoreStatus(bool now = false);
    // The same from that reading, made by the caller.
    void showStoreStatus(const StoreWriter::Backlog &backlog, bool now);
    // Points (one per receiver channel of a store) handed to the writer up to and with the
    // store of that serial; a serial whose outcome is taken already counts as the last taken.
    qint64 pointsThrough(quint64 serial) const;
    void scheduleStoreOutcomes();
    void applyStoreOutcomes();
    // Shows a stored channel; returns the index of its line, -1 when it is not loaded.
    int showStored(const StoreOutcome::Channel &stored, const StoredItem &item);
    // Sets the labels (with their point counts) of the lines at these indexes; empties them.
    void labelLines(QVector<int> *lines);
    void warnNotStored(const QString &text);
    void storeWifiName(const std::shared_ptr<Data_Project> &askedFor, const QString &name);
    // The written outcome of a job that recorded the Wi-Fi name.
    void applyWifiName(const QString &name, bool committed);

    ORVEX_Data m_upload;
    // Where the sounding under way is stored: the line and point numbers shown when its
    // first repeat came (taken again after the controller dropped its records, once a
    // single sounding is stored, or for an upload of the other mode). Each of its repeats
    // goes there, whatever is typed meanwhile: a line typed is the next sounding's.
    struct SoundingPlace {
        bool taken = false;
        bool continuous = false;
        double lineNo = 0.0;
        double pointNo = 0.0;  // of its next store
    };
    SoundingPlace m_place;
    WifiReportProvider m_wifiReport;
    // Whether the project's SSID (as its entity holds it) is what the file holds: set once a
    // name was written since the opening, which does not read it.
    bool m_wifiNameKnown = false;
    // The box about storing that is up (first), and those to show after it, in order.
    QStringList m_storeWarnings;
    // Writes the soundings of the open project; none while no project is open.
    std::unique_ptr<StoreWriter> m_writer;
    std::deque<PlannedStore> m_plannedStores;  // handed to the writer, outcome not yet shown
    qint64 m_pointsPlanned = 0;                // points handed to the writer so far
    quint64 m_appliedSerial = 0;               // the last store whose outcome is shown
    QTimer m_outcomeTimer;
    QElapsedTimer m_sinceOutcomes;
    int m_backlogLogged = 0;  // the backlog last told in the log
    int m_lagToldMs = StoreLagToldMs;
    StoreBacklogRule m_backlogRule;
    QElapsedTimer m_storeClock;  // the rule's clock
    bool m_backlogTold = false;  // the status panel says the disk falls behind
    // The soundings as storing sees them: numbered, one running from its first upload until
    // the controller drops its records (dataSave(false)). A halt and a failure told belong
    // to the sounding they came from; the next one begins clean.
    quint64 m_sounding = 0;
    bool m_soundingRunning = false;
    bool m_haltQueued = false;   // a stop for the backlog is on its way
    // Why storing ended the last sounding; set, the controller was asked to stop it if it
    // still ran.
    StoreHalt m_halt = StoreHalt::None;
    StoreOutcome::Why m_haltFor = StoreOutcome::Why::Refused;  // of a halt for a refused store
    quint64 m_failureToldOf = 0; // the last sounding a refused store was told of
    // Points refused by the file the writer gave up: since the project opened, of them those
    // a box has told, and those of the last sounding that met it; why; and the box a towed
    // sounding has still to show (its text, %1 the count).
    qint64 m_pointsLost = 0;
    qint64 m_pointsLostTold = 0;
    quint64 m_lostOf = 0;
    qint64 m_lostOfSounding = 0;
    StoreOutcome::Why m_lostFor = StoreOutcome::Why::DiskFailed;
    QString m_lostToTell;
    QString m_storeStatus;
    QElapsedTimer m_sinceStatus;
    // ---- end of storing soundings -----------------------------------------------------
};
