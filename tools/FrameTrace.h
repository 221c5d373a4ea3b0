#pragma once
// Every frame a simulated device receives or sends, in the order it happened, for tests
// and for the simulator's --trace output.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

struct FrameTraceEntry {
    enum Direction { Received, Sent };
    QString device;          // "TX", "RX0" .. "RX4"
    Direction direction = Received;
    uint16_t command = 0;
    uint16_t kind = 0;
    uint32_t sequence = 0;
    QByteArray bytes;        // the whole frame, header included
    qint64 msecs = 0;        // milliseconds since the trace was created or cleared
};

class FrameTrace : public QObject
{
    Q_OBJECT
public:
    explicit FrameTrace(QObject *parent = nullptr);

    void record(const QString &device, FrameTraceEntry::Direction direction, const QByteArray &frame);
    QList<FrameTraceEntry> entries() const { return m_entries; }
    // The frames one device received (device empty: every device), oldest first.
    QList<FrameTraceEntry> received(const QString &device = QString()) const;
    QList<FrameTraceEntry> sent(const QString &device = QString()) const;
    // How many frames of that command one device sent as pushes (kind KindRequest).
    int pushesSent(const QString &device, uint16_t command) const;
    void clear();
    // Keep at most this many entries, dropping the oldest (-1: all). Every frame is still
    // announced by traced(); a long manual run need not hold them all.
    void setLimit(int entries);

    static QString format(const FrameTraceEntry &entry);

signals:
    void traced(const FrameTraceEntry &entry);

private:
    QList<FrameTraceEntry> filtered(const QString &device, FrameTraceEntry::Direction direction) const;

    QList<FrameTraceEntry> m_entries;
    qint64 m_origin = 0;
    int m_limit = -1;
};
