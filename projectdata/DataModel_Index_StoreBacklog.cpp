// How storing keeps up with a towed sounding: the file's lag behind the soundings handed
// on is bounded (told on the status panel past the first bound, the sounding stopped at the
// second or when the soundings waiting hold too much memory), a sounding whose repeats the
// file refuses is stopped and told once, and a wait for the writer keeps the devices served
// and the window drawn while it says how far it is, and throws away the operator's input.
#include "DataModel_Index.h"

#include "InputDrop.h"
#include "StoreWriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString kBacklogStopped = QStringLiteral("磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");
// The status panel's texts, in the manner of the connection status.
const QString kStatusDiskFull = QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>");
const QString kStatusFailed = QStringLiteral("<p style='color:red;'>数据添加失败, 采集已停止</p>");
const QString kStatusBacklogStopped = QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止</p>");
const QString kStatusBacklogDraining =
    QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止, 待写入%1个测点…</p>");
const QString kStatusBacklog = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入%1个测点…</p>");
// How often the status panel's count of waiting soundings changes, at most.
constexpr int StatusRefreshMs = 250;
// How often a wait for the writer looks at how far it is.
constexpr int WaitTickMs = 50;

}  // namespace

void DataModel_Index::noteStoreBacklog()
{
    // A disk slower than the sounding lets soundings pile up in memory, waiting to be
    // written: said in the log as the pile doubles.
    const int waiting = m_writer->pending();
    if (waiting < StoreBacklogLogged / 10) {
        m_backlogLogged = 0;
    } else if (waiting >= qMax(StoreBacklogLogged, 2 * m_backlogLogged)) {
        m_backlogLogged = waiting;
        qWarning() << "DataModel_Index" << "saveUploadedData" << waiting
                   << "soundings waiting to be written: the disk writes fewer than come";
    }
    // Past the hard bound the sounding stops, from the event loop: the controller is
    // handing this repeat on.
    const qint64 bytes = m_writer->pendingBytes();
    const qint64 lag = m_writer->lagMs();
    if ((lag >= m_lagStopMs || bytes >= m_backlogStopBytes) && m_halt == StoreHalt::None && !m_haltQueued) {
        qCritical() << "DataModel_Index" << "saveUploadedData" << waiting << "soundings waiting to be written,"
                    << lag << "ms behind, hold" << bytes << "bytes: the sounding is stopped";
        m_haltQueued = true;
        const quint64 generation = m_projectGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            m_haltQueued = false;
            if (generation != m_projectGeneration || !m_writer || m_halt != StoreHalt::None)
                return;
            haltSounding(StoreHalt::Backlog, false);
            warnNotStored(kBacklogStopped);
        });
    }
    refreshStoreStatus();
}

void DataModel_Index::setStoreBacklogBounds(int toldLagMs, int stopLagMs, qint64 stopBytes)
{
    m_lagToldMs = toldLagMs;
    m_lagStopMs = stopLagMs;
    m_backlogStopBytes = stopBytes;
}

void DataModel_Index::haltSounding(StoreHalt why, bool diskFull)
{
    m_halt = why;
    m_haltDiskFull = diskFull;
    m_haltEnded = false;
    m_failureTold = why == StoreHalt::Failed;
    // Its repeats still on their way fail as this one did: logged, not told again.
    m_quietUpTo = qMax(m_quietUpTo, m_writer ? m_writer->lastSerial() : 0);
    refreshStoreStatus(true);
    emit stopSounding();
}

bool DataModel_Index::tellTowedFailure(quint64 serial) { return !(m_failureTold && serial <= m_quietUpTo); }

void DataModel_Index::refreshStoreStatus(bool now)
{
    const qint64 lag = storeLagMs();
    const int waiting = pendingStores();
    const bool told = lag >= (m_backlogTold ? m_lagToldMs / 2 : m_lagToldMs);
    const bool changed = told != m_backlogTold;
    m_backlogTold = told;
    if (!now && !changed && waiting > 0 && m_sinceStatus.isValid() && m_sinceStatus.elapsed() < StatusRefreshMs)
        return;
    m_sinceStatus.start();
    QString text;
    switch (m_halt) {
    case StoreHalt::Failed:
        text = m_haltDiskFull ? kStatusDiskFull : kStatusFailed;
        break;
    case StoreHalt::Backlog:
        text = waiting > 0 ? kStatusBacklogDraining.arg(waiting) : kStatusBacklogStopped;
        break;
    case StoreHalt::None:
        if (told)
            text = kStatusBacklog.arg(waiting);
        break;
    }
    if (text == m_storeStatus)
        return;
    m_storeStatus = text;
    emit storeStatusChanged(m_storeStatus);
}

qint64 DataModel_Index::pendingStoreBytes() const { return m_writer ? m_writer->pendingBytes() : 0; }

qint64 DataModel_Index::storeLagMs() const { return m_writer ? m_writer->lagMs() : 0; }

void DataModel_Index::waitInView(quint64 target)
{
    // The disk is behind: the devices are still read and the window drawn while the wait
    // goes on, and storeWait says how far it is. What the operator does meanwhile is
    // thrown away: held, it would act on what the window shows after the wait.
    const InputDrop drop;
    const StoreWriter *writer = m_writer.get();
    const quint64 from = writer->doneSerial();
    const int total = int(target - from);
    qWarning() << "DataModel_Index" << "finishStoring" << total << "soundings still to be written: waiting for them";
    QElapsedTimer waited;
    waited.start();
    emit storeWait(0, total);
    QEventLoop loop;
    const auto look = [&] {
        if (m_writer.get() != writer) {
            loop.quit();  // closed meanwhile: closing has waited for them
            return;
        }
        const quint64 done = qMin(writer->doneSerial(), target);
        emit storeWait(int(done - from), total);
        if (done >= target)
            loop.quit();
    };
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, look);
    connect(writer, &StoreWriter::outcomesReady, &loop, look, Qt::QueuedConnection);
    tick.start(WaitTickMs);
    loop.exec();
    // What came in while the last look was made goes the same way.
    QCoreApplication::processEvents();
    emit storeWait(total, total);
    qDebug() << "DataModel_Index" << "finishStoring" << "waited" << waited.elapsed() << "ms;" << drop.dropped()
             << "input events dropped";
}
