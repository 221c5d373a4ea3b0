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
#include <QSqlDatabase>
#include <atomic>

class FileTurns
{
public:
    enum Role {
        Other,   // gives up after 5 s, as SQLite's own wait in Qt did
        Writer,  // waits up to 30 s: a store that gives up is a sounding lost
    };
    static constexpr int OtherLimitMs = 5000;
    static constexpr int WriterLimitMs = 30000;

    // Replaces the connection's busy wait with this one's; false (logged) when the
    // connection is not an open SQLite one.
    bool install(const QSqlDatabase &db, Role role);
    // For the writer, before its next transaction: waits, a millisecond at a time and at
    // most 50 ms, while another connection is waiting for the file.
    void giveWay();

private:
    static int onBusy(void *turns, int count);
    static int onBusyWriter(void *turns, int count);

    std::atomic<bool> m_waiting{false};
};
