#pragma once
// How the connections of one project file take turns with its writer.
//
// SQLite lets one connection write at a time and keeps readers out while a commit syncs
// the disk. Its own busy wait backs off to sleeps of up to 100 ms, so a connection that
// waits beside a writer committing back to back (a towed sounding on a slow disk) keeps
// missing the short gaps between commits and fails after its timeout: a selection or an
// edit then reads as a damaged file. Here a waiting connection looks again every 0.1 ms
// and says that it waits, and the writer steps aside between two of its transactions
// while someone does; a reader or an edit waits about one commit.
//
// That wait is SQLite's busy handler, set on the handle that Qt's driver made. It is set
// only when the driver provably runs on the SQLite this program links: a driver built
// with a copy of its own (Qt's own binaries, a default Qt build) must never see a call of
// ours on its handle. With such a driver the connections wait with the driver's own busy
// timeout instead, and the writer, which cannot hear them waiting, steps aside on a timer
// while another connection has lately asked for the file.
#include <QSqlDatabase>
#include <atomic>

class QSqlDriver;
class QSqlError;

class FileTurns
{
public:
    enum Role {
        // Gives up after 5 s, as SQLite's own wait in Qt did; within an action of the
        // operator's (beginAction) after the action's limit, and once only.
        Other,
        // Waits up to 30 s (limitWriterWait in tests): a store that gives up is a sounding
        // lost. A commit held up that long is tried again (StoreWriter::BusyCommitTries).
        Writer,
    };
    enum class Way {
        Handler,        // our busy handler: the driver uses the SQLite we link
        DriverTimeout,  // the driver's own busy timeout, the writer stepping aside on a timer
    };
    static constexpr int OtherLimitMs = 5000;
    static constexpr int WriterLimitMs = 30000;
    // With the driver's timeout, how long the writer hears of another connection asking.
    static constexpr int WantedForMs = 500;

    // Before the connection opens: decides the way (see way()) and, for the driver's own
    // timeout, sets it for the role.
    void prepare(QSqlDatabase &db, Role role);
    // After it opened: replaces the connection's busy wait with this one's when that is the
    // way; false (logged) when the connection is not an open SQLite one.
    bool install(const QSqlDatabase &db, Role role);
    // Another connection than the writer's is about to use the file.
    void wanted();
    // For the writer, before its next transaction: lets the others in (see above).
    void giveWay();

    // One action of the operator's on the calling thread (a selection, an edit; see
    // ProjectDb::ActionWait): while it runs, a wait of another connection than the writer's
    // lasts at most limitMs, and once one wait has been given up the rest of the action
    // meets the held file at once, so that the action as a whole waits once. Nested actions
    // are the outer one's.
    static void beginAction(int limitMs);
    static void endAction();
    static bool inAction();
    // Whether the action under way has met the file held by another connection.
    static bool actionMetBusy();
    // A failed statement: one that met the held file counts as such for the action.
    static void noteFailure(const QSqlError &error);
    // Whether an error tells that another connection held the file (not that it is damaged).
    static bool isBusy(const QSqlError &error);
    // With the driver's own timeout, true once in an action that has met the held file: the
    // caller sets the connection's timeout to nothing for the rest of it.
    bool cutDriverWait() const;
    bool usesDriverTimeout() const { return m_way.load() == Way::DriverTimeout; }

    // The way of this process, found once from the driver (Qt loads it once) and logged.
    static Way way(const QSqlDriver *driver);
    // Tests: the way of connections prepared from now on; detect() goes back to finding it.
    static void force(Way way);
    static void detect();
    // Tests: how long the writer waits for the file (0: WriterLimitMs again): at its next
    // wait with our busy handler, on connections prepared from now on with the driver's
    // timeout.
    static void limitWriterWait(int ms);
    // Whether the library that holds the address resolves the symbol to that function.
    static bool libraryResolves(const void *inLibrary, const char *symbol, const void *function);

private:
    // WriterLimitMs, or what limitWriterWait set.
    static int writerLimitMs();
    static int onBusy(void *turns, int count);
    static int onBusyWriter(void *turns, int count);
    void stepAsideOnTimer();

    std::atomic<Way> m_way{Way::Handler};
    std::atomic<bool> m_waiting{false};
    std::atomic<qint64> m_wantedAtMs{-1};  // on the monotonic clock, -1 never
    qint64 m_steppedAsideAtMs = -1;        // the writer's own
};
