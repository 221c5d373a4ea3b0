#include "FileLock.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The locks this process holds, by the file's device and inode: one descriptor each.
struct Held {
    int fd = -1;
    int users = 0;
};
QMutex g_heldMutex;
std::map<std::pair<dev_t, ino_t>, Held> g_held;

}  // namespace

FileLock::~FileLock() { release(); }

FileLock::Result FileLock::lock(const QString &path, bool create)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    QMutexLocker locker(&g_heldMutex);
    // Looked up without a descriptor: closing a second one would drop the SQLite locks
    // this process holds on the file.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        const auto it = g_held.find({st.st_dev, st.st_ino});
        if (it != g_held.end()) {
            ++it->second.users;
            m_key = it->first;
            m_held = true;
            return Locked;
        }
    }
    // Close-on-exec: a program started meanwhile (ping, nmcli) must not hold the lock on.
    // Read-only is all flock needs, so a file this user may only read (a project file
    // without write permission, a lock file whose mode was changed) still keeps a second
    // copy out. A lock file made here is never reached through a link.
    const int fd = create ? ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                          : ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "FileLock" << "lock" << path << "cannot be opened:" << strerror(errno);
        return Failed;
    }
    int done;
    do
        done = ::flock(fd, LOCK_EX | LOCK_NB);
    while (done != 0 && errno == EINTR);
    if (done == 0)
        done = ::fstat(fd, &st);
    if (done != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return HeldElsewhere;
        qWarning() << "FileLock" << "lock" << path << "cannot be locked:" << strerror(error);
        return Failed;
    }
    m_key = {st.st_dev, st.st_ino};
    g_held[m_key] = Held{fd, 1};
    m_held = true;
    return Locked;
}

void FileLock::release()
{
    if (!m_held)
        return;
    m_held = false;
    QMutexLocker locker(&g_heldMutex);
    const auto it = g_held.find(m_key);
    if (it == g_held.end() || --it->second.users > 0)
        return;
    ::close(it->second.fd);
    g_held.erase(it);
}
