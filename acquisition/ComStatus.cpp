/*
 * Keeps one link's status bits. Resetting, testing and clearing treat zero and Connected
 * specially, and a busy mark is taken only while the link is connected.
 */
#include "ComStatus.h"

ComStatus::ComStatus(QObject *parent)
    : QObject(parent)
{
}

void ComStatus::setFlag(uint8_t bits)
{
    if (bits == None)
        m_bits = None;
    else
        m_bits |= bits;
}

bool ComStatus::testFlag(uint8_t bits) const
{
    if (bits == None)
        return m_bits == None;
    return (m_bits & bits) == bits;
}

void ComStatus::clearFlag(uint8_t bits)
{
    // A busy mark is meaningless without a connection, so it is dropped along with Connected.
    if (bits & Connected)
        bits |= Sending | Receiving;
    m_bits &= uint8_t(~bits);
}

bool ComStatus::acquireFlag(uint8_t mark)
{
    if (!testFlag(Connected) || testFlag(mark))
        return false;
    m_bits |= mark;
    return true;
}
