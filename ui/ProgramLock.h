#pragma once
// One copy of the program at a time: the instrument takes one controller, and two copies
// would take turns reconnecting to it. The lock is per user on this computer, wherever a
// copy was started from.
#include <QString>

class FileLock;

// The lock file: "orvex.lock" in the user's runtime folder ($XDG_RUNTIME_DIR), else
// "orvex-<user id>.lock" in the temporary folder.
QString programLockPath();

// Takes the program's lock into `lock`. False when another running copy holds it; the
// operator is told so (through the message seam) and the program is to end. A lock that
// cannot be taken for another reason lets the program start (logged by FileLock).
bool claimProgram(FileLock *lock, const QString &path = programLockPath());
