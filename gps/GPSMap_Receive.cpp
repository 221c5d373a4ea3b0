// The panel's receiving side: framing, parsing, and showing and logging each fix.
#include "GPSMap.h"

#include "GPSMapOverlay.h"
#include "GeoConvert.h"

#include <QLabel>
#include <QLCDNumber>
#include <QLocale>
#include <QtDebug>

#include <cmath>
#include <iterator>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char *const kRedLabel = "QLabel { color:red;}";

bool isPosition(double lat, double lon)
{
    return lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

double attribute(const QGeoInfo &info, GeoAttribute key)
{
    return info.Attributes.value(int(key), kNaN);
}

// Latitude, longitude and altitude in degrees, minutes and seconds with the hemisphere.
QString coordinateText(const QGeoInfo &info)
{
    const GeoCoord coord{info.Latitude, info.Longitude, info.Altitude};
    return coord.toString(GeoCoordFormat::DegreesMinutesSecondsHemisphere);
}

} // namespace

void GPSMap::parse(const QByteArray &byte)
{
    const QList<NmeaLineFramer::Piece> pieces = m_framer.feed(byte);
    for (const NmeaLineFramer::Piece &piece : pieces) {
        switch (piece.kind) {
        case NmeaLineFramer::Piece::Line:
            handleLine(piece.text);
            break;
        case NmeaLineFramer::Piece::Junk:
        case NmeaLineFramer::Piece::Cut:
            qDebug() << "GPSMap" << "parse" << "Remove Unknown Data From Buffer!" << piece.text;
            break;
        case NmeaLineFramer::Piece::Overflow:
            qDebug() << "GPSMap" << "parse" << "sentence without line end dropped" << piece.text.size();
            consoleLine(QStringLiteral("Clear _buffer"));
            break;
        }
    }
}

void GPSMap::handleLine(const QByteArray &line)
{
    if (line.size() <= 5)
        return;
    // Whether this very sentence carried a position, not one left by an earlier sentence:
    // a receiver that lost its fix must not have the last position logged again as fresh.
    const double lastLat = m_fix.Latitude;
    const double lastLon = m_fix.Longitude;
    m_fix.Latitude = kNaN;
    m_fix.Longitude = kNaN;
    bool valid = false;
    const bool parsed = nmeaParseSentence(line.constData(), line.size(), &m_fix, &valid);
    const bool hasPosition = isPosition(m_fix.Latitude, m_fix.Longitude);
    if (!hasPosition) {
        m_fix.Latitude = lastLat;
        m_fix.Longitude = lastLon;
    }
    const QString text = QString::fromUtf8(line);
    if (!parsed) {
        consoleAdd(text + QStringLiteral(" **未解析**"));
        return;
    }
    consoleAdd(text);
    const int kind = nmeaSentenceType(line.constData(), line.size());
    const FixReport report = valid && hasPosition ? FixReport::Fix : FixReport::NoFix;
    if (kind == int(NmeaKind::GGA))
        m_ggaReport = report;
    else if (kind == int(NmeaKind::RMC))
        m_rmcReport = report;
    if ((kind == int(NmeaKind::GGA) || kind == int(NmeaKind::RMC)) && report == FixReport::Fix && hasValidFix()) {
        m_positionAtMs = m_env.clockMs();
        if (m_staleShown)
            showFixState(m_fix);
    }
    if (kind != int(NmeaKind::RMC)) {
        if (m_fix.Time.isValid())
            onNewTime(m_fix.Time);
        return;
    }
    // A fresh position: an RMC with a position and a time while the receiver reports a fix.
    if (hasValidFix() && hasPosition && m_fix.Time.isValid()) {
        onNewPos(m_fix);
        return;
    }
    // No fresh position: the marker, the tracks and the log keep the last good one, but the
    // fix state shown follows the receiver (a lost fix reads 无解, not the old 固定解).
    if (isPosition(m_fix.Latitude, m_fix.Longitude))
        showFixState(m_fix);
    if (m_fix.Time.isValid())
        onNewTime(m_fix.Time);
}

bool GPSMap::hasValidFix() const
{
    const bool refused = m_ggaReport == FixReport::NoFix || m_rmcReport == FixReport::NoFix;
    const bool reported = m_ggaReport == FixReport::Fix || m_rmcReport == FixReport::Fix;
    return reported && !refused;
}

bool GPSMap::isFixStale() const
{
    // Only a fix the receiver still reports goes stale: a lost fix reads as lost. A reported
    // fix always has its time: the sentence that reported it stamped it.
    return hasValidFix() && m_env.clockMs() - m_positionAtMs > StaleFixMs;
}

void GPSMap::showStaleFix()
{
    m_fixLabel->setText(tr("定位超时"));
    m_fixLabel->setStyleSheet(QLatin1String(kRedLabel));
    m_fixLabel->setToolTip(tr("超过%1秒未收到定位").arg(StaleFixMs / 1000));
    m_staleShown = true;
}

void GPSMap::onNewTime(const QDateTime &time)
{
    m_clock->display(time.toLocalTime().toString(QStringLiteral("hh:mm:ss")));
}

void GPSMap::onNewPos(const QGeoInfo &info)
{
    const QString coordText = coordinateText(info);
    qDebug() << "GPSMap" << "onNewPos" << QDateTime::currentDateTime()
             << info.Time.toLocalTime().toString(QStringLiteral("hh:mm:ss")) << coordText;
    const QPointF lonLat(info.Longitude, info.Latitude);
    const QPointF xy = wgs84ToCgcs2000(lonLat);

    m_map->followPosition(lonLat);
    onNewTime(info.Time);
    showPositionRows(info, xy);
    m_map->turnLocation(attribute(info, GeoAttribute::Course));
    showFixState(info);
    if (!m_trackLog.isOpen() || !m_trackLog.writeRow(info, xy))
        consoleAdd(QStringLiteral("数据记录失败，请检查文件\r\n"));
}

void GPSMap::showPositionRows(const QGeoInfo &info, const QPointF &xy)
{
    if (!isPosition(info.Latitude, info.Longitude)) {
        m_latLabel->clear();
        m_lonLabel->clear();
    } else if (m_showXY) {
        m_latLabel->setText(QString::number(xy.x(), 'f', 5));
        m_lonLabel->setText(QString::number(xy.y(), 'f', 5));
    } else {
        const QStringList parts = coordinateText(info).split(QStringLiteral(", "));
        m_latLabel->setText(parts.value(0));
        m_lonLabel->setText(parts.value(1));
    }
}

void GPSMap::showFixState(const QGeoInfo &info)
{
    struct Quality {
        const char *text;
        const char *style;
    };
    static const char *const red = kRedLabel;
    static const char *const yellow = "QLabel { color:yellow;}";
    static const char *const green = "QLabel { color:green;}";
    static const Quality qualities[] = {
        {QT_TR_NOOP("无解"), red},     {QT_TR_NOOP("单点解"), red},   {QT_TR_NOOP("差分解"), red},
        {QT_TR_NOOP("浮点解"), yellow}, {QT_TR_NOOP("固定解"), green}, {QT_TR_NOOP("估计解"), yellow},
    };
    m_staleShown = false;
    const double value = attribute(info, GeoAttribute::FixQuality);
    const int quality = std::isfinite(value) ? int(value) : -1;
    const bool known = quality >= 0 && quality < int(std::size(qualities));
    m_fixLabel->setText(known ? tr(qualities[quality].text) : tr("未知解"));
    m_fixLabel->setStyleSheet(QLatin1String(known ? qualities[quality].style : red));
    m_fixLabel->setToolTip(QStringLiteral("HDOP:") + QString::number(attribute(info, GeoAttribute::Hdop), 'g', 6));
    m_courseLabel->setText(QString::number(attribute(info, GeoAttribute::Course), 'g', 6) + QStringLiteral("°"));
    // No satellite count before the first GGA: a dash rather than a made-up number.
    const double satellites = attribute(info, GeoAttribute::Satellites);
    m_altLabel->setText(tr("ALT:%1m  SAT:%2")
                            .arg(QString::number(info.Altitude, 'g', QLocale::FloatingPointShortest))
                            .arg(std::isfinite(satellites) ? QString::number(qint64(satellites))
                                                           : QStringLiteral("-")));
}
