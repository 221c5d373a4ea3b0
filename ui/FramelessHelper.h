#pragma once
// Makes a frameless top-level widget behave like a framed one: resize margins, a title bar
// that drags the window (minus the widgets excluded from it, such as its own buttons), the
// minimise / maximise / close actions for those buttons and the maximised state. This half
// is platform-neutral; NativeWindowHelper asks it, through NativeWindowTester, whether a
// point is title bar.

#include <QMargins>
#include <QObject>

#include <memory>

class FramelessHelperPrivate;
class NativeWindowHelper;
class NativeWindowTester;
class QWidget;

class FramelessHelper : public QObject
{
    Q_OBJECT
public:
    // The window becomes the helper's parent.
    explicit FramelessHelper(QWidget *window);
    ~FramelessHelper() override;

signals:
    void titleBarHeightChanged(int newValue);
    void scaleFactorChanged(double factor);
    void maximizedChanged(bool maximized);

public slots:
    void setTitleBarHeight(int value);
    void triggerMinimizeButtonAction();
    void triggerMaximizeButtonAction();
    void triggerCloseButtonAction();

public:
    void setResizeMargins(int left, int top, int right, int bottom);
    void setResizeMargins(const QMargins &margins);
    void setMaximizedMargins(int left, int top, int right, int bottom);
    void setMaximizedMargins(const QMargins &margins);
    QMargins resizeMargins() const;
    QMargins maximizedMargins() const;

    // While a title widget is set, the title bar reaches down to that widget's lower edge
    // and follows it; otherwise it is the height given to setTitleBarHeight.
    void setTitleWidget(QWidget *title);
    int titleBarHeight() const;

    // The native helper's scale factor; 1.0 while there is none.
    double scaleFactor() const;
    bool isMaximized() const;

    void addTitleBarWidget(QWidget *widget);
    void removeTitleBarWidget(QWidget *widget);
    void addExcludedWidget(QWidget *widget);
    void removeExcludedWidget(QWidget *widget);

    // The title-bar hit test and margins the native half consults.
    NativeWindowTester *tester() const;
    // Null until the window has a native window.
    NativeWindowHelper *nativeHelper() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createNativeHelper();
    void refreshTitleBarHeight();

    std::unique_ptr<FramelessHelperPrivate> d;
};
