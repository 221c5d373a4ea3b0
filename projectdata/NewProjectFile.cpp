#include "NewProjectFile.h"

#include "Data_Project.h"
#include "Data_WorkSet.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// Whether anything lies under the name, a link that leads nowhere included.
bool nameTaken(const QString &path)
{
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0;
}

}  // namespace

NewProjectFile::NewProjectFile(const QString &path)
    : m_path(path)
{
}

QString NewProjectFile::hiddenPrefix(const QString &path)
{
    return QLatin1Char('.') + QFileInfo(path).fileName() + QLatin1String(".new-");
}

NewProjectFile::Result NewProjectFile::make()
{
    if (nameTaken(m_path))
        return Exists;
    removeLeftovers();

    const QString file = QFileInfo(m_path).dir().filePath(
        hiddenPrefix(m_path) + QString::number(QRandomGenerator::global()->generate(), 16));
    const int fd = ::open(local(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning() << "NewProjectFile" << "make" << m_path << "cannot be created:" << strerror(errno);
        return Failed;
    }
    ::close(fd);
    if (m_lock.lock(file, false) != FileLock::Locked) {
        // Taken for a leftover by another copy making the same name this very moment.
        qWarning() << "NewProjectFile" << "make" << m_path << "not made: its new file was locked by another";
        discard(file);
        return Failed;
    }
    if (!writeProject(file)) {
        discard(file);
        return Failed;  // logged
    }

    const int moved = moveWithoutReplacing(file, m_path);
    if (moved == EEXIST) {
        qDebug() << "NewProjectFile" << "make" << m_path << "made meanwhile by another: opened as it is";
        discard(file);
        return Exists;
    }
    if (moved != 0) {
        qWarning() << "NewProjectFile" << "make" << m_path << "cannot be moved into place:" << strerror(moved);
        discard(file);
        return Failed;
    }
    // Without this a power cut could take the name back: the project would be lost with
    // the soundings stored into it by then.
    const int folder = ::open(local(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        qWarning() << "NewProjectFile" << "make" << m_path << "folder not synced:" << strerror(errno);
    if (folder >= 0)
        ::close(folder);
    return Made;
}

int NewProjectFile::moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = local(from);
    const QByteArray target = local(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
#endif
    // A file system that cannot move so: a second name, which is never made over another,
    // then the first one goes.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    if (::unlink(source.constData()) != 0)
        qWarning() << "NewProjectFile" << "moveWithoutReplacing" << from << "not removed:" << strerror(errno);
    return 0;
}

void NewProjectFile::removeLeftovers() const
{
    const QString prefix = hiddenPrefix(m_path);
    const QDir folder = QFileInfo(m_path).dir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (!name.startsWith(prefix))
            continue;
        // One that another copy is making now stays.
        const QString leftover = folder.filePath(name);
        FileLock probe;
        if (probe.lock(leftover, false) != FileLock::Locked)
            continue;
        if (::unlink(local(leftover).constData()) != 0)
            qWarning() << "NewProjectFile" << "removeLeftovers" << leftover << strerror(errno);
    }
}

bool NewProjectFile::writeProject(const QString &file) const
{
    ProjectDb db;
    if (!db.open(file))
        return false;  // logged by ProjectDb
    QSqlQuery journal(db.database());
    if (!journal.exec(QStringLiteral("PRAGMA journal_mode = MEMORY")) || !journal.next()
        || journal.value(0).toString().compare(QLatin1String("memory"), Qt::CaseInsensitive) != 0) {
        qWarning() << "NewProjectFile" << "writeProject" << m_path << "journal not kept in memory:"
                   << journal.value(0).toString() << journal.lastError().text();
        return false;
    }
    journal.finish();
    ProjectTransaction transaction(db.database());
    if (!transaction.began())
        return false;  // logged by ProjectTransaction
    const QSqlError created = db.createTables();
    if (created.isValid())
        return false;  // logged by ProjectDb
    Data_Project project;
    Data_WorkSet workSet;
    if (!db.upgrade() || !db.insert(project) || !db.insert(workSet))
        return false;  // logged by ProjectDb
    // The one sync of the creation: the file is whole on the disk before it gets its name.
    return transaction.commit();
}

void NewProjectFile::discard(const QString &file)
{
    if (::unlink(local(file).constData()) != 0 && errno != ENOENT)
        qWarning() << "NewProjectFile" << "discard" << file << strerror(errno);
    m_lock.release();
}
