#pragma once
// Paces the repaints of one top-level window: at most one every interval. Widgets still
// ask for updates whenever their data change; what they ask for in between is painted
// together with the next repaint, so a window fed hundreds of times a second (labels,
// tree, progress bar and plots of a towed sounding) paints a few dozen frames a second
// instead of one per change.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class RepaintPacer : public QObject
{
public:
    RepaintPacer(QWidget *window, int intervalMs);
    int interval() const { return m_intervalMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void repaintNow();

    QWidget *m_window;
    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_sinceRepaint;
    bool m_passing = false;  // our own request goes through
};
