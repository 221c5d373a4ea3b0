/*
 * Classifies a point of a frameless window into a resize zone, the title bar or the client area,
 * and maps a zone code to the edges a system resize drags and to its cursor. classify widens each
 * side's zone to the frame width where needed and sets one bit per edge the point lies in. A zone
 * along an axis the window cannot resize becomes Client.
 */
#include "WindowHitTest.h"

#include "NativeWindowTester.h"

namespace WindowHitTest {

Code classify(const Geometry &g, const QPoint &p, const NativeWindowTester *tester)
{
    // A side whose margin is 0 or less takes the frame width: margins (0, 8, -1, 2) with frame
    // width 4 give 4, 8, 4, 2.
    const auto zone = [&g](int margin) { return margin > 0 ? margin : g.frameWidth; };
    const QMargins m(zone(g.margins.left()), zone(g.margins.top()), zone(g.margins.right()),
                     zone(g.margins.bottom()));
    // Right and bottom count from the last pixel, so with a margin of 3 the left zone is four
    // pixels wide (0 to 3) and the right zone three.
    const int lastX = g.size.width() - 1;
    const int lastY = g.size.height() - 1;
    const bool left = p.x() <= m.left();
    const bool right = p.x() + m.right() > lastX;
    const bool top = p.y() <= m.top();
    const bool bottom = p.y() + m.bottom() > lastY;
    const bool both = g.resizableH && g.resizableV;

    // The bits are left 1, right 2, top 4 and bottom 8. A corner sets two of them; a point in both
    // opposite zones also sets two and falls to default.
    const int flags = (left ? 1 : 0) | (right ? 2 : 0) | (top ? 4 : 0) | (bottom ? 8 : 0);
    switch (flags) {
    case 1:
        return g.resizableH ? Left : Client;
    case 2:
        return g.resizableH ? Right : Client;
    case 4:
        return g.resizableV ? Top : Client;
    case 8:
        return g.resizableV ? Bottom : Client;
    // A corner needs both axes resizable, while a side needs only its own.
    case 1 | 4:
        return both ? TopLeft : Client;
    case 2 | 4:
        return both ? TopRight : Client;
    case 1 | 8:
        return both ? BottomLeft : Client;
    case 2 | 8:
        return both ? BottomRight : Client;
    default:
        // No edge, or opposite edges at once (a window narrower than its two zones).
        return !tester || tester->hitTest(p) ? Caption : Client;
    }
}

Qt::Edges edges(Code code)
{
    switch (code) {
    case Left:
        return Qt::LeftEdge;
    case Right:
        return Qt::RightEdge;
    case Top:
        return Qt::TopEdge;
    case Bottom:
        return Qt::BottomEdge;
    case TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case Client:
    case Caption:
        break;
    }
    return {};
}

Qt::CursorShape cursorShape(Code code)
{
    switch (code) {
    case Left:
    case Right:
        return Qt::SizeHorCursor;
    case Top:
    case Bottom:
        return Qt::SizeVerCursor;
    case TopLeft:
    case BottomRight:
        return Qt::SizeFDiagCursor;
    case TopRight:
    case BottomLeft:
        return Qt::SizeBDiagCursor;
    case Client:
    case Caption:
        break;
    }
    return Qt::ArrowCursor;
}

}  // namespace WindowHitTest
