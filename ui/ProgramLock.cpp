#include "ProgramLock.h"

#include "FileLock.h"
#include "MessageSeam.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

QString programLockPath()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("orvex.lock"));
    // Named for the user: a file another user made there could not be opened.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("orvex-%1.lock").arg(::getuid()));
}

bool claimProgram(FileLock *lock, const QString &path)
{
    if (lock->lock(path, true) != FileLock::HeldElsewhere)
        return true;
    qWarning() << "main" << "claimProgram" << "another copy of the program is running (it holds" << path << ")";
    MessageSeam::warning(nullptr, QStringLiteral("警告"), QStringLiteral("程序已在运行，仪器只能由一个程序控制"));
    return false;
}
