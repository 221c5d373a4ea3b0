// Opening, creating, upgrading and closing a project file, and building the tree.
#include "DataModel_Index.h"

#include "Data_WorkSet.h"
#include "MessageSeam.h"
#include "ProjectTransaction.h"

#include <QDateTime>
#include <QDebug>
#include <cmath>

namespace {

const QString kPointTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");
const QString kTooltipTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
// The further receiver channels of a sounding are stored as lines numbered
// line + 10000 x channel.
constexpr double kChannelLineStep = 10000.0;

QDateTime fromSeconds(double seconds)
{
    // Far outside any real date (or not a number) shows as a null time.
    if (!(std::fabs(seconds) < 1e15))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(qint64(seconds));
}

// The sounding line of a stored line name: channel lines map back to the line they
// were measured with; exactly 10000 stays 10000. The remainder is taken in one step, so
// that it ends for any name, however large.
double soundingLine(double name)
{
    if (!(name > kChannelLineStep) || std::isinf(name))
        return name;
    const double rest = std::fmod(name, kChannelLineStep);
    return rest > 0.0 ? rest : kChannelLineStep;
}

QString lineLabel(const Data_Line &line)
{
    return QStringLiteral("%1 (%2点)").arg(QString::number(line.NAME, 'g', 6)).arg(line.list_Data_Point.size());
}

}  // namespace

bool DataModel_Index::setHORM(const QString &path)
{
    closeProject();
    if (!m_db.open(path))
        return false;  // logged by ProjectDb

    QVector<std::shared_ptr<Data_Line>> lines;
    bool created = false;
    QSqlError error;
    if (!readProject(&lines, &created, &error)) {
        // Rolled back: a file refused here is left as it was, byte for byte.
        refuseOnError(error);
        return false;
    }
    qDebug() << "setHORM" << (created ? "Create Project" : "Exist Project") << fromSeconds(m_project->CreateTime);
    m_projectConfig = m_project->getProjectConfig();
    emit loadProjectConfig(m_projectConfig);
    setProperty("PointNoStep", m_projectConfig.PointNoStep);
    m_lines = lines;
    buildTree();
    m_writer = std::make_unique<StoreWriter>(m_db);
    connect(m_writer.get(), &StoreWriter::outcomesReady, this, &DataModel_Index::scheduleStoreOutcomes);
    return true;
}

bool DataModel_Index::readProject(QVector<std::shared_ptr<Data_Line>> *lines, bool *created, QSqlError *error)
{
    // One transaction for the whole opening: the tables and the upgrade of an older file
    // are kept only once the project, its lines, points and samples have all been read,
    // so that nothing is ever written into a file that turns out to be damaged.
    ProjectTransaction transaction(m_db.database());
    if (!transaction.began()) {
        *error = m_db.database().lastError();
        return false;
    }
    // A damaged file, or one that is no database at all, fails here first.
    *error = m_db.createTables();
    if (ProjectDb::isDamagedFile(*error))
        return false;
    // Other failures of the upgrade leave the file usable as it is; a damaged table is
    // often found only here, by the index built over it.
    if (!m_db.upgrade(error) && ProjectDb::isDamagedFile(*error))
        return false;
    *error = QSqlError();
    // Without its lines the tree would look empty and new soundings would store second
    // copies of lines the file has: the opening fails instead.
    if (!openProjectRow(created, error) || !m_db.fetchLines(lines, m_sortedLoad, error))
        return false;  // logged by ProjectDb
    if (!transaction.commit()) {
        *error = m_db.database().lastError();
        return false;  // logged by ProjectTransaction
    }
    return true;
}

void DataModel_Index::refuseDamagedFile()
{
    closeProject();
    MessageSeam::warning(this, QStringLiteral("警告"), QStringLiteral("工程文件损坏"));
}

void DataModel_Index::refuseOnError(const QSqlError &error)
{
    if (ProjectDb::isDamagedFile(error))
        refuseDamagedFile();
    else
        closeProject();
}

void DataModel_Index::updateDatabase() { m_db.upgrade(); }

bool DataModel_Index::openProjectRow(bool *created, QSqlError *error)
{
    auto project = std::make_shared<Data_Project>();
    project->ID = 1;
    // SSID is not read: it stays empty in memory until the device link reports one.
    *created = !m_db.fetchById(
        *project, ProjectSchema::columnsExcept(QStringLiteral("Data_Project"), {QStringLiteral("SSID")}), error);
    if (*created && error->type() != QSqlError::NoError) {
        // The row could not be read (as opposed to: there is none): writing a second
        // project into the file would only hide the fault.
        return false;
    }
    if (*created) {
        Data_WorkSet workSet;
        if (!m_db.insert(*project) || !m_db.insert(workSet))
            return false;  // logged by ProjectDb; the opening's transaction rolls back
    }
    m_project = project;
    return true;
}

void DataModel_Index::closeProject()
{
    // Every sounding handed to the writer goes into this file before it closes.
    finishStoring();
    m_writer.reset();
    m_plannedStores.clear();
    m_appliedSerial = 0;
    // A line matrix still computed from this file stops first; its result is dropped.
    m_lineMatrixJobs.cancelAndWait();
    ++m_projectGeneration;
    m_lastLineRow = -1;
    clear();
    m_lines.clear();
    m_db.close();
    // Edits act on the selection; none carries over into another project.
    m_curLine = m_curPoint = m_curSample = -1;
}

QTreeWidgetItem *DataModel_Index::addPointItem(QTreeWidgetItem *lineItem, const Data_Line &line, Data_Point &point)
{
    const bool continuous = line.TYPE == 1;
    // One read of the first sample's time serves label and tooltip.
    const QDateTime start = point.list_Data_Sample.isEmpty() ? QDateTime() : point.GetStartTime(m_db);

    QString label;
    if (continuous) {
        label = start.isNull() ? QString() : start.toString(kPointTimeFormat);
    } else {
        const double whole = std::trunc(point.NAME);
        // + 0.0 turns -0 into 0.
        label = std::fabs(point.NAME - whole) < 0.09 ? QString::number(whole + 0.0, 'f', 0)
                                                      : QString::number(point.NAME, 'f', 1);
        if (point.TYPE < 0 || point.TYPE > 2)
            point.TYPE = 0;  // in memory only
        if (point.TYPE == 1)
            label += QStringLiteral("(自检)");
    }
    auto *item = new QTreeWidgetItem(lineItem, QStringList(label));
    if (!point.list_Data_Sample.isEmpty())
        item->setToolTip(0, continuous ? point.NOTE
                                       : start.toString(kTooltipTimeFormat) + QLatin1Char(' ') + point.NOTE);
    if (line.TYPE == 0) {
        for (int k = 0; k < point.list_Data_Sample.size(); ++k)
            new QTreeWidgetItem(item, QStringList(QString::number(k + 1)));
    }
    return item;
}

void DataModel_Index::buildTree()
{
    QList<QTreeWidgetItem *> lineItems;
    const Data_Line *recentLine = nullptr;
    Data_Point *recent = nullptr;
    for (const auto &line : qAsConst(m_lines)) {
        auto *lineItem = new QTreeWidgetItem(QStringList(lineLabel(*line)));
        lineItems.append(lineItem);
        for (const auto &point : qAsConst(line->list_Data_Point)) {
            addPointItem(lineItem, *line, *point);
            if (!recent || point->ID > recent->ID) {
                recent = point.get();
                recentLine = line.get();
            }
        }
    }
    addTopLevelItems(lineItems);

    if (m_lines.isEmpty()) {
        emit isNewLineChanged(true);
        return;
    }
    // Where the last sounding left off; a project of empty lines starts from line 0.
    double lineName = 0.0;
    int lineType = 0;
    double fs = 25.0;
    int period = 500;
    double pointBase = 0.0;
    if (recent) {
        lineName = recentLine->NAME;
        lineType = recentLine->TYPE;
        fs = recent->GetSendFs(m_db);
        period = recentLine->list_Data_Point.first()->GetPeriod(m_db);
        pointBase = lineType == 0 ? recent->NAME : 0.0;
    }
    setProperty("LineNo", soundingLine(lineName));
    setProperty("PointNo", pointBase + m_projectConfig.PointNoStep);
    emit onLoad_Param(fs, period, lineType);
    slotLineNoChanged(m_LineNo);
}
