#include "AppGlobals.h"

#include <limits>

std::atomic<double> g_RecvGain{11.0};
const char *const g_Version = "1.1.0";
QDateTime g_BuildTime;

namespace {
NullGPSMap s_nullGPSMap;
NullNoteBtns s_nullNoteBtns;
}  // namespace

GPSMapInterface *g_GPSMap = &s_nullGPSMap;
NoteBtnsInterface *g_NoteBtns = &s_nullNoteBtns;

GPSMapInterface::~GPSMapInterface() = default;
NoteBtnsInterface::~NoteBtnsInterface() = default;

bool NullGPSMap::isSourceOpen() const { return false; }

QPointF NullGPSMap::currentLonLat() const
{
    // NaN in both fields rather than (0, 0), which is a real position.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return QPointF(nan, nan);
}

void NullGPSMap::setMarkPos(const QPointF &) {}

bool NullGPSMap::loadHistoricalData(const QDateTime &, const QDateTime &, QVector<QPointF> &points)
{
    // Emptied, so a caller never keeps points from before.
    points.clear();
    return false;
}

void NullGPSMap::setTrack(const QVector<QPointF> &) {}

int NullNoteBtns::takeNote() { return 0; }
