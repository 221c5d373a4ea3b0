#pragma once
// While one lives, the operator's input to the program (keys and shortcuts, the mouse, the
// wheel, touch, tablets, drops) is thrown away rather than held. A wait for the writer runs
// the event loop so that the devices are served and the window drawn; a click or a key
// given meanwhile must not act on what the window shows once the wait is over (a second
// click on Close would land on New). Held input, as the event loop's own exclusion holds
// it, is delivered when the wait ends: that is the fault. A box that the program raises
// during the wait still takes its answer.
//
// Thrown away whole: a wait that shows a dialog takes the window's activation, and a window
// left without it moves its focus on the next click without telling the field it leaves,
// whose edit then never ends, while the keys typed still land in the field clicked. When the
// drop ends with no window active, the window it was made for (by default the one active at
// its start) is made active again, but only when the program was the active application when
// the drop began and still is (a dialog of its own that closed leaves it so): never when the
// operator was in another application then or has gone over to one since, whose keys would
// then land in this program. And a press thrown away takes what follows of it along, also
// once the drop is over: a key held past the end (Space, which starts a sounding) repeats
// into nothing, a button held past it drags and releases into nothing.

#include <QObject>
#include <QPointer>

class QWidget;

class InputDrop : public QObject
{
public:
    explicit InputDrop(QWidget *window = nullptr);
    ~InputDrop() override;
    InputDrop(const InputDrop &) = delete;
    InputDrop &operator=(const InputDrop &) = delete;

    // The input events thrown away so far.
    int dropped() const { return m_dropped; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    static bool isInput(const QEvent *event);
    // Whether the receiver is in a modal box shown since the drop began.
    bool inNewBox(QObject *receiver) const;

    QPointer<QWidget> m_modalBefore;
    QPointer<QWidget> m_window;
    // Whether the program is the active application: at the start, then as the window system
    // tells.
    bool m_active = false;
    int m_dropped = 0;
};
