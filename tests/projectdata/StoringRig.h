#pragma once
// A project tree on a new file for the storing suites, the warnings they expect, the log
// the writer's thread leaves, and towed repeats made by hand.
#include "DataModel_Index.h"
#include "StoreFixture.h"

#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <memory>

namespace store {

// The Wi-Fi name that setWifiName asked of the system (on a pool thread) has come back and
// been handled: handed to the writer, found held already, or dropped.
inline bool wifiNameHandled(int ms = 5000)
{
    if (!QThreadPool::globalInstance()->waitForDone(ms))
        return false;
    QCoreApplication::processEvents();  // the answer, posted to the window's thread
    return true;
}

inline const QString StoreFailed = QStringLiteral("警告|数据添加失败,可能是工程文件损坏");
// A towed repeat the file refused: the sounding is stopped for it.
inline const QString TowedStoreFailed = QStringLiteral("警告|数据添加失败,可能是工程文件损坏,采集已停止");
inline const QString Uneven = QStringLiteral("警告|采集数据不完整,本测点未保存");
inline const QString NoProject = QStringLiteral("警告|未打开工程,数据未保存");

// A project tree on a new file, with what it emits recorded.
struct TreeRig {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DataModel_Index> tree;
    QList<bool> newLine;
    int saveOvers = 0;

    TreeRig()
        : path(dir.filePath(QStringLiteral("project.orvex")))
    {
        tree = std::make_unique<DataModel_Index>();
        QObject::connect(tree.get(), &DataModel_Index::isNewLineChanged, [this](bool b) { newLine << b; });
        QObject::connect(tree.get(), &DataModel_Index::onSaveOver, [this] { ++saveOvers; });
    }
    bool open() { return tree->setHORM(path); }
    void at(double line, double point)
    {
        tree->setProperty("LineNo", line);
        tree->setProperty("PointNo", point);
    }
    // Stores and waits until the sounding is written and shown.
    void store(const ORVEX_Data &upload)
    {
        tree->dataUpload(upload);
        tree->dataSave(true);
        tree->finishStoring();
    }
    // A trigger in the file that refuses the samples of channel lines 20000 and above: the
    // third channel of an ordinary line number fails, the first two would go in.
    void failThirdChannel(bool on)
    {
        FileView file(path);
        QSqlQuery q(file.db());
        QVERIFY2(q.exec(on ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Sample WHEN (SELECT l.NAME "
                                            "FROM Data_Line l JOIN Data_Point p ON p.Data_LineID = l.ID WHERE p.ID = "
                                            "NEW.Data_PointID) >= 20000 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                           : QStringLiteral("DROP TRIGGER refuse")),
                 qPrintable(q.lastError().text()));
    }
    // The same file opened by a second tree: what a restart would show.
    QStringList reopenedTexts()
    {
        DataModel_Index other;
        return other.setHORM(path) ? treeTexts(other) : QStringList{QStringLiteral("reopen failed")};
    }
};

// Another program reading the file: it holds its read lock until let go, and a writer's
// commit waits for it.
class HeldRead
{
public:
    explicit HeldRead(const QString &path)
        : m_file(path)
        , m_query(m_file.db())
    {
        m_held = m_query.exec(QStringLiteral("BEGIN")) && m_query.exec(QStringLiteral("SELECT count(*) FROM Data_Sample"))
                 && m_query.next();
    }
    bool held() const { return m_held; }
    void letGo()
    {
        m_query.finish();
        m_file.db().rollback();
        m_held = false;
    }
    ~HeldRead()
    {
        if (m_held)
            letGo();
    }

private:
    FileView m_file;
    QSqlQuery m_query;
    bool m_held = false;
};

inline ORVEX_Data continuousUpload(int receivers, int index, int sampleMode = 0)
{
    ORVEX_Data d = makeUpload(receivers, 1, true, sampleMode);
    for (auto &list : d.RecvList)
        for (auto &r : list)
            r.StartTime = BaseTime + 10 * index;
    return d;
}

// The log of every thread, kept while it lives; its debug lines are kept, not shown.
class KeptLog
{
public:
    KeptLog()
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.clear();
        }
        s_previous = qInstallMessageHandler(&keep);
    }
    ~KeptLog() { qInstallMessageHandler(s_previous); }
    KeptLog(const KeptLog &) = delete;
    KeptLog &operator=(const KeptLog &) = delete;

    // Whether a line holds part.
    static bool any(const QString &part)
    {
        QMutexLocker lock(&s_mutex);
        for (const auto &line : qAsConst(s_lines))
            if (line.second.contains(part))
                return true;
        return false;
    }
    // The warnings that begin with prefix.
    static int warnings(const QString &prefix)
    {
        QMutexLocker lock(&s_mutex);
        int count = 0;
        for (const auto &line : qAsConst(s_lines))
            count += line.first == QtWarningMsg && line.second.startsWith(prefix) ? 1 : 0;
        return count;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.append({type, text});
        }
        if (type != QtDebugMsg)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QList<QPair<QtMsgType, QString>> s_lines;
};

}  // namespace store
