/*
 * Encodes and decodes the device's frames: buildFrame stamps a header with the process-wide
 * sequence, a header sum and a payload XOR, and scanFrame checks one frame in a receive buffer
 * without changing it. parseFrame removes garbage before the magic and leaves the caller to drop
 * `consumed` bytes, so a reader repeats parse and drop until consumed is 0.
 */
#include "DeviceFrame.h"

#include <QtEndian>
#include <atomic>
#include <cstring>

namespace {
std::atomic<uint32_t> g_sequence{0};

inline uint32_t readU32(const char *p) { return qFromLittleEndian<quint32>(p); }
inline uint16_t readU16(const char *p) { return qFromLittleEndian<quint16>(p); }

const char *findMagic(const char *data, int64_t size)
{
    // memchr for AA is far faster than a byte loop on long garbage runs.
    const char *p = data;
    const char *end = data + size;
    while (p + 1 < end) {
        // The last byte is never searched, since a magic needs the byte after it; an AA not
        // followed by 55 resumes the search one byte on.
        const void *hit = std::memchr(p, 0xAA, static_cast<size_t>(end - p - 1));
        if (!hit)
            return nullptr;
        const char *aa = static_cast<const char *>(hit);
        if (static_cast<uint8_t>(aa[1]) == 0x55)
            return aa;
        p = aa + 1;
    }
    return nullptr;
}
} // namespace

// fetch_add returns the old value, so the first frame carries 0 and the count wraps from
// 0xFFFFFFFF to 0.
uint32_t nextFrameSequence() { return g_sequence.fetch_add(1, std::memory_order_relaxed); }
uint32_t peekFrameSequence() { return g_sequence.load(std::memory_order_relaxed); }
void setFrameSequence(uint32_t next) { g_sequence.store(next, std::memory_order_relaxed); }

uint32_t payloadXor(const char *bytes, int64_t count)
{
    uint32_t x = 0;
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        x ^= readU32(bytes + i);
    uint32_t tail = 0;
    // One to three trailing bytes form a last little-endian word, as if zero-padded: bytes 01 02
    // 03 04 05 give 0x04030201 ^ 0x00000005 = 0x04030204, and an empty payload gives 0.
    for (int shift = 0; i < count; ++i, shift += 8)
        tail |= uint32_t(static_cast<uint8_t>(bytes[i])) << shift;
    return x ^ tail;
}

QByteArray buildFrameWithSequence(uint16_t command, const QByteArray &payload, uint16_t kind, uint32_t sequence)
{
    const uint32_t length = static_cast<uint32_t>(payload.size());
    uchar h[DeviceFrame::HeaderSize];
    h[0] = 0xAA;
    h[1] = 0x55;
    qToLittleEndian<quint16>(DeviceFrame::FixedWord, h + 2);
    qToLittleEndian<quint16>(command, h + 4);
    qToLittleEndian<quint16>(kind, h + 6);
    qToLittleEndian<quint32>(sequence, h + 8);
    qToLittleEndian<quint32>(length, h + 12);
    // Wraps modulo 2^32: command 1, kind 0, sequence 7 and length 88 give 96.
    qToLittleEndian<quint32>(uint32_t(command) + uint32_t(kind) + sequence + length, h + 16);
    qToLittleEndian<quint32>(payloadXor(payload), h + 20);
    qToLittleEndian<quint32>(0, h + 24);
    QByteArray frame;
    frame.reserve(DeviceFrame::HeaderSize + payload.size());
    frame.append(reinterpret_cast<const char *>(h), DeviceFrame::HeaderSize);
    frame.append(payload);
    return frame;
}

QByteArray buildFrame(uint16_t command, const QByteArray &payload, uint16_t kind)
{
    return buildFrameWithSequence(command, payload, kind, nextFrameSequence());
}

FrameScan scanFrame(const char *data, int64_t size)
{
    FrameScan r;
    const char *magic = size >= 2 ? findMagic(data, size) : nullptr;
    if (!magic) {
        // Drop everything but a trailing AA, which may begin a frame in the next read.
        const bool trailingAA = size > 0 && static_cast<uint8_t>(data[size - 1]) == 0xAA;
        r.consumed = static_cast<uint32_t>(trailingAA ? size - 1 : size);
        return r;
    }
    r.skipped = static_cast<uint32_t>(magic - data);
    const int64_t avail = size - r.skipped;
    if (avail < DeviceFrame::HeaderSize)
        return r;

    const uint16_t fixed = readU16(magic + 2);
    const uint16_t command = readU16(magic + 4);
    const uint16_t kind = readU16(magic + 6);
    const uint32_t sequence = readU32(magic + 8);
    const uint32_t length = readU32(magic + 12);
    const uint32_t sum = readU32(magic + 16);
    if (fixed != DeviceFrame::FixedWord || sum != uint32_t(command) + uint32_t(kind) + sequence + length
        || length > DeviceFrame::MaxPayload) {
        // Only the magic is dropped, so the next scan can find a frame that starts inside this
        // false header; the length limit keeps a damaged length from stalling the reader.
        r.consumed = 2;
        return r;
    }
    const int64_t total = int64_t(DeviceFrame::HeaderSize) + int64_t(length);
    if (avail < total)
        return r;
    if (payloadXor(magic + DeviceFrame::HeaderSize, length) != readU32(magic + 20)) {
        // Also drops just the magic, but flags that a frame with a sound header was lost.
        r.consumed = 2;
        r.payloadDamaged = true;
        return r;
    }
    r.ok = true;
    r.consumed = static_cast<uint32_t>(total);
    return r;
}

bool parseFrame(QByteArray *buffer, QByteArray *frame, uint32_t *consumed)
{
    frame->clear();
    *consumed = 0;
    const FrameScan scan = scanFrame(buffer->constData(), buffer->size());
    if (scan.skipped > 0)
        buffer->remove(0, static_cast<int>(scan.skipped));
    *consumed = scan.consumed;
    // The frame is copied, not removed: the caller still drops `consumed` bytes, counted from the
    // buffer's new front.
    if (scan.ok)
        *frame = buffer->left(static_cast<int>(scan.consumed));
    return scan.ok;
}

uint16_t frameCommand(const QByteArray &frame)
{
    // Each accessor gives 0, or an empty payload, for an array shorter than a header.
    return frame.size() >= DeviceFrame::HeaderSize ? readU16(frame.constData() + 4) : 0;
}

uint16_t frameKind(const QByteArray &frame)
{
    return frame.size() >= DeviceFrame::HeaderSize ? readU16(frame.constData() + 6) : 0;
}

uint32_t frameSequence(const QByteArray &frame)
{
    return frame.size() >= DeviceFrame::HeaderSize ? readU32(frame.constData() + 8) : 0;
}

QByteArray framePayload(const QByteArray &frame)
{
    if (frame.size() < DeviceFrame::HeaderSize)
        return {};
    const uint32_t length = readU32(frame.constData() + 12);
    const int64_t avail = frame.size() - DeviceFrame::HeaderSize;
    // Clamped to the bytes present, so a truncated frame gives a shorter payload.
    return frame.mid(DeviceFrame::HeaderSize, static_cast<int>(qMin<int64_t>(length, avail)));
}
