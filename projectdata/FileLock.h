#pragma once
// An advisory lock on a file (flock), held from lock() until release() or destruction, by
// which one running copy of the program keeps the others out. The system drops it with the
// process, so a copy that was killed or crashed locks nobody out; programs the copy starts
// do not inherit it. Within one process the lock of a file is shared: opening a file that
// this process holds already is no second copy.
#include <QString>
#include <sys/types.h>
#include <utility>

class FileLock
{
public:
    enum Result {
        Locked,
        HeldElsewhere,  // by another process: another copy of the program
        Failed,         // the file cannot be opened or locked at all (logged)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock without waiting; the file is created when missing if create is set
    // (and is then never a link), and is never written: reading it is enough. A lock held already is released first.
    Result lock(const QString &path, bool create);
    // The last release in the process closes the descriptor, which also drops the POSIX
    // locks this process holds on the file (as SQLite's are): release a project file's lock
    // only after its connections are closed.
    void release();

private:
    using Key = std::pair<dev_t, ino_t>;
    bool m_held = false;
    Key m_key{};
};
