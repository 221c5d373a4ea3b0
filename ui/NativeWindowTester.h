#pragma once
// What the window-system half of a frameless window asks of the window it serves: how
// wide the resize zones are, how far a maximised window overhangs, and whether a point
// belongs to the title bar.

#include <QMargins>
#include <QPoint>

class NativeWindowTester
{
public:
    virtual QMargins resizeMargins() const = 0;
    virtual QMargins maximizedMargins() const = 0;
    // `p` in device pixels of the window (window coordinates × scale factor).
    virtual bool hitTest(const QPoint &p) const = 0;
    virtual ~NativeWindowTester() = default;
};
