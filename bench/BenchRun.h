#pragma once
// Small helpers of the benchmarks that drive the controller: warnings counted (debug
// lines dropped), message boxes kept for the report, and the event loop run until a
// condition holds.
#include "MessageSeam.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>

namespace BenchRun {

inline std::atomic<int> warnings{0};

inline void countWarning(const QString &text)
{
    ++warnings;
    fprintf(stderr, "%s\n", qPrintable(text));
}

// Message handler: debug and info lines are dropped, the rest counted and printed.
inline void messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        countWarning(text);
}

// Message boxes: nobody is there to close them; each is kept as "title/text".
class KeptMessages : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        texts << title + QLatin1Char('/') + text;
    }
    QStringList texts;
};

// Runs the event loop until `done` says so or `ms` pass; true when done.
inline bool runUntil(const std::function<bool()> &done, int ms)
{
    QTimer wake;  // bounds each wait for events
    wake.start(50);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace BenchRun
