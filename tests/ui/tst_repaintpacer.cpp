// A window whose widgets change far more often than a screen shows: painted at most once
// per frame interval, and always with what they show last.

#include "RepaintPacer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The texts a label had each time it was painted.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QLabel *label)
        : m_label(label)
    {
        label->installEventFilter(this);
    }
    QStringList painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint)
            painted << m_label->text();
        return false;
    }

private:
    QLabel *m_label;
};

}  // namespace

class TestRepaintPacer : public QObject
{
    Q_OBJECT
private slots:
    void paintsAtMostOncePerFrameWithTheLatestState()
    {
        constexpr int FrameMs = 40;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *counter = new QLabel(QStringLiteral("start"));
        auto *button = new QPushButton(QStringLiteral("ok"));
        layout->addWidget(counter);
        layout->addWidget(button);
        new RepaintPacer(&window, FrameMs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintLog log(counter);

        // 300 changes over a few hundred milliseconds, the event loop running between them.
        QElapsedTimer feeding;
        feeding.start();
        for (int i = 1; i <= 300; ++i) {
            counter->setText(QString::number(i));
            QCoreApplication::processEvents();
            if (i % 10 == 0)
                QTest::qWait(5);
        }
        const qint64 ms = feeding.elapsed();
        QTRY_COMPARE(log.painted.value(log.painted.size() - 1), QStringLiteral("300"));
        QVERIFY2(log.painted.size() <= 2 + int(ms / FrameMs),
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(log.painted.size()).arg(ms)));

        // A single change after a quiet moment is painted at once, not a frame later.
        QTest::qWait(2 * FrameMs);
        log.painted.clear();
        counter->setText(QStringLiteral("now"));
        QCoreApplication::processEvents();
        QCOMPARE(log.painted, QStringList{"now"});
    }
};

QTEST_MAIN(TestRepaintPacer)
#include "tst_repaintpacer.moc"
