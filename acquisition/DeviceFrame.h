#pragma once
// Device protocol frame: a 28-byte little-endian header followed by the payload.
//
//  0 magic AA 55 | 2 fixed 0x8000 | 4 command | 6 kind | 8 sequence | 12 length
// 16 header sum  | 20 payload XOR | 24 reserved | 28 payload

#include <QByteArray>
#include <cstdint>

namespace DeviceFrame {
constexpr int HeaderSize = 28;
constexpr uint16_t FixedWord = 0x8000;
constexpr uint16_t KindRequest = 0;  // request from us, or unsolicited device push
constexpr uint16_t KindReply = 1;
// The largest payload the instrument sends is a few kilobytes; a header that claims
// more than this is treated as damaged rather than waited for.
constexpr uint32_t MaxPayload = 64 * 1024;
}

// Result of scanning a byte range for one frame without modifying it.
struct FrameScan {
    bool ok = false;        // a complete, valid frame starts at offset `skipped`
    uint32_t skipped = 0;   // garbage bytes before the first magic (to drop)
    uint32_t consumed = 0;  // bytes to drop after the garbage (frame, magic, or everything)
    // Not ok because only the payload failed its XOR: the header (command, kind, length)
    // at offset `skipped` is sound and the frame complete, so the sender is known to have
    // sent that frame and lost it.
    bool payloadDamaged = false;
};

// The process-wide sequence counter: next value handed out, then incremented (wrapping).
uint32_t nextFrameSequence();
// For tests: the value the next built frame will carry.
uint32_t peekFrameSequence();
void setFrameSequence(uint32_t next);

uint32_t payloadXor(const char *bytes, int64_t count);
inline uint32_t payloadXor(const QByteArray &bytes) { return payloadXor(bytes.constData(), bytes.size()); }

// Builds a frame with the next sequence number; the payload is copied unchanged.
QByteArray buildFrame(uint16_t command, const QByteArray &payload, uint16_t kind = DeviceFrame::KindRequest);
// Builds a frame with an explicit sequence number (the device simulator echoes requests).
QByteArray buildFrameWithSequence(uint16_t command, const QByteArray &payload, uint16_t kind, uint32_t sequence);

// Scans [data, data+size) for the first frame. Never reads outside the range.
FrameScan scanFrame(const char *data, int64_t size);

// Parses one frame from the front of `buffer`. Leading garbage before the first magic is
// removed from the buffer itself; `consumed` tells the caller how many further bytes to
// drop (0: wait for more). Returns true with `frame` set when a valid frame was cut.
bool parseFrame(QByteArray *buffer, QByteArray *frame, uint32_t *consumed);

// Accessors on a complete frame (as produced by buildFrame or parseFrame).
uint16_t frameCommand(const QByteArray &frame);
uint16_t frameKind(const QByteArray &frame);
uint32_t frameSequence(const QByteArray &frame);
QByteArray framePayload(const QByteArray &frame);
