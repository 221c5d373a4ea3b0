// Selecting lines, points and samples and showing their stored data; the edits of the
// selection (point number, notes, USE) and of the project settings.
#include "DataModel_Index.h"

#include "AppGlobals.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "ProjectTransaction.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMetaObject>
#include <QStringList>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// Lines up to this many points get their matrix at once; longer ones on the thread pool.
constexpr int kLastIndexOnGuiThread = 599;
// The track shown around a line reaches this far before its first and after its last point.
constexpr qint64 kTrackMarginSeconds = 1800;

// The line number of a line, its NAME truncated toward zero (bounded for absurd names).
int lineNumber(double name)
{
    if (!(std::fabs(name) < double(std::numeric_limits<int>::max())))
        return 0;
    return int(name);
}

QString numberText(double value) { return QString::number(value, 'g'); }

// The position a point's note carries ("longitude,latitude,code"); (0, 0), which hides
// the mark, when it carries none.
QPointF markOfNote(const QString &note)
{
    const QStringList parts = note.split(QLatin1Char(','));
    if (parts.size() >= 2) {
        bool lonOk = false, latOk = false;
        const double lon = parts[0].toDouble(&lonOk);
        const double lat = parts[1].toDouble(&latOk);
        if (lonOk && latOk) {
            qDebug() << "setIndex" << note << lon << lat;
            return QPointF(lon, lat);
        }
    }
    return QPointF(0.0, 0.0);
}

// The points shown around point p of a continuous line of count points: at most t, with
// p in the middle where the line allows.
struct TowWindow {
    int from;
    int to;
};

TowWindow towWindow(int p, int count, int t)
{
    const int half = t / 2;
    int from = std::max(p - (half - 1), 0);
    const int to = std::min(p + half, count - 1);
    if (to - from < t - 1)
        from = std::max(to - (t - 1), 0);
    return {from, to};
}

// Writes the named columns of one row in a transaction of its own.
template <class E>
bool writeColumns(ProjectDb &db, const E &entity, const QStringList &columns)
{
    ProjectTransaction transaction(db.database());
    return transaction.began() && db.update(entity, columns) && transaction.commit();
}

// Sets a member and writes its column; when the write fails the member gets its value
// back, so that what the tree shows and the exports read stays what the file holds.
template <class E, class T>
bool writeEdit(ProjectDb &db, E &entity, T E::*member, const T &value, const QString &column)
{
    const T previous = entity.*member;
    entity.*member = value;
    if (writeColumns(db, entity, {column}))
        return true;
    entity.*member = previous;
    return false;
}

QString appendedNote(const QString &note, const QString &log)
{
    return note.isEmpty() ? log : note + QStringLiteral("\r\n\r\n") + log;
}

// Calls edit with the selected sample, else the selected point, else the selected line;
// nothing without a selected line.
template <class Edit>
void applyToSelection(const QVector<std::shared_ptr<Data_Line>> &lines, int line, int point, int sample, Edit edit)
{
    if (line < 0 || line >= lines.size())
        return;
    Data_Line &l = *lines[line];
    if (point < 0 || point >= l.list_Data_Point.size())
        return edit(l);
    Data_Point &p = *l.list_Data_Point[point];
    if (sample < 0 || sample >= p.list_Data_Sample.size())
        return edit(p);
    edit(p.list_Data_Sample[sample]);
}

const QString kNote = QStringLiteral("NOTE");
const QString kUse = QStringLiteral("USE");
const QString kWarning = QStringLiteral("警告");
const QString kFileBusy = QStringLiteral("工程文件正忙(磁盘写入中),请稍后再试");
const QString kEditBusy = QStringLiteral("工程文件正忙(磁盘写入中),修改未保存,请稍后再试");
const QString kEditFailed = QStringLiteral("修改未保存,可能是工程文件损坏");

}  // namespace

Data_Line *DataModel_Index::lineNamed(double name) const
{
    for (const auto &line : m_lines)
        if (std::fabs(line->NAME - name) < kNameTolerance)
            return line.get();
    return nullptr;
}

void DataModel_Index::onDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    int line = index.row(), point = -1, sample = -1;
    if (index.parent().isValid()) {
        const QModelIndex parent = index.parent();
        if (parent.parent().isValid()) {
            line = parent.parent().row();
            point = parent.row();
            sample = index.row();
        } else {
            line = parent.row();
            point = index.row();
        }
    }
    if (line != m_lastLineRow) {
        if (QTreeWidgetItem *previous = topLevelItem(m_lastLineRow))
            previous->setExpanded(false);
        m_lastLineRow = line;
    }
    setIndex(line, point, sample);
}

void DataModel_Index::keyPressEvent(QKeyEvent *event)
{
    qDebug() << "Dialog_APP" << "keyPressEvent" << event->key();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        onDoubleClicked(currentIndex());
    QTreeWidget::keyPressEvent(event);
}

int DataModel_Index::fileWaitMs() const
{
    return m_soundingRunning ? SoundingFileWaitMs : FileTurns::OtherLimitMs;
}

void DataModel_Index::setIndex(int line, int point, int sample)
{
    qDebug() << "DataModel_Index" << "setIndex" << line << point << sample;
    m_unreadable = false;
    m_fileBusy = false;
    const int previousLine = m_curLine;
    m_curLine = line;
    m_curPoint = point;
    m_curSample = sample;
    if (line < 0 || line >= m_lines.size()) {
        emit onLoadLog(QString());
        return;
    }
    {
        // The box below runs an event loop: the action is over before it.
        const FileAction action(*this, FileUse::Read);
        // Its wait for the writer may have run the event loop: lines and points stored
        // meanwhile have been added behind those there were, and the selection stands unless
        // the project was closed or something else was selected meanwhile.
        if (!action.projectStays() || m_curLine != line || m_curPoint != point || m_curSample != sample) {
            qDebug() << "DataModel_Index" << "setIndex" << "the selection went during the wait for the writer";
            return;
        }
        // Held here: a receiver of the signals below may close the project.
        const std::shared_ptr<Data_Line> lineEntity = m_lines[line];
        const int lineNo = lineNumber(lineEntity->NAME);
        if (point < 0 || point >= lineEntity->list_Data_Point.size()) {
            showLine(*lineEntity, lineNo);
        } else {
            emit onSelectPoint(lineEntity->TYPE);
            const std::shared_ptr<Data_Point> pointEntity = lineEntity->list_Data_Point[point];
            if (pointEntity->TYPE >= 3)
                pointEntity->TYPE = 0;  // in memory only
            if (sample >= 0 && sample < pointEntity->list_Data_Sample.size())
                showSample(*pointEntity, pointEntity->list_Data_Sample[sample], lineNo, pointEntity->TYPE);
            else
                showPoint(*lineEntity, point, lineNo, previousLine);
        }
    }
    warnIfUnreadable();
    qDebug() << "DataModel_Index" << "setIndex" << "OVER";
}

void DataModel_Index::showLine(Data_Line &line, int lineNo)
{
    // A line of one point has no matrix; what is selected is announced all the same.
    const int last = line.list_Data_Point.size() - 1;
    if (last > 0) {
        if (last <= kLastIndexOnGuiThread)
            loadLineGraph(line, 0, last, -1, lineNo, 0);
        else
            startLineMatrixTask(line, last, lineNo);
    }
    emit onSelectLine(line.TYPE);
    emit onCurUse(line.USE != 0);
    emit onLoadLog(line.NOTE);
    SetSendI(0.0);
    SetSendOff(0.0);
    SetParamFs(0.0);
    SetParamPeriod(0);
    SetParamRepeat(0);
}

void DataModel_Index::showSample(Data_Point &point, const Data_SampleLight &light, int lineNo, int sampleMode)
{
    const QString title = QStringLiteral("%1线 %2点 %3采样")
                              .arg(lineNo)
                              .arg(numberText(point.NAME))
                              .arg(m_curSample + 1);
    Data_Sample sample(light.ID);
    if (!m_db.fetchById(sample)) {
        reportUnreadable("showSample", point);
        showNothing(title, 0);
        return;
    }
    emit onCurUse(sample.USE != 0);
    emit onLoadLog(sample.NOTE);
    const double offTime = sample.GetOffTime();
    if (m_dataCalc) {
        m_dataCalc->onData_Send(sample.GetSendData());
        m_dataCalc->onShowData_Recvs(title, {sample.GetRecvData_Rxb4470_RAW(m_divI)}, offTime, sampleMode, 0);
    }
    SetSendI(sample.GetSendI());
    SetSendOff(offTime);
    SetParamFs(sample.SendFs);
    SetParamPeriod(sample.PERIOD);
    SetParamRepeat(1);
}

void DataModel_Index::showNothing(const QString &title, int channel)
{
    if (m_dataCalc)
        m_dataCalc->onShowData_None(title, channel);
    if (channel != 0)
        return;
    // As for a line: no value of an earlier selection stays on the panels.
    SetSendI(0.0);
    SetSendOff(0.0);
    SetParamFs(0.0);
    SetParamPeriod(0);
    SetParamRepeat(0);
}

void DataModel_Index::reportUnreadable(const char *function, const Data_Point &point)
{
    if (FileTurns::actionMetBusy()) {
        qWarning() << "DataModel_Index" << function << "the samples of point" << point.NAME << "( ID" << point.ID
                   << ") not read: the file is busy" << m_db.path();
        m_fileBusy = true;
        return;
    }
    qWarning() << "DataModel_Index" << function << "the samples of point" << point.NAME << "( ID" << point.ID
               << ") cannot be read from" << m_db.path();
    m_unreadable = true;
}

void DataModel_Index::warnIfUnreadable()
{
    // A file that was only held is whole: it is not called damaged.
    const bool busy = m_fileBusy, unreadable = m_unreadable && !busy;
    m_fileBusy = m_unreadable = false;
    if (busy)
        MessageSeam::warning(this, kWarning, kFileBusy);
    else if (unreadable)
        MessageSeam::warning(this, kWarning, QStringLiteral("工程文件损坏"));
}

void DataModel_Index::warnNotSaved(bool busy)
{
    MessageSeam::warning(this, kWarning, busy ? kEditBusy : kEditFailed);
}

void DataModel_Index::showPoint(Data_Line &line, int pointIndex, int lineNo, int previousLine)
{
    Data_Point &point = *line.list_Data_Point[pointIndex];
    const int sampleMode = point.TYPE;
    const bool continuous = line.TYPE == 1;
    const QString title = continuous ? QStringLiteral("%1线 %2").arg(lineNo).arg(point.GetName_Time())
                                     : QStringLiteral("%1线 %2点").arg(lineNo).arg(numberText(point.NAME));
    // One read of the used samples serves every value shown.
    QVector<Data_Sample> used;
    bool read = point.readSamples(m_db, &used);
    const double sendFs = read ? point.sendFsOf(m_db, used, &read) : 0.0;

    g_GPSMap->setMarkPos(markOfNote(point.NOTE));
    // Another point of the same line keeps the track on the map.
    if (m_curLine != previousLine)
        markTrack(line);

    emit onCurUse(point.USE != 0);
    emit onLoadLog(point.NOTE);
    if (!read) {
        reportUnreadable("showPoint", point);
        showNothing(title, 0);
        if (m_fileBusy)
            return;  // the rest of the selection would wait for the held file again
    } else {
        const double offTime = Data_Point::offTimeOf(used);
        const QList<st_RecvData_RXB4470> records = Data_Point::recordsOf(used, m_divI);
        if (m_dataCalc)
            m_dataCalc->onData_SendsByte(Data_Point::sendDataOf(used));
        SetSendI(Data_Point::sendIOf(used));
        SetSendOff(offTime);
        SetParamFs(sendFs);
        if (records.isEmpty()) {
            SetParamPeriod(0);
            SetParamRepeat(0);
        } else {
            SetParamPeriod(Data_Point::periodOf(used) / records.size());
            SetParamRepeat(records.size());
        }
        if (m_dataCalc)
            m_dataCalc->onShowData_Recvs(title, records, offTime, sampleMode, 0);
    }

    if (!continuous)
        return;
    const TowWindow window = towWindow(pointIndex, line.list_Data_Point.size(), m_towPoints);
    loadLineGraph(line, window.from, window.to, pointIndex - window.from, lineNo, 0);
    showChannels(line, pointIndex, window.from, window.to, lineNo, sampleMode, title);
}

void DataModel_Index::markTrack(Data_Line &line)
{
    if (line.list_Data_Point.isEmpty())
        return;
    const QDateTime from = line.list_Data_Point.first()->GetStartTime().addSecs(-kTrackMarginSeconds);
    const QDateTime to = line.list_Data_Point.last()->GetStartTime().addSecs(kTrackMarginSeconds);
    QVector<QPointF> track;
    if (g_GPSMap->loadHistoricalData(from, to, track))
        g_GPSMap->setTrack(track);
}

void DataModel_Index::showChannels(const Data_Line &line, int pointIndex, int from, int to, int lineNo,
                                   int sampleMode, const QString &title)
{
    // Channel k of sounding line N is the line stored as N + 10000 k. A line that is
    // itself a further channel of a loaded line has no channels of its own.
    for (int j = 1; j < Data_Calc::kChannels; ++j)
        if (lineNamed(line.NAME - kChannelLineStep * j))
            return;
    for (int k = 1; k < Data_Calc::kChannels && !m_fileBusy; ++k) {
        Data_Line *channel = lineNamed(line.NAME + kChannelLineStep * k);
        if (!channel || pointIndex >= channel->list_Data_Point.size())
            continue;
        const Data_Point &point = *channel->list_Data_Point[pointIndex];
        QVector<Data_Sample> used;
        if (!point.readSamples(m_db, &used)) {
            reportUnreadable("showChannels", point);
            showNothing(title, k);
        } else if (m_dataCalc) {
            m_dataCalc->onShowData_Recvs(title, Data_Point::recordsOf(used, m_divI), Data_Point::offTimeOf(used),
                                         sampleMode, k);
        }
        loadLineGraph(*channel, from, to, pointIndex - from, lineNo, k);
    }
}

void DataModel_Index::loadLineGraph(Data_Line &line, int from, int to, int selected, int lineNo, int channel)
{
    LineMatrix matrix;
    computeLineMatrix(m_db, line, from, to, m_divI, &matrix);
    emitLineMatrix(matrix, selected, lineNo, channel);
}

void DataModel_Index::emitLineMatrix(const LineMatrix &matrix, int selected, int lineNo, int channel)
{
    if (matrix.busy) {
        qWarning() << "DataModel_Index" << "emitLineMatrix" << "samples of line" << lineNo << "channel" << channel
                   << "not read: the file is busy" << m_db.path();
        m_fileBusy = true;
    } else if (matrix.unreadable) {
        // The points that could be read are drawn; the user learns that some could not.
        qWarning() << "DataModel_Index" << "emitLineMatrix" << "samples of line" << lineNo << "channel" << channel
                   << "cannot be read from" << m_db.path();
        m_unreadable = true;
    }
    if (!matrix.isComplete())
        return;
    emit onData_Recv_Line(tr("%1线").arg(lineNo), matrix.y, matrix.x, matrix.matrix, selected, channel,
                          matrix.times);
}

void DataModel_Index::startLineMatrixTask(const Data_Line &line, int last, int lineNo)
{
    // The job reads a copy of the line through a connection of its thread; storing into
    // this project meanwhile does not touch what it reads, and closing it waits for the job.
    const quint64 generation = m_projectGeneration;
    const Data_Line *asked = &line;
    m_lineMatrixJobs.start(m_db, snapshotLine(line), last, m_divI,
                           [this, generation, lineNo, asked](const LineMatrix &matrix) {
                               // Runs on the pool thread; closing waits for it, so the tree is alive.
                               QMetaObject::invokeMethod(
                                   this,
                                   [this, generation, lineNo, asked, matrix] {
                                       if (generation == m_projectGeneration && isProjectOpen()
                                           && isLineShown(asked)) {
                                           emitLineMatrix(matrix, -1, lineNo, 0);
                                           warnIfUnreadable();
                                       }
                                   },
                                   Qt::QueuedConnection);
                           });
}

bool DataModel_Index::isLineShown(const Data_Line *line) const
{
    // A late line matrix would replace the graph of whatever was chosen after it.
    if (m_curLine < 0 || m_curLine >= m_lines.size() || m_lines[m_curLine].get() != line)
        return false;
    return m_curPoint < 0 || m_curPoint >= line->list_Data_Point.size();
}

void DataModel_Index::onChangePointNameDl(const QPoint &pos)
{
    QTreeWidgetItem *item = itemAt(pos);
    if (!item || !item->parent() || item->parent()->parent())
        return;  // not a point
    // Self-check points and the points of continuous lines carry no plain number.
    bool isNumber = false;
    const double offered = item->text(0).toDouble(&isNumber);
    if (!isNumber)
        return;
    double entered = offered;
    if (!MessageSeam::getDouble(this, QStringLiteral("修改点号"), QStringLiteral("请输入新的点号:"), offered,
                                -99999999, 99999999, 1, &entered))
        return;
    changePointName(indexOfTopLevelItem(item->parent()), item->parent()->indexOfChild(item), entered);
}

void DataModel_Index::changePointName(int lineRow, int pointRow, double name)
{
    if (lineRow < 0 || lineRow >= m_lines.size() || pointRow < 0
        || pointRow >= m_lines[lineRow]->list_Data_Point.size()) {
        qWarning() << "DataModel_Index" << "changePointName" << "no point" << lineRow << pointRow;
        return;
    }
    bool busy = false, gone = false;
    // The point is taken once the edit runs: the lines and their points stay as they are
    // while the project does (those stored meanwhile are added behind them).
    if (editFile(
            [&] {
                Data_Point &point = *m_lines[lineRow]->list_Data_Point[pointRow];
                return writeEdit(m_db, point, &Data_Point::NAME, name, QStringLiteral("NAME"));
            },
            &busy, &gone)) {
        if (QTreeWidgetItem *lineItem = topLevelItem(lineRow))
            if (QTreeWidgetItem *pointItem = lineItem->child(pointRow))
                pointItem->setText(0, QString::number(name, 'g', 6));
        return;
    }
    // Logged by ProjectDb / ProjectTransaction; the point keeps its stored number.
    if (gone)
        return;
    if (busy)
        warnNotSaved(true);
    else
        MessageSeam::warning(this, kWarning, QStringLiteral("点号修改失败,可能是工程文件损坏"));
}

void DataModel_Index::onNewLog(QString log)
{
    QString text;
    bool edited = false, busy = false, gone = false;
    const bool written = editFile([&] {
        bool ok = true;  // nothing selected: nothing to write
        applyToSelection(m_lines, m_curLine, m_curPoint, m_curSample, [&](auto &entity) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entity)>, Data_SampleLight>) {
                // A sample's note is not held in memory: the text goes after the stored note.
                Data_Sample sample(entity.ID);
                if (!m_db.fetchById(sample, {kNote})) {
                    ok = false;  // logged by ProjectDb
                    return;
                }
                ok = writeEdit(m_db, sample, &Data_Sample::NOTE, appendedNote(sample.NOTE, log), kNote);
                text = sample.NOTE;
            } else {
                ok = writeEdit(m_db, entity, &std::decay_t<decltype(entity)>::NOTE, appendedNote(entity.NOTE, log),
                               kNote);
                text = entity.NOTE;
            }
            edited = true;
        });
        return ok;
    }, &busy, &gone);
    if (gone)
        return;
    // The note as the file now holds it.
    if (edited)
        emit onLoadLog(text);
    if (!written)
        warnNotSaved(busy);
}

void DataModel_Index::onNewUse(bool use)
{
    bool busy = false, gone = false;
    const bool written = editFile([&] {
        bool ok = true;  // nothing selected: nothing to write
        applyToSelection(m_lines, m_curLine, m_curPoint, m_curSample, [&](auto &entity) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entity)>, Data_SampleLight>) {
                Data_Sample sample(entity.ID);  // only the flag is written
                ok = writeEdit(m_db, sample, &Data_Sample::USE, use ? 1 : 0, kUse);
            } else {
                ok = writeEdit(m_db, entity, &std::decay_t<decltype(entity)>::USE, use ? 1 : 0, kUse);
            }
        });
        return ok;
    }, &busy, &gone);
    // Logged by writeEdit. The box was ticked the other way than the file now holds: it
    // goes back to what the exports will use, and the operator learns why.
    if (!written && !gone) {
        emit onCurUse(!use);
        warnNotSaved(busy);
    }
}

void DataModel_Index::setProjectConfig(st_ProjectConfig config)
{
    m_projectConfig = config;
    if (!m_project || !isProjectOpen())
        return;
    m_project->setProjectConfig(&config);
    // The settings columns only: the Wi-Fi name (not read at opening) and the note stay.
    const QStringList columns =
        ProjectSchema::columnsExcept(QStringLiteral("Data_Project"), {kNote, QStringLiteral("SSID")});
    bool busy = false, gone = false;
    if (!editFile([&] { return writeColumns(m_db, *m_project, columns); }, &busy, &gone) && !gone)
        warnNotSaved(busy);
}
