#include "StoreWriter.h"

#include "Data_Project.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"
#include "FileTurns.h"
#include "SampleBlob.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

// The stored form of one repeat of one receiver channel; blobs are made before the
// transaction begins.
Data_Sample makeSample(const StoreJob &job, const st_RecvData_RXB4470 &record, const st_TEMSendData &send,
                       const st_RecvData_RXB4470 &first)
{
    Data_Sample s;
    s.StartTime = record.StartTime;
    s.DeviceType = 1;
    s.TYPE = first.Type;
    s.PERIOD = job.period;
    s.DATA_RECV = vectorToSampleBlob(record.RecvData);
    s.DATA_RECV_POS = vectorToSampleBlob(record.TimePos);
    s.DATA_RECV_LEN = vectorToSampleBlob(record.TimeLen);
    s.SendFs = job.sendFs;
    s.RecvFs = first.RecvFs;
    s.SampleSendFs = send.SampleSendFs;
    s.DATA_SEND = vectorToSampleBlob(send.SendData);
    s.SampleOffFs = send.SampleOffFs;
    s.DATA_SOFF = vectorToSampleBlob(send.OffData);
    s.USE = 1;
    return s;
}

// The stored form of a job's samples, by channel.
QVector<QVector<Data_Sample>> samplesOf(const StoreJob &job)
{
    QVector<QVector<Data_Sample>> rows(job.channels.size());
    for (int c = 0; c < job.channels.size(); ++c) {
        const QList<st_RecvData_RXB4470> &records = job.channels.at(c).records;
        for (int k = 0; k < records.size() && k < job.sends.size(); ++k)
            rows[c].append(makeSample(job, records.at(k), job.sends.at(k), records.first()));
    }
    return rows;
}

// What the tree keeps of a stored sample, as an opened project has it; the rest is read
// by ID when shown.
Data_SampleLight lightCopy(const Data_Sample &stored) { return {stored.ID, stored.StartTime}; }

}  // namespace

StoreWriter::StoreWriter(ProjectDb &db, QObject *parent)
    : QThread(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("StoreWriter"));
    m_clock.start();
    start();
}

StoreWriter::~StoreWriter()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    wait();
}

quint64 StoreWriter::submit(StoreJob job)
{
    const qint64 bytes = weight(job);
    QMutexLocker lock(&m_mutex);
    job.serial = m_nextSerial++;
    const quint64 serial = job.serial;
    m_jobs.push_back(std::move(job));
    m_undone.push_back({m_clock.elapsed(), bytes});
    m_pendingBytes += bytes;
    m_wake.wakeAll();
    return serial;
}

void StoreWriter::finish()
{
    QMutexLocker lock(&m_mutex);
    while (m_doneSerial + 1 < m_nextSerial)
        m_idle.wait(&m_mutex);
}

bool StoreWriter::waitFor(quint64 serial, int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    serial = qMin(serial, m_nextSerial - 1);
    while (m_doneSerial < serial) {
        if (!m_idle.wait(&m_mutex, deadline))
            break;
    }
    return m_doneSerial >= serial;
}

quint64 StoreWriter::lastSerial() const
{
    QMutexLocker lock(&m_mutex);
    return m_nextSerial - 1;
}

quint64 StoreWriter::doneSerial() const
{
    QMutexLocker lock(&m_mutex);
    return m_doneSerial;
}

int StoreWriter::pending() const { return backlog().pending; }

qint64 StoreWriter::pendingBytes() const { return backlog().bytes; }

qint64 StoreWriter::lagMs() const { return backlog().lagMs; }

StoreWriter::Backlog StoreWriter::backlog() const
{
    QMutexLocker lock(&m_mutex);
    Backlog b;
    b.pending = int(m_nextSerial - 1 - m_doneSerial);
    b.bytes = m_pendingBytes;
    b.lagMs = m_undone.empty() ? 0 : m_clock.elapsed() - m_undone.front().givenMs;
    b.doneSerial = m_doneSerial;
    return b;
}

qint64 StoreWriter::weight(const StoreJob &job)
{
    // The values and a little for each list and record around them.
    constexpr qint64 RecordOverhead = 128;
    qint64 values = 0;
    qint64 records = job.sends.size();
    for (const st_TEMSendData &send : job.sends)
        values += send.SendData.size() + send.OffData.size();
    for (const StoreJob::Channel &channel : job.channels) {
        records += channel.records.size();
        for (const st_RecvData_RXB4470 &record : channel.records)
            values += record.RecvData.size() + record.TimePos.size() + record.TimeLen.size();
    }
    return qint64(sizeof(double)) * values + RecordOverhead * (records + 1);
}

bool StoreWriter::isDiskFull(const QSqlError &error)
{
    // SQLITE_FULL, also when a write of the file or its journal met ENOSPC.
    constexpr int SqliteFull = 13;
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return (numeric && (code & 0xff) == SqliteFull)
           || error.databaseText().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive);
}

bool StoreWriter::isDiskFailure(const QSqlError &error)
{
    // SQLite's codes (extended ones too, as Qt's driver gives the code) for a disk that
    // could not be read or written (SQLITE_IOERR), that has become read-only
    // (SQLITE_READONLY: a file system remounted so after errors), or where the file or its
    // journal can no longer be opened or locked (SQLITE_CANTOPEN, SQLITE_PROTOCOL); the text
    // where a driver gives no code.
    constexpr int Codes[] = {8, 10, 14, 15};
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric)
        return std::find(std::begin(Codes), std::end(Codes), code) != std::end(Codes);
    return error.databaseText().contains(QLatin1String("disk I/O error"), Qt::CaseInsensitive);
}

bool StoreWriter::takeOutcome(StoreOutcome *outcome)
{
    QMutexLocker lock(&m_mutex);
    if (m_outcomes.empty())
        return false;
    *outcome = std::move(m_outcomes.front());
    m_outcomes.pop_front();
    return true;
}

void StoreWriter::run()
{
    m_db.serveAsWriter();
    {
        // A commit's pages stay in memory until it ends: with SQLite's default cache of 2 MB
        // a larger one spills to the file halfway, which costs a sync of its own and locks
        // the readers out for the rest of the commit. Of this connection only; the file is
        // not touched.
        QSqlQuery cache(m_db.database());
        if (!cache.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(2 * CommitBytes / 1024)))
            qWarning() << "StoreWriter" << "run" << "cache size not set:" << cache.lastError().text();
    }
    for (;;) {
        // The jobs waiting, in order, up to a commit's bound; at least one.
        std::vector<StoreJob> jobs;
        {
            QMutexLocker lock(&m_mutex);
            while (m_jobs.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_jobs.empty())
                break;
            if (triesAgain(m_jobs.front().serial)) {
                qWarning() << "StoreWriter" << "run" << "a new sounding: the file given up as held is tried again";
                m_givenUp = false;
                m_heldRetryFrom = 0;
            }
            // Nothing is in flight now: the jobs waiting are the jobs not yet done. A file
            // given up takes no commit: all of them are refused together.
            qint64 bytes = 0;
            for (size_t i = 0; i < m_jobs.size(); ++i) {
                bytes += m_undone[i].bytes;
                if (i > 0 && ((bytes > CommitBytes && !m_givenUp) || triesAgain(m_jobs[i].serial)))
                    break;
                jobs.push_back(std::move(m_jobs[i]));
            }
            m_jobs.erase(m_jobs.begin(), m_jobs.begin() + std::ptrdiff_t(jobs.size()));
        }
        std::vector<StoreOutcome> outcomes = writeCommit(jobs);
        quint64 serial = jobs.back().serial;
        jobs.clear();  // their records go before the jobs count as done
        bool first = false;
        {
            QMutexLocker lock(&m_mutex);
            // A file given up refuses the jobs that waited meanwhile with these: they are
            // told together.
            for (; m_givenUp && !m_jobs.empty() && !triesAgain(m_jobs.front().serial); m_jobs.pop_front()) {
                StoreOutcome refused;
                refused.serial = serial = m_jobs.front().serial;
                refuse(&refused, m_givenUpFor);
                outcomes.push_back(std::move(refused));
            }
            first = m_outcomes.empty();
            for (StoreOutcome &outcome : outcomes) {
                m_outcomes.push_back(std::move(outcome));
                m_pendingBytes -= m_undone.front().bytes;
                m_undone.pop_front();
            }
            m_doneSerial = serial;
            m_idle.wakeAll();
        }
        if (first)
            emit outcomesReady();
    }
    // The connection belongs to this thread: it goes with it.
    m_db.releaseConnection();
}

// The jobs of one commit, their samples made before any transaction (an attempt fills in
// their keys), the jobs left out of it, and their outcomes as the attempts leave them.
struct StoreWriter::Batch {
    const std::vector<StoreJob> &jobs;
    std::vector<QVector<QVector<Data_Sample>>> rows;
    std::vector<bool> leftOut;  // refused for themselves: not written again
    std::vector<StoreOutcome> outcomes;
};

std::vector<StoreOutcome> StoreWriter::writeCommit(const std::vector<StoreJob> &jobs)
{
    Batch batch{jobs, {}, std::vector<bool>(jobs.size()), std::vector<StoreOutcome>(jobs.size())};
    for (size_t i = 0; i < jobs.size(); ++i)
        batch.outcomes[i].serial = jobs[i].serial;
    if (m_givenUp) {
        qDebug() << "StoreWriter" << "writeCommit" << "the file is given up:" << jobs.size() << "stores refused";
        refuseFrom(&batch, 0, jobs.size(), m_givenUpFor);
        return std::move(batch.outcomes);
    }
    batch.rows.reserve(jobs.size());
    for (const StoreJob &job : jobs)
        batch.rows.push_back(samplesOf(job));
    writeInCommits(&batch, 0, jobs.size());
    return std::move(batch.outcomes);
}

void StoreWriter::writeInCommits(Batch *batch, size_t from, size_t to)
{
    // As many jobs a commit as the file takes: all of them at first; half as many each time
    // a full disk refuses them, which leaves as much in the file as one job a commit would,
    // in a few commits; one a commit once the file refuses a commit without naming a job.
    size_t at = from;
    size_t size = to - from;
    QSqlError failure;
    while (at < to) {
        size = qMin(size, to - at);
        size_t refusedJob = to;
        switch (attemptPatiently(batch, at, at + size, &failure, &refusedJob)) {
        case Attempt::Committed:
            at += size;
            break;
        case Attempt::DiskFull:
            if (size > 1) {
                size = (size + 1) / 2;
                break;
            }
            qWarning() << "StoreWriter" << "writeInCommits" << "the disk is full: of" << to - from << "stores"
                       << at - from << "written, the rest refused:" << failure.text();
            refuseFrom(batch, at, to, StoreOutcome::Why::DiskFull);
            return;
        case Attempt::Refused:
            // The job whose refusal ended the transaction is left out, the others written
            // again without it; when the file named none, each goes alone until it shows.
            if (refusedJob < at + size)
                batch->leftOut[refusedJob] = true;
            else if (size > 1)
                size = 1;
            else
                batch->leftOut[at] = true;
            break;
        case Attempt::NotBegun:
            refuseFrom(batch, at, to, StoreOutcome::Why::Refused);
            return;
        case Attempt::Dropped:
            giveUp(batch, at, to, failure);
            return;
        }
    }
    if (size < to - from)
        qWarning() << "StoreWriter" << "writeInCommits" << "the file took" << to - from << "stores in smaller commits";
}

StoreWriter::Attempt StoreWriter::attemptPatiently(Batch *batch, size_t from, size_t to, QSqlError *failure,
                                                   size_t *refusedJob)
{
    QElapsedTimer since;
    since.start();
    int pauseMs = RetryPauseMs;
    for (;;) {
        const Attempt result = attempt(batch, from, to, failure, refusedJob);
        if (result != Attempt::Dropped || since.elapsed() + pauseMs > RetryForMs)
            return result;
        qWarning() << "StoreWriter" << "attemptPatiently" << "the file dropped a commit of" << to - from
                   << "stores," << since.elapsed() << "ms after its first try:" << failure->text()
                   << "- writing them again in" << pauseMs << "ms";
        QThread::msleep(ulong(pauseMs));
        pauseMs = qMin(2 * pauseMs, RetryPauseMaxMs);
    }
}

StoreWriter::Attempt StoreWriter::attempt(Batch *batch, size_t from, size_t to, QSqlError *failure,
                                          size_t *refusedJob)
{
    *refusedJob = to;
    if (std::all_of(batch->leftOut.begin() + std::ptrdiff_t(from), batch->leftOut.begin() + std::ptrdiff_t(to),
                    [](bool left) { return left; }))
        return Attempt::Committed;  // nothing left to write
    // What a failed transaction did to the record of what jobs added goes with it: what its
    // jobs added, and what its later jobs took off the front, which its earlier ones, tried
    // again, may have been planned without.
    const QList<Added> addedBefore = m_added;
    bool ok = false;
    bool lost = false;  // the transaction is gone, for a reason not the disk's
    // A selection or an edit waiting for the file goes first: it waits one commit at most.
    m_db.giveWay();
    {
        // Said while it lasts: the window's thread waits for it in view rather than in a read.
        const FileTurns::Transaction holding(m_db.turns());
        ProjectTransaction transaction(m_db.database());
        ok = transaction.began();
        *failure = transaction.error();
        for (size_t i = from; ok && i < to; ++i) {
            if (batch->leftOut[i])
                continue;
            const StoreJob &job = batch->jobs[i];
            StoreOutcome &outcome = batch->outcomes[i];
            // Jobs from now on were planned with these in the tree.
            while (!m_added.isEmpty() && m_added.first().serial <= job.appliedSerial)
                m_added.removeFirst();
            ProjectSavepoint savepoint(m_db.database());
            QList<Added> added;
            QSqlError refused = savepoint.error();
            if (savepoint.began() && writeJob(job, &batch->rows[i], &outcome, &added, &refused) && savepoint.release()) {
                outcome.committed = true;
                m_added.append(added);
                continue;
            }
            // Logged where it failed; told by the tree, which knows what the job was.
            if (refused.type() == QSqlError::NoError)
                refused = savepoint.error();
            refuse(&outcome, StoreOutcome::Why::Refused);
            if (isDiskFull(refused) || isDiskFailure(refused) || FileTurns::isBusy(refused)) {
                // Not this job's doing: the whole commit goes.
                *failure = refused;
                ok = false;
            } else if (!savepoint.rollBack()) {
                // Not this job's alone: SQLite has rolled back the others with it.
                *failure = refused;
                *refusedJob = i;
                ok = false;
                lost = true;
            }
        }
        if (ok) {
            // A selection under way reads on before the commit keeps it out.
            m_db.turns().writerTakes(FileTurns::Hold::Commit);
            ok = transaction.commit();
            // A reader that holds the file past the wait leaves the transaction open: the
            // commit is tried again rather than given up.
            for (int tries = 1; !ok && FileTurns::isBusy(transaction.error()) && tries < BusyCommitTries; ++tries) {
                qWarning() << "StoreWriter" << "attempt" << "the file is held by a reader: committing" << to - from
                           << "stores again";
                ok = transaction.commit();
            }
            *failure = transaction.error();
            lost = !ok;
        }
    }
    if (ok)
        return Attempt::Committed;
    // Nothing of this transaction is in the file.
    m_added = addedBefore;
    for (size_t i = from; i < to; ++i)
        if (!batch->leftOut[i])
            refuse(&batch->outcomes[i], StoreOutcome::Why::Refused);
    if (isDiskFull(*failure))
        return Attempt::DiskFull;
    if (isDiskFailure(*failure) || FileTurns::isBusy(*failure))
        return Attempt::Dropped;
    return lost ? Attempt::Refused : Attempt::NotBegun;
}

bool StoreWriter::triesAgain(quint64 serial) const
{
    return m_givenUp && m_givenUpFor == StoreOutcome::Why::FileHeld && m_heldRetryFrom != 0
           && serial >= m_heldRetryFrom;
}

void StoreWriter::tryHeldFileAgain()
{
    QMutexLocker lock(&m_mutex);
    m_heldRetryFrom = m_nextSerial;
}

void StoreWriter::giveUp(Batch *batch, size_t from, size_t to, const QSqlError &failure)
{
    {
        // A new sounding asked for before these jobs is over: it has met the file held too.
        QMutexLocker lock(&m_mutex);
        if (m_heldRetryFrom <= batch->jobs[to - 1].serial)
            m_heldRetryFrom = 0;
    }
    m_givenUp = true;
    m_givenUpFor = FileTurns::isBusy(failure) ? StoreOutcome::Why::FileHeld : StoreOutcome::Why::DiskFailed;
    qCritical() << "StoreWriter" << "giveUp" << "the file dropped every try of a commit of" << to - from
                << "stores for" << RetryForMs << "ms:" << failure.text()
                << "- nothing more is written into it; those stores and every one after them are refused";
    refuseFrom(batch, from, to, m_givenUpFor);
}

void StoreWriter::refuseFrom(Batch *batch, size_t from, size_t to, StoreOutcome::Why why)
{
    // A job left out was refused for itself already.
    for (size_t i = from; i < to; ++i)
        if (!batch->leftOut[i])
            refuse(&batch->outcomes[i], why);
}

void StoreWriter::refuse(StoreOutcome *outcome, StoreOutcome::Why why)
{
    const quint64 serial = outcome->serial;
    *outcome = StoreOutcome();
    outcome->serial = serial;
    outcome->why = why;
}

int StoreWriter::resolveLine(const StoreJob::Channel &channel, const QList<Added> &thisJob,
                             StoreOutcome::Channel *out, QSqlError *error)
{
    out->line = Data_Line(channel.lineId);
    out->line.NAME = channel.lineName;
    out->line.TYPE = channel.lineType;
    out->line.USE = 1;
    out->line.NOTE = channel.lineNote;
    if (channel.lineId > 0)
        return channel.lineId;
    // Created by a job the plan had not seen, or by this one.
    const QList<Added> &earlier = m_added;
    for (const QList<Added> *list : {&earlier, &thisJob}) {
        for (const Added &a : *list) {
            if (a.lineCreated && std::fabs(a.lineName - channel.lineName) < kNameTolerance) {
                out->line.ID = a.lineId;
                return a.lineId;
            }
        }
    }
    if (!m_db.insert(out->line, error))
        return 0;
    out->lineCreated = true;
    return out->line.ID;
}

bool StoreWriter::writeJob(const StoreJob &job, QVector<QVector<Data_Sample>> *rows, StoreOutcome *outcome,
                           QList<Added> *added, QSqlError *error)
{
    if (job.setsWifiName) {
        Data_Project project(job.projectId);
        project.SSID = job.wifiName;
        if (!m_db.update(project, {QStringLiteral("SSID")}, error))
            return false;
    }
    QVector<StoreOutcome::Channel> &channels = outcome->channels;
    channels.resize(job.channels.size());
    for (int c = 0; c < job.channels.size(); ++c) {
        const StoreJob::Channel &channel = job.channels.at(c);
        StoreOutcome::Channel &out = channels[c];
        const int lineId = resolveLine(channel, *added, &out, error);
        if (lineId <= 0)
            return false;
        Added mark;
        mark.serial = job.serial;
        mark.lineId = lineId;
        mark.lineName = channel.lineName;
        mark.lineCreated = out.lineCreated;
        if (channel.pointId > 0) {
            out.point = Data_Point(channel.pointId);
        } else {
            int before = out.lineCreated ? 0 : channel.linePoints;
            const QList<Added> &earlier = m_added;
            for (const QList<Added> *list : {&earlier, static_cast<const QList<Added> *>(added)})
                for (const Added &a : *list)
                    if (a.lineId == lineId)
                        before += a.points;
            out.point.USE = 1;
            out.point.NAME = channel.numbered ? double(before) : channel.pointName;
            out.point.TYPE = channel.pointType;
            out.point.NOTE = channel.pointNote;
            // Key only, as loaded points hold their line.
            out.point.Data_LineID = std::make_shared<Data_Line>(lineId);
            if (!m_db.insert(out.point, error))
                return false;
            out.pointCreated = true;
            mark.points = 1;
        }
        added->append(mark);
        const auto pointKey = std::make_shared<Data_Point>(out.point.ID);
        for (Data_Sample &sample : (*rows)[c]) {
            sample.Data_PointID = pointKey;
            if (!m_db.insert(sample, error))
                return false;
            out.samples.append(lightCopy(sample));
        }
    }
    return true;
}
