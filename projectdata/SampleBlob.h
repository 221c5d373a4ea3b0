#pragma once
#include <QByteArray>
#include <QVector>

// Sample-vector blob: the doubles one after another as 8-byte IEEE-754 big-endian values
// (what QDataStream writes at double precision), no count, no header; an empty vector is
// an empty blob.
QByteArray vectorToSampleBlob(const QVector<double> &values);

// Reads the values back. A tail shorter than 8 bytes reads as one more value, 0.0, as
// QDataStream does on a short read, so files written by other readers decode alike.
QVector<double> sampleBlobToVector(const QByteArray &blob);
