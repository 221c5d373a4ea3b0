// Another application on the same display: a window that takes the activation as soon as it
// is shown (as the operator's click on another program does) and says on its standard output
// each time it gains ("active") or loses ("inactive") it. A line "pointer <x> <y>" on its
// standard input moves the pointer there, as the operator's hand does on the way to this
// application (the window under it hears of it, activation or not). It ends when its
// standard input closes.
//   focus_taker
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

class Taker : public QLabel
{
public:
    Taker()
        : QLabel(QStringLiteral("another application"))
    {
        setWindowTitle(QStringLiteral("focus_taker"));
        setAlignment(Qt::AlignCenter);
        setGeometry(700, 500, 300, 120);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            printf("%s\n", event->type() == QEvent::WindowActivate ? "active" : "inactive");
            fflush(stdout);
        }
        return QLabel::event(event);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Taker taker;
    taker.show();
    taker.activateWindow();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer[n] = 0;
        int x = 0;
        int y = 0;
        if (sscanf(buffer, "pointer %d %d", &x, &y) == 2) {
            // From this window's middle, wherever it was before.
            QCursor::setPos(taker.mapToGlobal(taker.rect().center()));
            QCursor::setPos(x, y);
            printf("pointer moved\n");
            fflush(stdout);
        }
    });
    return app.exec();
}
