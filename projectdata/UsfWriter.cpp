#include "UsfWriter.h"

#include <QDebug>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fixed loop and coil of the format's central-loop array; the project's own coil
// settings are not written.
constexpr double kLoopSize = 0.8862;
constexpr int kLoopTurns = 32;
constexpr double kCoilSize = 15.024;

const QLatin1String kFieldSeparator(",    ");
// What Qt::endl writes, without its flush: flushing every line of a large export made it
// spend its time in calls to write the file. The caller flushes (the tree at every progress
// signal and at the end).
const QLatin1Char kEndOfLine('\n');

constexpr int kMostTexts = 4096;

QString rowNumberText(int number) { return QStringLiteral("%1").arg(number, 9); }
QString timeText(double seconds) { return QString::number(seconds, 'e', 5); }
QString deviationText(double percent) { return QString::number(percent, 'f', 5); }

// The text of a number from the memo, made once per distinct value (the same bits).
QString remembered(QHash<quint64, QString> *memo, double value, QString (*format)(double))
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    auto it = memo->constFind(bits);
    if (it != memo->constEnd())
        return *it;
    if (memo->size() >= kMostTexts)
        memo->clear();  // values that do not repeat: keep the memory flat
    return *memo->insert(bits, format(value));
}

// One gate row: the row number right-aligned in 9 characters, time (s), |value / current|
// and deviation, and the mask.
void appendGateRow(QString *rows, int index, double time, double value, double current, double rsd,
                   UsfWriter::NumberTexts *texts)
{
    rows->append(texts ? texts->rowNumber(index + 1) : rowNumberText(index + 1));
    rows->append(kFieldSeparator);
    rows->append(texts ? texts->time(time / 1000000.0) : timeText(time / 1000000.0));
    rows->append(kFieldSeparator);
    rows->append(QString::number(std::fabs(value / current), 'e', 5));
    rows->append(kFieldSeparator);
    rows->append(texts ? texts->deviation(rsd) : deviationText(rsd));
    rows->append(kFieldSeparator);
    rows->append(QLatin1Char('1'));
    rows->append(kEndOfLine);
}

}  // namespace

QString UsfWriter::NumberTexts::rowNumber(int number)
{
    if (number < 1 || number > kMostTexts)
        return rowNumberText(number);
    while (m_rowNumbers.size() < number)
        m_rowNumbers.append(rowNumberText(m_rowNumbers.size() + 1));
    return m_rowNumbers[number - 1];
}

QString UsfWriter::NumberTexts::time(double seconds) { return remembered(&m_times, seconds, timeText); }

QString UsfWriter::NumberTexts::deviation(double percent) { return remembered(&m_deviations, percent, deviationText); }

void UsfWriter::writeHeader(QTextStream &out, int soundings)
{
    out << "//USF: Universal Sounding Format" << kEndOfLine;
    out << "//SOUNDINGS:          " << soundings << kEndOfLine;
    out << "//END" << kEndOfLine;
    out << kEndOfLine;
}

int UsfWriter::writeSounding(QTextStream &out, const UsfSounding &s, NumberTexts *texts)
{
    const int rows = std::min({s.values.size(), s.times.size(), s.rsd.size()});
    if (s.values.size() != s.times.size() || s.values.size() != s.rsd.size())
        qWarning() << "UsfWriter" << "writeSounding" << "sounding" << s.number
                   << "gate values, times and deviations differ in length" << s.values.size() << s.times.size()
                   << s.rsd.size() << "- rows written:" << rows;
    const double hours = s.start.isValid() ? s.start.time().msecsSinceStartOfDay() / 3600000.0 : 0.0;

    // Adjacent literals are one write: a million soundings make every stream call count.
    out << "/ARRAY: " "CENTRAL LOOP TEM" "\n"
           "/AZIMUTH:          0.0" "\n"
           "/INSTRUMENT: \"ORVEX-18\"" "\n"
           "/LENGTH_UNITS: M " "\n"
           "/VOLTAGE_UNITS: V/AMP " "\n"
           "/DATE:           "
        << s.start.toString(QStringLiteral("yyyyMMdd")) << kEndOfLine;
    out << "/DAYTIME:        " << QString::number(hours, 'f', 5) << kEndOfLine;
    out << "/LOOP_SIZE:      " << kLoopSize << kFieldSeparator << kLoopSize << kEndOfLine;
    out << "/LOOP_TURNS:     " << kLoopTurns << kEndOfLine;
    out << "/RAMP_TIME:      " << QString::number(s.offTime / 1000000.0, 'f', 8) << kEndOfLine;
    out << "/SWEEPS:         " "1" "\n"
           "/TIME_DELAY:     " "0.0000000 " "\n"
           "/POINTS:         "
        << rows << kEndOfLine;
    out << "/SOUNDING_NAME:  " << s.number << kEndOfLine;
    out << "/LOCATION:       " << s.lineName << ",      " << s.location << ",      0.00" << kEndOfLine;
    out << "/COIL_SIZE:      " << kCoilSize << kEndOfLine;
    out << "\n"
           "/SWEEP_NUMBER:   " "1" "\n"
           "/CURRENT:        "
        << s.current << kEndOfLine;
    out << "/FREQUENCY:      " << s.frequency << kEndOfLine;
    out << "/END" "\n"
           "\n"
           "      INDEX,     TIME,          VOLTAGE,     ERROR_BAR, MASK" "\n";
    // The rows in one piece: a stream write per item is what a long export would wait for.
    QString table;
    table.reserve(rows * 64);
    for (int k = 0; k < rows; ++k)
        appendGateRow(&table, k, s.times[k], s.values[k], s.current, s.rsd[k], texts);
    table.append(QLatin1String("/END\n\n"));
    out << table;
    return rows;
}
