// Any bytes as one sentence: the parser must neither crash nor read outside the input.
#include "Nmea.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly `size` bytes, so that any over-read is caught by the sanitizer.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    QGeoInfo info;
    bool valid = false;
    nmeaParseSentence(copy.get(), static_cast<int>(size), &info, &valid);
    nmeaChecksumValid(copy.get(), static_cast<int>(size));
    nmeaSentenceType(copy.get(), static_cast<int>(size));
    return 0;
}
