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

const char *const kFieldSeparator = ",    ";

QString gateRow(int index, double time, double value, double current, double rsd)
{
    return QStringLiteral("%1").arg(index + 1, 9) + QLatin1String(kFieldSeparator)
           + QString::number(time / 1000000.0, 'e', 5) + QLatin1String(kFieldSeparator)
           + QString::number(std::fabs(value / current), 'e', 5) + QLatin1String(kFieldSeparator)
           + QString::number(rsd, 'f', 5) + QLatin1String(kFieldSeparator) + QLatin1Char('1');
}

}  // namespace

void UsfWriter::writeHeader(QTextStream &out, int soundings)
{
    out << "//USF: Universal Sounding Format" << Qt::endl;
    out << "//SOUNDINGS:          " << soundings << Qt::endl;
    out << "//END" << Qt::endl;
    out << Qt::endl;
}

int UsfWriter::writeSounding(QTextStream &out, const UsfSounding &s)
{
    const int rows = std::min({s.values.size(), s.times.size(), s.rsd.size()});
    if (s.values.size() != s.times.size() || s.values.size() != s.rsd.size())
        qWarning() << "UsfWriter" << "writeSounding" << "sounding" << s.number
                   << "gate values, times and deviations differ in length" << s.values.size() << s.times.size()
                   << s.rsd.size() << "- rows written:" << rows;
    const double hours = s.start.isValid() ? s.start.time().msecsSinceStartOfDay() / 3600000.0 : 0.0;

    out << "/ARRAY: " << "CENTRAL LOOP TEM" << Qt::endl;
    out << "/AZIMUTH:          0.0" << Qt::endl;
    out << "/INSTRUMENT: \"ORVEX-18\"" << Qt::endl;
    out << "/LENGTH_UNITS: M " << Qt::endl;
    out << "/VOLTAGE_UNITS: V/AMP " << Qt::endl;
    out << "/DATE:           " << s.start.toString(QStringLiteral("yyyyMMdd")) << Qt::endl;
    out << "/DAYTIME:        " << QString::number(hours, 'f', 5) << Qt::endl;
    out << "/LOOP_SIZE:      " << kLoopSize << kFieldSeparator << kLoopSize << Qt::endl;
    out << "/LOOP_TURNS:     " << kLoopTurns << Qt::endl;
    out << "/RAMP_TIME:      " << QString::number(s.offTime / 1000000.0, 'f', 8) << Qt::endl;
    out << "/SWEEPS:         " << "1" << Qt::endl;
    out << "/TIME_DELAY:     " << "0.0000000 " << Qt::endl;
    out << "/POINTS:         " << rows << Qt::endl;
    out << "/SOUNDING_NAME:  " << s.number << Qt::endl;
    out << "/LOCATION:       " << s.lineName << ",      " << s.location << ",      0.00" << Qt::endl;
    out << "/COIL_SIZE:      " << kCoilSize << Qt::endl;
    out << Qt::endl;
    out << "/SWEEP_NUMBER:   " << "1" << Qt::endl;
    out << "/CURRENT:        " << s.current << Qt::endl;
    out << "/FREQUENCY:      " << s.frequency << Qt::endl;
    out << "/END" << Qt::endl;
    out << Qt::endl;
    out << "      INDEX,     TIME,          VOLTAGE,     ERROR_BAR, MASK" << Qt::endl;
    for (int k = 0; k < rows; ++k)
        out << gateRow(k, s.times[k], s.values[k], s.current, s.rsd[k]) << Qt::endl;
    out << "/END" << Qt::endl;
    out << Qt::endl;
    return rows;
}
