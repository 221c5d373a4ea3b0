/*
 * Keeps a list of traced frames. record() decodes a frame's header into an entry, appends it,
 * trims the oldest to the limit and announces it. The queries filter the stored entries by
 * direction and, optionally, device. Times count from an origin that clear() resets.
 */
#include "FrameTrace.h"

#include "DeviceFrame.h"

#include <QDateTime>

FrameTrace::FrameTrace(QObject *parent)
    : QObject(parent)
    , m_origin(QDateTime::currentMSecsSinceEpoch())
{
}

// Trimming happens before traced() is emitted, so listeners hear about every frame even when the
// limit is 0 and nothing is kept.
void FrameTrace::record(const QString &device, FrameTraceEntry::Direction direction, const QByteArray &frame)
{
    FrameTraceEntry e;
    e.device = device;
    e.direction = direction;
    e.command = frameCommand(frame);
    e.kind = frameKind(frame);
    e.sequence = frameSequence(frame);
    e.bytes = frame;
    e.msecs = QDateTime::currentMSecsSinceEpoch() - m_origin;
    m_entries.append(e);
    // A negative limit keeps every entry.
    if (m_limit >= 0)
        while (m_entries.size() > m_limit)
            m_entries.removeFirst();
    emit traced(e);
}

QList<FrameTraceEntry> FrameTrace::filtered(const QString &device, FrameTraceEntry::Direction direction) const
{
    QList<FrameTraceEntry> out;
    for (const FrameTraceEntry &e : m_entries) {
        if (e.direction == direction && (device.isEmpty() || e.device == device))
            out.append(e);
    }
    return out;
}

QList<FrameTraceEntry> FrameTrace::received(const QString &device) const
{
    return filtered(device, FrameTraceEntry::Received);
}

QList<FrameTraceEntry> FrameTrace::sent(const QString &device) const
{
    return filtered(device, FrameTraceEntry::Sent);
}

// An empty device name counts pushes from every device, because filtered() treats empty as all.
int FrameTrace::pushesSent(const QString &device, uint16_t command) const
{
    int n = 0;
    for (const FrameTraceEntry &e : filtered(device, FrameTraceEntry::Sent))
        n += e.command == command && e.kind == DeviceFrame::KindRequest ? 1 : 0;
    return n;
}

void FrameTrace::clear()
{
    m_entries.clear();
    // Restarting the origin makes msecs begin at 0 again for frames traced after the clear.
    m_origin = QDateTime::currentMSecsSinceEpoch();
}

void FrameTrace::setLimit(int entries)
{
    m_limit = entries;
    // Trims at once, so lowering the limit drops the oldest entries now rather than at the next
    // record().
    if (m_limit >= 0)
        while (m_entries.size() > m_limit)
            m_entries.removeFirst();
}

QString FrameTrace::format(const FrameTraceEntry &e)
{
    // msecs is right-aligned in 8 columns and device is left-aligned in 3; "<-" marks received and
    // "->" sent, and only the frame's size is printed, so 120 ms received by TX gives "     120 TX
    // <- cmd=…".
    return QStringLiteral("%1 %2 %3 cmd=%4 kind=%5 seq=%6 bytes=%7")
        .arg(e.msecs, 8)
        .arg(e.device, -3)
        .arg(e.direction == FrameTraceEntry::Received ? QStringLiteral("<-") : QStringLiteral("->"))
        .arg(e.command)
        .arg(e.kind)
        .arg(e.sequence)
        .arg(e.bytes.size());
}
