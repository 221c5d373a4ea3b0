#pragma once
// Little-endian reading and writing of the links' payload fields. Readers never look past
// the bytes they are given.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>

namespace LinkPayload {

// The 32-bit status at the front of a reply. The device always sends four bytes; bytes a
// short reply lacks count as 0, so an empty reply reads as a failure.
inline uint32_t replyStatus(const QByteArray &reply)
{
    char bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < reply.size(); ++i)
        bytes[i] = reply.at(i);
    return qFromLittleEndian<quint32>(bytes);
}

inline float readFloat(const char *p) { return qFromLittleEndian<float>(p); }
inline int32_t readInt32(const char *p) { return qFromLittleEndian<qint32>(p); }

// Writers overwrite bytes the payload already has (it is built at its full size first).
template <typename T>
inline void writeField(QByteArray *out, int offset, T value)
{
    uchar bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out->replace(offset, int(sizeof(T)), reinterpret_cast<const char *>(bytes), int(sizeof(T)));
}
inline void writeFloat(QByteArray *out, int offset, float value) { writeField<float>(out, offset, value); }
inline void writeInt32(QByteArray *out, int offset, int32_t value) { writeField<qint32>(out, offset, value); }
inline void writeInt64(QByteArray *out, int offset, int64_t value) { writeField<qint64>(out, offset, value); }

} // namespace LinkPayload
