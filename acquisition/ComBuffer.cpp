/*
 * Holds one link's outgoing frames in order and its incoming bytes. The receive side keeps a read
 * offset into a single byte array rather than erasing consumed bytes at once.
 */
#include "ComBuffer.h"

ComBuffer_List::ComBuffer_List(QObject *parent)
    : QObject(parent)
{
}

void ComBuffer_List::append(const QByteArray &frame) { m_frames.append(frame); }

// An empty frame stands for an empty queue.
QByteArray ComBuffer_List::first() const { return m_frames.isEmpty() ? QByteArray() : m_frames.first(); }

QByteArray ComBuffer_List::takeFirst() { return m_frames.isEmpty() ? QByteArray() : m_frames.takeFirst(); }

void ComBuffer_List::clear() { m_frames.clear(); }

ComBuffer_Array::ComBuffer_Array(QObject *parent)
    : QObject(parent)
{
}

void ComBuffer_Array::append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

void ComBuffer_Array::append(const char *bytes, int size)
{
    if (size <= 0)
        return;
    // The check runs before the new bytes are added. Example: with 100 bytes stored and a head of
    // 60, only 40 are live and 60 ≥ 40, so the front is removed first.
    if (m_head > 0 && m_head >= m_bytes.size() - m_head) {
        m_bytes.remove(0, m_head);
        m_head = 0;
    }
    m_bytes.append(bytes, size);
}

void ComBuffer_Array::takeFront(int n)
{
    if (n <= 0)
        return;
    // Clamped to the live bytes, so an oversized n empties the buffer rather than running past its
    // end.
    m_head += qMin(n, size());
    if (m_head == m_bytes.size()) {
        m_bytes.resize(0);  // keeps the capacity for the next read
        m_head = 0;
    }
}

void ComBuffer_Array::clear()
{
    m_bytes.clear();
    m_head = 0;
    ++m_generation;
}
