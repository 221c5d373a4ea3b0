// How storing keeps up with a towed sounding: the file's lag behind the soundings handed
// on is told on the status panel past a bound (counted in points, one per receiver line),
// and the sounding is stopped when the disk does not keep up (StoreBacklogRule); a sounding
// whose repeats the file refuses is stopped and told once, whenever the refusal comes; a
// wait for the writer keeps the devices served and the window drawn while it says how far
// it is, and throws away the operator's input.
#include "DataModel_Index.h"

#include "InputDrop.h"
#include "StoreWriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString kBacklogStopped = QStringLiteral("磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");
// The file refused the store itself.
const QString kStoreFailed = QStringLiteral("数据添加失败,可能是工程文件损坏");
const QString kDiskFull = QStringLiteral("数据添加失败,磁盘空间不足");
// The writer gave the file up (its disk fails, another program holds it): the points not
// written, of a store or a sounding, and all of them since (told when storing is waited
// for).
const QString kDiskFailed = QStringLiteral("数据添加失败,磁盘无法写入,%1个测点未保存");
const QString kFileHeld = QStringLiteral("数据添加失败,工程文件被其他程序占用,%1个测点未保存");
const QString kDiskFailedInAll = QStringLiteral("数据添加失败,磁盘无法写入,共%1个测点未保存");
const QString kFileHeldInAll = QStringLiteral("数据添加失败,工程文件被其他程序占用,共%1个测点未保存");
// Appended to why a towed repeat was not stored: the sounding is stopped for it.
const QString kSoundingStopped = QStringLiteral(",采集已停止");
// The status panel's texts, in the manner of the connection status.
const QString kStatusDiskFull = QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>");
const QString kStatusFailed = QStringLiteral("<p style='color:red;'>数据添加失败, 采集已停止</p>");
const QString kStatusDiskFailed = QStringLiteral("<p style='color:red;'>磁盘无法写入, %1个测点未保存, 采集已停止</p>");
const QString kStatusFileHeld = QStringLiteral("<p style='color:red;'>工程文件被占用, %1个测点未保存, 采集已停止</p>");
const QString kStatusBacklogStopped = QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止</p>");
const QString kStatusBacklogDraining =
    QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止, 待写入%1个测点…</p>");
const QString kStatusBacklog = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入%1个测点…</p>");
// Behind with the project's own record only (the Wi-Fi name): there is no point to count.
const QString kStatusBacklogProject = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 正在保存工程…</p>");
// How often the status panel's count of waiting soundings changes, at most.
constexpr int StatusRefreshMs = 250;
// How often a wait for the writer looks at how far it is.
constexpr int WaitTickMs = 50;

}  // namespace

void DataModel_Index::noteStoreBacklog()
{
    // A disk slower than the sounding lets soundings pile up in memory, waiting to be
    // written: said in the log as the pile doubles.
    // Read once, under one lock: this runs for every towed repeat.
    const StoreWriter::Backlog backlog = m_writer->backlog();
    const int waiting = backlog.pending;
    if (waiting < StoreBacklogLogged / 10) {
        m_backlogLogged = 0;
    } else if (waiting >= qMax(StoreBacklogLogged, 2 * m_backlogLogged)) {
        m_backlogLogged = waiting;
        qWarning() << "DataModel_Index" << "noteStoreBacklog" << waiting
                   << "soundings waiting to be written: the disk writes fewer than come";
    }
    StoreBacklogRule::Look look;
    look.nowMs = m_storeClock.elapsed();
    look.lagMs = backlog.lagMs;
    look.pending = waiting;
    look.bytes = backlog.bytes;
    look.doneSerial = backlog.doneSerial;
    const StoreBacklogRule::Verdict verdict = m_backlogRule.look(look);
    // The sounding stops from the event loop: the controller is handing this repeat on.
    if (verdict != StoreBacklogRule::Verdict::GoOn && m_soundingRunning && m_halt == StoreHalt::None
        && !m_haltQueued) {
        qCritical() << "DataModel_Index" << "noteStoreBacklog" << waiting << "soundings waiting to be written,"
                    << look.lagMs << "ms behind, hold" << look.bytes << "bytes:" << storeBacklogReason(verdict)
                    << "- the sounding is stopped";
        m_haltQueued = true;
        const quint64 generation = m_projectGeneration;
        const quint64 sounding = m_sounding;
        QTimer::singleShot(0, this, [this, generation, sounding] {
            m_haltQueued = false;
            if (generation != m_projectGeneration || !m_writer || sounding != m_sounding || !m_soundingRunning
                || m_halt != StoreHalt::None)
                return;
            haltSounding(StoreHalt::Backlog);
            warnNotStored(kBacklogStopped);
        });
    }
    showStoreStatus(backlog, false);
}

void DataModel_Index::setStoreBacklogBounds(int toldLagMs, int stopLagMs, qint64 stopBytes, int slowStopMs,
                                            int stallMs)
{
    m_lagToldMs = toldLagMs;
    StoreBacklogRule::Bounds bounds;
    bounds.stopBytes = stopBytes;
    bounds.stopLagMs = stopLagMs;
    bounds.behindMs = toldLagMs;
    bounds.stallMs = stallMs;
    bounds.slowMs = slowStopMs;
    m_backlogRule.setBounds(bounds);
}

void DataModel_Index::beginSounding()
{
    // Whatever storing did to the last sounding ends with it: this one is stopped and told
    // for its own stores.
    ++m_sounding;
    m_soundingRunning = true;
    m_halt = StoreHalt::None;
    m_haltFor = StoreOutcome::Why::Refused;
    m_backlogRule.restart();
    if (m_writer)
        m_writer->tryHeldFileAgain();
    refreshStoreStatus(true);
}

void DataModel_Index::haltSounding(StoreHalt why, StoreOutcome::Why refused)
{
    // Asked once: a sounding halted already was asked then (a halt while it runs always
    // asks), a controller that has ended the sounding has nothing to stop, and the next
    // sounding is not this one's to stop.
    const bool asked = m_halt != StoreHalt::None;
    m_halt = why;
    m_haltFor = refused;
    refreshStoreStatus(true);
    if (m_soundingRunning && !asked)
        emit stopSounding();
}

QString DataModel_Index::refusal(const PlannedStore &planned, const StoreOutcome &outcome)
{
    using Why = StoreOutcome::Why;
    const bool givenUp = outcome.why == Why::DiskFailed || outcome.why == Why::FileHeld;
    // A box still to show for an earlier sounding is not overtaken by this one's.
    if (givenUp && !m_lostToTell.isEmpty() && planned.sounding != m_lostOf) {
        scheduleStoreOutcomes();
        tellLost();
    }
    const bool first = planned.single || planned.sounding != m_failureToldOf;
    if (first || !givenUp)
        qCritical() << "DataModel_Index" << "applyStoreOutcomes" << "sounding of line" << planned.lineNo << "point"
                    << planned.pointNo << "rolled back"
                    << (outcome.why == Why::DiskFull     ? "(the disk is full)"
                        : outcome.why == Why::DiskFailed ? "(the disk cannot be written)"
                        : outcome.why == Why::FileHeld   ? "(another program holds the file)"
                                                         : "");
    if (givenUp)
        countLost(planned, outcome.why);
    const QString why = outcome.why == Why::DiskFull     ? kDiskFull
                        : outcome.why == Why::DiskFailed ? kDiskFailed
                        : outcome.why == Why::FileHeld   ? kFileHeld
                                                         : kStoreFailed;
    if (planned.single) {
        // The sounding the operator saved: told each time.
        if (!givenUp)
            return why;
        m_pointsLostTold += planned.items.size();
        return why.arg(planned.items.size());
    }
    if (!first)
        return QString();  // its repeats still on their way fail as the first did: logged
    m_failureToldOf = planned.sounding;
    // An earlier sounding, over: there is nothing to stop, and no status. Otherwise stopped
    // for it, or for the backlog before (a halt that comes only while it runs).
    const bool stops = planned.sounding == m_sounding && (m_soundingRunning || m_halt != StoreHalt::None);
    if (planned.sounding == m_sounding)
        haltSounding(StoreHalt::Failed, outcome.why);
    // A towed sounding would fail once per repeat: it stops, and is told once.
    const QString told = stops ? why + kSoundingStopped : why;
    if (!givenUp)
        return told;
    m_lostToTell = told;
    return QString();
}

void DataModel_Index::countLost(const PlannedStore &planned, StoreOutcome::Why why)
{
    const int points = planned.items.size();
    m_pointsLost += points;
    if (planned.sounding != m_lostOf) {
        m_lostOf = planned.sounding;
        m_lostOfSounding = 0;
    }
    m_lostOfSounding += points;
    m_lostFor = why;
}

void DataModel_Index::tellLost()
{
    const QString text = m_lostToTell.arg(m_lostOfSounding);
    m_lostToTell.clear();
    m_pointsLostTold = m_pointsLost;
    qCritical() << "DataModel_Index" << "tellLost" << m_lostOfSounding << "points of sounding" << m_lostOf
                << "not written so far," << m_pointsLost << "since the project opened";
    warnNotStored(text);
}

void DataModel_Index::tellLostInAll()
{
    if (m_pointsLost <= m_pointsLostTold)
        return;
    m_lostToTell.clear();  // said with the rest
    m_pointsLostTold = m_pointsLost;
    qCritical() << "DataModel_Index" << "tellLostInAll" << m_pointsLost << "points not written since the project opened";
    warnNotStored((m_lostFor == StoreOutcome::Why::FileHeld ? kFileHeldInAll : kDiskFailedInAll).arg(m_pointsLost));
}

void DataModel_Index::refreshStoreStatus(bool now)
{
    showStoreStatus(m_writer ? m_writer->backlog() : StoreWriter::Backlog(), now);
}

qint64 DataModel_Index::pointsThrough(quint64 serial) const
{
    // Stores are handed over and written in serial order, and their outcomes taken in the
    // same order: the planned ones left are the latest.
    if (m_plannedStores.empty())
        return m_pointsPlanned;
    const PlannedStore &first = m_plannedStores.front();
    if (serial < first.serial)
        return first.pointsTo - first.items.size();
    const quint64 index = serial - first.serial;
    return index < m_plannedStores.size() ? m_plannedStores[size_t(index)].pointsTo : m_pointsPlanned;
}

void DataModel_Index::showStoreStatus(const StoreWriter::Backlog &backlog, bool now)
{
    // The crew counts points: a towed repeat is one on every receiver's line.
    const int waiting = int(m_pointsPlanned - pointsThrough(backlog.doneSerial));
    const qint64 lag = backlog.lagMs;
    const bool told = lag >= (m_backlogTold ? m_lagToldMs / 2 : m_lagToldMs);
    const bool changed = told != m_backlogTold;
    m_backlogTold = told;
    if (!now && !changed && waiting > 0 && m_sinceStatus.isValid() && m_sinceStatus.elapsed() < StatusRefreshMs)
        return;
    m_sinceStatus.start();
    QString text;
    switch (m_halt) {
    case StoreHalt::Failed: {
        // The points of this sounding the file given up refused, as they come in.
        const qint64 lost = m_lostOf == m_sounding ? m_lostOfSounding : 0;
        switch (m_haltFor) {
        case StoreOutcome::Why::DiskFull:
            text = kStatusDiskFull;
            break;
        case StoreOutcome::Why::DiskFailed:
            text = kStatusDiskFailed.arg(lost);
            break;
        case StoreOutcome::Why::FileHeld:
            text = kStatusFileHeld.arg(lost);
            break;
        case StoreOutcome::Why::Refused:
            text = kStatusFailed;
            break;
        }
        break;
    }
    case StoreHalt::Backlog:
        text = waiting > 0 ? kStatusBacklogDraining.arg(waiting) : kStatusBacklogStopped;
        break;
    case StoreHalt::None:
        if (told)
            text = waiting > 0 ? kStatusBacklog.arg(waiting) : kStatusBacklogProject;
        break;
    }
    if (text == m_storeStatus)
        return;
    m_storeStatus = text;
    emit storeStatusChanged(m_storeStatus);
}

qint64 DataModel_Index::pendingStoreBytes() const { return m_writer ? m_writer->pendingBytes() : 0; }

qint64 DataModel_Index::storeLagMs() const { return m_writer ? m_writer->lagMs() : 0; }

void DataModel_Index::waitInView(quint64 target, bool untilIdle)
{
    // The disk is behind: the devices are still read and the window drawn while the wait
    // goes on, and storeWait says how far it is, from its start, whatever it waits for (a
    // wait for the Wi-Fi name alone counts no point, and shows itself all the same). What
    // the operator does meanwhile is thrown away: held, it would act on what the window
    // shows after the wait.
    const InputDrop drop;
    const StoreWriter *writer = m_writer.get();
    const quint64 from = writer->doneSerial();
    // Counted in points, as the dialog says; the stores' outcomes may be taken meanwhile.
    const qint64 fromPoints = pointsThrough(from);
    const auto pointsTo = [&](quint64 serial) { return int(pointsThrough(serial) - fromPoints); };
    qWarning() << "DataModel_Index" << "waitInView" << target - from << "jobs (" << pointsTo(target)
               << "points ) still to be written: waiting for them";
    QElapsedTimer waited;
    waited.start();
    emit storeWait(0, pointsTo(target));
    QEventLoop loop;
    const auto look = [&] {
        if (m_writer.get() != writer) {
            loop.quit();  // closed meanwhile: closing has waited for them
            return;
        }
        if (untilIdle)
            target = qMax(target, writer->lastSerial());
        const quint64 done = qMin(writer->doneSerial(), target);
        if (done >= target) {
            loop.quit();  // told with the wait's end
            return;
        }
        // Every point in while the wait goes on: the project's own record is still on its way.
        emit storeWait(pointsTo(done), pointsTo(target));
    };
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, look);
    connect(writer, &StoreWriter::outcomesReady, &loop, look, Qt::QueuedConnection);
    tick.start(WaitTickMs);
    do {
        loop.exec();
        // What came in while the last look was made goes the same way, and when the wait is
        // for everything, what it handed on is waited for too.
        QCoreApplication::processEvents();
    } while (untilIdle && m_writer.get() == writer && writer->doneSerial() < writer->lastSerial());
    // The count at its end, and the wait over, with nothing drawn between the two.
    emit storeWait(pointsTo(target), pointsTo(target));
    emit storeWaitOver();
    qDebug() << "DataModel_Index" << "waitInView" << "waited" << waited.elapsed() << "ms;" << drop.dropped()
             << "input events dropped";
}
