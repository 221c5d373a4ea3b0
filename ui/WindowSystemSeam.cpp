/*
 * Keeps one process-wide current seam, which starts as a static object forwarding to QWindow's
 * system move and resize; install swaps it.
 */
#include "WindowSystemSeam.h"

#include <QWindow>

namespace {

class QtRequests : public WindowSystemSeam
{
public:
    bool startMove(QWindow *window) override { return window->startSystemMove(); }
    bool startResize(QWindow *window, Qt::Edges edges) override { return window->startSystemResize(edges); }
};

QtRequests s_qtRequests;
WindowSystemSeam *s_current = &s_qtRequests;

}  // namespace

WindowSystemSeam::~WindowSystemSeam() = default;

WindowSystemSeam &WindowSystemSeam::current() { return *s_current; }

WindowSystemSeam *WindowSystemSeam::install(WindowSystemSeam *seam)
{
    // Qt's own seam comes back as nullptr, so passing the result back to install restores the
    // earlier state.
    WindowSystemSeam *previous = s_current == &s_qtRequests ? nullptr : s_current;
    s_current = seam ? seam : &s_qtRequests;
    return previous;
}
