#pragma once
// A new project file made whole before it appears under its name, so that a crash or a power
// cut while a project is created leaves under the name either nothing or a whole empty
// project, never part of one: that would open as a damaged file ever after, and 新建 with
// the same name would only open it again.
//
// The tables, their indexes, the project row and the work-set row are written into a hidden
// file beside the name in one transaction whose journal stays in memory (a file nobody sees
// yet has nothing to roll back), so the commit syncs the disk once instead of syncing a
// journal first, a second each on a slow card. The file is then moved to the name, never
// over a file there (another copy of the program may have made one meanwhile), and the
// folder is synced, so that the name survives a power cut.
//
// The hidden file is locked (FileLock) from before its first byte for the life of this
// object: the lock moves with the file to the name, so no other copy of the program opens
// the project before this one has it open; and a hidden file left behind by a crash, which
// nobody holds, is removed when the same name is made again.
#include "FileLock.h"

#include <QString>

class NewProjectFile
{
public:
    enum Result {
        Made,    // a whole empty project lies under the name, locked by this object
        Exists,  // a file lies under the name already (or came meanwhile): left as it is
        Failed,  // nothing made, logged: the folder cannot be written, the disk is full
    };

    explicit NewProjectFile(const QString &path);
    NewProjectFile(const NewProjectFile &) = delete;
    NewProjectFile &operator=(const NewProjectFile &) = delete;

    // Makes the project when nothing lies under the name.
    Result make();

    // Moves a file to a name that nothing holds, atomically; never replaces what lies there
    // (errno EEXIST). 0, or the errno of the failure.
    static int moveWithoutReplacing(const QString &from, const QString &to);
    // The name of the hidden files made for a project file start so.
    static QString hiddenPrefix(const QString &path);

private:
    void removeLeftovers() const;
    bool writeProject(const QString &file) const;
    void discard(const QString &file);

    QString m_path;
    FileLock m_lock;
};
