// Any byte stream through the link's receive loop: no crash, no read outside the buffer,
// and every frame the loop accepts passes the checks a real frame passes.
#include "DeviceFrame.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (int guard = 0; guard <= buffer.size() + 1 && !buffer.isEmpty(); ++guard) {
        QByteArray frame;
        uint32_t consumed = 0;
        if (parseFrame(&buffer, &frame, &consumed)) {
            const QByteArray payload = framePayload(frame);
            if (frame.size() != DeviceFrame::HeaderSize + payload.size())
                std::abort();
            if (buildFrameWithSequence(frameCommand(frame), payload, frameKind(frame), frameSequence(frame)).mid(0, 24)
                != frame.mid(0, 24))
                std::abort();
        }
        if (consumed == 0)
            break;
        if (consumed > uint32_t(buffer.size()))
            std::abort();
        buffer.remove(0, static_cast<int>(consumed));
    }
    return 0;
}
