#include "UsfWriter.h"

#include <QDebug>
#include <QTextStream>
#include <algorithm>
#include <cmath>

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

// One gate row: the row number right-aligned in 9 characters, time (s), |value / current|
// and deviation, and the mask.
void appendGateRow(QString *rows, int index, double time, double value, double current, double rsd)
{
    const QString number = QString::number(index + 1);
    for (int pad = number.size(); pad < 9; ++pad)
        rows->append(QLatin1Char(' '));
    rows->append(number);
    rows->append(kFieldSeparator);
    rows->append(QString::number(time / 1000000.0, 'e', 5));
    rows->append(kFieldSeparator);
    rows->append(QString::number(std::fabs(value / current), 'e', 5));
    rows->append(kFieldSeparator);
    rows->append(QString::number(rsd, 'f', 5));
    rows->append(kFieldSeparator);
    rows->append(QLatin1Char('1'));
    rows->append(kEndOfLine);
}

}  // namespace

void UsfWriter::writeHeader(QTextStream &out, int soundings)
{
    out << "//USF: Universal Sounding Format" << kEndOfLine;
    out << "//SOUNDINGS:          " << soundings << kEndOfLine;
    out << "//END" << kEndOfLine;
    out << kEndOfLine;
}

int UsfWriter::writeSounding(QTextStream &out, const UsfSounding &s)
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
        appendGateRow(&table, k, s.times[k], s.values[k], s.current, s.rsd[k]);
    table.append(QLatin1String("/END\n\n"));
    out << table;
    return rows;
}
