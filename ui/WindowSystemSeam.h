#pragma once
// The window-system requests a frameless window makes (let the window manager move or resize
// the window interactively), behind one replaceable seam so that tests see each request
// without a window manager.

#include <Qt>

class QWindow;

class WindowSystemSeam
{
public:
    virtual ~WindowSystemSeam();
    // True when the window system took the move (or resize) over; false when the program
    // must follow the pointer itself.
    virtual bool startMove(QWindow *window) = 0;
    virtual bool startResize(QWindow *window, Qt::Edges edges) = 0;

    // The seam in use: QWindow::startSystemMove / startSystemResize unless one was installed.
    static WindowSystemSeam &current();
    // Installs a seam (nullptr restores Qt's requests) and returns the previous one (nullptr
    // when it was Qt's). The caller keeps ownership.
    static WindowSystemSeam *install(WindowSystemSeam *seam);
};
