#include "NmeaLineFramer.h"

namespace {
// Blanks, line ends and NUL padding between sentences are normal and not worth a report.
bool isFiller(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

void NmeaLineFramer::clear()
{
    m_line.clear();
    m_junk.clear();
}

void NmeaLineFramer::flushJunk(QList<Piece> &out)
{
    if (m_junk.isEmpty())
        return;
    out.append({Piece::Junk, m_junk});
    m_junk.clear();
}

QList<NmeaLineFramer::Piece> NmeaLineFramer::feed(const QByteArray &bytes)
{
    QList<Piece> out;
    for (const char c : bytes) {
        if (c == '$') {
            flushJunk(out);
            if (!m_line.isEmpty())
                out.append({Piece::Cut, m_line});
            m_line = QByteArray(1, c);
            continue;
        }
        if (m_line.isEmpty()) {
            // Outside a sentence: keep a bounded sample of the noise for the report.
            if (!isFiller(c) && m_junk.size() < MaxLength)
                m_junk.append(c);
            continue;
        }
        if (c == '\n') {
            if (m_line.endsWith('\r'))
                m_line.chop(1);
            out.append({Piece::Line, m_line});
            m_line.clear();
            continue;
        }
        if (c == '\0')
            continue;
        if (m_line.size() >= MaxLength) {
            out.append({Piece::Overflow, m_line});
            m_line.clear();
            continue;
        }
        m_line.append(c);
    }
    flushJunk(out);
    return out;
}
