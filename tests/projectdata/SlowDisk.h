#pragma once
// Disks that do not keep up, for the storing tests, made inside SQLite (the library Qt's
// driver uses on this platform) so that the program's own connections meet them:
//
// - SlowDisk: a file system layer that makes every sync of a file (the fsync that ends each
//   commit) take as long as asked, as a slow disk does, or wait while the disk is made to
//   stall; that makes every read take as long as asked, as a cold disk that seeks for each
//   page; that lets writes through only as fast as a disk of little bandwidth writes; and
//   that can be filled: a project file may then no longer grow, as on a full disk (SQLite
//   answers SQLITE_FULL); and that can fail syncs with an I/O error, as a disk that
//   reports EIO once, a few times in a row, or from some moment on for good. Registered
//   as SQLite's default for the connections opened while it lives. It also watches the
//   file's locks: how long a writer waited for the file and how long a reader held it.
// - PageLimit: every connection opened while it lives may grow its file only to a number
//   of pages (PRAGMA max_page_count), so that the file fills as on a full disk: SQLite
//   answers "database or disk is full" (SQLITE_FULL), as it does for ENOSPC.
//
// Both work only where the driver and the tests share one SQLite; works() says so.
// Also what the writer holds for a towed repeat, the measure of its backlog.
#include "ORVEX_Data.h"
#include "StoreWriter.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sqlite3.h>

namespace store {

// What the writer holds for a towed repeat as the controller hands it on.
inline qint64 towedRepeatWeight(const ORVEX_Data &upload, int receivers)
{
    StoreJob job;
    job.sends = upload.SendList;
    for (int c = 0; c < receivers; ++c) {
        StoreJob::Channel channel;
        channel.records = upload.RecvList[size_t(c)];
        job.channels << channel;
    }
    return StoreWriter::weight(job);
}

class SlowDisk
{
public:
    explicit SlowDisk(int syncDelayMs = 0)
    {
        s_delayMs = syncDelayMs;
        s_readDelayUs = 0;
        s_syncs = 0;
        s_stalled = false;
        s_bytesPerSecond = 0;
        s_full = false;
        s_failingSync = 0;
        s_failingCount = 0;
        s_armed = false;
        s_lastSyncedMainDb = true;
        s_refusals = 0;
        s_readRefusals = 0;
        sqlite3_initialize();
        s_base = sqlite3_vfs_find(nullptr);
        std::memset(&s_vfs, 0, sizeof s_vfs);
        s_vfs = *s_base;
        s_vfs.zName = "orvex_slow_disk";
        s_vfs.szOsFile = int(sizeof(File)) + s_base->szOsFile;
        s_vfs.xOpen = &open;
        s_vfs.pNext = nullptr;
        fillMethods();
        m_registered = sqlite3_vfs_register(&s_vfs, 1) == SQLITE_OK;
    }
    ~SlowDisk()
    {
        s_stalled = false;
        s_full = false;
        if (m_registered)
            sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_base, 1);  // the default again
    }
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

    void setSyncDelayMs(int ms) { s_delayMs = ms; }
    void setReadDelayUs(int us) { s_readDelayUs = us; }
    // Syncs made since it was made: a commit makes a few, however much it holds.
    static int syncs() { return s_syncs; }
    // While stalled, every sync waits until the stall is over.
    void setStalled(bool stalled) { s_stalled = stalled; }
    // Every write takes as long as this many bytes a second allow (0: no limit), however
    // the writes are grouped into commits.
    void setWriteBytesPerSecond(qint64 bytes) { s_bytesPerSecond = bytes; }
    // While full, a write that would make a main database file grow fails (SQLITE_FULL).
    void setFull(bool full) { s_full = full; }
    // The sync of that number (as syncs() counts them, from 1) fails with an I/O error
    // (SQLITE_IOERR_FSYNC, what SQLite makes of EIO) after its delay, without syncing; 0:
    // none.
    void failSync(int number) { failSyncs(number, 1); }
    // The `count` syncs from the one of that number on fail so, one after another; a count
    // of 0 or less: every sync from it on (a disk that has failed).
    void failSyncs(int first, int count)
    {
        s_armed = false;
        s_failingCount = count;
        s_failingSync = first;
    }
    void failSyncsFrom(int first) { failSyncs(first, 0); }
    // The same from the first sync of the next commit on (the first sync of a journal after
    // one of the database file): the commit that meets the failure meets it from its start.
    void failSyncsAtNextCommit(int count)
    {
        s_failingSync = 0;
        s_failingCount = count;
        s_armed = true;
    }
    // The first sync that fails (as syncs() counts them); 0 while none is set.
    static int firstFailingSync() { return s_failingSync; }
    // How often a connection was first refused the lock it needs to write: a writer that
    // then waits for a reader, or for another writer.
    static int writersRefused() { return s_refusals; }
    // How often a connection was first refused its read lock: a reader kept out by a commit
    // (SQLite then waits in the connection's busy handler).
    static int readersRefused() { return s_readRefusals; }

    // The longest wait of a connection for the lock it needs to write (from the first time
    // the lock was refused until it was granted): a writer kept out by readers, or by
    // another writer. And the longest a connection that only read held the file (from its
    // read lock to its release), which is what keeps a writer's commit out. In us, since
    // the last resetLocks().
    static qint64 longestWriteWaitUs() { return s_longestWriteWaitUs; }
    static qint64 longestReadHoldUs() { return s_longestReadHoldUs; }
    // The longest sync, the delay asked for included.
    static qint64 longestSyncUs() { return s_longestSyncUs; }
    static void resetLocks()
    {
        s_longestWriteWaitUs = 0;
        s_longestReadHoldUs = 0;
        s_longestSyncUs = 0;
    }

    // Whether a connection made through Qt's driver syncs through this layer.
    bool works(const QString &path)
    {
        const int before = s_syncs;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS slow_disk_probe (x)"));
                q.exec(QStringLiteral("DROP TABLE slow_disk_probe"));
            }
        }
        QSqlDatabase::removeDatabase(name);
        return m_registered && s_syncs > before;
    }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file *real;
        bool mainDb;          // a main database file, not a journal
        int level;            // the lock held
        bool wrote;           // a lock above SHARED was held since the read lock
        bool readRefused;     // the read lock was refused, and not granted since
        qint64 readSinceUs;   // when the read lock was taken
        qint64 refusedSinceUs;  // when a lock above SHARED was first refused, -1 none
    };
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
    static File *own(sqlite3_file *f) { return reinterpret_cast<File *>(f); }
    static qint64 nowUs()
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    static void keepLongest(std::atomic<qint64> &longest, qint64 us)
    {
        qint64 seen = longest;
        while (us > seen && !longest.compare_exchange_weak(seen, us)) {
        }
    }
    static int lock(sqlite3_file *f, int level)
    {
        File *file = own(f);
        const int rc = real(f)->pMethods->xLock(real(f), level);
        const qint64 now = nowUs();
        if (rc == SQLITE_OK) {
            if (level == SQLITE_LOCK_SHARED && file->level == SQLITE_LOCK_NONE) {
                file->readSinceUs = now;
                file->wrote = false;
                file->readRefused = false;
            }
            if (level > SQLITE_LOCK_SHARED) {
                file->wrote = true;
                if (file->refusedSinceUs >= 0)
                    keepLongest(s_longestWriteWaitUs, now - file->refusedSinceUs);
                file->refusedSinceUs = -1;
            }
            file->level = std::max(file->level, level);
        } else if (rc == SQLITE_BUSY && level > SQLITE_LOCK_SHARED && file->refusedSinceUs < 0) {
            file->refusedSinceUs = now;
            ++s_refusals;
        } else if (rc == SQLITE_BUSY && level == SQLITE_LOCK_SHARED && !file->readRefused) {
            file->readRefused = true;
            ++s_readRefusals;
        }
        return rc;
    }
    static int unlock(sqlite3_file *f, int level)
    {
        File *file = own(f);
        const int rc = real(f)->pMethods->xUnlock(real(f), level);
        if (level == SQLITE_LOCK_NONE) {
            if (file->level >= SQLITE_LOCK_SHARED && !file->wrote)
                keepLongest(s_longestReadHoldUs, nowUs() - file->readSinceUs);
            file->refusedSinceUs = -1;  // a wait given up
            file->readRefused = false;
        }
        file->level = std::min(file->level, level);
        return rc;
    }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        File *opened = own(file);
        opened->real = reinterpret_cast<sqlite3_file *>(opened + 1);
        opened->base.pMethods = nullptr;
        opened->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        opened->level = SQLITE_LOCK_NONE;
        opened->wrote = false;
        opened->readRefused = false;
        opened->readSinceUs = 0;
        opened->refusedSinceUs = -1;
        const int rc = s_base->xOpen(s_base, name, opened->real, flags, outFlags);
        if (opened->real->pMethods)
            opened->base.pMethods = &s_methods;
        return rc;
    }

    static int write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
    {
        if (s_full && own(f)->mainDb) {
            sqlite3_int64 size = 0;
            if (real(f)->pMethods->xFileSize(real(f), &size) == SQLITE_OK && o + n > size)
                return SQLITE_FULL;
        }
        if (const qint64 bps = s_bytesPerSecond)
            QThread::usleep(ulong(qint64(n) * 1000000 / bps));
        return real(f)->pMethods->xWrite(real(f), b, n, o);
    }

    // Every call goes to the file underneath; only a sync and a write wait first (and a
    // write to a full disk fails, as does the sync asked to), and the locks are watched.
    static void fillMethods()
    {
        s_methods.iVersion = 3;
        s_methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
        s_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
            if (s_readDelayUs > 0)
                QThread::usleep(ulong(s_readDelayUs.load()));
            return real(f)->pMethods->xRead(real(f), b, n, o);
        };
        s_methods.xWrite = &write;
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
        s_methods.xSync = [](sqlite3_file *f, int flags) {
            const int number = ++s_syncs;
            const bool mainDb = own(f)->mainDb;
            if (s_armed && !mainDb && s_lastSyncedMainDb.load()) {
                s_failingSync = number;
                s_armed = false;
            }
            s_lastSyncedMainDb = mainDb;
            const int first = s_failingSync;
            const int count = s_failingCount;
            // A sync that fails takes its time first, as the disk's own retries do.
            const qint64 since = nowUs();
            if (s_delayMs > 0)
                QThread::msleep(ulong(s_delayMs.load()));
            while (s_stalled)
                QThread::msleep(1);
            if (first > 0 && number >= first && (count <= 0 || number < first + count))
                return SQLITE_IOERR_FSYNC;
            const int rc = real(f)->pMethods->xSync(real(f), flags);
            keepLongest(s_longestSyncUs, nowUs() - since);
            return rc;
        };
        s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return real(f)->pMethods->xFileSize(real(f), n); };
        s_methods.xLock = &lock;
        s_methods.xUnlock = &unlock;
        s_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        s_methods.xFileControl = [](sqlite3_file *f, int op, void *a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        s_methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        s_methods.xShmMap = [](sqlite3_file *f, int i, int s, int e, void volatile **p) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            return m->iVersion >= 2 ? m->xShmMap(real(f), i, s, e, p) : SQLITE_IOERR;
        };
        s_methods.xShmLock = [](sqlite3_file *f, int o, int n, int fl) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            return m->iVersion >= 2 ? m->xShmLock(real(f), o, n, fl) : SQLITE_IOERR;
        };
        s_methods.xShmBarrier = [](sqlite3_file *f) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            if (m->iVersion >= 2)
                m->xShmBarrier(real(f));
        };
        s_methods.xShmUnmap = [](sqlite3_file *f, int d) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            return m->iVersion >= 2 ? m->xShmUnmap(real(f), d) : SQLITE_OK;
        };
        s_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            if (m->iVersion >= 3)
                return m->xFetch(real(f), o, n, p);
            *p = nullptr;
            return SQLITE_OK;
        };
        s_methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) {
            const sqlite3_io_methods *m = real(f)->pMethods;
            return m->iVersion >= 3 ? m->xUnfetch(real(f), o, p) : SQLITE_OK;
        };
    }

    bool m_registered = false;
    static inline sqlite3_vfs *s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline sqlite3_io_methods s_methods{};
    static inline std::atomic<int> s_delayMs{0};
    static inline std::atomic<int> s_readDelayUs{0};
    static inline std::atomic<int> s_syncs{0};
    static inline std::atomic<bool> s_stalled{false};
    static inline std::atomic<qint64> s_bytesPerSecond{0};
    static inline std::atomic<bool> s_full{false};
    static inline std::atomic<int> s_failingSync{0};
    static inline std::atomic<int> s_failingCount{0};
    static inline std::atomic<bool> s_armed{false};             // failSyncsAtNextCommit
    static inline std::atomic<bool> s_lastSyncedMainDb{true};  // the last sync was a database file's
    static inline std::atomic<int> s_refusals{0};
    static inline std::atomic<int> s_readRefusals{0};
    static inline std::atomic<qint64> s_longestWriteWaitUs{0};
    static inline std::atomic<qint64> s_longestReadHoldUs{0};
    static inline std::atomic<qint64> s_longestSyncUs{0};
};

class PageLimit
{
public:
    // Files may grow to `pages` pages (4 KB each by default) on the connections opened
    // from now on.
    explicit PageLimit(int pages)
    {
        s_pages = pages;
        sqlite3_initialize();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&apply));
    }
    ~PageLimit() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&apply)); }
    PageLimit(const PageLimit &) = delete;
    PageLimit &operator=(const PageLimit &) = delete;

    // A limit of `room` pages more than the file at path has now, as on a disk nearly full;
    // null where no such limit can be set. Only connections opened from now on keep it:
    // close the project first.
    static std::unique_ptr<PageLimit> leavingRoom(const QString &path, int room)
    {
        auto limit = std::make_unique<PageLimit>(pragma(path, "page_count") + room);
        if (!works(path))
            return nullptr;
        return limit;
    }

    // Whether a connection made through Qt's driver has the limit.
    static bool works(const QString &path) { return pragma(path, "max_page_count") == s_pages; }

private:
    // A PRAGMA's value on a connection of its own to the file through Qt's driver; 0 when
    // it cannot be read.
    static int pragma(const QString &path, const char *name)
    {
        int value = 0;
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("PRAGMA ") + QLatin1String(name)) && q.next())
                value = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(connection);
        return value;
    }
    static int apply(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        const QByteArray sql = "PRAGMA max_page_count = " + QByteArray::number(s_pages.load());
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }
    static inline std::atomic<int> s_pages{0};
};

// The count in a message made from `pattern` (its %1: the points a failing disk did not
// take, say), -1 when the text is not one of them.
inline int countIn(const QString &text, const QString &pattern)
{
    const QStringList parts = pattern.split(QStringLiteral("%1"));
    if (parts.size() != 2 || !text.startsWith(parts[0]) || !text.endsWith(parts[1]))
        return -1;
    bool ok = false;
    const int n = text.mid(parts[0].size(), text.size() - parts[0].size() - parts[1].size()).toInt(&ok);
    return ok ? n : -1;
}

}  // namespace store
