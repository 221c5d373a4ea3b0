// Exports of the open project into a caller's text stream: the used soundings in the
// Universal Sounding Format, and the plain-text exports of data, notes and point times.
#include "DataModel_Index.h"

#include "LineSamples.h"
#include "LocalTimes.h"
#include "MessageSeam.h"
#include "UsfWriter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTextStream>

namespace {

const QString kLineTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
// The USF export's progress within a line, at most this often: a progress dialog draws
// less often, and the line's statement lets the file go before each.
constexpr qint64 kProgressEveryMs = 50;

// A used point with samples that is not a self-check: its decay is an earth response.
bool isUsfSounding(const Data_Point &point)
{
    return point.USE != 0 && point.GetSampleSize() > 0 && point.TYPE != 1;
}

// Whether the soundings of a line come in ascending point ID, the order in which a single
// statement reads the samples of the whole line.
bool inStoredOrder(const QVector<std::shared_ptr<Data_Point>> &points)
{
    int previous = 0;
    bool first = true;
    for (const auto &point : points) {
        if (!isUsfSounding(*point))
            continue;
        if (!first && point->ID <= previous)
            return false;
        previous = point->ID;
        first = false;
    }
    return true;
}

// An item right-aligned in a field of width characters; then the stream's formatting
// options are reset.
template <class T>
void writeRight(QTextStream &out, int width, const T &item)
{
    out.setFieldWidth(width);
    out.setFieldAlignment(QTextStream::AlignRight);
    out << item;
    out.reset();
}

const char *const kTab = "\t";
const char *const kTab2 = "\t\t";

}  // namespace

void DataModel_Index::onExportData_USF(QTextStream &out)
{
    out.reset();
    // Soundings stored a moment ago may still be on their way to the file: they belong in
    // the export the operator asked for after them.
    finishStoring();
    // The soundings are chosen now, as the header counts them: the window is served while
    // the file is written, and what is stored meanwhile stays out of this export. The lists
    // are copies, as a receiver of the progress signals may close the project.
    struct UsfLine {
        std::shared_ptr<Data_Line> line;
        QVector<std::shared_ptr<Data_Point>> points;  // all of the line's, by place
        QVector<int> soundings;                       // the places of those written
    };
    QVector<UsfLine> usfLines;
    int total = 0;
    for (const auto &line : qAsConst(m_lines)) {
        if (line->USE == 0)
            continue;
        UsfLine usf{line, line->list_Data_Point, {}};
        for (int i = 0; i < usf.points.size(); ++i)
            if (isUsfSounding(*usf.points[i]))
                usf.soundings << i;
        total += usf.soundings.size();
        usfLines << usf;
    }
    UsfWriter::writeHeader(out, total);

    // A failure is reported once the line's statement has ended: the message box lets a
    // store run meanwhile, which needs the file free.
    const auto warnAtEnd = qScopeGuard([this] { warnIfUnreadable(); });
    // One action on the file: a file held by the writer (a commit on a stalled disk) is
    // waited for, in view, before each statement, briefly while a sounding runs; once it is
    // waited for in vain, the export is told as busy, not damaged. Ends before the message
    // above is shown.
    int done = 0;
    FileAction action(*this, FileUse::ReadAtLength);
    // A project closed while the export waited for the writer: the export is not whole.
    const auto closed = [&] {
        qWarning() << "DataModel_Index" << "onExportData_USF" << "project closed during the export after" << done
                   << "of" << total << "soundings";
        out.setStatus(QTextStream::WriteFailed);
        return false;
    };
    LocalTimes localTimes;
    UsfWriter::NumberTexts numberTexts;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // The soundings of a used line; false when one of them cannot be read or the stream
    // can no longer be written (a full disk: the rest would be read for nothing). Each
    // sample is read once and kept only while its sounding is written; a line whose
    // soundings are listed in stored order (a towed line always is) is read by one
    // statement, the others point by point.
    const auto writeLine = [&](const UsfLine &usf) {
        const Data_Line &line = *usf.line;
        // No read transaction around the line: while the file is read, a commit of the
        // storing thread waits, and a long line would hold a towed sounding's storing up for
        // seconds. The line's statement lets commits in between its batches of points. Before
        // a statement begins (the line's, again after each of its pauses, or a point's read
        // apart), while none of the export's keeps the writer's commit out, the writer is
        // waited for.
        const bool oneStatement = inStoredOrder(usf.points);
        std::unique_ptr<LineSamples> stream;
        for (const int i : usf.soundings) {
            Data_Point &point = *usf.points[i];
            if ((!stream || stream->paused()) && action.beforeStatement() == FileWait::Gone)
                return closed();
            if (oneStatement && !stream)
                stream = std::make_unique<LineSamples>(m_db, line.ID, ProjectDb::sampleDecayColumns());
            st_PointSounding read;
            if (!stream) {
                read = point.GetSounding(m_db, m_divI, &localTimes);
            } else {
                QVector<Data_Sample> used;
                read.ok = stream->next(point.ID, &used);
                // The decay may read the point's first sample apart once the line's statement
                // has let the file go.
                if (read.ok && stream->paused() && action.beforeStatement() == FileWait::Gone)
                    return closed();
                if (read.ok)
                    read = point.soundingOf(m_db, used, m_divI, &localTimes);
            }
            action.statementBegun();
            if (!read.ok) {
                stopExport(out, "onExportData_USF", point);
                return false;
            }
            UsfSounding sounding;
            sounding.current = read.sendI;
            sounding.offTime = read.offTime;
            sounding.start = read.start;
            sounding.frequency = read.sendFs;
            sounding.values = read.data;
            sounding.times = read.pos;
            sounding.rsd = read.rsd;
            qDebug() << "DataModel_Index" << "onExportData_USF" << sounding.values.size() << sounding.times.size()
                     << sounding.rsd.size();
            sounding.lineName = line.NAME;
            // A continuous line's points are numbered by their place in the line.
            sounding.location = line.TYPE == 1 ? double(i) : point.NAME;
            sounding.number = ++done;
            UsfWriter::writeSounding(out, sounding, &numberTexts);
            if (!writable(out, done, total))
                return false;
            if (sinceProgress.elapsed() >= kProgressEveryMs) {
                // A receiver may run the event loop, and what runs there may wait for the
                // storing thread, whose commit would wait for the line's statement.
                if (stream)
                    stream->pause();
                emit exportingSoundings(done, total);
                sinceProgress.start();
            }
        }
        return true;
    };
    for (const UsfLine &usf : qAsConst(usfLines)) {
        if (!writeLine(usf))
            return;
        out.flush();  // what the progress counts is in the file
        if (!writable(out, done, total))
            return;
        emit onExport(done, total);
        if (!isProjectOpen()) {
            closed();  // not the whole project
            return;
        }
    }
    out.flush();
}

bool DataModel_Index::writable(const QTextStream &out, int done, int total)
{
    if (out.status() == QTextStream::Ok)
        return true;
    // The stream keeps its failed state for the caller, who keeps no file.
    qWarning() << "DataModel_Index" << "writable" << "the export's file cannot be written, stopped after" << done
               << "of" << total << "soundings";
    return false;
}

void DataModel_Index::stopExport(QTextStream &out, const char *function, const Data_Point &point)
{
    reportUnreadable(function, point);
    // A file missing soundings must not pass for a complete export: the caller sees the
    // data could not be read (the damage is reported here) and keeps no file.
    out.setStatus(QTextStream::ReadCorruptData);
}

void DataModel_Index::onExportData(QTextStream &out, int exportType, int exportDep)
{
    Q_UNUSED(exportType)
    if (!m_dataCalc)
        return;
    finishStoring();  // as for the USF export
    const auto warnAtEnd = qScopeGuard([this] { warnIfUnreadable(); });
    int total = 0;
    for (const auto &line : qAsConst(m_lines)) {
        if (line->USE == 0)
            continue;
        if (exportDep == 0) {
            total += line->list_Data_Point.size();
            continue;
        }
        for (const auto &point : qAsConst(line->list_Data_Point))
            total += point->USE != 0 ? point->GetSampleSize() : 0;
    }

    const st_ProjectConfig &config = m_projectConfig;
    const auto writeCoil = [&out, &config] {
        out << kTab2 << "ARRAY : " << "Central Loop TEM" << Qt::endl;
        out << kTab2 << "SendCoil_Len : " << config.SendCoil_Len << Qt::endl;
        out << kTab2 << "SendCoil_Width : " << config.SendCoil_Width << Qt::endl;
        out << kTab2 << "SendCoil_Turns : " << config.SendCoil_Turns << Qt::endl;
        out << kTab2 << "RecvCoil_Size : " << config.RecvCoil_Size << Qt::endl;
    };

    // exportDep 1: every sample in full; 0: the mean decay and the stored rates of the
    // first sample (a point without samples has none).
    const auto readPoint = [this, exportDep](Data_Point &point, QVector<Data_Sample> *samples, QVector<double> *values,
                                             QVector<double> *times, double *sendFs, double *recvFs) {
        if (exportDep == 1)
            return point.readSamples(m_db, samples, false);
        if (exportDep != 0)
            return true;
        if (!point.GetRecvData(m_db, values, times, m_divI))
            return false;
        if (point.GetSampleSize() == 0)
            return true;
        Data_Sample first(point.list_Data_Sample.first().ID);
        if (!m_db.fetchById(first, {QStringLiteral("SendFs"), QStringLiteral("RecvFs")}))
            return false;
        *sendFs = first.SendFs;
        *recvFs = first.RecvFs;
        return true;
    };

    const auto lines = m_lines;  // a receiver of the progress signal may close the project
    int done = 0;
    for (const auto &line : lines) {
        if (line->USE == 0)
            continue;
        out << "Line : " << line->NAME << Qt::endl;
        if (!line->NOTE.isEmpty())
            out << "Line Note : " << line->NOTE << Qt::endl;
        out << "Line Use : " << line->USE << Qt::endl;
        out << "Point Number : " << line->list_Data_Point.size() << Qt::endl;
        const auto points = line->list_Data_Point;
        for (const auto &point : points) {
            if (point->USE == 0)
                continue;
            if (point->TYPE > 2)
                point->TYPE = 0;  // in memory only
            if (point->TYPE != 0)
                continue;  // self-check and the like carry no sounding
            // All of the point is read before a line of it is written.
            QVector<Data_Sample> samples;   // exportDep 1
            QVector<double> values, times;  // exportDep 0: the mean decay
            double sendFs = 0.0, recvFs = 0.0;
            if (!readPoint(*point, &samples, &values, &times, &sendFs, &recvFs))
                return stopExport(out, "onExportData", *point);
            out << kTab << "Point : " << point->NAME << Qt::endl;
            if (!point->NOTE.isEmpty())
                out << kTab << "Point Note : " << point->NOTE << Qt::endl;
            out << kTab << "Point Use : " << point->USE << Qt::endl;
            out << kTab << "Sample Number : " << point->GetSampleSize() << Qt::endl;

            if (exportDep == 1) {
                for (int k = 0; k < samples.size(); ++k) {
                    const Data_Sample &sample = samples[k];
                    if (sample.USE == 0)
                        continue;
                    out << kTab2 << "Sample : " << k << Qt::endl;
                    out << kTab2 << "Send Fs : " << sample.SendFs << "Hz" << Qt::endl;
                    out << kTab2 << "Send I : " << sample.GetSendI() << "A" << Qt::endl;
                    out << kTab2 << "Send Off Time : " << sample.GetOffTime() << "us" << Qt::endl;
                    out << kTab2 << "Sample Fs : " << sample.RecvFs << "Hz" << Qt::endl;
                    if (!sample.NOTE.isEmpty())
                        out << kTab2 << "Sample Note : " << sample.NOTE << Qt::endl;
                    out << kTab2 << "Data Type : " << sample.TYPE << Qt::endl;
                    out << kTab2 << "Data Use : " << sample.USE << Qt::endl;
                    writeCoil();
                    out << Qt::endl;

                    QVector<double> values, times;
                    sample.GetRecvData(&values, &times, 0, m_divI);
                    out << kTab2 << (sample.TYPE == 0 ? "RAW Data : " : "Data : ") << values.size() << Qt::endl;
                    out << kTab;
                    writeRight(out, 10, "No");
                    out << kTab;
                    writeRight(out, 10, "TimePos");
                    out << kTab;
                    writeRight(out, 10, "Data");
                    out << Qt::endl;
                    for (int j = 0; j < values.size(); ++j) {
                        out << kTab;
                        writeRight(out, 10, j);
                        out << kTab;
                        writeRight(out, 10, times.value(j));
                        out << kTab;
                        writeRight(out, 10, values[j]);
                        out << Qt::endl;
                    }
                    out << Qt::endl;
                    emit onExport(++done, total);
                }
            } else if (exportDep == 0) {
                writeCoil();
                out << kTab2 << "Send Fs : " << sendFs << " ;" << kTab << "Sample Fs : " << recvFs << Qt::endl;
                out << kTab2;
                writeRight(out, 20, "Time(us)");
                out << kTab2;
                writeRight(out, 20, "VOLTAGE(v)");
                out << Qt::endl;
                for (int j = 0; j < values.size(); ++j) {
                    out << kTab2;
                    writeRight(out, 20, times.value(j));
                    out << "," << kTab2;
                    writeRight(out, 20, values[j]);
                    out << Qt::endl;
                }
                emit onExport(++done, total);
            }
        }
        out << Qt::endl;
    }
}

void DataModel_Index::onExportLog(QTextStream &out)
{
    finishStoring();  // as for the USF export
    const auto warnAtEnd = qScopeGuard([this] { warnIfUnreadable(); });
    for (const auto &line : qAsConst(m_lines)) {
        if (line->USE == 0)
            continue;
        out << "LINE " << line->NAME << " : " << line->NOTE << Qt::endl;
        for (const auto &point : qAsConst(line->list_Data_Point)) {
            if (point->USE == 0)
                continue;
            // The samples' flags and notes as stored: memory holds neither.
            QVector<Data_Sample> samples;
            if (point->GetSampleSize() > 0
                && !m_db.fetchSamplesOfPoint(point->ID, &samples, false, {QStringLiteral("USE"), QStringLiteral("NOTE")}))
                return stopExport(out, "onExportLog", *point);
            out << "|---" << "POINT " << point->NAME << " : " << point->NOTE << Qt::endl;
            for (int k = 0; k < samples.size(); ++k) {
                if (samples[k].USE == 0)
                    continue;
                out << "    " << "|---" << "SAMPLE " << k << " : " << samples[k].NOTE << Qt::endl;
            }
        }
        out << Qt::endl;
    }
}

void DataModel_Index::onExportPointTime(QTextStream &out)
{
    finishStoring();  // as for the USF export
    LocalTimes localTimes;
    for (const auto &line : qAsConst(m_lines)) {
        if (line->USE == 0)
            continue;
        out << "LINE : " << line->NAME << Qt::endl;
        for (const auto &point : qAsConst(line->list_Data_Point)) {
            if (point->USE == 0)
                continue;
            const QDateTime start = point->list_Data_Sample.isEmpty()
                                        ? QDateTime()
                                        : localTimes.at(point->list_Data_Sample.first().StartTime);
            out << "    " << point->NAME << " , " << start.toString(kLineTimeFormat) << Qt::endl;
        }
        out << Qt::endl;
    }
}
