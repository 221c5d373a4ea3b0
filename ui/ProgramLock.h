#pragma once
// One copy of the program at a time: the instrument takes one controller, and two copies
// would take turns reconnecting to it. The lock is per user on this computer, wherever a
// copy was started from.
#include <QString>

class FileLock;

// The lock file: "/tmp/orvex-<user id>/orvex.lock". Named by the user id alone, in a folder
// every system has and that is local to the computer: copies started from the desktop, a
// shell, su, ssh or an IDE meet at the same file whatever their environment says
// ($XDG_RUNTIME_DIR, $TMPDIR, $HOME).
QString programLockPath();

// Takes the program's lock into `lock`. False when another running copy holds it; the
// operator is told so (through the message seam) and the program is to end. A lock that
// cannot be taken for another reason (its folder belongs to another user, or is a link, or
// is open to others) lets the program start, logged.
bool claimProgram(FileLock *lock);
