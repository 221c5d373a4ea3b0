#pragma once
// Runs an outside program and hands its output on as it comes. Replaceable, so that the
// settings page's network test runs in tests without the system's ping.

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QProcess;

class ProgramRunner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts one run; the caller waits for finished before the next (a start during a run
    // is refused with a warning).
    virtual void start(const QString &program, const QStringList &arguments) = 0;

signals:
    // Standard output and standard error together, in the order written.
    void outputReady(const QByteArray &bytes);
    // Exactly once per start. ok is false when the program could not be started or did not
    // end by itself, with the reason in error; an exit code other than 0 is the program's
    // own answer and counts as ok.
    void finished(bool ok, const QString &error);
};

// The system's programs, through QProcess.
class ProcessRunner : public ProgramRunner
{
    Q_OBJECT
public:
    explicit ProcessRunner(QObject *parent = nullptr);
    void start(const QString &program, const QStringList &arguments) override;

private:
    void end(bool ok, const QString &error);

    QProcess *m_process;
    bool m_running = false;
};
