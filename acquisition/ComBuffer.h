#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

// Send queue of one link. Frames are values; the queue holds them only until written.
class ComBuffer_List : public QObject
{
    Q_OBJECT
public:
    explicit ComBuffer_List(QObject *parent = nullptr);

    void append(const QByteArray &frame);
    bool isEmpty() const { return m_frames.isEmpty(); }
    int size() const { return m_frames.size(); }
    // Head frame, left in the queue; empty when the queue is empty.
    QByteArray first() const;
    // Removes and returns the head frame; empty when the queue is empty.
    QByteArray takeFirst();
    void clear();

private:
    QList<QByteArray> m_frames;
};

// Receive buffer of one link. Consumed bytes are dropped by advancing a head offset and
// compacting only when the dead front outgrows the live bytes, so cutting many frames
// out of one large read stays linear in the bytes received.
class ComBuffer_Array : public QObject
{
    Q_OBJECT
public:
    explicit ComBuffer_Array(QObject *parent = nullptr);

    void append(const QByteArray &bytes);
    void append(const char *bytes, int size);
    // Unconsumed bytes; valid until the next append, takeFront or clear.
    const char *data() const { return m_bytes.constData() + m_head; }
    int size() const { return m_bytes.size() - m_head; }
    bool isEmpty() const { return size() == 0; }
    void takeFront(int n);
    void clear();
    // Changes on every clear, so that a receive loop can tell that the bytes it was
    // working on are gone (a link closed from inside a handler).
    quint64 generation() const { return m_generation; }

private:
    QByteArray m_bytes;
    int m_head = 0;
    quint64 m_generation = 0;
};
