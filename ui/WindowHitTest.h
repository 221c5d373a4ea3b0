#pragma once
// Where a point of a frameless window lies: a resize edge or corner, the title bar, or the
// client area. The codes keep the values of the Windows hit-test codes, so logs read the same
// on every platform. Everything here is in device pixels of the window.

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <Qt>

class NativeWindowTester;

namespace WindowHitTest {

enum Code {
    Client = 1,
    Caption = 2,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// Width of a resize zone whose margin is 0 or less (the frame a window system would draw).
constexpr int DefaultFrameWidth = 4;

struct Geometry {
    QSize size;           // the window's size
    QMargins margins;     // resize zones, already scaled; sides <= 0 take `frameWidth`
    int frameWidth = DefaultFrameWidth;
    bool resizableH = true;  // minimum width < maximum width
    bool resizableV = true;
};

// The code for point `p`; with no tester every point off the edges is title bar.
Code classify(const Geometry &g, const QPoint &p, const NativeWindowTester *tester);

// The window edges a resize code drags (none for Client and Caption).
Qt::Edges edges(Code code);

// The cursor shape over a code's zone; Qt::ArrowCursor where nothing resizes.
Qt::CursorShape cursorShape(Code code);

}  // namespace WindowHitTest
