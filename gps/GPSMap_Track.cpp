// The panel's stored side: the track log file, past tracks and the marked point.
#include "GPSMap.h"

#include "GPSMapOverlay.h"
#include "GPSRangeDialog.h"
#include "GeoConvert.h"
#include "MessageSeam.h"

#include <QLabel>

#include <cmath>

void GPSMap::createFile()
{
    // A file that does not open is said at every position ("数据记录失败，请检查文件").
    m_trackLog.createFile();
}

bool GPSMap::loadHistoricalData(const QDateTime &start, const QDateTime &end, QVector<QPointF> &points)
{
    return GPSTrackLog::loadHistoricalData(start, end, points);
}

void GPSMap::setTrack(const QVector<QPointF> &points)
{
    m_map->setHistory(points);
}

void GPSMap::setMarkPos(const QPointF &lonLat)
{
    // Longitude 0 is how the project tree says "no position"; a point without a number is none either.
    if (lonLat.x() == 0.0 || !std::isfinite(lonLat.x()) || !std::isfinite(lonLat.y())) {
        m_map->hideMark();
        return;
    }
    m_map->showMark(lonLat);
    m_latLabel->setText(QString::number(lonLat.y(), 'f', 7));
    m_lonLabel->setText(QString::number(lonLat.x(), 'f', 7));
}

void GPSMap::clearProjectMarks()
{
    m_map->hideMark();
    m_map->setHistory({});
    // The rows showed the marked point: back to the receiver's own position.
    showPositionRows(m_fix, wgs84ToCgcs2000(QPointF(m_fix.Longitude, m_fix.Latitude)));
}

void GPSMap::loadHistoricalDataDialog()
{
    GPSRangeDialog dialog(QDateTime::currentDateTime(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QVector<QPointF> points;
    if (loadHistoricalData(dialog.start(), dialog.end(), points)) {
        setTrack(points);
        MessageSeam::information(this, tr("成功"), tr("共加载 %1 个数据点").arg(points.size()));
    } else {
        MessageSeam::warning(this, tr("失败"), tr("无法加载数据或没有符合条件的数据点"));
    }
}
