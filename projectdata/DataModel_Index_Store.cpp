// Storing soundings: every upload of the controller is shown at once; a saved one becomes
// lines, points and samples of the open project (one line per receiver channel), all
// channels of one upload in one transaction, with the tree kept in step. Also the Wi-Fi
// network name the project records.
#include "DataModel_Index.h"

#include "AppGlobals.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "ProjectTransaction.h"
#include "SampleBlob.h"
#include "WifiName.h"

#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <cmath>

namespace {

const QString kWarningTitle = QStringLiteral("警告");
const QString kStoreFailed = QStringLiteral("数据添加失败,可能是工程文件损坏");
const QString kUnevenUpload = QStringLiteral("采集数据不完整,本测点未保存");
const QString kNoProject = QStringLiteral("未打开工程,数据未保存");
// Receiver (counted from 1 as the devices are named) and the line its channel is stored on.
const QString kChannelNotStored = QStringLiteral("接收机%1数据不完整,%2线本测点未保存");
const QString kSelfCheckSuffix = QStringLiteral("(自检)");

// Channel i of a sounding on line N is stored as line N + 10000 x i.
constexpr double kChannelLineStep = 10000.0;
// Line and point numbers typed by hand match within this.
constexpr double kNameTolerance = 1e-6;

QString storedLineLabel(const Data_Line &line)
{
    return QStringLiteral("%1 (%2点)").arg(QString::number(line.NAME, 'g', 6)).arg(line.list_Data_Point.size());
}

int findLine(const QVector<std::shared_ptr<Data_Line>> &lines, double name)
{
    for (int i = 0; i < lines.size(); ++i)
        if (std::fabs(lines[i]->NAME - name) < kNameTolerance)
            return i;
    return -1;
}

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

// A towed line's point shows the time of its record, as an opening shows it, and no
// sample items.
QTreeWidgetItem *towedPointItem(QTreeWidgetItem *lineItem, qint64 startTime)
{
    const QString label = QDateTime::fromMSecsSinceEpoch(startTime).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    auto *item = new QTreeWidgetItem(lineItem, QStringList(label));
    item->setToolTip(0, Position::current().text());
    return item;
}

// The stored form of one repeat of one receiver channel; blobs are made here, before any
// transaction begins.
Data_Sample makeSample(const ORVEX_Data &header, const st_RecvData_RXB4470 &record, const st_SampleData_Send &send,
                       int type, double recvFs)
{
    Data_Sample s;
    s.StartTime = record.StartTime;
    s.DeviceType = 1;
    s.TYPE = type;
    s.PERIOD = header.ParamPeriod;
    s.DATA_RECV = DataModel_Index::vectorToByteArray(record.RecvData);
    s.DATA_RECV_POS = DataModel_Index::vectorToByteArray(record.TimePos);
    s.DATA_RECV_LEN = DataModel_Index::vectorToByteArray(record.TimeLen);
    s.SendFs = double(header.ParamFs);
    s.RecvFs = recvFs;
    s.SampleSendFs = send.SampleSendFs;
    s.DATA_SEND = send.DATA_SEND;
    s.SampleOffFs = send.SampleOffFs;
    s.DATA_SOFF = send.DATA_SOFF;
    s.USE = 1;
    return s;
}

// What the tree keeps of a stored sample, as an opened project has it; the rest is read
// by ID when shown. Keeps a towed line's memory flat.
Data_SampleLight lightCopy(const Data_Sample &stored) { return {stored.ID, stored.StartTime}; }

}  // namespace

// What one storing attempt changed in memory and in the tree, so that a rollback leaves
// both as the file is.
struct DataModel_Index::StoreJournal {
    struct LineMark {
        int index;
        int points;
    };
    struct SampleMark {
        Data_Point *point;
        int samples;
    };
    struct SampleItems {
        QTreeWidgetItem *pointItem;
        int count;
    };

    int linesBefore = 0;
    QVector<LineMark> lines;  // loaded lines that got points
    QVector<SampleMark> samples;
    QVector<SampleItems> sampleItems;  // added only after the commit

    void markLine(int index, const Data_Line &line)
    {
        if (index >= linesBefore)
            return;  // a new line goes as a whole
        for (const LineMark &m : qAsConst(lines))
            if (m.index == index)
                return;
        lines.append({index, line.list_Data_Point.size()});
    }
    void markSamples(Data_Point *point)
    {
        for (const SampleMark &m : qAsConst(samples))
            if (m.point == point)
                return;
        samples.append({point, point->list_Data_Sample.size()});
    }
};

QByteArray DataModel_Index::vectorToByteArray(const QVector<double> &values) { return vectorToSampleBlob(values); }

// ---- Showing an upload ----------------------------------------------------------------

void DataModel_Index::dataUpload(ORVEX_Data data)
{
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
        return;
    }
    const int sends = m_upload.SendList.size();
    const int recvs = m_upload.RecvList[0].size();
    if (!isProjectOpen()) {
        qCritical() << "DataModel_Index" << "dataSave" << "no project open: sounding of" << sends << "repeats not stored";
        warnNotStored(kNoProject);
    } else if (sends == 0 || sends != recvs) {
        qCritical() << "DataModel_Index" << "dataSave" << "uneven upload not stored: send records" << sends
                    << "first receiver's records" << recvs;
        warnNotStored(kUnevenUpload);
    } else {
        saveUploadedData();
    }
    // The controller leaves its save state whatever came of it.
    emit onSaveOver();
}

void DataModel_Index::warnNotStored(const QString &text)
{
    // A towed sounding fails once per repeat: one box at a time, the rest are logged.
    if (m_storeWarningShown)
        return;
    m_storeWarningShown = true;
    MessageSeam::warning(this, kWarningTitle, text);
    m_storeWarningShown = false;
}

void DataModel_Index::saveUploadedData()
{
    m_upload.LineNo = m_LineNo;
    m_upload.PointNo = m_PointNo;
    // A copy: a warning box below runs the event loop, and a new upload may arrive meanwhile.
    ORVEX_Data header = m_upload;
    const bool continuous = header.ContinueMode == 1;
    const int repeats = header.RecvList[0].size();

    QList<st_SampleData_Send> sends;
    for (int k = 0; k < repeats; ++k) {
        const st_TEMSendData &record = header.SendList.at(k);
        st_SampleData_Send send;
        send.SendFs = double(header.ParamFs);
        send.SampleSendFs = record.SampleSendFs;
        send.SampleOffFs = record.SampleOffFs;
        send.DATA_SEND = vectorToByteArray(record.SendData);
        send.DATA_SOFF = vectorToByteArray(record.OffData);
        sends.append(send);
    }

    const int channels = qBound(1, RecvNum::value(), ORVEX_Data::Channels);
    QVector<QVector<Data_Sample>> rows(channels);
    QStringList notStored;  // told to the operator with the outcome of the rest
    for (int i = 0; i < channels; ++i) {
        const QList<st_RecvData_RXB4470> &records = header.RecvList[size_t(i)];
        const bool usable = continuous ? !records.isEmpty() : records.size() == sends.size();
        if (!usable) {
            qCritical() << "DataModel_Index" << "saveUploadedData" << "receiver channel" << i << "delivered"
                        << records.size() << "records for" << sends.size() << "repeats: nothing stored for it";
            notStored << kChannelNotStored.arg(i + 1).arg(QString::number(m_LineNo + kChannelLineStep * i, 'g', 6));
            continue;
        }
        const int count = continuous ? 1 : records.size();
        for (int k = 0; k < count; ++k)
            rows[i].append(makeSample(header, records.at(k), sends.at(k), records.first().Type,
                                      records.first().RecvFs));
    }
    for (auto &list : header.RecvList)
        list.clear();
    header.SendList.clear();

    StoreJournal journal;
    journal.linesBefore = m_lines.size();
    bool ok = false;
    {
        ProjectTransaction transaction(m_db.database());
        ok = transaction.began();
        for (int i = 0; ok && i < channels; ++i) {
            if (rows[i].isEmpty())
                continue;
            ORVEX_Data point = header;
            point.LineNo = m_LineNo + kChannelLineStep * i;
            point.PointNo = m_PointNo;
            if (continuous) {
                point.ContinueMode = 1;
                ok = addSamplesToPoint(point, rows[i].first(), journal);
            } else {
                ok = addSinglePoint(point, rows[i], header.SampleMode, journal);
            }
        }
        ok = ok && transaction.commit();
    }
    if (ok) {
        for (const StoreJournal::SampleItems &added : qAsConst(journal.sampleItems))
            for (int k = 0; k < added.count; ++k)
                new QTreeWidgetItem(added.pointItem, QStringList(QString::number(added.pointItem->childCount() + 1)));
    } else {
        undoStore(journal);
        qCritical() << "DataModel_Index" << "saveUploadedData" << "sounding of line" << m_LineNo << "point" << m_PointNo
                    << "rolled back";
        notStored.prepend(kStoreFailed);
    }
    if (!notStored.isEmpty())
        warnNotStored(notStored.join(QLatin1Char('\n')));

    setProperty("PointNo", m_PointNo + m_PointNoStep);
    setProperty("LineNo", m_LineNo);
    // False even after a rollback of a new line: true would reset the sampling panel to
    // fixed-point mode in the middle of a towed sounding, and the crew's next start would
    // then file fixed-point soundings into the towed line.
    emit isNewLineChanged(false);
}

bool DataModel_Index::addSinglePoint(const ORVEX_Data &header, QVector<Data_Sample> &samples, int sampleMode,
                                     StoreJournal &journal)
{
    if (samples.isEmpty())
        return true;
    const int lineIndex = findLine(m_lines, header.LineNo);
    qDebug() << "DataModel_Index" << "addSinglePoint" << "ADD LINE" << (lineIndex >= 0 ? "true" : "false")
             << header.LineNo;
    bool ok = true;
    std::shared_ptr<Data_Line> line = storeLine(header, QString(), &ok, journal);
    if (!ok)
        return false;
    QTreeWidgetItem *lineItem = topLevelItem(m_lines.indexOf(line));

    // A towed line (a receiver channel's line number once typed for a towed sounding):
    // each of its points is one towed repeat, which a sounding never joins.
    const bool towedLine = line->TYPE == 1;
    const int pointIndex = towedLine ? -1 : findPoint(*line, header.PointNo, sampleMode);
    std::shared_ptr<Data_Point> point;
    QTreeWidgetItem *pointItem = nullptr;
    if (pointIndex >= 0) {
        point = line->list_Data_Point.at(pointIndex);
        pointItem = lineItem->child(pointIndex);
    } else {
        point = newStoredPoint(*line, header.PointNo, sampleMode, &ok);
        if (!ok)
            return false;
        if (towedLine) {
            pointItem = towedPointItem(lineItem, samples.first().StartTime);
        } else {
            QString label = QString::number(point->NAME, 'g', 6);
            if (sampleMode == 1)
                label += kSelfCheckSuffix;
            pointItem = new QTreeWidgetItem(lineItem, QStringList(label));
            pointItem->setToolTip(0, QDateTime::fromMSecsSinceEpoch(samples.first().StartTime)
                                             .toString(QStringLiteral("yyyy.MM.dd hh:mm:ss "))
                                         + Position::current().text());
        }
        lineItem->setText(0, storedLineLabel(*line));
    }
    qDebug() << "DataModel_Index" << "addSinglePoint" << sampleMode;

    journal.markSamples(point.get());
    for (Data_Sample &sample : samples) {
        sample.Data_PointID = std::make_shared<Data_Point>(point->ID);
        if (!m_db.insert(sample))
            return false;
        point->list_Data_Sample.append(lightCopy(sample));
    }
    if (!towedLine)
        journal.sampleItems.append({pointItem, samples.size()});
    return true;
}

bool DataModel_Index::addSamplesToPoint(const ORVEX_Data &header, Data_Sample &sample, StoreJournal &journal)
{
    if (header.ContinueMode != 1)
        return true;
    bool ok = true;
    const QString version = tr("V%1 (Build %2)")
                                .arg(QString::fromLatin1(g_Version), g_BuildTime.toString(QStringLiteral("yyMMdd")));
    std::shared_ptr<Data_Line> line = storeLine(header, version, &ok, journal);
    if (!ok)
        return false;
    QTreeWidgetItem *lineItem = topLevelItem(m_lines.indexOf(line));

    const int n = line->list_Data_Point.size();
    // The repeat's own sample mode: a towed self-check is no TEM sounding for the exports
    // and the line matrix.
    std::shared_ptr<Data_Point> point = newStoredPoint(*line, n, header.SampleMode, &ok);
    if (!ok)
        return false;
    towedPointItem(lineItem, sample.StartTime);
    lineItem->setText(0, storedLineLabel(*line));

    sample.Data_PointID = std::make_shared<Data_Point>(point->ID);
    if (!m_db.insert(sample))
        return false;
    point->list_Data_Sample.append(lightCopy(sample));
    return true;
}

// The loaded line the header names, or a new one (a new top-level item): TYPE from the
// header, USE 1, the given note.
std::shared_ptr<Data_Line> DataModel_Index::storeLine(const ORVEX_Data &header, const QString &note, bool *ok,
                                                      StoreJournal &journal)
{
    const int index = findLine(m_lines, header.LineNo);
    if (index >= 0) {
        journal.markLine(index, *m_lines.at(index));
        return m_lines.at(index);
    }
    auto line = std::make_shared<Data_Line>();
    line->NAME = header.LineNo;
    line->TYPE = header.ContinueMode;
    line->USE = 1;
    line->NOTE = note;
    *ok = m_db.insert(*line);
    // Appended even when the insert failed: the rollback removes it with the rest.
    m_lines.append(line);
    addTopLevelItem(new QTreeWidgetItem(QStringList(storedLineLabel(*line))));
    return line;
}

// A new point at the end of the line, with the position note. The line has been marked
// by storeLine.
std::shared_ptr<Data_Point> DataModel_Index::newStoredPoint(Data_Line &line, double name, int type, bool *ok)
{
    auto point = std::make_shared<Data_Point>();
    point->USE = 1;
    point->NAME = name;
    point->TYPE = type;
    point->NOTE = Position::current().note();
    // Key only, as loaded points hold their line: no ownership cycle.
    point->Data_LineID = std::make_shared<Data_Line>(line.ID);
    *ok = m_db.insert(*point);
    line.list_Data_Point.append(point);
    return point;
}

void DataModel_Index::undoStore(const StoreJournal &journal)
{
    for (const StoreJournal::SampleMark &m : journal.samples)
        m.point->list_Data_Sample.resize(m.samples);
    for (const StoreJournal::LineMark &m : journal.lines) {
        Data_Line &line = *m_lines.at(m.index);
        line.list_Data_Point.resize(m.points);
        QTreeWidgetItem *lineItem = topLevelItem(m.index);
        while (lineItem->childCount() > m.points)
            delete lineItem->takeChild(lineItem->childCount() - 1);
        lineItem->setText(0, storedLineLabel(line));
    }
    while (m_lines.size() > journal.linesBefore) {
        m_lines.removeLast();
        delete takeTopLevelItem(m_lines.size());
    }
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
    if (!isProjectOpen() || m_project != askedFor) {
        qDebug() << "DataModel_Index" << "setWifiName" << "project closed meanwhile: name" << name << "dropped";
        emit wifiNameDone(name, false);
        return;
    }
    const QString previous = m_project->SSID;
    m_project->SSID = name;
    bool ok = false;
    {
        ProjectTransaction transaction(m_db.database());
        ok = transaction.began() && m_db.update(*m_project, {QStringLiteral("SSID")}) && transaction.commit();
    }
    if (!ok) {
        m_project->SSID = previous;
        qWarning() << "DataModel_Index" << "setWifiName" << "name" << name << "not recorded";
    }
    emit wifiNameDone(name, ok);
}
