#pragma once
// Helpers for the storing tests: uploads made by hand, stand-ins for the GPS panel, the
// note buttons and the message boxes, and a reader of the project file in plain SQL that
// shares nothing with the program's data access.
#include "AppGlobals.h"
#include "DataModel_Index.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "ORVEX_Data.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTreeWidget>
#include <QUuid>
#include <QVariant>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace store {

struct Message {
    MessageSeam::Icon icon;
    QString title;
    QString text;
};

// Records every modal message instead of showing it; installed for its lifetime.
class RecordingSeam : public MessageSeam
{
public:
    RecordingSeam() { m_previous = MessageSeam::install(this); }
    ~RecordingSeam() override { MessageSeam::install(m_previous); }
    void showMessage(Icon icon, QWidget *, const QString &title, const QString &text) override
    {
        messages.append({icon, title, text});
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.title + QLatin1Char('|') + m.text;
        return out;
    }
    QList<Message> messages;

private:
    MessageSeam *m_previous = nullptr;
};

// As RecordingSeam; the first box shown also runs whileShown, as the event loop of a real
// box would let things happen while the crew reads it.
struct ReenteringSeam : RecordingSeam {
    std::function<void()> whileShown;
    void showMessage(Icon icon, QWidget *w, const QString &title, const QString &text) override
    {
        RecordingSeam::showMessage(icon, w, title, text);
        if (whileShown)
            std::exchange(whileShown, nullptr)();
    }
};

class FakeGPS : public GPSMapInterface
{
public:
    bool open = false;
    QPointF fix{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    bool isSourceOpen() const override { return open; }
    QPointF currentLonLat() const override { return fix; }
    void setMarkPos(const QPointF &) override {}
    bool loadHistoricalData(const QDateTime &, const QDateTime &, QVector<QPointF> &) override { return false; }
    void setTrack(const QVector<QPointF> &) override {}
};

class FakeNotes : public NoteBtnsInterface
{
public:
    int pending = 0;
    int taken = 0;  // calls of takeNote
    int takeNote() override
    {
        ++taken;
        return std::exchange(pending, 0);
    }
};

// Publishes the stand-ins for its lifetime.
struct Globals {
    FakeGPS gps;
    FakeNotes notes;
    Globals()
    {
        m_gps = std::exchange(g_GPSMap, &gps);
        m_notes = std::exchange(g_NoteBtns, &notes);
    }
    ~Globals()
    {
        g_GPSMap = m_gps;
        g_NoteBtns = m_notes;
    }

private:
    GPSMapInterface *m_gps;
    NoteBtnsInterface *m_notes;
};

// The controller and the tree connected as the main window connects them.
inline void connectLikeMainWindow(ORVEX_Collector *c, DataModel_Index *t)
{
    QObject::connect(c, &ORVEX_Collector::dataUpload, t, &DataModel_Index::dataUpload);
    QObject::connect(c, &ORVEX_Collector::dataSave, t, &DataModel_Index::dataSave);
    QObject::connect(c, &ORVEX_Collector::deviceConnected, t, &DataModel_Index::setWifiName);
    QObject::connect(t, &DataModel_Index::onSaveOver, c, &ORVEX_Collector::cmdSaveOver);
    QObject::connect(t, &DataModel_Index::stopSounding, c, &ORVEX_Collector::onBtnSampleStop);
}

inline QVector<double> ramp(int n, double start, double step)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = start + step * i;
    return v;
}

constexpr qint64 BaseTime = 1765512345678;  // 2025-12-12, ms since the epoch

// One upload as the controller hands it on: `repeats` records per list, distinct values
// per repeat and channel, channels at or above `receivers` empty.
inline ORVEX_Data makeUpload(int receivers, int repeats, bool continuous, int sampleMode = 0)
{
    ORVEX_Data d;
    d.SampleMode = uint8_t(sampleMode);
    d.ContinueMode = continuous ? 1 : 0;
    d.ParamFs = 62.5f;
    d.ParamPeriod = 128;
    d.ParamRepeat = continuous ? 1 : repeats;
    for (int k = 0; k < repeats; ++k) {
        st_TEMSendData s;
        s.SendFs = 200.0;  // the link's own value: never stored
        s.SampleSendFs = 2000000.0 + k;
        s.SampleOffFs = 1000000.0 + k;
        s.SendData = ramp(64, 10.0 * (k + 1), 0.5);
        s.OffData = ramp(32, -1.0 * (k + 1), 0.25);
        d.SendList.append(s);
        for (int c = 0; c < receivers; ++c) {
            st_RecvData_RXB4470 r;
            r.Type = sampleMode == 1 ? 2 : 1;
            r.SendFs = 62.5;
            r.RecvFs = 625000.0 + c;
            r.TimePos = ramp(20, 100.0, 40.0);
            r.TimeLen = ramp(20, 1.6, 0.8);
            r.RecvData = ramp(20, 1e-3 * (k + 1) + c, -1e-5);
            r.StartTime = BaseTime + 1000 * k + c;
            d.RecvList[size_t(c)].append(r);
        }
    }
    return d;
}

// The 8-byte big-endian doubles of a blob.
inline QByteArray expectedBlob(const QVector<double> &values)
{
    QByteArray out;
    for (double v : values) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToBigEndian(bits, b);
        out.append(b, 8);
    }
    return out;
}

// The project file read with SQL of its own, on a connection of its own.
class FileView
{
public:
    explicit FileView(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~FileView()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    FileView(const FileView &) = delete;
    FileView &operator=(const FileView &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Every value of the first column of a query's rows.
    QVariantList column(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        QVariantList out;
        if (!q.exec())
            return {QStringLiteral("SQL error: ") + q.lastError().text()};
        while (q.next())
            out << q.value(0);
        return out;
    }
    QVariant value(const QString &sql, const QVariantList &binds = {}) const { return column(sql, binds).value(0); }
    int count(const QString &table) const { return value(QStringLiteral("SELECT count(*) FROM ") + table).toInt(); }

    QList<double> lineNames() const
    {
        QList<double> out;
        for (const QVariant &v : column(QStringLiteral("SELECT NAME FROM Data_Line ORDER BY ID")))
            out << v.toDouble();
        return out;
    }
    QList<double> pointNames(double line) const
    {
        QList<double> out;
        for (const QVariant &v : column(QStringLiteral("SELECT p.NAME FROM Data_Point p JOIN Data_Line l ON "
                                                       "p.Data_LineID = l.ID WHERE abs(l.NAME - ?) < 1e-9 ORDER BY p.ID"),
                                        {line}))
            out << v.toDouble();
        return out;
    }
    // Samples of every point of a line, in point order.
    QList<int> samplesPerPoint(double line) const
    {
        QList<int> out;
        for (const QVariant &v :
             column(QStringLiteral("SELECT (SELECT count(*) FROM Data_Sample s WHERE s.Data_PointID = p.ID) FROM "
                                   "Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID WHERE abs(l.NAME - ?) < 1e-9 "
                                   "ORDER BY p.ID"),
                    {line}))
            out << v.toInt();
        return out;
    }
    // Rows that point at no row: must always be 0.
    int orphans() const
    {
        return value(QStringLiteral("SELECT (SELECT count(*) FROM Data_Point WHERE Data_LineID NOT IN "
                                    "(SELECT ID FROM Data_Line)) + (SELECT count(*) FROM Data_Sample WHERE "
                                    "Data_PointID NOT IN (SELECT ID FROM Data_Point))"))
            .toInt();
    }
    QString integrity() const { return value(QStringLiteral("PRAGMA integrity_check")).toString(); }

private:
    QString m_name;
};

// Every item of the tree, one per row, indented by depth.
inline QStringList treeTexts(const QTreeWidget &tree)
{
    QStringList out;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    return out;
}

// Lines, points and samples as the tree holds them in memory.
inline QStringList memoryShape(const DataModel_Index &tree)
{
    QStringList out;
    for (const auto &line : tree.lines()) {
        QString row = QString::number(line->NAME) + QLatin1Char(':');
        for (const auto &point : line->list_Data_Point)
            row += QStringLiteral(" %1/%2x%3").arg(point->NAME).arg(point->TYPE).arg(point->list_Data_Sample.size());
        out << row;
    }
    return out;
}

}  // namespace store
