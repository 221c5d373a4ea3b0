// The operator's actions on the project file from the window's thread (a selection, an edit,
// the USF export) beside the storing thread. The writer's commit keeps them out of the file
// while it writes and syncs it, and on a stalled disk that lasts as long as the stall: a wait
// for it inside a read would be SQLite's busy handler, in which the window shows nothing.
// So an action looks first and waits for the writer where the event loop may run, and shows
// it, as every wait of the window for the storing thread does.
#include "DataModel_Index.h"

#include "InputDrop.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// How often the wait looks whether the writer is through, and how often it says that it
// goes on.
constexpr int LookMs = 10;
constexpr int SayMs = 50;

}  // namespace

DataModel_Index::FileWait DataModel_Index::waitForWriter(bool writes, int limitMs)
{
    FileTurns &turns = m_db.turns();
    QElapsedTimer waited;
    waited.start();
    // A commit on a disk that keeps up is over in a moment: that is not worth a busy pointer.
    if (!m_writer || turns.waitWhileKeptOut(writes, qMin(limitMs, StoreBlindWaitMs)))
        return FileWait::Free;

    // What the operator does meanwhile is thrown away: held, it would act on what the window
    // shows once the action has run.
    const InputDrop drop;
    const StoreWriter *writer = m_writer.get();
    const quint64 generation = m_projectGeneration;
    qWarning() << "DataModel_Index" << "waitForWriter" << (writes ? "an edit" : "a read") << "waits for the storing"
               << (writes ? "thread's transaction" : "thread's commit") << "( at most" << limitMs << "ms )";
    emit commitWait();
    FileWait result = FileWait::PastLimit;
    QEventLoop loop;
    qint64 saidMs = waited.elapsed();
    const auto look = [&] {
        if (generation != m_projectGeneration || m_writer.get() != writer) {
            result = FileWait::Gone;
            loop.quit();
        } else if (!turns.keepsOut(writes)) {
            result = FileWait::Free;
            loop.quit();
        } else if (waited.elapsed() >= limitMs) {
            loop.quit();
        } else if (waited.elapsed() - saidMs >= SayMs) {
            saidMs = waited.elapsed();
            emit commitWait();
        }
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, &loop, look);
    tick.start(LookMs);
    loop.exec();
    emit storeWaitOver();
    qDebug() << "DataModel_Index" << "waitForWriter" << "waited" << waited.elapsed() << "ms:"
             << (result == FileWait::Free ? "through" : result == FileWait::Gone ? "project closed" : "still held")
             << ";" << drop.dropped() << "input events dropped";
    return result;
}

DataModel_Index::FileAction::FileAction(DataModel_Index &tree, FileUse use)
    : m_tree(tree)
    , m_generation(tree.m_projectGeneration)
    , m_writes(use == FileUse::Write)
    , m_limitMs(tree.fileWaitMs())
{
    FileTurns::Waited waited = FileTurns::Waited::Not;
    // Inside another action (its statements may be running) there is no waiting in view:
    // the outer one has done it.
    if (!FileTurns::inAction()) {
        waited = FileTurns::Waited::InView;
        if (use != FileUse::ReadAtLength && look() == FileWait::PastLimit)
            waited = FileTurns::Waited::PastLimit;
    }
    m_wait.emplace(tree.m_db, m_limitMs, waited);
}

DataModel_Index::FileAction::~FileAction()
{
    m_wait.reset();
    wantNoMore();
}

DataModel_Index::FileWait DataModel_Index::FileAction::look()
{
    // Wanted first, then looked at: see FileTurns::writerTakes.
    if (!m_wants)
        m_wants = m_tree.m_db.turns().actionWants(m_writes);
    return m_tree.waitForWriter(m_writes, m_limitMs);
}

void DataModel_Index::FileAction::wantNoMore()
{
    if (m_wants)
        m_tree.m_db.turns().actionDone();
    m_wants = false;
}

bool DataModel_Index::FileAction::projectStays() const
{
    return m_generation == m_tree.m_projectGeneration && m_tree.isProjectOpen();
}

DataModel_Index::FileWait DataModel_Index::FileAction::beforeStatement()
{
    if (!projectStays())
        return FileWait::Gone;
    if (metBusy())
        return FileWait::PastLimit;  // it has waited once: the rest meets the held file at once
    const FileWait wait = look();
    if (wait == FileWait::PastLimit)
        FileTurns::markActionBusy();
    return wait;
}

void DataModel_Index::FileAction::statementBegun() { wantNoMore(); }

bool DataModel_Index::editFile(const std::function<bool()> &edit, bool *busy, bool *gone)
{
    const FileAction action(*this, FileUse::Write);
    *gone = !action.projectStays();
    *busy = false;
    if (*gone) {
        qDebug() << "DataModel_Index" << "editFile" << "the project was closed during the wait: nothing edited";
        return false;
    }
    const bool written = edit();
    *busy = action.metBusy();
    return written;
}
