#pragma once
// Process-wide values shared by the subsystems, and the small faces of the GPS panel and
// the note buttons that the project tree talks to. The main window sets them once at
// start-up; until then they hold safe stand-ins.

#include <QDateTime>
#include <QPointF>
#include <QVector>
#include <atomic>

// The receiver count lives with the acquisition (RecvNum::value(), always 1..5), so that the
// controller and the project data read one value.
#include "RecvNum.h"

// Receiver gain divisor applied to TEM-mode magnitudes. Atomic: the line-matrix task on
// the thread pool reads it.
extern std::atomic<double> g_RecvGain;

// The program's version text.
extern const char *const g_Version;

// Build date and time, shown in the version line and written into new continuous lines.
// Null until the main window sets it.
extern QDateTime g_BuildTime;

// What the project tree needs of the GPS panel. Positions are (longitude, latitude) in
// degrees.
class GPSMapInterface
{
public:
    virtual ~GPSMapInterface();
    virtual bool isSourceOpen() const = 0;
    // Longitude and latitude of the latest fix; not a number before the first fix, and
    // while there is no fresh one (the fix lost, or the receiver silent for seconds).
    virtual QPointF currentLonLat() const = 0;
    // Longitude 0 hides the mark.
    virtual void setMarkPos(const QPointF &lonLat) = 0;
    // The logged positions between start and end; true when there is at least one.
    virtual bool loadHistoricalData(const QDateTime &start, const QDateTime &end, QVector<QPointF> &points) = 0;
    virtual void setTrack(const QVector<QPointF> &points) = 0;
};

// What the project tree needs of the note buttons.
class NoteBtnsInterface
{
public:
    virtual ~NoteBtnsInterface();
    // The pending note code (0 none, 1 vehicle, 2 street light, 3 other), reset to 0.
    virtual int takeNote() = 0;
};

// Never null: a panel without a source and a strip without notes until the main window
// publishes its own.
extern GPSMapInterface *g_GPSMap;
extern NoteBtnsInterface *g_NoteBtns;

// The stand-ins: no source, no fix, no history; no pending note.
class NullGPSMap : public GPSMapInterface
{
public:
    bool isSourceOpen() const override;
    QPointF currentLonLat() const override;
    void setMarkPos(const QPointF &lonLat) override;
    bool loadHistoricalData(const QDateTime &start, const QDateTime &end, QVector<QPointF> &points) override;
    void setTrack(const QVector<QPointF> &points) override;
};

class NullNoteBtns : public NoteBtnsInterface
{
public:
    int takeNote() override;
};
