#include "ProgramLock.h"

#include "FileLock.h"
#include "MessageSeam.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock's folder may be used when it is a folder (not a link) of this user that nobody
// else may write into: in the shared /tmp another user could have made it first, or put a
// link there, to have this user's copy create or lock a file of their choice.
bool usableFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning() << "main" << "claimProgram" << folder << "cannot be made:" << strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        qWarning() << "main" << "claimProgram" << folder << "cannot be read:" << strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        qWarning() << "main" << "claimProgram" << folder
                   << "is not a folder of this user's own that only this user may write into";
        return false;
    }
    return true;
}

}  // namespace

QString programLockPath()
{
    return QStringLiteral("/tmp/orvex-%1/orvex.lock").arg(::getuid());
}

bool claimProgram(FileLock *lock)
{
    const QString path = programLockPath();
    if (!usableFolder(QFileInfo(path).path())) {
        qWarning() << "main" << "claimProgram" << "the program starts without its guard against a second copy";
        return true;
    }
    if (lock->lock(path, true) != FileLock::HeldElsewhere)
        return true;
    qWarning() << "main" << "claimProgram" << "another copy of the program is running (it holds" << path << ")";
    MessageSeam::warning(nullptr, QStringLiteral("警告"), QStringLiteral("程序已在运行，仪器只能由一个程序控制"));
    return false;
}
