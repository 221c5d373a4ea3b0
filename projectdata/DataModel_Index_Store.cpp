// Storing soundings: every upload of the controller is shown at once. A saved one is
// planned here (its line and point on every receiver channel, the position note) and
// written by the StoreWriter on a thread of its own as one job: all its channels go into
// the file or none, in a commit it shares with the other jobs waiting then. The loaded
// lines and the tree follow the committed outcome only. Also the Wi-Fi network name the
// project records: a job of its own for the same writer, in order with the stores, which
// counts no point.
#include "DataModel_Index.h"

#include "AppGlobals.h"
#include "Data_Calc.h"
#include "LocalTimeText.h"
#include "MessageSeam.h"
#include "StoreWriter.h"
#include "TreeItems.h"
#include "WifiName.h"

#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace {

const QString kWarningTitle = QStringLiteral("警告");
const QString kUnevenUpload = QStringLiteral("采集数据不完整,本测点未保存");
const QString kNoProject = QStringLiteral("未打开工程,数据未保存");
// Receiver (counted from 1 as the devices are named) and the line its channel is stored on.
const QString kChannelNotStored = QStringLiteral("接收机%1数据不完整,%2线本测点未保存");
const QString kSelfCheckSuffix = QStringLiteral("(自检)");

// The point of that number recorded in that sample mode: a sounding of the other mode at
// the same number is a point of its own, so that no export or matrix takes the one for
// the other or averages them together.
int findPoint(const Data_Line &line, double name, int sampleMode)
{
    for (int i = 0; i < line.list_Data_Point.size(); ++i) {
        const Data_Point &point = *line.list_Data_Point[i];
        // Readers take a TYPE outside 0..2 for TEM.
        const int mode = point.TYPE < 0 || point.TYPE > 2 ? 0 : point.TYPE;
        if (std::fabs(point.NAME - name) < kNameTolerance && mode == sampleMode)
            return i;
    }
    return -1;
}

// Where the crew stands, when the GPS panel knows it. An open source without a fix yet
// has no position (its coordinates are not numbers), and longitude 0 means none either.
struct Position {
    bool known = false;
    double lon = 0.0;
    double lat = 0.0;

    static Position current()
    {
        Position p;
        if (!g_GPSMap->isSourceOpen())
            return p;
        const QPointF fix = g_GPSMap->currentLonLat();
        if (!std::isfinite(fix.x()) || !std::isfinite(fix.y()) || fix.x() == 0.0)
            return p;
        p.known = true;
        p.lon = fix.x();
        p.lat = fix.y();
        return p;
    }
    QString text() const { return QStringLiteral("%1,%2").arg(lon, 0, 'g', 11).arg(lat, 0, 'g', 11); }
    // The note of a new point: the position and the pending note code, which is taken only
    // when a position is written with it.
    QString note() const { return known ? text() + QLatin1Char(',') + QString::number(g_NoteBtns->takeNote()) : QString(); }
};

// The key-only line that the points of a loaded line share as their link.
std::shared_ptr<Data_Line> lineKey(const Data_Line &line)
{
    if (!line.list_Data_Point.isEmpty()) {
        const std::shared_ptr<Data_Line> &key = line.list_Data_Point.last()->Data_LineID;
        if (key && key->ID == line.ID)
            return key;
    }
    return std::make_shared<Data_Line>(line.ID);
}

// Appends the stored samples to a point's light samples, in a list no larger than they
// need (a towed point keeps one all its life).
void keepSamples(Data_Point *point, const QVector<Data_SampleLight> &samples)
{
    point->list_Data_Sample.reserve(point->list_Data_Sample.size() + samples.size());
    for (const Data_SampleLight &sample : samples)
        point->list_Data_Sample.append(sample);
}

}  // namespace

// ---- Showing an upload ----------------------------------------------------------------

void DataModel_Index::dataUpload(ORVEX_Data data)
{
    // An upload of the other mode is another sounding's, also where the records of the
    // last one were not dropped.
    const bool continuous = data.ContinueMode == 1;
    if (!m_soundingRunning || m_place.continuous != continuous)
        m_place.taken = false;
    if (!m_soundingRunning)
        beginSounding();
    takePlace(continuous);
    m_upload = data;
    SetParamFs(double(data.ParamFs));
    SetParamPeriod(data.ParamPeriod);
    SetParamRepeat(data.SendList.size());
    SetSendI(Data_Calc::averageSendI(data.SendList));
    SetSendOff(Data_Calc::averageOffTime(data.SendList));
    if (!m_dataCalc)
        return;
    m_dataCalc->onData_SendsVec(data.SendList);
    for (int c = 0; c < ORVEX_Data::Channels; ++c)
        m_dataCalc->onData_Recvs(data.RecvList[size_t(c)], m_SendOff, data.SampleMode, data.ContinueMode, c);
}

// ---- Saving ---------------------------------------------------------------------------

void DataModel_Index::dataSave(bool save)
{
    if (!save) {
        m_upload.SendList.clear();
        for (auto &list : m_upload.RecvList)
            list.clear();
        // The controller drops its records whenever a sounding is over.
        m_soundingRunning = false;
        m_place.taken = false;
        return;
    }
    const int sends = m_upload.SendList.size();
    const int recvs = m_upload.RecvList[0].size();
    if (!isProjectOpen() || !m_writer) {
        qCritical() << "DataModel_Index" << "dataSave" << "no project open: sounding of" << sends << "repeats not stored";
        warnNotStored(kNoProject);
    } else if (sends == 0 || sends != recvs) {
        qCritical() << "DataModel_Index" << "dataSave" << "uneven upload not stored: send records" << sends
                    << "first receiver's records" << recvs;
        warnNotStored(kUnevenUpload);
    } else if (saveUploadedData()) {
        return;  // the controller hears of it once the sounding is written
    }
    // The controller leaves its save state whatever came of it.
    emit onSaveOver();
}

void DataModel_Index::warnNotStored(const QString &text)
{
    // One box at a time. What comes while one is up is shown after it, once however often
    // it came meanwhile (a towed sounding may fail once per repeat; each failure is logged).
    if (!m_storeWarnings.isEmpty()) {
        if (!m_storeWarnings.contains(text))
            m_storeWarnings << text;
        return;
    }
    m_storeWarnings << text;
    while (!m_storeWarnings.isEmpty()) {
        MessageSeam::warning(this, kWarningTitle, m_storeWarnings.first());
        m_storeWarnings.removeFirst();
    }
}

void DataModel_Index::takePlace(bool continuous)
{
    if (m_place.taken)
        return;
    m_place.taken = true;
    m_place.continuous = continuous;
    m_place.lineNo = m_LineNo;
    m_place.pointNo = m_PointNo;
}

bool DataModel_Index::saveUploadedData()
{
    // The sounding's numbers, not what the panel holds by now: a towed sounding stopped by
    // storing still hands on the repeats the devices sent before their stops.
    takePlace(m_upload.ContinueMode == 1);
    m_upload.LineNo = m_place.lineNo;
    m_upload.PointNo = m_place.pointNo;
    // A copy: a warning box of an earlier store may run the event loop below, and a new
    // upload arrive meanwhile.
    const ORVEX_Data header = m_upload;
    const bool continuous = header.ContinueMode == 1;
    // A single sounding joins a point of its number when one is loaded: every store still
    // on its way is loaded first, so that the lookup sees the file.
    if (!continuous)
        finishStoring();

    StoreJob job;
    job.appliedSerial = m_appliedSerial;
    job.period = header.ParamPeriod;
    job.sendFs = double(header.ParamFs);
    const int repeats = header.RecvList[0].size();
    job.sends = header.SendList.mid(0, repeats);
    PlannedStore planned;
    planned.single = !continuous;
    planned.sounding = m_sounding;
    planned.lineNo = header.LineNo;
    planned.pointNo = header.PointNo;

    const int channels = qBound(1, RecvNum::value(), ORVEX_Data::Channels);
    for (int i = 0; i < channels; ++i) {
        const QList<st_RecvData_RXB4470> &records = header.RecvList[size_t(i)];
        const double lineNo = header.LineNo + kChannelLineStep * i;
        const bool usable = continuous ? !records.isEmpty() : records.size() == job.sends.size();
        if (!usable) {
            qCritical() << "DataModel_Index" << "saveUploadedData" << "receiver channel" << i << "delivered"
                        << records.size() << "records for" << job.sends.size() << "repeats: nothing stored for it";
            planned.notStored << kChannelNotStored.arg(i + 1).arg(QString::number(lineNo, 'g', 6));
            continue;
        }
        StoreJob::Channel channel;
        StoredItem item;
        ORVEX_Data point = header;
        point.LineNo = lineNo;
        if (continuous) {
            point.ContinueMode = 1;
            addSamplesToPoint(point, records.first(), &channel, &item);
        } else {
            addSinglePoint(point, records, header.SampleMode, &channel, &item);
        }
        job.channels.append(channel);
        planned.items.append(item);
    }

    if (!m_writer) {
        // Closed from a warning box that the wait above let run.
        qCritical() << "DataModel_Index" << "saveUploadedData" << "project closed before the store: nothing stored";
        warnNotStored(kNoProject);
        return false;
    }
    if (job.channels.isEmpty()) {
        warnNotStored(planned.notStored.join(QLatin1Char('\n')));
    } else {
        planned.serial = m_writer->submit(job);
        planned.pointsTo = m_pointsPlanned += planned.items.size();
        m_plannedStores.push_back(planned);
        noteStoreBacklog();
    }

    showNextPlace(header, continuous);
    // A towed repeat is over for the controller once it is on its way: it goes on with
    // the next one and never waits for the disk.
    return !job.channels.isEmpty() && !continuous;
}

void DataModel_Index::showNextPlace(const ORVEX_Data &stored, bool continuous)
{
    // A towed sounding's next repeat comes a step on; a single sounding is stored once,
    // and its next upload is another sounding's.
    m_place.pointNo = stored.PointNo + m_PointNoStep;
    m_place.taken = continuous && m_place.taken;
    if (std::fabs(m_LineNo - stored.LineNo) >= kNameTolerance) {
        // The panel holds the line typed for the next sounding: its point number and
        // whether it is new were set then, from what the file holds.
        qDebug() << "DataModel_Index" << "saveUploadedData" << "sounding stored on line" << stored.LineNo
                 << "; line" << m_LineNo << "typed meanwhile is the next sounding's";
        return;
    }
    setProperty("PointNo", stored.PointNo + m_PointNoStep);
    setProperty("LineNo", m_LineNo);
    // False even after a rollback of a new line: true would reset the sampling panel to
    // fixed-point mode in the middle of a towed sounding, and the crew's next start would
    // then file fixed-point soundings into the towed line.
    emit isNewLineChanged(false);
}

// The line of the header's number: the loaded one, or a new one of the header's mode.
void DataModel_Index::planLine(const ORVEX_Data &header, const QString &note, StoreJob::Channel *channel) const
{
    channel->lineName = header.LineNo;
    if (const Data_Line *loaded = lineNamed(header.LineNo)) {
        const Data_Line &line = *loaded;
        channel->lineId = line.ID;
        channel->lineType = line.TYPE;
        channel->lineNote = line.NOTE;
        channel->linePoints = line.list_Data_Point.size();
        return;
    }
    channel->lineType = header.ContinueMode;
    channel->lineNote = note;
}

void DataModel_Index::addSinglePoint(const ORVEX_Data &header, const QList<st_RecvData_RXB4470> &records,
                                     int sampleMode, StoreJob::Channel *channel, StoredItem *item)
{
    channel->records = records;
    planLine(header, QString(), channel);
    qDebug() << "DataModel_Index" << "addSinglePoint" << "ADD LINE" << (channel->lineId > 0 ? "true" : "false")
             << header.LineNo;
    const qint64 startTime = records.first().StartTime;
    // A towed line (a receiver channel's line number once typed for a towed sounding):
    // each of its points is one towed repeat, which a sounding never joins.
    const bool towedLine = channel->lineId > 0 && channel->lineType == 1;
    const Data_Line *line = channel->lineId > 0 ? lineNamed(header.LineNo) : nullptr;
    const int pointIndex = line && !towedLine ? findPoint(*line, header.PointNo, sampleMode) : -1;
    if (pointIndex >= 0) {
        channel->pointId = line->list_Data_Point.at(pointIndex)->ID;
    } else {
        const Position position = Position::current();
        channel->pointName = header.PointNo;
        channel->pointType = sampleMode;
        channel->pointNote = position.note();
        if (towedLine) {
            item->towed = true;
            item->atPosition = position.known;
        } else {
            item->label = QString::number(header.PointNo, 'g', 6);
            if (sampleMode == 1)
                item->label += kSelfCheckSuffix;
            item->toolTip = localTimeText(startTime, false) + QLatin1Char(' ') + position.text();
        }
    }
    item->sampleItems = !towedLine;
    qDebug() << "DataModel_Index" << "addSinglePoint" << sampleMode;
}

void DataModel_Index::addSamplesToPoint(const ORVEX_Data &header, const st_RecvData_RXB4470 &record,
                                        StoreJob::Channel *channel, StoredItem *item)
{
    const QString version = tr("V%1 (Build %2)")
                                .arg(QString::fromLatin1(g_Version), g_BuildTime.toString(QStringLiteral("yyMMdd")));
    channel->records = {record};
    planLine(header, version, channel);
    // Numbered by the line's point count when written; the repeat's own sample mode: a
    // towed self-check is no TEM sounding for the exports and the line matrix.
    channel->numbered = true;
    channel->pointType = header.SampleMode;
    const Position position = Position::current();
    channel->pointNote = position.note();
    // A towed point shows the time of its record, as an opening shows it, and no sample
    // items.
    item->towed = true;
    item->atPosition = position.known;
}

// ---- The written outcome ----------------------------------------------------------------

void DataModel_Index::finishStoring() { finishStoring(false); }

void DataModel_Index::finishAllStoring() { finishStoring(true); }

void DataModel_Index::finishStoring(bool untilIdle)
{
    if (!m_writer)
        return;
    const quint64 target = m_writer->lastSerial();
    if (!m_writer->waitFor(target, StoreBlindWaitMs))
        waitInView(target, untilIdle);
    if (m_writer)
        applyStoreOutcomes();
    // What the file given up refused since the last word of it is told now: storing is
    // waited for when the project closes.
    tellLostInAll();
}

int DataModel_Index::pendingStores() const { return m_writer ? m_writer->pending() : 0; }

void DataModel_Index::scheduleStoreOutcomes()
{
    // Towed repeats are written hundreds of times a second: the tree takes them in at
    // screen rate, each line's label set once for all of them.
    if (m_outcomeTimer.isActive())
        return;
    const qint64 since = m_sinceOutcomes.isValid() ? m_sinceOutcomes.elapsed() : qint64(StoresShownMs);
    m_outcomeTimer.start(int(qMax<qint64>(0, StoresShownMs - since)));
}

void DataModel_Index::applyStoreOutcomes()
{
    m_outcomeTimer.stop();
    m_sinceOutcomes.start();
    // One at a time: a warning box runs the event loop, and the outcomes that come in
    // meanwhile are applied there, in order.
    StoreOutcome outcome;
    QVector<int> touched;  // lines whose label is to be set
    const qint64 lostBefore = m_pointsLost;
    while (m_writer && m_writer->takeOutcome(&outcome)) {
        if (m_plannedStores.empty() || m_plannedStores.front().serial != outcome.serial) {
            qCritical() << "DataModel_Index" << "applyStoreOutcomes" << "outcome of store" << outcome.serial
                        << "was not planned here: ignored";
            continue;
        }
        PlannedStore planned = m_plannedStores.front();
        m_plannedStores.pop_front();
        m_appliedSerial = outcome.serial;
        if (planned.wifiName) {
            applyWifiName(planned.name, outcome.committed);
            continue;
        }
        if (outcome.committed) {
            for (int c = 0; c < outcome.channels.size(); ++c) {
                const int line = showStored(outcome.channels.at(c), planned.items.value(c));
                if (line >= 0 && !touched.contains(line))
                    touched.append(line);
            }
        } else {
            const QString why = refusal(planned, outcome);
            if (!why.isEmpty())
                planned.notStored.prepend(why);
        }
        if (planned.notStored.isEmpty() && !planned.single) {
            emit storeDone(outcome.committed);
            continue;
        }
        // What runs from here on sees the tree as it is.
        labelLines(&touched);
        if (!planned.notStored.isEmpty()) {
            // The writer announces outcomes only when none were waiting: the ones behind
            // this are taken in by the timer while the box is up.
            scheduleStoreOutcomes();
            warnNotStored(planned.notStored.join(QLatin1Char('\n')));
        }
        emit storeDone(outcome.committed);
        if (planned.single)
            emit onSaveOver();
    }
    labelLines(&touched);
    // The status row counts the points not written as they come.
    refreshStoreStatus(m_pointsLost != lostBefore);
    // A towed sounding's points that the file given up refused are told once those at hand
    // are counted.
    if (!m_lostToTell.isEmpty())
        tellLost();
}

void DataModel_Index::labelLines(QVector<int> *lines)
{
    for (const int i : qAsConst(*lines))
        if (i < m_lines.size())
            topLevelItem(i)->setText(0, lineLabel(*m_lines.at(i)));
    lines->clear();
}

int DataModel_Index::showStored(const StoreOutcome::Channel &stored, const StoredItem &item)
{
    int lineIndex = -1;
    if (stored.lineCreated) {
        m_lines.append(std::make_shared<Data_Line>(stored.line));
        addTopLevelItem(new QTreeWidgetItem(QStringList(lineLabel(stored.line))));
        lineIndex = m_lines.size() - 1;
    } else {
        for (int i = m_lines.size() - 1; i >= 0 && lineIndex < 0; --i)
            if (m_lines.at(i)->ID == stored.line.ID)
                lineIndex = i;
    }
    if (lineIndex < 0) {
        qCritical() << "DataModel_Index" << "showStored" << "line" << stored.line.ID << "not loaded: not shown";
        return -1;
    }
    Data_Line &line = *m_lines.at(lineIndex);
    QTreeWidgetItem *lineItem = topLevelItem(lineIndex);
    std::shared_ptr<Data_Point> point;
    QTreeWidgetItem *pointItem = nullptr;
    if (stored.pointCreated) {
        // Held as an opened project holds its points: in memory made here, not by the
        // storing thread, with the key of its line that the line's other points share.
        point = std::make_shared<Data_Point>(stored.point);
        point->Data_LineID = lineKey(line);
        keepSamples(point.get(), stored.samples);
        line.list_Data_Point.append(point);
        if (item.towed) {
            pointItem = new PointItem(lineItem, point.get(),
                                      item.atPosition ? PointItem::StoredRepeat : PointItem::StoredRepeatWithoutPosition);
        } else {
            pointItem = new QTreeWidgetItem(lineItem, QStringList(item.label));
            pointItem->setToolTip(0, item.toolTip);
        }
    } else {
        for (int i = line.list_Data_Point.size() - 1; i >= 0 && !point; --i) {
            if (line.list_Data_Point.at(i)->ID == stored.point.ID) {
                point = line.list_Data_Point.at(i);
                pointItem = lineItem->child(i);
            }
        }
        if (!point) {
            qCritical() << "DataModel_Index" << "showStored" << "point" << stored.point.ID << "not loaded: not shown";
            return lineIndex;
        }
        keepSamples(point.get(), stored.samples);
    }
    if (item.sampleItems && pointItem) {
        for (int k = 0; k < stored.samples.size(); ++k)
            new SampleItem(pointItem, pointItem->childCount() + 1);
    }
    return lineIndex;
}

// ---- The Wi-Fi network name -----------------------------------------------------------

QString DataModel_Index::getWifiName(const WifiReportProvider &report)
{
    const QString name = WifiName::ssidFromReport(report ? report() : WifiName::systemReport());
    qDebug() << "ssid:" << name;
    return name;
}

void DataModel_Index::setWifiName()
{
    if (!isProjectOpen() || !m_project) {
        qDebug() << "DataModel_Index" << "setWifiName" << "no project open: nothing recorded";
        return;
    }
    // The name goes into the project that was open when it was asked for, or nowhere.
    const std::shared_ptr<Data_Project> askedFor = m_project;
    const WifiReportProvider report = m_wifiReport;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, askedFor] {
        const QString name = watcher->result();
        watcher->deleteLater();
        storeWifiName(askedFor, name);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [report] { return getWifiName(report); }));
}

void DataModel_Index::storeWifiName(const std::shared_ptr<Data_Project> &askedFor, const QString &name)
{
    if (!isProjectOpen() || m_project != askedFor || !m_writer) {
        qDebug() << "DataModel_Index" << "storeWifiName" << "project closed meanwhile: name" << name << "dropped";
        return;
    }
    const bool namePending = std::any_of(m_plannedStores.cbegin(), m_plannedStores.cend(),
                                         [](const PlannedStore &p) { return p.wifiName; });
    if (m_wifiNameKnown && !namePending && m_project->SSID == name) {
        // The devices connect again on the same network: nothing to write.
        qDebug() << "DataModel_Index" << "storeWifiName" << "name" << name << "held already";
        return;
    }
    // Written by the storing thread after the stores handed on before it, in their commit:
    // a commit's syncs never hold the window.
    StoreJob job;
    job.appliedSerial = m_appliedSerial;
    job.setsWifiName = true;
    job.projectId = m_project->ID;
    job.wifiName = name;
    PlannedStore planned;
    planned.wifiName = true;
    planned.name = name;
    planned.pointsTo = m_pointsPlanned;  // no point of its own
    planned.serial = m_writer->submit(job);
    m_plannedStores.push_back(planned);
}

void DataModel_Index::applyWifiName(const QString &name, bool committed)
{
    if (committed) {
        m_project->SSID = name;
        m_wifiNameKnown = true;
    } else {
        qWarning() << "DataModel_Index" << "applyWifiName" << "name" << name << "not recorded";
    }
}
