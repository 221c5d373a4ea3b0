#pragma once
// The writing side of storing soundings: each stored sounding or towed repeat is one job,
// written on a thread of its own over its own connection to the project file, in the
// order the jobs were given. The project tree plans a job from what it has loaded and
// updates its lines, points and tree from the job's outcome only, so what it shows is
// always what the file holds; the waits of a commit (the disk's sync) never hold up the
// thread that reads the devices and draws.
//
// The jobs waiting when the writer comes to them go into one transaction (up to
// CommitBytes of records), each job in a savepoint of its own: a commit costs the same
// few syncs however many repeats it holds, so a slow disk takes as many as come. A job the
// file refuses for a reason of its own is undone alone, the others of its commit kept; one
// whose refusal ends the whole transaction is left out and the others written again
// without it (one job a commit only when the file refuses a commit without naming a job).
// A commit that the file drops for a reason of its own (an I/O error at a sync, a file
// that another program holds past the writer's wait) says nothing about any job: it is
// written again whole, after a pause that grows, until RetryForMs have passed since its
// first try. Failing all that while, the file is given up: that commit, the jobs waiting
// and every job after them are refused at once, without a try: for a failed disk until the
// writer ends (the project is closed), for a file held by another program until the next
// sounding asks for it again (tryHeldFileAgain). A commit a full disk refuses is written again in smaller commits in
// order until one job does not fit: the file keeps what fits, and that job and those after
// it are refused for the full disk. A job counts as done, and its outcome is given, only
// once the commit that holds it is.
//
// A job is planned against the tree's loaded lines while earlier jobs may still be on
// their way: it names the loaded line it goes to (or a line to create) and how many points
// that line had then. The writer adds what the jobs written since added, and only that: a
// line created meanwhile is found by its number, a towed point is numbered after the
// points added meanwhile. Nothing of this outlives the jobs in flight.
//
// A job may also record the Wi-Fi network name in the project row, in order with the
// stores around it and in their commit: so the name is never written from the window's
// thread, where each of a commit's syncs would hold it.

#include "Data_Line.h"
#include "Data_Point.h"
#include "Data_Sample.h"
#include "DeviceRecords.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlError>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <deque>
#include <vector>

class ProjectDb;

struct StoreJob {
    struct Channel {
        // The loaded line the records go to (lineId > 0), or the line to create when no
        // line of that number is loaded, unless a job since has created one.
        int lineId = 0;
        double lineName = 0.0;
        int lineType = 0;
        QString lineNote;
        int linePoints = 0;  // points the loaded line had when the job was planned
        // The loaded point the samples join (pointId > 0), or a new point: named
        // pointName, or when numbered by the line's point count (towed repeats).
        int pointId = 0;
        bool numbered = false;
        double pointName = 0.0;
        int pointType = 0;
        QString pointNote;
        // The receiver's records, one sample each; every sample takes the first record's
        // Type and RecvFs.
        QList<st_RecvData_RXB4470> records;
    };

    quint64 serial = 0;         // set by the writer: jobs are numbered from 1 in order
    quint64 appliedSerial = 0;  // the last job whose outcome the plan had seen
    int period = 0;             // stacking count of every sample
    double sendFs = 0.0;        // Hz, of every sample
    // The transmitter's records, one per repeat; a channel's sample k takes record k.
    QList<st_TEMSendData> sends;
    QVector<Channel> channels;
    // The project row's SSID becomes wifiName (a job of no channels does only this).
    bool setsWifiName = false;
    int projectId = 0;
    QString wifiName;
};

struct StoreOutcome {
    struct Channel {
        Data_Line line;          // its columns, without points
        bool lineCreated = false;
        Data_Point point;        // its columns, without samples
        bool pointCreated = false;
        QVector<Data_SampleLight> samples;  // as the tree keeps them
    };
    // Why a job was not committed.
    enum class Why {
        // The file refused the job itself (what it holds, a damaged page), or let no
        // transaction begin.
        Refused,
        // The file could not grow: the disk (or the file's size limit) is full, and the
        // file took no more of the stores in flight from this one on.
        DiskFull,
        // The file is given up (see above): its disk failed every write for a while.
        DiskFailed,
        // The file is given up: another program held it past every wait.
        FileHeld,
    };
    quint64 serial = 0;
    bool committed = false;
    Why why = Why::Refused;     // when not committed
    QVector<Channel> channels;  // as in the job; empty when not committed
};

class StoreWriter : public QThread
{
    Q_OBJECT
public:
    // How much one commit takes in, by the weight of the jobs' records (a job heavier than
    // this goes alone): at a towed sounding's highest rate a commit of this size is written
    // in a fraction of a second, so a reader or an edit that waits for it waits little,
    // while a disk whose every sync takes 50 ms still keeps up.
    static constexpr qint64 CommitBytes = 8 << 20;

    // Writes into the file `db` has open, over a connection of the writer's own.
    explicit StoreWriter(ProjectDb &db, QObject *parent = nullptr);
    // Writes every job given, then ends.
    ~StoreWriter() override;

    // Queues a job; returns its serial.
    quint64 submit(StoreJob job);
    // Waits until every job given so far is committed or rolled back.
    void finish();
    // Waits at most ms until the job of that serial and those before it are done; true
    // when they are.
    bool waitFor(quint64 serial, int ms);
    // The serial of the last job given (0 before the first) and of the last one done.
    quint64 lastSerial() const;
    quint64 doneSerial() const;
    // Jobs given and not yet done.
    int pending() const;
    // About how much memory the records of the jobs not yet done hold. For the tests and
    // benchmarks that watch the backlog; the program reads backlog().
    qint64 pendingBytes() const;
    // How long ago the oldest job not yet done was given (0 when all are done): how far
    // the file lags behind the soundings handed on.
    qint64 lagMs() const;
    // The above at one moment, under one lock: what the backlog rule looks at each repeat.
    struct Backlog {
        int pending = 0;
        qint64 bytes = 0;
        qint64 lagMs = 0;
        quint64 doneSerial = 0;
    };
    Backlog backlog() const;
    // About how much memory a job's records hold until it is written.
    static qint64 weight(const StoreJob &job);
    // Whether a failed write met a full disk (or the file's size limit).
    static bool isDiskFull(const QSqlError &error);
    // Whether it met a disk that could not be read or written (an I/O error, a file system
    // gone read-only or out of reach): nothing that the write itself did.
    static bool isDiskFailure(const QSqlError &error);
    // How often a commit held up by a reader is tried within one try of the whole (the
    // transaction stays open meanwhile): the writer waits for the file each time
    // (FileTurns).
    static constexpr int BusyCommitTries = 3;
    // A commit the file drops for a reason of its own is tried again whole after a pause of
    // RetryPauseMs, doubling up to RetryPauseMaxMs, while RetryForMs have not passed since
    // its first try began; a disk that errs a few times in a row is ridden out so, at the
    // highest rate, within the backlog's bounds.
    static constexpr int RetryPauseMs = 50;
    static constexpr int RetryPauseMaxMs = 250;
    static constexpr int RetryForMs = 5000;
    // The outcome of the oldest done job not yet taken, in job order; false when none.
    bool takeOutcome(StoreOutcome *outcome);
    // A new sounding begins: a file given up because another program held it is tried
    // again from the next job on (that program may have let go since). A disk that could
    // not be written stays given up until the project is opened again.
    void tryHeldFileAgain();

signals:
    // Outcomes are waiting to be taken (emitted on the writer's thread when the first of
    // them arrives).
    void outcomesReady();

protected:
    void run() override;

private:
    // What a committed job added, kept while later jobs may have been planned without it.
    struct Added {
        quint64 serial = 0;
        int lineId = 0;
        double lineName = 0.0;
        bool lineCreated = false;
        int points = 0;
    };

    struct Batch;
    enum class Attempt {
        Committed,  // the commit holds every job of it but those refused for themselves
        Refused,    // the file refused a job (or the commit) in a way that ended the transaction
        DiskFull,   // a full disk refused it
        Dropped,    // the file dropped it for a reason of its own: an I/O error, held by another program
        NotBegun,   // no transaction could begin, for no such reason
    };
    // Writes the jobs, in one commit when the file takes it; their outcomes, in order.
    std::vector<StoreOutcome> writeCommit(const std::vector<StoreJob> &jobs);
    // Writes jobs [from, to) of the batch in as few commits as the file takes, in order,
    // setting their outcomes; gives the file up when it drops one of them every time.
    void writeInCommits(Batch *batch, size_t from, size_t to);
    // attempt(), tried again whole while the file drops it (see RetryForMs).
    Attempt attemptPatiently(Batch *batch, size_t from, size_t to, QSqlError *failure, size_t *refusedJob);
    // Writes jobs [from, to) of the batch in one transaction, those left out skipped, and sets
    // their outcomes. When it is not committed, nothing of it is in the file nor in the
    // writer's record of what the jobs added (m_added), which is as it was before; a job whose
    // refusal ended the transaction is refusedJob (to when the refusal named none).
    Attempt attempt(Batch *batch, size_t from, size_t to, QSqlError *failure, size_t *refusedJob);
    // No more is written into the file, for the reason of that failure: the jobs [from, to)
    // are refused, and every job after them.
    void giveUp(Batch *batch, size_t from, size_t to, const QSqlError &failure);
    // Whether the job of that serial tries a file given up as held again (m_mutex held).
    bool triesAgain(quint64 serial) const;
    // Refuses the jobs [from, to) not left out already.
    static void refuseFrom(Batch *batch, size_t from, size_t to, StoreOutcome::Why why);
    // An outcome not committed.
    static void refuse(StoreOutcome *outcome, StoreOutcome::Why why);
    // Writes one job, its samples made already (rows), inside the transaction; false (error
    // set) when an insert failed, what it added then being the caller's to undo.
    bool writeJob(const StoreJob &job, QVector<QVector<Data_Sample>> *rows, StoreOutcome *outcome,
                  QList<Added> *added, QSqlError *error);
    // The line the channel's records go to, created when the plan had none and no job
    // since created one; 0 when an insert failed (error set).
    int resolveLine(const StoreJob::Channel &channel, const QList<Added> &thisJob, StoreOutcome::Channel *out,
                    QSqlError *error);

    ProjectDb &m_db;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;   // a job came, or the end
    QWaitCondition m_idle;   // every job given is done
    std::deque<StoreJob> m_jobs;
    // Each job not yet done, in order: when it was given (on m_clock) and its weight.
    struct Undone {
        qint64 givenMs;
        qint64 bytes;
    };
    std::deque<Undone> m_undone;
    QElapsedTimer m_clock;
    std::deque<StoreOutcome> m_outcomes;
    quint64 m_nextSerial = 1;
    quint64 m_doneSerial = 0;
    qint64 m_pendingBytes = 0;
    bool m_stopping = false;
    // The first job that tries a file given up for being held again (0: none asked).
    quint64 m_heldRetryFrom = 0;
    // Writer thread only: the file is given up (writeInCommits), and why.
    bool m_givenUp = false;
    StoreOutcome::Why m_givenUpFor = StoreOutcome::Why::DiskFailed;
    // Writer thread only: what the jobs committed and the jobs written in the transaction
    // under way added, from the oldest a job in flight may have been planned without. A
    // transaction that is not committed leaves it as it found it (attempt).
    QList<Added> m_added;
};
