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
//
// A wait in the busy handler runs inside a statement, where the window's thread can show
// nothing. So the writer says what it holds (writerTakes), and an action of the operator's
// on the window's thread first waits for that in the event loop, in view; the writer then
// leaves the file to it (actionWants). The busy handler's wait is what is left for an action
// that outlasts its turn, and for a file held by another program.
#include <QSqlDatabase>
#include <atomic>
#include <condition_variable>
#include <mutex>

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
    // What an action (beginAction) waited for the writer before it began.
    enum class Waited {
        Not,        // nothing: its busy waits last up to its limit
        InView,     // for the writer, in view where it had to (see writerTakes): a commit of
                    // the writer that it meets after all is waited for at most BlindAfterViewMs
        PastLimit,  // its limit, in vain: it meets the held file at once
    };
    // What the writer holds of the file. With a rollback journal its transaction keeps other
    // writers out (from its first write on) and its commit keeps readers out as well, while
    // the journal and the file are written and synced: on a stalled disk, the whole stall.
    enum class Hold { None, Transaction, Commit };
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

    // What the writer holds, and the action of the operator's that wants the file, take turns
    // so: the writer says what it is about to hold (takes) before it holds it, and the action
    // says that it wants the file before it looks whether the writer keeps it out. Either the
    // action sees the writer's hold and waits for its end, or the writer sees the action and
    // steps back until the action has done (for at most ActionTurnMs an action), never both
    // missed: an action that waited for the writer in view then runs without meeting it.
    //
    // The writer's, before it begins a transaction (an action that writes goes first) or
    // commits one (an action that only reads goes first), in that order.
    void writerTakes(Hold hold);
    // The writer's: what it holds from now on (None once its transaction has ended).
    void writerHolds(Hold hold);
    // The writer's transaction while it lives, from before it begins until it has ended
    // (committed or rolled back).
    class Transaction
    {
    public:
        explicit Transaction(FileTurns &turns)
            : m_turns(turns)
        {
            m_turns.writerTakes(Hold::Transaction);
        }
        ~Transaction() { m_turns.writerHolds(Hold::None); }
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        FileTurns &m_turns;
    };
    // Whether the writer keeps an action out: one that writes while its transaction is open,
    // one that only reads while it commits.
    bool keepsOut(bool writes) const;
    // Waits on the calling thread at most ms while the writer keeps such an action out;
    // true once it no longer does.
    bool waitWhileKeptOut(bool writes, int ms) const;
    // An action of the operator's on the window's thread wants the file from now on until
    // actionDone() (see writerTakes). One at a time: false, and nothing asked, while one
    // already wants it.
    static constexpr int ActionTurnMs = 1000;
    bool actionWants(bool writes);
    void actionDone();
    // How long an action that waited in view waits, unseen, for a commit of the writer that it
    // meets all the same (it ran on past its turn) before it meets the held file.
    static constexpr int BlindAfterViewMs = 400;

    // One action of the operator's on the calling thread (a selection, an edit; see
    // ProjectDb::ActionWait): while it runs, a wait of another connection than the writer's
    // lasts at most limitMs, and once one wait has been given up the rest of the action
    // meets the held file at once, so that the action as a whole waits once. Nested actions
    // are the outer one's.
    static void beginAction(int limitMs, Waited waited = Waited::Not);
    static void endAction();
    static bool inAction();
    // Whether the action under way has met the file held by another connection.
    static bool actionMetBusy();
    // The action under way waited for the file in vain (its limit passed in view): from now on
    // it meets the held file at once.
    static void markActionBusy();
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
    std::atomic<Hold> m_hold{Hold::None};
    mutable std::mutex m_holdMutex;
    mutable std::condition_variable m_holdChanged;
    // The action that wants the file: 0 none, else its number; whether it only reads.
    std::atomic<quint64> m_wantedBy{0};
    std::atomic<bool> m_wantedToRead{false};
    // The writer's: the action it last left the file to, since when (monotonic clock).
    quint64 m_turnOf = 0;
    qint64 m_turnSinceMs = 0;
    std::atomic<qint64> m_wantedAtMs{-1};  // on the monotonic clock, -1 never
    qint64 m_steppedAsideAtMs = -1;        // the writer's own
};
