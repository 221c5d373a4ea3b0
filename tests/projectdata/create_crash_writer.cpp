// Makes a project headless the way the window's 新建 does (the project tree opening a name),
// and kills itself (SIGKILL) at a chosen step of it, as a crash there would. The steps are
// every write, truncation, sync and deletion of the files SQLite keeps, and the program's
// own moves, links, removals and folder syncs around them. It prints each step as it comes
// ("step <n> <kind> <file name>"), then "opened" or each message it would have shown
// ("message: <title> <text>"), and "steps <n>" with the number of steps taken.
//   create_crash_writer <project file> [--kill-at n] [--torn] [--hold] [--sync-ms ms]
// --torn: a write killed at lands half first, as a write cut off by a power failure.
// --hold: keeps the project open once opened until killed, as a running copy does.
// --sync-ms: every sync SQLite makes takes that long first, as on a slow card.
#include "DataModel_Index.h"
#include "PrintedSeam.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> g_steps{0};
int g_killAt = 0;
bool g_torn = false;
int g_syncMs = 0;
// Inside a call of the layer below: the C library calls SQLite makes are its steps already.
thread_local bool t_inLayer = false;

// Counts a step; at the chosen one, dies (after half of a torn write).
void step(const char *kind, const char *name, const std::function<void()> &tear = nullptr)
{
    const int n = ++g_steps;
    printf("step %d %s %s\n", n, kind, name ? qPrintable(QFileInfo(QString::fromLocal8Bit(name)).fileName()) : "-");
    fflush(stdout);
    if (n != g_killAt)
        return;
    if (g_torn && tear)
        tear();
    ::kill(::getpid(), SIGKILL);
}

struct LayerCall {
    LayerCall() { t_inLayer = true; }
    ~LayerCall() { t_inLayer = false; }
};

// A file system layer under SQLite that counts (and may die at) every change it makes.
class CountingDisk
{
public:
    static void install()
    {
        sqlite3_initialize();
        s_base = sqlite3_vfs_find(nullptr);
        s_vfs = *s_base;
        s_vfs.zName = "orvex_counting_disk";
        s_vfs.szOsFile = int(sizeof(File)) + s_base->szOsFile;
        s_vfs.xOpen = &open;
        s_vfs.xDelete = [](sqlite3_vfs *, const char *name, int syncDir) {
            step("delete", name);
            LayerCall in;
            return s_base->xDelete(s_base, name, syncDir);
        };
        s_vfs.pNext = nullptr;
        fillMethods();
        sqlite3_vfs_register(&s_vfs, 1);
    }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file *real;
        char name[512];
    };
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
    static const char *nameOf(sqlite3_file *f) { return reinterpret_cast<File *>(f)->name; }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        File *opened = reinterpret_cast<File *>(file);
        opened->real = reinterpret_cast<sqlite3_file *>(opened + 1);
        opened->base.pMethods = nullptr;
        std::snprintf(opened->name, sizeof opened->name, "%s", name ? name : "-");
        LayerCall in;
        const int rc = s_base->xOpen(s_base, name, opened->real, flags, outFlags);
        if (opened->real->pMethods)
            opened->base.pMethods = &s_methods;
        return rc;
    }

    static void fillMethods()
    {
        s_methods.iVersion = 1;  // no shared memory, no memory mapping: every write is seen
        s_methods.xClose = [](sqlite3_file *f) {
            LayerCall in;
            return real(f)->pMethods->xClose(real(f));
        };
        s_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
            LayerCall in;
            return real(f)->pMethods->xRead(real(f), b, n, o);
        };
        s_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
            step("write", nameOf(f), [&] { real(f)->pMethods->xWrite(real(f), b, n / 2, o); });
            LayerCall in;
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        };
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) {
            step("truncate", nameOf(f));
            LayerCall in;
            return real(f)->pMethods->xTruncate(real(f), n);
        };
        s_methods.xSync = [](sqlite3_file *f, int flags) {
            step("sync", nameOf(f));
            if (g_syncMs > 0)
                ::usleep(useconds_t(g_syncMs) * 1000);
            LayerCall in;
            return real(f)->pMethods->xSync(real(f), flags);
        };
        s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return real(f)->pMethods->xFileSize(real(f), n); };
        s_methods.xLock = [](sqlite3_file *f, int l) {
            LayerCall in;
            return real(f)->pMethods->xLock(real(f), l);
        };
        s_methods.xUnlock = [](sqlite3_file *f, int l) {
            LayerCall in;
            return real(f)->pMethods->xUnlock(real(f), l);
        };
        s_methods.xCheckReservedLock = [](sqlite3_file *f, int *r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        s_methods.xFileControl = [](sqlite3_file *f, int op, void *a) {
            LayerCall in;
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        s_methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
    }

    static inline sqlite3_vfs *s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline sqlite3_io_methods s_methods{};
};

template <class F>
F next(const char *symbol)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

bool isFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The program's own file system calls, seen before the C library makes them.
extern "C" {
int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    if (!t_inLayer)
        step("move", to);
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}
int rename(const char *from, const char *to)
{
    if (!t_inLayer)
        step("move", to);
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}
int link(const char *from, const char *to)
{
    if (!t_inLayer)
        step("link", to);
    static const auto real = next<int (*)(const char *, const char *)>("link");
    return real(from, to);
}
int unlink(const char *name)
{
    if (!t_inLayer)
        step("remove", name);
    static const auto real = next<int (*)(const char *)>("unlink");
    return real(name);
}
int fsync(int fd)
{
    if (!t_inLayer && isFolder(fd))
        step("folder-sync", "-");
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("file"), QStringLiteral("project file"));
    const QCommandLineOption killAt(QStringLiteral("kill-at"), QStringLiteral("step to die at"), QStringLiteral("n"));
    const QCommandLineOption torn(QStringLiteral("torn"), QStringLiteral("half of the write killed at lands"));
    const QCommandLineOption hold(QStringLiteral("hold"), QStringLiteral("keep the project open"));
    const QCommandLineOption syncMs(QStringLiteral("sync-ms"), QStringLiteral("time of every sync"), QStringLiteral("ms"));
    args.addOptions({killAt, torn, hold, syncMs});
    args.process(app);
    if (args.positionalArguments().size() != 1) {
        fprintf(stderr, "usage: create_crash_writer <project file> [--kill-at n] [--torn] [--hold] [--sync-ms ms]\n");
        return 2;
    }
    g_killAt = args.value(killAt).toInt();
    g_torn = args.isSet(torn);
    g_syncMs = args.value(syncMs).toInt();
    PrintedSeam seam;
    MessageSeam::install(&seam);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    CountingDisk::install();

    DataModel_Index tree;
    const bool opened = tree.setHORM(args.positionalArguments().at(0));
    if (opened) {
        printf("opened\n");
        fflush(stdout);
        if (args.isSet(hold))
            return app.exec();
        tree.closeProject();
    }
    printf("steps %d\n", g_steps.load());
    fflush(stdout);
    return opened ? 0 : 1;
}
