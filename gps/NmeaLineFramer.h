#pragma once
#include <QByteArray>
#include <QList>

// Cuts the byte stream of a GPS receiver into NMEA lines.
//
// Every "$" starts a sentence (any talker, proprietary "$P..." too), so a sentence cut short
// by a dropped byte is abandoned at the next "$" instead of swallowing it. A line ends at
// "\n"; a "\r" before it is removed, so receivers that send LF only work alike. Bytes outside
// a sentence (noise, NUL padding, blanks) never reach the buffer, NUL bytes inside one are
// dropped, and a sentence that grows past MaxLength without a line end is thrown away: the
// buffer stays bounded whatever arrives.
class NmeaLineFramer
{
public:
    // Far longer than any NMEA sentence (82 characters) and any proprietary one seen.
    static constexpr int MaxLength = 4096;

    struct Piece {
        enum Kind {
            Line,      // a sentence from "$" up to its line end, without "\r\n"
            Junk,      // printable bytes outside any sentence, thrown away
            Overflow,  // a sentence longer than MaxLength without a line end, thrown away
            Cut        // a sentence abandoned because a "$" came before its line end
        };
        Kind kind;
        QByteArray text;
    };

    // The pieces completed by these bytes, in the order they arrived.
    QList<Piece> feed(const QByteArray &bytes);
    // The start of a sentence still waiting for its line end.
    QByteArray pending() const { return m_line; }
    void clear();

private:
    void flushJunk(QList<Piece> &out);

    QByteArray m_line;  // empty, or a sentence from its "$"
    QByteArray m_junk;  // printable bytes seen outside a sentence, reported before the next piece
};
