/*
 * Converts vectors of doubles to and from sample blobs: each value's bits are copied into a 64-bit
 * integer and written big-endian, eight bytes per value, then read back the same way.
 */
#include "SampleBlob.h"

#include <QtEndian>
#include <cstring>

static_assert(sizeof(double) == sizeof(quint64), "blobs hold 8-byte doubles");

QByteArray vectorToSampleBlob(const QVector<double> &values)
{
    QByteArray blob(values.size() * 8, Qt::Uninitialized);
    uchar *out = reinterpret_cast<uchar *>(blob.data());
    for (int i = 0; i < values.size(); ++i) {
        quint64 bits;
        std::memcpy(&bits, &values[i], 8);
        qToBigEndian<quint64>(bits, out + 8 * i);
    }
    return blob;
}

QVector<double> sampleBlobToVector(const QByteArray &blob)
{
    const int whole = blob.size() / 8;
    const bool tail = blob.size() % 8 != 0;
    // For example, a 20-byte blob gives two decoded values and a third left at 0.0; the four tail
    // bytes are never read.
    QVector<double> values(whole + (tail ? 1 : 0), 0.0);
    const uchar *in = reinterpret_cast<const uchar *>(blob.constData());
    for (int i = 0; i < whole; ++i) {
        const quint64 bits = qFromBigEndian<quint64>(in + 8 * i);
        std::memcpy(&values[i], &bits, 8);
    }
    return values;
}
