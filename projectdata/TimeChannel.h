#pragma once
#include <QObject>
#include <QVector>

// The process-wide table of gate-centre times (microseconds, ascending) and the
// averaging of a decay into those gates. Everything is static; no instance is made.
class TimeChannel : public QObject
{
    Q_OBJECT
public:
    explicit TimeChannel(QObject *parent = nullptr);
    ~TimeChannel() override;

    // Replaces the table by the numbers of a text file, one per line (a line that is not
    // a number enters as 0). A file that cannot be opened leaves the table as it was.
    static void loadTimeFile(const QString &path);
    // A copy of the table; safe to call from any thread.
    static QVector<double> table();
    // The entries v of table with lo <= v <= hi, in table order.
    static QVector<double> filterTimes(double lo, double hi, const QVector<double> &table);
    // Replaces the decay (times in microseconds, values) by the means of the gates of the
    // table that hold samples; samples before 10 us never count.
    static void averageToGates(QVector<double> *times, QVector<double> *values);
};
