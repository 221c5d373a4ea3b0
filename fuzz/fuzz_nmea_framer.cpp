// Any bytes, fed in pieces of any size, then every completed line through the parser: the
// framer must stay bounded and hand on only whole lines, the parser must not crash on them.
#include "Nmea.h"
#include "NmeaLineFramer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, so splits inside sentences are explored too.
    const size_t chunk = 1 + data[0] % 64;
    NmeaLineFramer framer;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = (size - at < chunk) ? size - at : chunk;
        const QByteArray bytes(reinterpret_cast<const char *>(data + at), static_cast<int>(n));
        for (const NmeaLineFramer::Piece &piece : framer.feed(bytes)) {
            if (piece.kind != NmeaLineFramer::Piece::Line)
                continue;
            if (piece.text.isEmpty() || piece.text.at(0) != '$' || piece.text.contains('\n'))
                std::abort();
            QGeoInfo info;
            bool valid = false;
            nmeaParseSentence(piece.text.constData(), piece.text.size(), &info, &valid);
        }
        if (framer.pending().size() > NmeaLineFramer::MaxLength)
            std::abort();
    }
    return 0;
}
