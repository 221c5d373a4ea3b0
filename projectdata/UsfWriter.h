#pragma once
// Writes soundings in the Universal Sounding Format (USF), the plain-text exchange
// format that TEM inversion software reads. The writer knows the layout only; the project
// tree gathers the values.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

class QTextStream;

struct UsfSounding {
    double current = 0.0;    // transmit current, A
    double offTime = 0.0;    // turn-off time, us
    QDateTime start;         // start of the sounding (local time)
    double frequency = 0.0;  // transmit frequency, Hz
    QVector<double> values;  // averaged gate values, V
    QVector<double> times;   // gate times, us
    QVector<double> rsd;     // relative standard deviation per gate, percent
    double lineName = 0.0;
    double location = 0.0;   // the point's NAME, or its position in a continuous line
    int number = 0;          // running sounding number, from 1
};

namespace UsfWriter {

// The text of the row numbers, gate times and deviations already written: those values
// repeat from sounding to sounding (the gate table, the zeros of single-repeat
// soundings), and an export of a million soundings then formats each of them once.
// Numbers only; a few thousand at most are kept.
class NumberTexts
{
public:
    QString rowNumber(int number);  // right-aligned in 9 characters
    QString time(double seconds);
    QString deviation(double percent);

private:
    QVector<QString> m_rowNumbers;
    QHash<quint64, QString> m_times;
    QHash<quint64, QString> m_deviations;
};

// The file header announcing the number of soundings that follow. Numbers are written
// with the stream's current formatting (its defaults after QTextStream::reset). Lines end
// in '\n' and the stream is not flushed: that is the caller's, as often as it needs.
void writeHeader(QTextStream &out, int soundings);
// One sounding block with a row per gate. Gate values, times and deviations of unequal
// length give rows for the shortest (logged). Returns the number of rows. Numbers texts,
// when given, serves the times and deviations of every sounding of one export.
int writeSounding(QTextStream &out, const UsfSounding &sounding, NumberTexts *texts = nullptr);

}  // namespace UsfWriter
