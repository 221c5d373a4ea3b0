/*
 * Maps a press-to-release movement to the neighbouring page, or to -1 for a short, steep or
 * out-of-range swipe or one past either end.
 */
#include "SwipeGesture.h"

#include <cstdlib>

int SwipeGesture::target(int dx, int dy, int index, int count)
{
    if (std::abs(dx) <= MinDx || std::abs(dy) >= MaxDy)
        return -1;
    if (index < 0 || index >= count)
        return -1;
    if (dx > 0 && index > 0)
        return index - 1;
    if (dx < 0 && index < count - 1)
        return index + 1;
    return -1;
}
