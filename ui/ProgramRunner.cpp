/*
 * Runs one outside program at a time through a QProcess with standard output and error merged, and
 * passes each chunk on as it arrives. The process's error and finish signals become the single
 * finished report. m_running, set by start and cleared by end, keeps a second report of the same
 * run from going out.
 */
#include "ProgramRunner.h"

#include <QDebug>
#include <QProcess>

ProcessRunner::ProcessRunner(QObject *parent) : ProgramRunner(parent), m_process(new QProcess(this))
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this]() { emit outputReady(m_process->readAllStandardOutput()); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is reported by finished as well; a process that never started only here.
        if (error == QProcess::FailedToStart)
            end(false, m_process->errorString());
    });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int, QProcess::ExitStatus status) {
                // Output still buffered when the process ends is passed on before finished, so a
                // listener has all of it first.
                const QByteArray rest = m_process->readAllStandardOutput();
                if (!rest.isEmpty())
                    emit outputReady(rest);
                if (status == QProcess::CrashExit)
                    end(false, m_process->errorString());
                else
                    end(true, QString());
            });
}

void ProcessRunner::start(const QString &program, const QStringList &arguments)
{
    if (m_running) {
        qWarning() << "ProcessRunner" << "start" << program << "still running";
        return;
    }
    m_running = true;
    m_process->start(program, arguments, QIODevice::ReadWrite);
}

void ProcessRunner::end(bool ok, const QString &error)
{
    if (!m_running)
        return;
    m_running = false;
    emit finished(ok, error);  // the caller reports a failure, with the reason given here
}
