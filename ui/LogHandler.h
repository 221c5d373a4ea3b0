#pragma once
// The program's log: every Qt message (qInfo aside) becomes one line
// "[level] text (yyyyMMdd hh:mm:ss.zzz)" in ./log/log_yyMMdd.txt, named by the start day,
// and is echoed to standard output.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Opens the log file of today (creating ./log) and installs the handler; first thing in main.
void installLogHandler();
// The same for a given start day.
void installLogHandler(const QDate &startDay);
// Restores the previous handler and closes the file. Also done at process exit, before
// the log's own objects go away.
void removeLogHandler();

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Appends line + CR LF to the log file and flushes, under the log lock.
void writeLogLine(const QString &line);
// Writes line + LF to standard output as UTF-8 and flushes; no lock.
void printLogLine(const QString &line);

// "Debug", "Warn", "Critical", "Fatal", an empty word for unknown types.
QString logLevelWord(QtMsgType type);
// The line logged for a message at time; a null string for informational messages.
QString formatLogLine(QtMsgType type, const QString &message, const QDateTime &time);
// "./log/log_yyMMdd.txt"
QString logFileName(const QDate &startDay);

// Called while the log lock is held, right after a line was written: lets a test raise a
// diagnostic from inside the file layer. nullptr removes it (not from inside the observer).
void setLogWriteObserver(void (*observer)());
