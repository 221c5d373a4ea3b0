// Opening, creating, upgrading and closing a project file, and building the tree.
#include "DataModel_Index.h"

#include "Data_WorkSet.h"
#include "MessageSeam.h"
#include "NewProjectFile.h"
#include "ProjectTransaction.h"
#include "TreeItems.h"

#include <QDateTime>
#include <QDebug>
#include <cmath>

namespace {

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

}  // namespace

bool DataModel_Index::setHORM(const QString &path)
{
    closeProject();
    m_openedElsewhere = false;
    // A name that holds nothing yet is made a whole project before anything is opened under
    // it; its lock is kept until the tree holds the file's own.
    NewProjectFile newFile(path);
    const NewProjectFile::Result made = newFile.make();
    if (made == NewProjectFile::Failed)
        return false;  // logged by NewProjectFile
    if (!m_db.open(path))
        return false;  // logged by ProjectDb
    // Two copies storing into one file would each show a tree the file does not hold:
    // the second is refused before it reads or writes anything.
    if (m_fileLock.lock(path, false) == FileLock::HeldElsewhere) {
        m_db.close();
        m_openedElsewhere = true;
        qWarning() << "DataModel_Index" << "setHORM" << path << "is open in another copy of the program";
        MessageSeam::warning(this, QStringLiteral("警告"), QStringLiteral("工程文件已在另一个程序中打开"));
        return false;
    }

    QVector<std::shared_ptr<Data_Line>> lines;
    bool created = false;
    Resume resume;
    QSqlError error;
    if (!readProject(&lines, &created, &resume, &error)) {
        // Rolled back: a file refused here is left as it was, byte for byte.
        refuseOnError(error);
        return false;
    }
    created = created || made == NewProjectFile::Made;
    qDebug() << "setHORM" << (created ? "Create Project" : "Exist Project") << fromSeconds(m_project->CreateTime);
    m_projectConfig = m_project->getProjectConfig();
    emit loadProjectConfig(m_projectConfig);
    setProperty("PointNoStep", m_projectConfig.PointNoStep);
    m_lines = lines;
    buildTree(resume);
    m_writer = std::make_unique<StoreWriter>(m_db);
    connect(m_writer.get(), &StoreWriter::outcomesReady, this, &DataModel_Index::scheduleStoreOutcomes);
    return true;
}

bool DataModel_Index::readProject(QVector<std::shared_ptr<Data_Line>> *lines, bool *created, Resume *resume,
                                  QSqlError *error)
{
    // One transaction for the whole opening: the tables and the upgrade of an older file
    // are kept only once the project, its lines, points and samples have all been read,
    // so that nothing is ever written into a file that turns out to be damaged. A project
    // made in a file found empty is written here too, with the journal on disk: a crash
    // within it rolls back to the empty file.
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
    if (!openProjectRow(created, error) || !m_db.fetchLines(lines, m_sortedLoad, error, [this](qint64 rows) { emit openingRows(rows); })
        || !readResume(*lines, resume, error))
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
    // Every sounding handed to the writer goes into this file before it closes, also those
    // handed on while it waits (the repeats the devices sent before their stop, the Wi-Fi
    // name asked for before): none is left to the writer's end, which the window does not show.
    finishAllStoring();
    m_writer.reset();
    m_plannedStores.clear();
    m_appliedSerial = 0;
    m_wifiNameKnown = false;
    // A sounding of this project is over with it: the next upload begins another.
    m_soundingRunning = false;
    m_halt = StoreHalt::None;
    m_pointsLost = m_pointsLostTold = m_lostOfSounding = 0;
    m_lostOf = 0;
    refreshStoreStatus(true);
    // A line matrix still computed from this file stops first; its result is dropped.
    m_lineMatrixJobs.cancelAndWait();
    ++m_projectGeneration;
    m_lastLineRow = -1;
    clear();
    m_lines.clear();
    m_db.close();
    m_fileLock.release();  // after the connections (see FileLock::release)
    // Edits act on the selection; none carries over into another project.
    m_curLine = m_curPoint = m_curSample = -1;
}

bool DataModel_Index::readResume(const QVector<std::shared_ptr<Data_Line>> &lines, Resume *resume, QSqlError *error)
{
    // The most recent point: the greatest ID.
    const Data_Line *recentLine = nullptr;
    const Data_Point *recent = nullptr;
    for (const auto &line : lines)
        for (const auto &point : line->list_Data_Point)
            if (!recent || point->ID > recent->ID) {
                recent = point.get();
                recentLine = line.get();
            }
    if (!recent)
        return true;  // a project of empty lines starts from line 0, at 25 Hz and 500
    resume->lineName = recentLine->NAME;
    resume->lineType = recentLine->TYPE;
    resume->pointBase = recentLine->TYPE == 0 ? recent->NAME : 0.0;
    // The frequency of the recent point's first sample, used or not (0 without samples),
    // and the stacking count summed over the used samples of the first point of its line.
    resume->fs = 0.0;
    if (!recent->list_Data_Sample.isEmpty()) {
        Data_Sample first(recent->list_Data_Sample.first().ID);
        if (!m_db.fetchById(first, {QStringLiteral("SendFs")}, error)) {
            if (!error->isValid())  // listed at the opening, gone now
                *error = QSqlError(QStringLiteral("sample %1 missing").arg(first.ID),
                                   QStringLiteral("database disk image is malformed"), QSqlError::StatementError);
            return false;
        }
        resume->fs = first.SendFs;
    }
    const Data_Point &head = *recentLine->list_Data_Point.first();
    QVector<Data_Sample> used;
    if (!head.list_Data_Sample.isEmpty()
        && !m_db.fetchSamplesOfPoint(head.ID, &used, true, {QStringLiteral("PERIOD")}, error))
        return false;
    resume->period = Data_Point::periodOf(used);
    return true;
}

void DataModel_Index::buildTree(const Resume &resume)
{
    QList<QTreeWidgetItem *> lineItems;
    for (const auto &line : qAsConst(m_lines)) {
        auto *lineItem = new QTreeWidgetItem(QStringList(lineLabel(*line)));
        lineItems.append(lineItem);
        const bool continuous = line->TYPE == 1;
        for (const auto &point : qAsConst(line->list_Data_Point)) {
            if (!continuous && (point->TYPE < 0 || point->TYPE > 2))
                point->TYPE = 0;  // in memory only
            auto *item = new PointItem(lineItem, point.get(),
                                       continuous ? PointItem::ContinuousPoint : PointItem::SinglePoint);
            if (line->TYPE == 0) {
                for (int k = 0; k < point->list_Data_Sample.size(); ++k)
                    new SampleItem(item, k + 1);
            }
        }
    }
    addTopLevelItems(lineItems);

    if (m_lines.isEmpty()) {
        // Numbered as on a line without points, from 0: not on from where the project open
        // before stopped.
        slotLineNoChanged(m_LineNo);
        return;
    }
    setProperty("LineNo", soundingLine(resume.lineName));
    setProperty("PointNo", resume.pointBase + m_projectConfig.PointNoStep);
    emit onLoad_Param(resume.fs, resume.period, resume.lineType);
    slotLineNoChanged(m_LineNo);
}
