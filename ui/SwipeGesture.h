#pragma once
// When a mouse press and release on the pages make a swipe, and to which page.

struct SwipeGesture {
    static constexpr int MinDx = 30;   // more than this horizontally
    static constexpr int MaxDy = 200;  // less than this vertically
    static constexpr int DurationMs = 700;

    // The page a swipe of (dx, dy) leads to from page `index` of `count`, or -1: to the
    // right shows the previous page, to the left the next.
    static int target(int dx, int dy, int index, int count);
};
